// The layer's test mode (headless, SDL's offscreen driver): input injected on the real event path,
// the loop pumped, message boxes answered, pixels read back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace ui::test {

// Keyboard: the event goes to the window with the focus, as a real key would.
void KeyDown(uint32_t key, bool repeat = false, bool alt = false);
void KeyUp(uint32_t key, bool alt = false);
void TypeText(const std::string& utf8);
// Mouse at a point in the window's client coordinates (converted to screen coordinates and routed
// like a real event: to the capture, else the window under the point).
void MouseMove(Hwnd window, int x, int y);
void MouseDown(Hwnd window, int x, int y);
void MouseUp(Hwnd window, int x, int y);
void Click(Hwnd window, int x, int y);
// The wheel turned by notches (positive: away from the user) with the pointer at a client point.
void MouseWheel(Hwnd window, int x, int y, int notches);
// Whether the platform's text input runs (typed text arrives as WM_CHAR while it does).
bool TextInputActive();
// The system clipboard's text, as UTF-8.
std::string ClipboardText();
void SetClipboardText(const std::string& utf8);
// The program's windows lose or gain the focus (as when another program is activated).
void SetAppFocus(bool focused);
// A close request from the window manager (the close box, Alt+F4 with a window manager).
void RequestClose(Hwnd window);

// The one display of the test mode: its bounds and the work area a window manager leaves of it (a
// panel's strip taken off). Until set, and again after the layer stops: 2560 x 1600, all of it the
// work area, room for every window at the size it asks for.
void SetScreen(const Rect& bounds, const Rect& workArea);

// What the layer asked of the window manager for a top-level window.
struct WindowManagerHints {
  Hwnd transientFor = 0;
  bool resizable = false, minimizable = false, maximizable = false;
};
WindowManagerHints HintsOf(Hwnd window);
// The window the layer last asked the window system to give the keyboard focus (0: none since the
// layer started).
Hwnd SystemFocusAsked();

// Runs the loop until no message, paint or due timer is waiting; returns false on WM_QUIT.
bool PumpUntilIdle();
// Advances the driven tick count by ms in steps, pumping after each, so timers fire at their periods.
bool PumpFor(uint64_t ms, uint64_t stepMs = 1);
int QuitCode();          // the exit code of the last WM_QUIT seen by a pump, -1 when none

// Message boxes: the next boxes are answered with these results in order (IDOK, IDYES, IDNO...);
// a box with no answer queued answers IDCANCEL / IDNO. The text of every box shown is kept.
void AnswerMessageBoxes(const std::vector<int>& answers);
std::vector<std::wstring> ShownMessageBoxes();
// The same boxes with their owner, caption and MB_* flags.
struct ShownBox {
  Hwnd owner = 0;
  std::wstring text;
  std::wstring caption;
  uint32_t flags = 0;
};
std::vector<ShownBox> ShownMessageBoxesInFull();
// Each box stays open this long in driven time (pumped in 1 ms steps, so timers fire) before it takes
// its answer; 0 (the default) answers once the loop is idle.
void HoldMessageBoxesFor(uint64_t ms);

// The cursor shape last set (by WM_SETCURSOR handling or SetCursorShape).
Cursor CurrentCursor();

// The window's client pixels as colours (0x00BBGGRR), rows of width values, after painting what is invalid.
std::vector<Colour> ReadWindowPixels(Hwnd window, int* width = nullptr, int* height = nullptr);
Colour PixelAt(Hwnd window, int x, int y);

}  // namespace ui::test
