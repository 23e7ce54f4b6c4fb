// The settings window: music and sound switches and volumes.
#pragma once

#include "platform/ui/ui.h"

extern ui::Hwnd g_settingsWindow;   // the open settings window, 0 when closed

// The window procedure of the class SETTINGS_WINDOW_CLASS (main_window.h).
ui::LResult SettingsWindowProc(ui::Hwnd window, ui::Msg msg, ui::WParam wp, ui::LParam lp);
