#include "app/update_check.h"

#include <cstdio>

#include "app/app_settings.h"
#include "app/app_state.h"

std::wstring FormatVersion(int32_t thousandths) {
  if (thousandths < 0) thousandths = 1;
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", double(thousandths) / 1000.0);
  return std::wstring(text, text + std::char_traits<char>::length(text));
}

std::wstring VersionLabelText() {
  if (g_updateAvailable) {
    const std::string url = RELEASE_PAGE_URL;
    return L"Update available, " + std::wstring(url.begin(), url.end());
  }
  return L"Version " + FormatVersion(OWN_BUILD);
}

// Reading the release page is not part of this build: no check starts, the latest version stays
// unknown.
void StartUpdateCheck(ui::Hwnd) {}
