/*
 * Finds the main window's controls by id on each call, so nothing here caches a child's handle.
 * While the window or child is missing, calls skip it, though SetBusy still records g_busy.
 */
#include "app/common/controls.h"

#include "app/common/app_state.h"

ui::Hwnd g_playfieldWindow = 0;
ui::Hwnd g_versionLabel = 0;
ui::Hwnd g_reportWindow = 0;

namespace {

// The six buttons that a wallet action disables while it runs.
constexpr int kWalletActionButtons[] = {IDC_CONNECT, IDC_UNBIND, IDC_PLAY, IDC_RECORD_SCORE, IDC_WEEKLY_BOARD, IDC_REPORT};

}  // namespace

ui::Hwnd MainControl(int id) {
  ui::Hwnd main = g_mainWindow.load();
  return main ? ui::ChildById(main, id) : 0;
}

void SetStatusText(const std::wstring& text) {
  if (ui::Hwnd status = MainControl(IDC_STATUS)) ui::SetText(status, text);
}

void SetBusy(bool busy) {
  g_busy = busy;
  for (int id : kWalletActionButtons) {
    ui::Hwnd button = MainControl(id);
    if (!button) continue;
    bool enabled = !busy;
    // Without this, the end of any wallet action would offer to record the same score again.
    if (id == IDC_RECORD_SCORE && g_appState == APP_SCORE_RECORDED) enabled = false;
    ui::EnableWindowAs(button, enabled);
  }
}
