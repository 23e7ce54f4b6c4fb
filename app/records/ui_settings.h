// The UI settings document: the player's sound choices, the main window's placement and the local
// score book, held in memory and stored whole in "brikfall_ui.json" in the data folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/ui/ui.h"

// The document; an empty object at process start. UI thread only.
extern nlohmann::json g_uiSettings;

// The applied settings; the music thread reads them without a lock.
extern std::atomic<bool> g_musicOn;          // default true
extern std::atomic<bool> g_sfxOn;            // default true
extern std::atomic<int32_t> g_musicVolume;   // 0..100, default 70
extern std::atomic<int32_t> g_sfxVolume;     // 0..100, default 85

// Full path of the settings file: the data folder followed by "/brikfall_ui.json".
std::string UiSettingsPath();

// Reads the file into g_uiSettings and applies the four settings. A missing file leaves the
// defaults. A file that does not parse, nests too deep or holds no object is moved aside to
// "brikfall_ui.json.bad" (".bad.1", ... when taken) and the document starts as {}. A file that cannot
// be read, or that could not be moved aside, stays where it is and no save of this run replaces it.
void LoadUiSettings();

// Copies the four settings into the document and replaces the file whole (atomically). A failure
// leaves the old file as it was; false then (also when this run may not replace the file).
bool SaveUiSettings();
// True once per run (a run starts with LoadUiSettings): at the first call after a save has failed.
bool TakeSaveFailureNotice();

// Stores the main window's normal rectangle and maximised flag, then saves. Nothing is stored for a
// missing or minimised window, or a rectangle narrower or lower than 80.
void SaveWindowPlacement(ui::Hwnd mainWindow);

// Sizes and places the new main window from the stored keys: always 1320 wide and at least 1300
// high; the stored position only when it lies at least partly on a display.
void RestoreWindowPlacement(ui::Hwnd mainWindow);

// The stored "max": false when missing. A document that is no object, or a "max" that is no
// boolean, is a failed read: false is returned and *failed (when given) is set.
bool ReadMaxFlag(bool* failed = nullptr);
