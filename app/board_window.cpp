#include "app/board_window.h"

ui::Hwnd g_boardWindow = 0;

// The board window is not part of this build: nothing opens.
void OpenWeeklyBoardWindow() {}
