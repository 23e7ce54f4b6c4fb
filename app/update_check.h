// The update check: the latest published build read from the release page, and the version label.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/ui.h"

constexpr int32_t OWN_BUILD = 1;   // this build in thousandths: 0.001

// n / 1000 with three decimals; a negative n prints as 1 (0.001).
std::wstring FormatVersion(int32_t thousandths);
// "Update available, " + the release page while an update is known, else "Version 0.001".
std::wstring VersionLabelText();
// Starts the update-check thread for the main window.
void StartUpdateCheck(ui::Hwnd mainWindow);
