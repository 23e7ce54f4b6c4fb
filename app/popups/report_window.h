// The report window: a popup where the player writes a short report, which Send report encrypts to the
// operator, signs and hands to the report worker to be paid onto the chain.
#pragma once

#include <string>

#include "platform/ui/ui.h"

enum : int {
  IDC_REPORT_TEXT = 1401,
  IDC_SEND_REPORT = 1402,
  IDC_REPORT_CLOSE = 1403,
};

// The window procedure of the class REPORT_WINDOW_CLASS (controls.h).
ui::LResult ReportWindowProc(ui::Hwnd window, ui::Msg msg, ui::WParam wp, ui::LParam lp);

// A sent report's text is kept from Send until a report is recorded, so that a payment that fails
// loses nothing: the report window opens with it again. Called when a report payment succeeds.
void ForgetUnsentReport();

// How a signed report's compact text goes out, with the report's words (so one text is paid for at most
// once): StartReportThread. A test seam: a test may put a function here that keeps the text.
extern void (*g_startReportWorker)(std::string recordText, std::string words);
