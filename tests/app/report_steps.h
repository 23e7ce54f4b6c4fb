// The player's steps in the report window, taken through injected input as a player would: Report
// clicked on the cabinet, the text typed into the report box, Send report clicked. For the report's
// tests and the road test.
#pragma once

#include <algorithm>
#include <string>

#include "app/cabinet/main_window.h"
#include "app/popups/report_window.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test.h"

namespace report_steps {

// A click in the middle of a control, then the loop pumped until idle.
inline void ClickMiddle(ui::Hwnd control) {
  const ui::Rect r = ui::ClientRect(control);
  ui::test::Click(control, r.Width() / 2, r.Height() / 2);
  ui::test::PumpUntilIdle();
}

// Clicks Report on the cabinet; the open report window, 0 when none opened.
inline ui::Hwnd OpenReport(ui::Hwnd main) {
  if (ui::Hwnd report = ui::ChildById(main, IDC_REPORT)) ClickMiddle(report);
  return g_reportWindow && ui::IsWindowAlive(g_reportWindow) ? g_reportWindow : 0;
}

// Clicks into the report box and types utf8 at the caret, each "\n" as the Enter key.
inline void TypeReport(ui::Hwnd report, const std::string& utf8) {
  if (ui::Hwnd box = ui::ChildById(report, IDC_REPORT_TEXT)) ClickMiddle(box);
  size_t from = 0;
  while (from <= utf8.size()) {
    const size_t end = std::min(utf8.find('\n', from), utf8.size());
    if (end > from) ui::test::TypeText(utf8.substr(from, end - from));
    if (end == utf8.size()) break;
    ui::test::KeyDown(ui::KEY_RETURN);
    ui::test::KeyUp(ui::KEY_RETURN);
    from = end + 1;
  }
  ui::test::PumpUntilIdle();
}

// Clicks Send report.
inline void SendReport(ui::Hwnd report) {
  if (ui::Hwnd send = ui::ChildById(report, IDC_SEND_REPORT)) ClickMiddle(send);
}

// All three steps. True when the report went out: every check passed and the report window is gone (the
// report worker's result then comes as WM_APP_PAY_RESULT with PAY_KIND_REPORT; it may have been handled
// already by the pumps here). A refusal leaves the window open.
inline bool OpenTypeAndSend(ui::Hwnd main, const std::string& utf8) {
  const ui::Hwnd report = OpenReport(main);
  if (!report) return false;
  TypeReport(report, utf8);
  SendReport(report);
  return !ui::IsWindowAlive(report);
}

}  // namespace report_steps
