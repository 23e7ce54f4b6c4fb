#include "app/settings_window.h"

ui::Hwnd g_settingsWindow = 0;

// The settings window is not part of this build: its creation fails, so it never opens.
ui::LResult SettingsWindowProc(ui::Hwnd window, ui::Msg msg, ui::WParam wp, ui::LParam lp) {
  if (msg == ui::WM_CREATE) return -1;
  return ui::DefaultProcedure(window, msg, wp, lp);
}
