// The weekly board window: the result of the last board load.
#pragma once

#include "platform/ui/ui.h"

extern ui::Hwnd g_boardWindow;   // the open board window, 0 when none

// Replaces any open board window with a new one beside the main window. UI thread.
void OpenWeeklyBoardWindow();
