/*
 * Takes a player's report from the text field to an encrypted, signed record. OnCreate builds the
 * controls and puts back a text still held in g_unsentReport. OnSendReport checks, encrypts and
 * signs while the window is open, then stores the text, closes the window and passes the record to
 * g_startReportWorker. The stored text stays until ForgetUnsentReport is called, so a failed
 * payment does not lose it.
 */
#include "app/popups/report_window.h"

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app_settings.h"
#include "app/common/app_state.h"
#include "app/common/controls.h"
#include "app/common/http_helpers.h"
#include "app/common/look.h"
#include "app/common/owner_buttons.h"
#include "app/common/workers.h"
#include "app/popups/section_box.h"
#include "app/records/report_record.h"
#include "app/records/score_record.h"
#include "identity/direct_messages.h"
#include "identity/paymail_service.h"
#include "identity/record_signing.h"
#include "platform/os/os.h"
#include "platform/os/utf8.h"
#include "platform/ui/dc.h"
#include "wallet/store/hd_wallet.h"

void (*g_startReportWorker)(std::string recordText, std::string words) = StartReportThread;

namespace {

// The text of the last report sent whose payment has not been recorded; "" when there is none.
std::wstring g_unsentReport;

const wchar_t* const kWhatThisIs[] = {
    L"Bug reports and abuse. Not email.",
    L"Encrypted to the architect.",
};
// The 2,000 here and in the refusal in OnSendReport is plain text, not derived from
// REPORT_MAX_UNITS: a new limit has to be written in both places.
const wchar_t* const kWhatToInclude[] = {
    L"What broke, or who abused.",
    L"A score txid if you have one.",
    L"2,000 characters at most.",
};

void ShowReportBox(ui::Hwnd window, const std::wstring& text, uint32_t icon) {
  ui::ShowMessageBox(window, text, L"Report", ui::MB_OK | icon);
}

// A failure's own text when it has one, else the fallback.
std::wstring FailureText(const std::string& error, const wchar_t* fallback) {
  return error.empty() ? std::wstring(fallback) : Utf8ToWide(error);
}

ui::LResult OnCreate(ui::Hwnd window) {
  // ES_WANTRETURN makes Enter start a new line in the field, even where dialog keys are handled.
  const uint32_t editStyle = ui::WS_VISIBLE | ui::WS_EX_CLIENTEDGE | ui::WS_VSCROLL | ui::ES_MULTILINE |
                             ui::ES_AUTOVSCROLL | ui::ES_WANTRETURN;
  if (ui::Hwnd edit = ui::CreateChild(ui::kEditClass, L"", editStyle, 24, 402, 552, 148, window, IDC_REPORT_TEXT)) {
    ui::SetWindowFont(edit, g_fontButton);
    // Limits what the user types or pastes, not text set by the program, so OnSendReport checks
    // the length again.
    ui::Send(edit, ui::EM_LIMITTEXT, REPORT_MAX_UNITS, 0);
    // Filled with the text as it was typed, spaces included. A draft closed without a Send is not
    // kept, as g_unsentReport is set in OnSendReport alone.
    if (!g_unsentReport.empty()) ui::SetText(edit, g_unsentReport);
  }
  CreateOwnerButton(window, L"Send report", IDC_SEND_REPORT, 24, 568, 150, 36);
  CreateOwnerButton(window, L"Close", IDC_REPORT_CLOSE, 184, 568, 110, 36);
  ApplyDarkTitleBar(window);
  if (g_icon32) ui::SetWindowIcons(window, g_icon32, g_icon16);
  return 0;
}

void OnPaint(ui::Hwnd window) {
  ui::PaintInfo info;
  ui::Dc* dc = ui::BeginPaintOf(window, info);
  if (dc) {
    const ui::Rect client = ui::ClientRect(window);
    const int r = client.right;
    // The brush is a shared global and may be missing; the plain colour then keeps the background
    // painted, which matters because WM_ERASEBKGND paints nothing.
    if (g_backgroundBrush) ui::FillRectWith(dc, client, g_backgroundBrush);
    else ui::FillSolid(dc, client, COLOR_BACKGROUND);
    DrawPopupHeader(dc, r);
    DrawTextSection(dc, ui::Rect{24, 88, r - 24, 216}, L"What this is", kWhatThisIs);
    DrawTextSection(dc, ui::Rect{24, 232, r - 24, 386}, L"What to include", kWhatToInclude);

    const int saved = ui::SaveState(dc);
    if (g_fontLabel) ui::SelectFont(dc, g_fontLabel);
    ui::SetTextColour(dc, COLOR_MUTED);
    ui::SetTransparentText(dc, true);
    // Starts at 310, to the right of the Close button, which ends at 184 + 110 = 294, and shares
    // the buttons' top and height.
    ui::Rect note{310, 568, r - 24, 604};
    ui::DrawTextIn(dc, L"Report spam protection fee.", note, ui::DT_RIGHT | ui::DT_VCENTER | ui::DT_SINGLELINE);
    ui::RestoreState(dc, saved);
  }
  ui::EndPaintOf(window, info);
}

// The returned brush fills the field's background after this call has ended, so it must be a
// long-lived one; a brush made here would leak or be gone too early.
ui::LResult OnCtlColorEdit(ui::Dc* dc) {
  ui::SetTextColour(dc, COLOR_TEXT);
  return ui::LResult(reinterpret_cast<intptr_t>(g_panelBrush));
}

// Send report: the checks in order, each refusal leaving the window open with its text; then the
// record is encrypted and signed here, and the payment goes to the report worker.
void OnSendReport(ui::Hwnd window) {
  if (g_busy) return SetStatusText(L"Already working...");
  // The name is needed as well as the wallet: it goes into the record and is the sender's alias
  // for the encryption.
  if (!IsWalletConnected() || CurrentPaymailName().empty()) {
    return ShowReportBox(window, L"Connect Kivo and publish a @" + Utf8ToWide(SERVICE_DOMAIN) + L" name first.",
                         ui::MB_ICONINFORMATION);
  }
  const ui::Hwnd edit = ui::ChildById(window, IDC_REPORT_TEXT);
  const std::wstring typed = edit ? ui::GetText(edit) : std::wstring();
  const std::wstring text = TrimWide(typed);
  // Counted after trimming, so a text of spaces gives 0 and is refused. The unit is UTF-16, in
  // which an emoji outside the basic plane counts as two.
  const size_t units = os::Utf16Length(text);
  if (units == 0 || units > REPORT_MAX_UNITS)
    return ShowReportBox(window, L"Write a report (max 2000 characters).", ui::MB_ICONINFORMATION);

  nlohmann::json record = MakeReportRecord(CurrentPaymailName(), os::UnixTimeSeconds());
  const ReportParts parts = MakeReportParts(os::EncodeUtf8(text));
  const std::string alias = CurrentPaymailName();
  std::string error;
  // Encryption comes before signing because both work on record: a change made after SignRecord
  // would not be covered by the signature.
  if (!EncryptDirectMessage(parts.data(), alias, OPERATOR_HANDLE, record, error))
    return ShowReportBox(window, FailureText(error, L"Could not encrypt the report."), ui::MB_ICONWARNING);
  // Cleared so that a failed signing cannot show words left over from the encryption step.
  error.clear();
  if (!SignRecord(record, error))
    return ShowReportBox(window, FailureText(error, L"Could not sign the report."), ui::MB_ICONWARNING);

  // Set before the worker starts, so that a second Send meets the g_busy check at the top.
  SetBusy(true);
  SetStatusText(L"Sending report in Kivo...");
  // Kept until the payment is recorded: the window goes now, before the payment can fail.
  g_unsentReport = typed;
  // From here on window is no longer valid. The worker gets its texts from local strings, not from
  // the edit control, which goes with the window.
  ui::DestroyWindowOf(window);
  g_startReportWorker(CompactRecordText(record), os::EncodeUtf8(text));
}

}  // namespace

void ForgetUnsentReport() { g_unsentReport.clear(); }

ui::LResult ReportWindowProc(ui::Hwnd window, ui::Msg msg, ui::WParam wp, ui::LParam lp) {
  switch (msg) {
    case ui::WM_CREATE: return OnCreate(window);
    case ui::WM_ERASEBKGND: return 1;
    case ui::WM_PAINT: OnPaint(window); return 0;
    case ui::WM_CTLCOLOREDIT: return OnCtlColorEdit(reinterpret_cast<ui::Dc*>(wp));
    case ui::WM_DRAWITEM:
      PaintOwnerButton(reinterpret_cast<const ui::DrawItem*>(lp));
      return 1;
    case ui::WM_COMMAND:
      switch (int(ui::LowWord(wp))) {
        case IDC_SEND_REPORT: OnSendReport(window); break;
        case IDC_REPORT_CLOSE:
        case ui::IDCANCEL: ui::DestroyWindowOf(window); break;
        default: break;
      }
      return 0;
    default: return ui::DefaultProcedure(window, msg, wp, lp);
  }
}
