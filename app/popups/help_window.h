// The help window: keys, the run and the weekly pot in fixed texts.
#pragma once

#include "platform/ui/dc.h"
#include "platform/ui/ui.h"

extern ui::Hwnd g_helpWindow;   // the open help window, 0 when closed

constexpr int IDC_HELP_CLOSE = 1201;

// The window procedure of the class HELP_WINDOW_CLASS (controls.h).
ui::LResult HelpWindowProc(ui::Hwnd window, ui::Msg msg, ui::WParam wp, ui::LParam lp);
// The Controls section: a section box with three key caps and their meanings.
void DrawKeyTable(ui::Dc* dc, const ui::Rect& box);
