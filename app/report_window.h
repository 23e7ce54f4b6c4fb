// The report window: a popup where the player writes and sends a signed report.
#pragma once

#include "platform/ui/ui.h"

// The window procedure of the class REPORT_WINDOW_CLASS (main_window.h).
ui::LResult ReportWindowProc(ui::Hwnd window, ui::Msg msg, ui::WParam wp, ui::LParam lp);
