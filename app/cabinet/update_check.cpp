#include "app/cabinet/update_check.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "app/app_settings.h"
#include "app/common/app_state.h"
#include "app/common/controls.h"
#include "app/common/http_helpers.h"
#include "app/common/threads.h"
#include "app/common/workers.h"
#include "platform/os/os.h"

namespace {

constexpr size_t kPageWindow = 24000;   // only the end of the page is read
constexpr size_t kVersionLength = 7;    // "version"

// An update offer that arrived while the cabinet could not show a box (UI thread only).
bool g_updateOfferWaiting = false;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The first position at or after from where the lower-case needle stands, ASCII case ignored.
size_t FindNoCase(const std::string& text, const std::string& needle, size_t from) {
  if (needle.size() > text.size()) return std::string::npos;
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && LowerAscii(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string::npos;
}

// Each occurrence of entity becomes one blank; the search resumes one byte after it.
void BlankEntity(std::string& text, const std::string& entity) {
  for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
    text.replace(at, entity.size(), " ");
}

// Tags dropped; each ">" leaves one blank.
std::string StripMarkup(const std::string& text) {
  std::string plain;
  plain.reserve(text.size());
  bool inTag = false;
  for (char c : text) {
    if (c == '<') {
      inTag = true;
    } else if (c == '>') {
      inTag = false;
      plain += ' ';
    } else if (!inTag) {
      plain += c;
    }
  }
  return plain;
}

// Where the version number's "version" stands, npos when the page names none.
size_t VersionWordAt(const std::string& text) {
  const size_t build = FindNoCase(text, "current build", 0);
  if (build != std::string::npos) {
    const size_t word = FindNoCase(text, "version", build);
    if (word != std::string::npos) return word;
  }
  size_t last = std::string::npos;
  for (size_t at = FindNoCase(text, "version", 0); at != std::string::npos;
       at = FindNoCase(text, "version", at + kVersionLength))
    last = at;
  return last;
}

bool IsVersionByte(char c) { return (c >= '0' && c <= '9') || c == '.'; }

std::wstring ReleasePageAddress() { return Utf8ToWide(RELEASE_PAGE_URL); }

void OfferUpdate(ui::Hwnd window) {
  const std::wstring text = L"A newer V-Brikfall is available.\n\nThis build:  " + FormatVersion(OWN_BUILD) +
                            L"\nLatest:      " + FormatVersion(g_latestVersion) + L"\n\nOpen " +
                            ReleasePageAddress() + L" to download it?";
  const int answer = ui::ShowMessageBox(window, text, L"V-Brikfall update", ui::MB_YESNO | ui::MB_ICONWARNING);
  if (answer == ui::IDYES) os::ShellOpenUrl(RELEASE_PAGE_URL);
}

// A box now would take the keys from a run, or from one that a payment under way may start.
bool CabinetBusyWithARun() { return g_appState == APP_PLAYING || g_busy; }

}  // namespace

int32_t ParseLatestVersion(const std::string& page) {
  std::string text = page.size() > kPageWindow ? page.substr(page.size() - kPageWindow) : page;
  for (const char* entity : {"&nbsp;", "&#160;", "&NBSP;"}) BlankEntity(text, entity);
  text = StripMarkup(text);
  const size_t word = VersionWordAt(text);
  if (word == std::string::npos) return -1;
  size_t at = word + kVersionLength;
  while (at < text.size() && (text[at] == ' ' || text[at] == ':' || text[at] == '=' || text[at] == '\t')) ++at;
  size_t end = at;
  while (end < text.size() && IsVersionByte(text[end])) ++end;
  if (end == at) return -1;
  return ParseVersionThousandths(text.substr(at, end - at));
}

int32_t ParseVersionThousandths(std::string text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  if (begin == end) return -1;
  const char* first = text.data() + begin;
  const char* last = text.data() + end;
  // C's number readers take a leading plus sign; from_chars does not.
  if (*first == '+') ++first;
  if (text.find('.', begin) < end) {
    double value = 0;
    // Out of range (overflow or underflow) or nothing read: no version.
    if (std::from_chars(first, last, value).ec != std::errc()) return -1;
    const double scaled = value * 1000.0;
    if (!(scaled >= 0.0 && scaled < 2147483647.5)) return -1;   // negative, NaN, infinite or too large
    return int32_t(std::llround(scaled));
  }
  int32_t value = 0;
  if (std::from_chars(first, last, value).ec != std::errc() || value < 0) return -1;
  return value;
}

std::wstring FormatVersion(int32_t thousandths) {
  if (thousandths < 0) thousandths = 1;
  char text[32];
  // Integer digits: the decimal point stays a point whatever the locale.
  std::snprintf(text, sizeof text, "%d.%03d", int(thousandths / 1000), int(thousandths % 1000));
  return std::wstring(text, text + std::char_traits<char>::length(text));
}

std::wstring VersionLabelText() {
  if (g_updateAvailable) return L"Update available, " + ReleasePageAddress();
  return L"Version " + FormatVersion(OWN_BUILD);
}

void UpdateCheckThreadBody(ui::Hwnd mainWindow) {
  std::string body;
  const int32_t latest = HttpGetText(RELEASE_PAGE_URL, body) ? ParseLatestVersion(body) : -1;
  // A window that is gone takes no post.
  ui::Post(mainWindow, WM_APP_UPDATE_RESULT, ui::WParam(int64_t(latest) + 1), 0);
}

void StartUpdateCheck(ui::Hwnd mainWindow) {
  StartDetachedThread([mainWindow] { UpdateCheckThreadBody(mainWindow); });
}

void OnUpdateResult(ui::Hwnd mainWindow, ui::WParam wp) {
  const int64_t latest = int64_t(wp) - 1;
  g_latestVersion = (latest >= -1 && latest <= INT32_MAX) ? int32_t(latest) : -1;
  g_updateAvailable = g_latestVersion > OWN_BUILD;
  if (g_versionLabel) {
    ui::SetText(g_versionLabel, VersionLabelText());
    ui::InvalidateWindow(g_versionLabel, true);
  }
  g_updateOfferWaiting = false;
  if (!g_updateAvailable) return;
  if (CabinetBusyWithARun()) {
    g_updateOfferWaiting = true;
    return;
  }
  OfferUpdate(mainWindow);
}

void AskDeferredUpdate() {
  if (!g_updateOfferWaiting || CabinetBusyWithARun()) return;
  const ui::Hwnd main = g_mainWindow.load();
  // Asked through the message loop: the caller may be in the middle of a run's end or a payment's
  // result, which may yet start a run (the offer then waits again).
  if (main && ui::Post(main, WM_APP_UPDATE_RESULT, ui::WParam(int64_t(g_latestVersion) + 1), 0))
    g_updateOfferWaiting = false;
}
