#include "app/records/ui_settings.h"

#include <climits>
#include <cmath>

#include "platform/os/os.h"
#include "wallet/store/json_parse.h"
#include "wallet/store/wallet_store.h"

nlohmann::json g_uiSettings = nlohmann::json::object();

std::atomic<bool> g_musicOn{true};
std::atomic<bool> g_sfxOn{true};
std::atomic<int32_t> g_musicVolume{70};
std::atomic<int32_t> g_sfxVolume{85};

namespace {

constexpr int kMainWidth = 1320;
constexpr int kMainHeight = 1300;
constexpr int kNoPosition = INT32_MIN;

// The file found at start-up could not be read, or set aside: no save of this run may replace it.
bool g_uiSettingsFileKept = false;
// A save of this run failed; whether the player was told.
bool g_saveFailed = false;
bool g_saveFailureTold = false;

// A volume key applies only when it is an integer (not a fraction) from 0 to 100.
void ApplyVolume(const nlohmann::json& doc, const char* key, std::atomic<int32_t>& target) {
  auto it = doc.find(key);
  if (it == doc.end()) return;
  if (it->is_number_unsigned()) {
    uint64_t v = it->get<uint64_t>();
    if (v <= 100) target = static_cast<int32_t>(v);
  } else if (it->is_number_integer()) {
    int64_t v = it->get<int64_t>();
    if (v >= 0 && v <= 100) target = static_cast<int32_t>(v);
  }
}

void ApplyFlag(const nlohmann::json& doc, const char* key, std::atomic<bool>& target) {
  auto it = doc.find(key);
  if (it != doc.end() && it->is_boolean()) target = it->get<bool>();
}

// A placement key: any number (fraction dropped, clamped to 32 bits) or a boolean; a missing key gives
// the default; false for any other type.
bool ReadPlacementInt(const nlohmann::json& doc, const char* key, int fallback, int& out) {
  auto it = doc.find(key);
  if (it == doc.end()) {
    out = fallback;
    return true;
  }
  const nlohmann::json& v = *it;
  if (v.is_boolean()) {
    out = v.get<bool>() ? 1 : 0;
    return true;
  }
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    out = u > uint64_t(INT32_MAX) ? INT32_MAX : static_cast<int>(u);
    return true;
  }
  if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    out = i > INT32_MAX ? INT32_MAX : i < INT32_MIN ? INT32_MIN : static_cast<int>(i);
    return true;
  }
  if (v.is_number_float()) {
    double d = std::trunc(v.get<double>());
    if (std::isnan(d)) d = 0;
    out = d >= double(INT32_MAX) ? INT32_MAX : d <= double(INT32_MIN) ? INT32_MIN : static_cast<int>(d);
    return true;
  }
  return false;
}

int ClampToInt(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v); }

// Size to the default at the current position, not maximised.
void PlaceAtCurrentPosition(ui::Hwnd window, int height) {
  ui::Rect now = ui::WindowRect(window);
  ui::PlaceWindowQuietly(window, now.left, now.top, kMainWidth, height);
}

}  // namespace

std::string UiSettingsPath() { return DataFolder() + "/brikfall_ui.json"; }

void LoadUiSettings() {
  g_uiSettings = nlohmann::json::object();
  g_uiSettingsFileKept = false;
  g_saveFailed = false;
  g_saveFailureTold = false;
  const std::string path = UiSettingsPath();
  nlohmann::json doc;
  const JsonFileState state = LoadJsonFile(path, doc);   // one value; text after it ignored, a BOM skipped
  if (state == JsonFileState::kMissing) return;
  if (state == JsonFileState::kUnreadable) {
    // What it holds is unknown (the score book, maybe): leave it, and write nothing over it this run.
    g_uiSettingsFileKept = true;
    return;
  }
  // null is no loss: the first save makes it an object.
  if (state == JsonFileState::kParsed && (doc.is_object() || doc.is_null())) {
    g_uiSettings = std::move(doc);
    if (!g_uiSettings.is_object()) return;
    ApplyFlag(g_uiSettings, "music", g_musicOn);
    ApplyFlag(g_uiSettings, "sfx", g_sfxOn);
    ApplyVolume(g_uiSettings, "music_vol", g_musicVolume);
    ApplyVolume(g_uiSettings, "sfx_vol", g_sfxVolume);
    return;
  }
  // Malformed, too deep or not an object: the next save would replace the file and drop the score
  // book it holds, so it goes aside first (never over an earlier aside copy).
  if (os::MoveAside(path, ".bad").empty()) g_uiSettingsFileKept = true;
}

bool SaveUiSettings() {
  if (g_uiSettingsFileKept) {
    g_saveFailed = true;
    return false;
  }
  std::string text;
  try {
    g_uiSettings["music"] = g_musicOn.load();
    g_uiSettings["sfx"] = g_sfxOn.load();
    g_uiSettings["music_vol"] = g_musicVolume.load();
    g_uiSettings["sfx_vol"] = g_sfxVolume.load();
    text = g_uiSettings.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception&) {
    g_saveFailed = true;
    return false;
  }
  // Replaced whole: a crash or a full disk during the write leaves the old file as it was.
  if (os::WriteFileAtomic(UiSettingsPath(), text)) return true;
  g_saveFailed = true;
  return false;
}

bool TakeSaveFailureNotice() {
  if (!g_saveFailed || g_saveFailureTold) return false;
  g_saveFailureTold = true;
  return true;
}

void SaveWindowPlacement(ui::Hwnd mainWindow) {
  if (mainWindow == 0 || !ui::IsWindowAlive(mainWindow) || ui::IsMinimized(mainWindow)) return;
  ui::Placement placement;
  if (!ui::GetPlacement(mainWindow, placement) || placement.minimized) return;
  const int width = placement.normal.Width();
  const int height = placement.normal.Height();
  if (width < 80 || height < 80) return;
  try {
    g_uiSettings["x"] = placement.normal.left;
    g_uiSettings["y"] = placement.normal.top;
    g_uiSettings["w"] = width;
    g_uiSettings["h"] = height;
    g_uiSettings["max"] = ui::IsMaximized(mainWindow);
  } catch (const std::exception&) {
    return;
  }
  SaveUiSettings();
}

bool ReadMaxFlag(bool* failed) {
  if (failed) *failed = false;
  if (g_uiSettings.is_object()) {
    auto it = g_uiSettings.find("max");
    if (it == g_uiSettings.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
  }
  if (failed) *failed = true;
  return false;
}

void RestoreWindowPlacement(ui::Hwnd mainWindow) {
  if (mainWindow == 0 || !ui::IsWindowAlive(mainWindow)) return;
  int x = kNoPosition, y = kNoPosition, w = kMainWidth, h = kMainHeight;
  bool maxFailed = false;
  const bool max = ReadMaxFlag(&maxFailed);
  if (!g_uiSettings.is_object() || maxFailed || !ReadPlacementInt(g_uiSettings, "x", kNoPosition, x) ||
      !ReadPlacementInt(g_uiSettings, "y", kNoPosition, y) ||
      !ReadPlacementInt(g_uiSettings, "w", kMainWidth, w) ||
      !ReadPlacementInt(g_uiSettings, "h", kMainHeight, h)) {
    PlaceAtCurrentPosition(mainWindow, kMainHeight);
    return;
  }

  int height = kMainHeight;
  bool hasPosition = false;
  if (x != kNoPosition && y != kNoPosition) {
    // The stored width is only tested: the window is always the same width.
    const int64_t testWidth = w > 80 ? w : kMainWidth;
    const int64_t testHeight = h > 80 ? h : kMainHeight;
    ui::Rect stored;
    stored.left = x;
    stored.top = y;
    stored.right = ClampToInt(int64_t(x) + testWidth);
    stored.bottom = ClampToInt(int64_t(y) + testHeight);
    if (ui::IsOnAnyDisplay(stored)) {
      hasPosition = true;
      if (h >= 400) height = h > kMainHeight ? h : kMainHeight;
    }
  }
  if (!hasPosition) {
    PlaceAtCurrentPosition(mainWindow, height);
    return;
  }
  ui::PlaceWindowQuietly(mainWindow, x, y, kMainWidth, height);
  if (max) ui::ShowWindowAs(mainWindow, ui::SHOW_MAXIMIZED);
}
