// The main window's controls as every window of the arcade reaches them: their ids, the window
// classes and the run timer, the child windows, the status line and the busy buttons.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/ui.h"

// Control ids of the main window.
enum : int {
  IDC_CONNECT = 1001,
  IDC_UNBIND = 1002,
  IDC_WALLET_LINE = 1003,
  IDC_BALANCE_LINE = 1004,
  IDC_PLAY = 1005,
  IDC_RECORD_SCORE = 1006,
  IDC_STATUS = 1007,
  IDC_TITLE = 1008,
  IDC_ARCADE_LABEL = 1009,
  IDC_POT_LINE = 1011,
  IDC_WEEKLY_BOARD = 1012,
  IDC_HELP = 1013,
  IDC_CLOSE = 1014,
  IDC_SETTINGS = 1015,
  IDC_VERSION = 1016,
  IDC_REPORT = 1017,
};

// The 16 ms run tick (the wallet line's retry, wallet_line.h, is the main window's other timer).
constexpr uint32_t RUN_TIMER_ID = 41;
constexpr uint32_t RUN_TIMER_PERIOD_MS = 16;

// Window classes of the cabinet and its popups.
constexpr const char* MAIN_WINDOW_CLASS = "VeldomarkVBrikfallShell";
constexpr const char* PLAYFIELD_CLASS = "VeldomarkVBrikfallWell";
constexpr const char* HELP_WINDOW_CLASS = "VeldomarkVBrikfallHelp";
constexpr const char* SETTINGS_WINDOW_CLASS = "VeldomarkVBrikfallSettings";
constexpr const char* REPORT_WINDOW_CLASS = "VeldomarkVBrikfallReport";
constexpr const char* BOARD_WINDOW_CLASS = "VeldomarkVBrikfallWeek";

// Sent (not posted) by the run control to the main window as a run starts and as it ends, so that the
// cabinet's side of the run (layout, timer, buttons, focus, jingle, status line) happens at once.
constexpr ui::Msg WM_APP_RUN_STARTED = ui::WM_APP + 0x41;
constexpr ui::Msg WM_APP_RUN_ENDED = ui::WM_APP + 0x42;

// Child and popup windows of the cabinet (0 when absent).
extern ui::Hwnd g_playfieldWindow;
extern ui::Hwnd g_versionLabel;
extern ui::Hwnd g_reportWindow;

// The main window's child with that id; 0 when the window or the child is missing.
ui::Hwnd MainControl(int id);
// Writes one line into the status line of the main window (nothing when it is missing).
void SetStatusText(const std::wstring& text);
// Sets g_busy and enables or disables the six wallet-action buttons (Record score stays disabled
// once the score is recorded).
void SetBusy(bool busy);
