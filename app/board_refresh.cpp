#include "app/board_refresh.h"

// Reading the board from the chain is not part of this build: no load starts.
void RefreshWeeklyBoard() {}
