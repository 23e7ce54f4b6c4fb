// The test mode: input pushed as SDL events (the same path real input takes), pumps, virtual time,
// message box answers and pixels read back from the backing store.
#include "platform/ui/ui_test.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "platform/os/os.h"
#include "platform/ui/dc_internal.h"
#include "platform/ui/window_internal.h"

namespace ui {
namespace internal {
namespace {

// Drives windows without a user: the injection calls turn test input into SDL events and push them
// on the queue, and nothing reacts until a loop takes them off again. A pump does that by passing
// each message from NextMessage through TranslateKeys to DispatchToWindow until the queue is idle
// or WM_QUIT arrives. Message box answers, the boxes shown, the hold time and the last quit code
// are kept in file-level state until ResetTestState clears them. Pixels are read from a top-level
// window's backing surface after a forced paint.
std::deque<int> g_answers;
std::vector<test::ShownBox> g_shownBoxes;
uint64_t g_boxHoldMs = 0;
int g_lastQuit = -1;

// Keyboard events need the SDL id of a top-level window: the one holding the focus, else the
// active one. The result is 0 when neither exists or has an SDL window.
uint32_t ActiveSdlId() {
  WindowRec* top = TopOf(Find(g_focus));
  if (!top) top = Find(g_active);
  return top && top->sdl ? top->sdlId : 0;
}

void PushMouse(Hwnd window, int x, int y, uint32_t type) {
  WindowRec* w = Find(window);
  WindowRec* top = TopOf(w);
  if (!top || !top->sdl) return;
  // SDL gives mouse positions relative to the top-level window, so a child's origin is added:
  // point (3, 4) in a child at (10, 20) is sent as (13, 24).
  Point o = OriginInTop(w);
  SDL_Event ev{};
  ev.type = type;
  if (type == SDL_MOUSEMOTION) {
    ev.motion.windowID = top->sdlId;
    ev.motion.x = o.x + x;
    ev.motion.y = o.y + y;
    ev.motion.timestamp = SDL_GetTicks();
  } else {
    ev.button.windowID = top->sdlId;
    ev.button.button = SDL_BUTTON_LEFT;
    ev.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    ev.button.clicks = 1;
    ev.button.x = o.x + x;
    ev.button.y = o.y + y;
    ev.button.timestamp = SDL_GetTicks();
  }
  SDL_PushEvent(&ev);
}

void PushKey(uint32_t key, bool down, bool repeat, bool alt) {
  SDL_Event ev{};
  ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  ev.key.windowID = ActiveSdlId();
  ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  ev.key.repeat = repeat ? 1 : 0;
  ev.key.keysym.sym = SdlFromKey(key);
  // Derived from the key symbol through the current keyboard layout, so that both fields describe
  // the same key.
  ev.key.keysym.scancode = SDL_GetScancodeFromKey(ev.key.keysym.sym);
  ev.key.keysym.mod = alt ? KMOD_LALT : KMOD_NONE;
  ev.key.timestamp = SDL_GetTicks();
  SDL_PushEvent(&ev);
}

void PushWindowEvent(Hwnd window, uint8_t event) {
  WindowRec* top = TopOf(Find(window));
  if (!top || !top->sdl) return;
  SDL_Event ev{};
  ev.type = SDL_WINDOWEVENT;
  ev.window.windowID = top->sdlId;
  ev.window.event = event;
  ev.window.timestamp = SDL_GetTicks();
  SDL_PushEvent(&ev);
}

}  // namespace

bool TakeTestAnswer(int& answer) {
  // With nothing queued, answer is left untouched and the caller has to choose its own result.
  if (g_answers.empty()) return false;
  answer = g_answers.front();
  g_answers.pop_front();
  return true;
}

void RecordShownBox(Hwnd owner, const std::wstring& text, const std::wstring& caption, uint32_t flags) {
  g_shownBoxes.push_back(test::ShownBox{owner, text, caption, flags});
}
uint64_t TestBoxHoldMs() { return g_boxHoldMs; }
void NoteQuit(int code) { g_lastQuit = code; }

void ResetTestState() {
  g_answers.clear();
  g_shownBoxes.clear();
  g_boxHoldMs = 0;
  g_lastQuit = -1;
}

bool PumpUntilIdleInternal() {
  Message m;
  // The cap stops a window that keeps posting to itself from hanging a test. After a million
  // messages the pump returns true, just as if it were idle.
  for (int guard = 0; guard < 1000000; ++guard) {
    if (!NextMessage(m, false)) {
      // NextMessage returns false both for an empty queue and for a quit, so the message itself
      // tells the two apart.
      if (m.msg == WM_QUIT) {
        NoteQuit(int(int64_t(m.wp)));
        return false;
      }
      return true;
    }
    TranslateKeys(m);
    DispatchToWindow(m);
  }
  return true;
}

}  // namespace internal

namespace test {

using namespace internal;

void SetScreen(const Rect& bounds, const Rect& workArea) {
  // Only the stored rectangles change: windows already placed stay where they are, and later
  // DisplayBounds and DisplayWorkArea calls see the new values.
  g_testBounds = bounds;
  g_testWork = workArea;
}

WindowManagerHints HintsOf(Hwnd window) {
  const WmHints h = HintsFor(Find(window));
  return WindowManagerHints{h.transientFor, h.resizable, h.minimizable, h.maximizable};
}

Hwnd SystemFocusAsked() { return g_systemFocusAsked; }

void KeyDown(uint32_t key, bool repeat, bool alt) { PushKey(key, true, repeat, alt); }
void KeyUp(uint32_t key, bool alt) { PushKey(key, false, false, alt); }

void TypeText(const std::string& utf8) {
  // SDL's text event holds at most 31 bytes: longer text goes in pieces, split between characters.
  size_t i = 0;
  while (i < utf8.size()) {
    // One byte of the buffer is kept for the terminator: 40 ASCII bytes go out as 31 and then 9.
    // If a two-byte character straddles the limit at bytes 30 and 31, the piece shrinks to 30
    // bytes and that character starts the next one.
    size_t n = std::min<size_t>(utf8.size() - i, SDL_TEXTINPUTEVENT_TEXT_SIZE - 1);
    while (n > 0 && i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80) --n;
    // Reached only with malformed UTF-8, a run of continuation bytes as long as the whole piece.
    // Without this exit, i would stop advancing and the loop would not end.
    if (n == 0) break;
    SDL_Event ev{};
    ev.type = SDL_TEXTINPUT;
    ev.text.windowID = ActiveSdlId();
    std::memcpy(ev.text.text, utf8.data() + i, n);
    ev.text.text[n] = 0;
    SDL_PushEvent(&ev);
    i += n;
  }
}

void MouseMove(Hwnd window, int x, int y) { PushMouse(window, x, y, SDL_MOUSEMOTION); }
void MouseDown(Hwnd window, int x, int y) { PushMouse(window, x, y, SDL_MOUSEBUTTONDOWN); }
void MouseUp(Hwnd window, int x, int y) { PushMouse(window, x, y, SDL_MOUSEBUTTONUP); }

void Click(Hwnd window, int x, int y) {
  MouseMove(window, x, y);
  MouseDown(window, x, y);
  MouseUp(window, x, y);
}

void MouseWheel(Hwnd window, int x, int y, int notches) {
  // The wheel event filled in below has no pointer position, so a move to the point is queued
  // ahead of it.
  MouseMove(window, x, y);
  WindowRec* top = TopOf(Find(window));
  if (!top || !top->sdl) return;
  SDL_Event ev{};
  ev.type = SDL_MOUSEWHEEL;
  ev.wheel.windowID = top->sdlId;
  ev.wheel.y = notches;
  ev.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  ev.wheel.timestamp = SDL_GetTicks();
  SDL_PushEvent(&ev);
}

bool TextInputActive() { return SDL_IsTextInputActive() == SDL_TRUE; }

std::string ClipboardText() {
  char* raw = SDL_GetClipboardText();
  std::string text = raw ? raw : "";
  // SDL hands over an allocated string, so it is copied first and then released with SDL's own
  // allocator.
  SDL_free(raw);
  return text;
}

void SetClipboardText(const std::string& utf8) { SDL_SetClipboardText(utf8.c_str()); }

void SetAppFocus(bool focused) {
  Hwnd top = g_active;
  if (!top) {
    // There is no break, so the last match wins: handles grow and the map is sorted by them, which
    // makes it the newest visible top-level window.
    for (auto& [h, rec] : g_windows)
      if (!IsChild(rec.get()) && (rec->style & WS_VISIBLE)) top = h;
  }
  if (top) PushWindowEvent(top, focused ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST);
}

void RequestClose(Hwnd window) { PushWindowEvent(window, SDL_WINDOWEVENT_CLOSE); }

bool PumpUntilIdle() { return PumpUntilIdleInternal(); }

bool PumpFor(uint64_t ms, uint64_t stepMs) {
  // A step of 0 would leave done unchanged and loop forever.
  if (stepMs == 0) stepMs = 1;
  // Work already due runs at the present tick before time moves.
  if (!PumpUntilIdleInternal()) return false;
  for (uint64_t done = 0; done < ms;) {
    // The last step is cut to what remains: 10 ms in steps of 4 advances by 4, 4 and 2.
    uint64_t step = std::min(stepMs, ms - done);
    os::SetTestTicks(os::TickCount() + step);
    done += step;
    if (!PumpUntilIdleInternal()) return false;
  }
  return true;
}

int QuitCode() { return g_lastQuit; }

// Answers are appended, so those left over from an earlier call are used first.
void AnswerMessageBoxes(const std::vector<int>& answers) { g_answers.insert(g_answers.end(), answers.begin(), answers.end()); }

std::vector<std::wstring> ShownMessageBoxes() {
  std::vector<std::wstring> texts;
  for (const ShownBox& box : g_shownBoxes) texts.push_back(box.text);
  return texts;
}
std::vector<ShownBox> ShownMessageBoxesInFull() { return g_shownBoxes; }

void HoldMessageBoxesFor(uint64_t ms) { g_boxHoldMs = ms; }

Cursor CurrentCursor() { return g_cursorShape; }

std::vector<Colour> ReadWindowPixels(Hwnd window, int* width, int* height) {
  if (width) *width = 0;
  if (height) *height = 0;
  WindowRec* w = Find(window);
  WindowRec* top = TopOf(w);
  if (!w || !top || !top->backing) return {};
  PaintTopCompletely(top);
  // Both records are looked up again, because a pointer held across the painting would dangle if a
  // window were destroyed meanwhile.
  if (!(w = Find(window)) || !(top = TopOf(w)) || !top->backing) return {};
  SettlePaint();
  // Cairo requires a flush before the pixels of a surface are read directly.
  cairo_surface_flush(top->backing);
  const unsigned char* data = cairo_image_surface_get_data(top->backing);
  int stride = cairo_image_surface_get_stride(top->backing);
  int sw = cairo_image_surface_get_width(top->backing), sh = cairo_image_surface_get_height(top->backing);
  Point o = OriginInTop(w);
  // Parts of the client area that lie outside the backing surface are skipped below and stay 0.
  std::vector<Colour> out(size_t(w->clientW) * size_t(w->clientH), 0);
  for (int y = 0; y < w->clientH; ++y) {
    int sy = o.y + y;
    if (sy < 0 || sy >= sh) continue;
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(sy) * size_t(stride));
    for (int x = 0; x < w->clientW; ++x) {
      int sx = o.x + x;
      if (sx < 0 || sx >= sw) continue;
      uint32_t p = row[sx];   // 0x00RRGGBB
      // The channel order is reversed on the way out: 0x00112233 in the surface becomes Rgb(0x11,
      // 0x22, 0x33), stored as 0x00332211.
      out[size_t(y) * size_t(w->clientW) + size_t(x)] = Rgb(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF));
    }
  }
  if (width) *width = w->clientW;
  if (height) *height = w->clientH;
  return out;
}

// Each call paints and copies the whole window, so a test of many points does better with one
// ReadWindowPixels. An unknown window leaves w and h at 0 and so gives 0, the same value as a
// black pixel.
Colour PixelAt(Hwnd window, int x, int y) {
  int w = 0, h = 0;
  std::vector<Colour> px = ReadWindowPixels(window, &w, &h);
  if (x < 0 || y < 0 || x >= w || y >= h) return 0;
  return px[size_t(y) * size_t(w) + size_t(x)];
}

}  // namespace test
}  // namespace ui
