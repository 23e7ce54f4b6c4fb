// The help window: keys, the run and the weekly pot in fixed texts.
#pragma once

#include "platform/ui/ui.h"

extern ui::Hwnd g_helpWindow;   // the open help window, 0 when closed

// The window procedure of the class HELP_WINDOW_CLASS (main_window.h).
ui::LResult HelpWindowProc(ui::Hwnd window, ui::Msg msg, ui::WParam wp, ui::LParam lp);
