// The cabinet: the main window's controls, layout, states, keys and the run timer, and the shared
// fonts, brushes and text colours that the popups and painters use.
#pragma once

#include <cstdint>

#include "platform/ui/dc.h"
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

// Asks the main window to restore itself and come to the front (another start of the program).
constexpr ui::Msg WM_APP_RAISE_SELF = ui::WM_APP + 0x40;

// Text colours.
constexpr ui::Colour COLOR_TEXT = ui::Rgb(0xDC, 0xF0, 0xE4);
constexpr ui::Colour COLOR_MUTED = ui::Rgb(0x60, 0x8C, 0x74);
constexpr ui::Colour COLOR_ACCENT = ui::Rgb(0x38, 0xD4, 0x8C);
constexpr ui::Colour COLOR_ALERT = ui::Rgb(0xDC, 0x40, 0x30);
// Brush colours: window and popup background, panels, the header band.
constexpr ui::Colour COLOR_BACKGROUND = ui::Rgb(0x06, 0x0C, 0x0A);
constexpr ui::Colour COLOR_PANEL = ui::Rgb(0x0C, 0x16, 0x12);
constexpr ui::Colour COLOR_HEADER = ui::Rgb(0x08, 0x10, 0x0E);
// The header band's bottom edge in the main window's client area.
constexpr int HEADER_BAND_HEIGHT = 86;

// Shared GDI objects, created at the main window's creation and deleted at its destruction
// (null outside that time).
extern ui::Brush* g_backgroundBrush;
extern ui::Brush* g_panelBrush;
extern ui::Brush* g_headerBrush;
extern ui::Font* g_fontButton;    // 18 px "Segoe UI"
extern ui::Font* g_fontLabel;     // 16 px "Segoe UI"
extern ui::Font* g_fontTitle;     // 28 px "Georgia" bold
extern ui::Font* g_fontNumbers;   // 22 px "Consolas" semibold
extern ui::Font* g_fontBody;      // 18 px "Segoe UI"
extern ui::Font* g_fontHeading;   // 32 px "Georgia" bold
extern ui::Font* g_fontHuge;      // 72 px "Segoe UI" black
extern ui::Font* g_fontLarge;     // 40 px "Segoe UI" bold

// Child and popup windows of the cabinet (0 when absent).
extern ui::Hwnd g_playfieldWindow;
extern ui::Hwnd g_versionLabel;
extern ui::Hwnd g_reportWindow;

// How the window's destruction stops the run timer: ui::KillTimerOn. A test seam: a test may put a
// function here that notes the call and then calls ui::KillTimerOn.
extern void (*g_stopRunTimer)(ui::Hwnd window, uint32_t id);

// The window procedure of the class MAIN_WINDOW_CLASS.
ui::LResult MainWindowProc(ui::Hwnd window, ui::Msg msg, ui::WParam wp, ui::LParam lp);

// Places every control for the current client size and sets the layout cell size.
// Makes the three brushes and the eight fonts the windows share; DeleteSharedObjects frees them.
void CreateSharedObjects();
void DeleteSharedObjects();
void LayoutMainWindow();
// Sizes the wallet line to its text and places the balance line behind it.
void FitWalletLine();
// Sets g_busy and enables or disables the six wallet-action buttons (Record score stays disabled
// once the score is recorded).
void SetBusy(bool busy);
// The rectangle of a one-line title in the title font, from (left, top) to right: at least minHeight
// high and as high as the font's cell, so that its descenders are whole.
ui::Rect TitleRect(int left, int top, int right, int minHeight = 0);
// A visible static text child that clips its siblings, in the given font.
ui::Hwnd CreateStaticText(ui::Hwnd parent, const wchar_t* text, int id, int x, int y, int w, int h, ui::Font* font,
                          uint32_t extraStyle = 0);
// Moves a popup of w x h (outer) beside the main window, inside the work area, without activating it.
void PlacePopupBeside(ui::Hwnd popup, int width, int height);
// A popup of the cabinet: owned by the main window, a caption with a close box, no sizing border.
struct PopupSpec {
  const char* className;
  ui::WndProc proc;
  const wchar_t* title;
  int width, height;
  bool clientSize;   // width and height are the client's; the window is enlarged for the caption
  bool beside;       // placed beside the main window rather than where the system puts it
  ui::Hwnd* handle;  // the open popup, set when it is made
  bool replace = false;   // an open one is destroyed and made anew, rather than brought to the front
  bool activate = true;   // false: shown without taking the focus
};
// Opens the popup (registering its class on first use) and shows it.
void OpenPopup(const PopupSpec& spec);
// Writes one line into the status line of the main window (nothing when it is missing).
void SetStatusText(const std::wstring& text);

// The smallest outer size of the main window: the client for the run's locked cell size (18 px
// while no run holds one), raised to at least 1200 x 1040.
ui::Size MinimumOuterSize();
// Pauses the run when one is in progress and not paused; shows "Paused.".
void PauseRun();
