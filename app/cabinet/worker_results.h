// The main window's side of the worker threads: what each posted result does to the cabinet.
#pragma once

#include "platform/ui/ui.h"

// The main window's handling of the worker results WM_APP_CONNECT_RESULT .. WM_APP_UPDATE_RESULT
// (but WM_APP_STATUS_TEXT, which the window handles itself; WM_APP_UPDATE_RESULT goes to the update
// check); takes ownership of the payload and frees it.
ui::LResult HandleWorkerResult(ui::Hwnd window, ui::Msg msg, ui::WParam wp, ui::LParam lp);
