// The look every window of the arcade shares: text and brush colours, the shared brushes and fonts,
// colour mixing, titles, static texts, the popups' frame and place, and the wallet line's fit.
#pragma once

#include <cstdint>

#include "platform/ui/dc.h"
#include "platform/ui/ui.h"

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

// Makes the three brushes and the eight fonts the windows share; DeleteSharedObjects frees them.
void CreateSharedObjects();
void DeleteSharedObjects();
// Per channel (a * (255 - t) + b * t) / 255, truncated and clamped: t = 0 gives a, t = 255 gives b.
ui::Colour BlendColour(ui::Colour a, ui::Colour b, uint32_t t);
// The rectangle of a one-line title in the title font, from (left, top) to right: at least minHeight
// high and as high as the font's cell, so that its descenders are whole.
ui::Rect TitleRect(int left, int top, int right, int minHeight = 0);
// A visible static text child that clips its siblings, in the given font.
ui::Hwnd CreateStaticText(ui::Hwnd parent, const wchar_t* text, int id, int x, int y, int w, int h, ui::Font* font,
                          uint32_t extraStyle = 0);
// Sizes the wallet line to its text and places the balance line behind it.
void FitWalletLine();
// Registers a window class of the arcade's background once; asked of the layer rather than
// remembered, since a restarted layer has no classes.
bool RegisterClassOnce(const char* name, ui::WndProc proc);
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
