// The update check: the latest published build read from the release page, the version label, and
// the offer to open the page.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/ui.h"

constexpr int32_t OWN_BUILD = 1;   // this build in thousandths: 0.001

// The latest version on a release page in thousandths, -1 when none is found: the last 24,000 bytes,
// entities of the no-break space as blanks, markup dropped; the number after the first "version"
// that follows "current build", else after the last "version" (ASCII case ignored).
int32_t ParseLatestVersion(const std::string& page);
// A version text in thousandths: "0.002" and "2" are both 2; -1 when it is no version, negative, not
// finite or beyond the int32 range.
int32_t ParseVersionThousandths(std::string text);
// n / 1000 with three decimals; a negative n prints as 1 (0.001).
std::wstring FormatVersion(int32_t thousandths);
// "Update available, " + the release page while an update is known, else "Version 0.001".
std::wstring VersionLabelText();

// Starts the update-check thread, which reads the release page and posts WM_APP_UPDATE_RESULT to
// mainWindow. Without a thread there is no check.
void StartUpdateCheck(ui::Hwnd mainWindow);
// The update-check thread's body: the page read, its version parsed, the result posted.
void UpdateCheckThreadBody(ui::Hwnd mainWindow);
// The main window's handling of WM_APP_UPDATE_RESULT (wParam latest + 1, 0 unknown): the globals and
// the label, then the offer to open the page; during a run the offer waits for the run's end.
void OnUpdateResult(ui::Hwnd mainWindow, ui::WParam wp);
// Called when a run has ended: asks the offer that waited for it, if any.
void AskDeferredUpdate();
