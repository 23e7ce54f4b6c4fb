#include "app/workers.h"

#include "app/app_state.h"
#include "app/http_helpers.h"

void PostStatusText(const std::string& utf8Text) {
  const ui::Hwnd main = g_mainWindow.load();
  if (!main || utf8Text.empty()) return;
  auto* text = new std::wstring(Utf8ToWide(utf8Text));
  // A window that is gone takes no payload; it is freed here.
  if (!ui::Post(main, WM_APP_STATUS_TEXT, 0, ui::LParam(reinterpret_cast<intptr_t>(text)))) delete text;
}

// No worker posts a result in this build; a result that arrives anyway is only freed.
ui::LResult HandleWorkerResult(ui::Hwnd, ui::Msg msg, ui::WParam, ui::LParam lp) {
  void* payload = reinterpret_cast<void*>(intptr_t(lp));
  if (!payload) return 0;
  switch (msg) {
    case WM_APP_CONNECT_RESULT:
    case WM_APP_PAY_RESULT: delete static_cast<std::string*>(payload); break;
    case WM_APP_POT_RESULT: delete static_cast<PotLookupResult*>(payload); break;
    case WM_APP_BALANCE_RESULT: delete static_cast<WalletBalanceResult*>(payload); break;
    default: break;
  }
  return 0;
}
