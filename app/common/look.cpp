/*
 * Holds the brushes and fonts the windows share, and builds titles, static texts and popups in the
 * common style. CreateSharedObjects has to run before TitleRect or FitWalletLine, since both
 * measure text in a shared font. OpenPopup ties the popup helpers together: it registers the class
 * if needed, creates the window, stores its handle, places it and only then shows it.
 */
#include "app/common/look.h"

#include <algorithm>

#include "app/common/app_state.h"
#include "app/common/controls.h"

ui::Brush* g_backgroundBrush = nullptr;
ui::Brush* g_panelBrush = nullptr;
ui::Brush* g_headerBrush = nullptr;
ui::Font* g_fontButton = nullptr;
ui::Font* g_fontLabel = nullptr;
ui::Font* g_fontTitle = nullptr;
ui::Font* g_fontNumbers = nullptr;
ui::Font* g_fontBody = nullptr;
ui::Font* g_fontHeading = nullptr;
ui::Font* g_fontHuge = nullptr;
ui::Font* g_fontLarge = nullptr;

// The window's brushes and its eight fonts, in the order they are made.
void CreateSharedObjects() {
  // The pointers are overwritten without freeing what they held, so DeleteSharedObjects must run
  // between two calls.
  g_backgroundBrush = ui::CreateSolidBrush(COLOR_BACKGROUND);
  g_panelBrush = ui::CreateSolidBrush(COLOR_PANEL);
  g_headerBrush = ui::CreateSolidBrush(COLOR_HEADER);
  g_fontButton = ui::CreateFontOf("Segoe UI", 18, 400, ui::QUALITY_ANTIALIASED);
  g_fontLabel = ui::CreateFontOf("Segoe UI", 16, 400, ui::QUALITY_CLEARTYPE);
  g_fontTitle = ui::CreateFontOf("Georgia", 28, 700, ui::QUALITY_CLEARTYPE);
  g_fontNumbers = ui::CreateFontOf("Consolas", 22, 600, ui::QUALITY_CLEARTYPE);
  g_fontBody = ui::CreateFontOf("Segoe UI", 18, 400, ui::QUALITY_ANTIALIASED);
  g_fontHeading = ui::CreateFontOf("Georgia", 32, 700, ui::QUALITY_ANTIALIASED);
  g_fontHuge = ui::CreateFontOf("Segoe UI", 72, 900, ui::QUALITY_CLEARTYPE);
  g_fontLarge = ui::CreateFontOf("Segoe UI", 40, 700, ui::QUALITY_CLEARTYPE);
}

void DeleteSharedObjects() {
  // Each pointer is nulled after its object is freed, so a repeated call does nothing.
  for (ui::Font** f : {&g_fontButton, &g_fontLabel, &g_fontTitle, &g_fontNumbers, &g_fontBody, &g_fontHeading,
                       &g_fontHuge, &g_fontLarge}) {
    if (*f) ui::DeleteFont(*f);
    *f = nullptr;
  }
  for (ui::Brush** b : {&g_backgroundBrush, &g_panelBrush, &g_headerBrush}) {
    if (*b) ui::DeleteBrush(*b);
    *b = nullptr;
  }
}

ui::Colour BlendColour(ui::Colour a, ui::Colour b, uint32_t t) {
  auto mix = [t](int x, int y) {
    // Signed 64-bit arithmetic keeps 255 - t from wrapping when t exceeds 255; the clamp then
    // bounds the result. Mixing 6 and 220 at t = 128 gives (6 * 127 + 220 * 128) / 255 = 113.
    const int64_t v = (int64_t(x) * (255 - int64_t(t)) + int64_t(y) * int64_t(t)) / 255;
    return int(std::clamp<int64_t>(v, 0, 255));
  };
  return ui::Rgb(mix(ui::RedOf(a), ui::RedOf(b)), mix(ui::GreenOf(a), ui::GreenOf(b)), mix(ui::BlueOf(a), ui::BlueOf(b)));
}

ui::Rect TitleRect(int left, int top, int right, int minHeight) {
  int cell = 0;
  // A 1 x 1 bitmap is enough to measure a font without a window. The previous font is selected
  // back before the context is deleted. If no context can be made, cell stays 0 and minHeight
  // alone sets the height.
  if (ui::Dc* dc = ui::CreateBitmapDc(1, 1)) {
    ui::Font* old = ui::SelectFont(dc, g_fontTitle);
    cell = ui::MetricsOf(dc).height;
    ui::SelectFont(dc, old);
    ui::DeleteBitmapDc(dc);
  }
  return ui::Rect{left, top, right, top + std::max(cell, minHeight)};
}

ui::Hwnd CreateStaticText(ui::Hwnd parent, const wchar_t* text, int id, int x, int y, int w, int h,
                          ui::Font* font, uint32_t extraStyle) {
  ui::Hwnd c = ui::CreateChild(ui::kStaticClass, text, ui::WS_VISIBLE | ui::WS_CLIPSIBLINGS | extraStyle, x, y, w, h,
                               parent, id);
  if (c) ui::SetWindowFont(c, font);
  return c;
}

void FitWalletLine() {
  ui::Hwnd wallet = MainControl(IDC_WALLET_LINE);
  ui::Hwnd balance = MainControl(IDC_BALANCE_LINE);
  if (!wallet || !balance) return;
  // At most 255 characters are measured; the control's own text is not changed.
  std::wstring text = ui::GetText(wallet).substr(0, 255);
  int measured = 0;
  if (ui::Dc* dc = ui::CreateBitmapDc(1, 1)) {
    ui::Font* old = ui::SelectFont(dc, g_fontLabel);
    measured = ui::MeasureText(dc, text).cx;
    ui::SelectFont(dc, old);
    ui::DeleteBitmapDc(dc);
  }
  // The text gets 8 px to spare and the line is at least 80 wide, also when nothing could be
  // measured. A text of 200 px gives w = 208: the wallet line spans 16 to 224 and the balance line
  // starts at 244, a gap of 20.
  const int w = std::max(measured + 8, 80);
  ui::MoveWindowTo(wallet, 16, 92, w, 22, true);
  ui::MoveWindowTo(balance, w + 36, 92, 360, 22, true);
}

bool RegisterClassOnce(const char* name, ui::WndProc proc) {
  if (ui::IsClassRegistered(name)) return true;
  ui::WindowClass cls;
  cls.name = name;
  cls.proc = proc;
  cls.cursor = ui::CURSOR_ARROW;
  cls.background = COLOR_BACKGROUND;
  cls.has_background = true;
  // No icons in the class: the icons die with the main window while the class lives on; each
  // window sets its own.
  return ui::RegisterWindowClass(cls);
}

void PlacePopupBeside(ui::Hwnd popup, int width, int height) {
  ui::Hwnd main = g_mainWindow.load();
  if (!popup || !main) return;
  const ui::Rect outer = ui::WindowRect(main);
  const ui::Rect work = ui::WorkAreaNear(main);
  int x = outer.right + 8;
  // The right side is tried first, then the left. The limits to the work area's left and top come
  // last, so a popup that fits nowhere still shows its top left corner. With the main window at
  // 100 to 900, a work area of 0 to 1280 and a width of 400, 908 runs over, the left side gives
  // -308, and x ends at 0, overlapping the main window.
  if (x + width > work.right) x = outer.left - width - 8;
  int y = outer.top;
  if (outer.top + height > work.bottom) y = work.bottom - height;
  x = std::max(x, work.left);
  y = std::max(y, work.top);
  ui::PlaceWindowQuietly(popup, x, y, width, height);
}

void OpenPopup(const PopupSpec& spec) {
  // A stored handle can outlive its window, so the layer is asked whether it is alive. This
  // function writes the handle only after a successful creation; a failure leaves the former value
  // in place.
  if (*spec.handle && ui::IsWindowAlive(*spec.handle)) {
    if (!spec.replace) {
      ui::BringToFront(*spec.handle);
      return;
    }
    ui::DestroyWindowOf(*spec.handle);
  }
  if (!RegisterClassOnce(spec.className, spec.proc)) return;
  const uint32_t style = ui::WS_CAPTION | ui::WS_SYSMENU;
  int w = spec.width, h = spec.height;
  // The conversion must use the same style the window is created with, or the caption would take
  // its height from the client area. From here on w and h are outer sizes, as PlacePopupBeside
  // expects.
  if (spec.clientSize) {
    ui::Size outer = ui::OuterSizeForClient(style, w, h);
    w = outer.cx;
    h = outer.cy;
  }
  ui::CreateParams p;
  p.class_name = spec.className;
  p.text = spec.title;
  p.style = style;
  p.x = ui::kDefaultPosition;
  p.y = ui::kDefaultPosition;
  p.width = w;
  p.height = h;
  p.parent = g_mainWindow.load();
  ui::Hwnd popup = ui::CreateWindowOf(p);
  if (!popup) return;
  *spec.handle = popup;
  // The style lacks WS_VISIBLE, so the popup is moved while still hidden and does not jump on
  // screen.
  if (spec.beside) PlacePopupBeside(popup, w, h);
  ui::ShowWindowAs(popup, spec.activate ? ui::SHOW_NORMAL : ui::SHOW_NOACTIVATE);
}
