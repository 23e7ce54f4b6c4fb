// SDL events turned into window messages: keyboard (with our own tracked key state), text input,
// mouse routing (capture, else the enabled window under the point), mouse-leave tracking, cursors,
// and the window manager's window events.
#include <algorithm>

#include "platform/os/os.h"
#include "platform/os/utf8.h"
#include "platform/ui/window_internal.h"

namespace ui {
namespace internal {
namespace {

// Keys held now, as KEY_ values. HandleKey adds and removes them, MouseFlags and IsKeyDown read
// them and ResetInputState empties the set. KeyFromSdl gives the left and right Shift, Control and
// Alt one value each, so the set cannot tell the two sides apart.
std::set<uint32_t> g_keysDown;
uint32_t g_buttons = 0;           // MK_LBUTTON | MK_RBUTTON held
// Has a meaning only while g_capture is set: SetCaptureTo starts it as true and HandleMouse flips
// it when the pointer crosses the edge.
bool g_captureInside = false;     // the pointer is inside the capturing window
// Filled on first use by SetCursorShape: 0 is the arrow, 1 the hand, 2 the I-beam.
SDL_Cursor* g_cursors[3] = {nullptr, nullptr, nullptr};

// HandleMouse updates g_buttons before it builds a message, so a left press carries MK_LBUTTON and
// the matching release does not.
WParam MouseFlags() {
  WParam f = g_buttons;
  if (g_keysDown.count(KEY_SHIFT)) f |= MK_SHIFT;
  if (g_keysDown.count(KEY_CONTROL)) f |= MK_CONTROL;
  return f;
}

// A static control without SS_NOTIFY is passed over by HitTest, so the mouse reaches a sibling
// behind it or its parent.
bool TransparentToMouse(const WindowRec* w) {
  return w->klass->cls.name == kStaticClass && !(w->style & SS_NOTIFY);
}

// The deepest visible, enabled window of top's tree under p (top client coordinates).
WindowRec* HitTest(WindowRec* top, Point p) {
  // A disabled top-level window gives no hit at all, not even for its children. This is how clicks
  // on the owner of a message box get lost.
  if (!top || !(top->style & WS_VISIBLE) || (top->style & WS_DISABLED) || top->destroying) return nullptr;
  if (!Contains(Rect{0, 0, top->clientW, top->clientH}, p)) return nullptr;
  WindowRec* at = top;
  Point local = p;
  // Each pass goes down one level and makes the point relative to the child found. With p at
  // (50,40) and a child whose rect starts at (30,10), the next pass looks for (20,30) among that
  // child's children.
  for (bool descended = true; descended;) {
    descended = false;
    // Walked from the back, so where siblings overlap the later one in the list wins.
    for (auto it = at->children.rbegin(); it != at->children.rend(); ++it) {
      WindowRec* c = Find(*it);
      if (!c || c->destroying || !(c->style & WS_VISIBLE) || (c->style & WS_DISABLED) || TransparentToMouse(c)) continue;
      if (!Contains(c->rect, local)) continue;
      local = Point{local.x - c->rect.left, local.y - c->rect.top};
      at = c;
      descended = true;
      break;
    }
  }
  return at;
}

// The corner of the client area, without the frame; (0,0) when there is no SDL window.
Point TopClientScreen(const WindowRec* top) {
  int x = 0, y = 0;
  if (top && top->sdl) SDL_GetWindowPosition(top->sdl, &x, &y);
  return Point{x, y};
}

void InvalidateIfButton(Hwnd h) {
  WindowRec* w = Find(h);
  if (w && IsBuiltInButton(w)) InvalidateClient(w, false);
}

void SetHover(Hwnd hit) {
  // A leave request serves once: it is cleared as the message is queued, and the window must call
  // TrackMouseLeave again for the next one. HandleMouse calls this before it queues its own
  // message, so the old window's leave comes ahead of the new window's move.
  if (g_trackLeave && g_trackLeave != hit) {
    g_inputPending.push_back(Message{g_trackLeave, WM_MOUSELEAVE, 0, 0});
    g_trackLeave = 0;
  }
  if (g_hover == hit) return;
  Hwnd old = g_hover;
  g_hover = hit;
  InvalidateIfButton(old);
  InvalidateIfButton(hit);
}

void HandleMouse(const SDL_Event& ev) {
  uint32_t windowId = ev.type == SDL_MOUSEMOTION ? ev.motion.windowID
                      : ev.type == SDL_MOUSEWHEEL ? ev.wheel.windowID
                                                  : ev.button.windowID;
  WindowRec* top = TopBySdlId(windowId);
  if (!top) return;
  Point p;
  if (ev.type == SDL_MOUSEMOTION) p = Point{ev.motion.x, ev.motion.y};
  else if (ev.type == SDL_MOUSEWHEEL) p = Point{g_cursorScreen.x - TopClientScreen(top).x, g_cursorScreen.y - TopClientScreen(top).y};
  else p = Point{ev.button.x, ev.button.y};
  // For a wheel event p was worked out from g_cursorScreen, so adding base gives the same screen
  // point back. For the others, base (100,50) and p (20,10) give (120,60).
  Point base = TopClientScreen(top);
  g_cursorScreen = Point{base.x + p.x, base.y + p.y};

  if (ev.type == SDL_MOUSEBUTTONDOWN || ev.type == SDL_MOUSEBUTTONUP) {
    uint32_t bit = ev.button.button == SDL_BUTTON_LEFT ? uint32_t(MK_LBUTTON) : ev.button.button == SDL_BUTTON_RIGHT ? uint32_t(MK_RBUTTON) : 0u;
    // Other buttons still update the cursor position above, but change no button state and send
    // nothing.
    if (!bit) return;
    if (ev.type == SDL_MOUSEBUTTONDOWN) g_buttons |= bit; else g_buttons &= ~bit;
  }

  WindowRec* hit = HitTest(top, p);
  // Hover follows the window under the pointer even during a capture, so a leave can be queued for
  // one window while another receives the mouse.
  SetHover(hit ? hit->handle : 0);

  // With a capture the target needs no hit: it gets the mouse outside its own area too, and even
  // when the pointer is over no window of ours.
  WindowRec* target = g_capture ? Find(g_capture) : hit;
  if (!target) return;
  Hwnd th = target->handle;
  if (!g_capture) {
    LParam what = ev.type == SDL_MOUSEMOTION ? LParam(WM_MOUSEMOVE) : ev.type == SDL_MOUSEBUTTONDOWN ? LParam(WM_LBUTTONDOWN) : LParam(WM_LBUTTONUP);
    Send(th, WM_SETCURSOR, th, what);
    // WM_SETCURSOR is sent at once, not queued, and its handler may destroy the window, so the
    // record is looked up again by handle.
    if (!(target = Find(th))) return;
  }
  // Converted through screen coordinates because a capturing window may belong to another
  // top-level window than the one the event names. Cursor (500,300), that window at (400,200) and
  // an origin of (10,20) inside it give (90,80). During a capture the result can be negative or
  // lie past the edge.
  Point o = OriginInTop(target);
  WindowRec* ttop = TopOf(target);
  Point tbase = TopClientScreen(ttop);
  Point local{g_cursorScreen.x - tbase.x - o.x, g_cursorScreen.y - tbase.y - o.y};
  if (g_capture) {
    bool inside = Contains(Rect{0, 0, target->clientW, target->clientH}, local);
    // Repaints the button only when the pointer crosses its edge, not on each move.
    if (inside != g_captureInside) {
      g_captureInside = inside;
      InvalidateIfButton(th);
    }
  }
  LParam lp = MakePointLParam(local.x, local.y);
  switch (ev.type) {
    case SDL_MOUSEMOTION:
      g_inputPending.push_back(Message{th, WM_MOUSEMOVE, MouseFlags(), lp});
      break;
    case SDL_MOUSEBUTTONDOWN:
      g_inputPending.push_back(
          Message{th, ev.button.button == SDL_BUTTON_LEFT ? WM_LBUTTONDOWN : WM_RBUTTONDOWN, MouseFlags(), lp});
      break;
    case SDL_MOUSEBUTTONUP:
      g_inputPending.push_back(
          Message{th, ev.button.button == SDL_BUTTON_LEFT ? WM_LBUTTONUP : WM_RBUTTONUP, MouseFlags(), lp});
      break;
    case SDL_MOUSEWHEEL: {
      // One wheel step counts 120, so y = -2 becomes -240; a flipped device has its sign turned
      // back first. This message carries the screen position, unlike the moves and clicks above,
      // which carry client coordinates.
      int delta = (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.y : ev.wheel.y) * 120;
      g_inputPending.push_back(Message{th, WM_MOUSEWHEEL, MakeWParam(uint32_t(MouseFlags()), uint32_t(delta)),
                                       MakePointLParam(g_cursorScreen.x, g_cursorScreen.y)});
      break;
    }
    default:
      break;
  }
}

// The focus window if it still exists, else the active one. 0 means the key or text is dropped.
Hwnd KeyTarget() {
  if (!g_appFocused) return 0;
  if (g_focus && Find(g_focus)) return g_focus;
  return Find(g_active) ? g_active : 0;
}

void HandleKey(const SDL_Event& ev) {
  uint32_t key = KeyFromSdl(ev.key.keysym.sym);
  if (!key || !g_appFocused) return;   // keys arrive only while the program has the focus
  bool down = ev.type == SDL_KEYDOWN;
  // Alt itself counts as a system key, even if the modifier state no longer shows it when its
  // release arrives.
  bool alt = (ev.key.keysym.mod & KMOD_ALT) != 0 || key == KEY_ALT;
  // Must be read before the set changes, or each first press would look like a repeat.
  bool wasDown = g_keysDown.count(key) != 0;
  // Done before the target is looked up, so the key state stays right even when no window receives
  // the message.
  if (down) g_keysDown.insert(key); else g_keysDown.erase(key);
  Hwnd target = KeyTarget();
  if (!target) return;
  LParam lp = 0;
  if (down && (ev.key.repeat || wasDown)) lp |= KEY_FLAG_REPEAT;
  if (alt) lp |= KEY_FLAG_ALT;
  Msg m = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
  g_inputPending.push_back(Message{target, m, key, lp});
}

void HandleText(const SDL_Event& ev) {
  Hwnd target = KeyTarget();
  if (!target) return;
  // One WM_CHAR for each wchar_t of the decoded text, in order; empty text queues nothing.
  for (wchar_t c : FromUtf8(ev.text.text)) g_inputPending.push_back(Message{target, WM_CHAR, WParam(uint32_t(c)), 0});
}

void HandleWindowEvent(const SDL_Event& ev) {
  WindowRec* top = TopBySdlId(ev.window.windowID);
  if (!top) return;
  Hwnd h = top->handle;
  const bool placed = PlaceOnceFramed(top);
  // The placing step above may have run window code, so the old pointer is not used again until
  // the handle has been looked up.
  if (!(top = Find(h))) return;
  if (placed && ev.window.event == SDL_WINDOWEVENT_MOVED) return;   // where the window manager first put it
  switch (ev.window.event) {
    case SDL_WINDOWEVENT_CLOSE:
      // The close box (or Alt+F4 taken by the window manager); a disabled window cannot be closed.
      if (!(top->style & WS_DISABLED)) g_inputPending.push_back(Message{h, WM_CLOSE, 0, 0});
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      ActivateTop(h);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      // Losing the focus matters only for the active window. If another of our windows has become
      // active already, the program stays active.
      if (g_active == h) DeactivateApp();
      break;
    case SDL_WINDOWEVENT_LEAVE:
      SetHover(0);
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      ExposeTop(top);
      break;
    case SDL_WINDOWEVENT_MAXIMIZED:
      top->maximized = true;
      top->minimized = false;
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      // The maximized flag is left alone here, so the first restore of a window minimized while
      // maximized brings it back maximized, and only a second one clears that flag. SDL's own flag
      // can then set it again.
      top->minimized = true;
      break;
    case SDL_WINDOWEVENT_RESTORED:
      if (top->minimized) top->minimized = false; else top->maximized = false;
      if (top->sdl && (SDL_GetWindowFlags(top->sdl) & SDL_WINDOW_MAXIMIZED)) top->maximized = true;
      InvalidateClient(top, true);
      break;
    case SDL_WINDOWEVENT_MOVED: {
      Frame f = g_frame.known && (top->style & (WS_CAPTION | WS_THICKFRAME)) ? g_frame : Frame{};
      // SDL reports the client corner while rect holds the outer one: a client x of 108 with a
      // left frame of 8 gives 100. The frame counts as zero until it is known, and for a window
      // with neither caption nor sizing border.
      Rect r{ev.window.data1 - f.left, ev.window.data2 - f.top, 0, 0};
      if (r.left == top->rect.left && r.top == top->rect.top) break;   // our own move
      top->rect = Rect{r.left, r.top, r.left + top->rect.Width(), r.top + top->rect.Height()};
      // normal keeps the last rect from when the window was neither maximized nor minimized, so it
      // must not take a maximized position.
      if (!top->maximized && !top->minimized && !(SDL_GetWindowFlags(top->sdl) & SDL_WINDOW_MAXIMIZED))
        top->normal = top->rect;
      top->sizeMoveActive = true;
      top->lastSizeMoveTick = os::TickCount();
      // Sent last, since the handler may destroy the window and top is not used after it. It
      // carries the client corner, not the outer one.
      Send(h, WM_MOVE, 0, MakePointLParam(ev.window.data1, ev.window.data2));
      break;
    }
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      int cw = ev.window.data1, ch = ev.window.data2;
      if (cw == top->clientW && ch == top->clientH) break;   // our own resize
      bool maxNow = top->sdl && (SDL_GetWindowFlags(top->sdl) & SDL_WINDOW_MAXIMIZED);
      if (maxNow) top->maximized = true;
      QueryMinTrack(top);
      if (!(top = Find(h))) return;
      Frame f = g_frame.known && (top->style & (WS_CAPTION | WS_THICKFRAME)) ? g_frame : Frame{};
      WindowPos pos{top->rect.left, top->rect.top, cw + f.left + f.right, ch + f.top + f.bottom, true, false};
      // The handler gets a pointer to the local pos and may change the size in it; that works
      // because Send returns only after the handler has run.
      Send(h, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LParam>(&pos));
      if (!(top = Find(h))) return;
      // The minimum is applied after the handler and so wins over it. A client width of 300 with
      // frames of 8 and 8 asks for 316; a minimum of 400 makes the client 384, and SDL is then
      // told to resize. The client never goes below 1 by 1.
      int ow = std::max(pos.cx, top->minTrack.cx), oh = std::max(pos.cy, top->minTrack.cy);
      int fcw = std::max(1, ow - f.left - f.right), fch = std::max(1, oh - f.top - f.bottom);
      if (fcw != cw || fch != ch) SDL_SetWindowSize(top->sdl, fcw, fch);
      ApplyClientSize(top, fcw, fch, false);
      top->rect.right = top->rect.left + fcw + f.left + f.right;
      top->rect.bottom = top->rect.top + fch + f.top + f.bottom;
      if (!top->maximized && !top->minimized) top->normal = top->rect;
      if (!maxNow) {
        top->sizeMoveActive = true;
        top->lastSizeMoveTick = os::TickCount();
      }
      Send(h, WM_SIZE, top->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, MakePointLParam(fcw, fch));
      break;
    }
    default:
      break;
  }
}

}  // namespace

void HandleSdlEvent(const SDL_Event& ev) {
  // The wake event's number is a run-time value and cannot be a case label, so it is tested before
  // the switch.
  if (ev.type == g_wakeEvent) {
    NoteWakeSeen();
    return;
  }
  switch (ev.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      HandleKey(ev);
      break;
    case SDL_TEXTINPUT:
      HandleText(ev);
      break;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
      HandleMouse(ev);
      break;
    case SDL_WINDOWEVENT:
      HandleWindowEvent(ev);
      break;
    case SDL_QUIT:
      // A termination request (SIGTERM, SIGINT): every ownerless top-level window is asked to close,
      // so the program shuts down in its own order.
      for (auto& [h, rec] : g_windows)
        if (!IsChild(rec.get()) && !rec->parent && !rec->destroying) g_inputPending.push_back(Message{h, WM_CLOSE, 0, 0});
      break;
    default:
      break;
  }
}

// Forgets what is held without queuing any release messages.
void ResetInputState() {
  g_keysDown.clear();
  g_buttons = 0;
}

// Clears the input state that names this window. The capture goes through ReleaseCaptureNow so
// that SDL's capture ends too; a pending leave request is dropped without a message.
void OnWindowGone(Hwnd window) {
  if (g_capture == window) ReleaseCaptureNow();
  if (g_hover == window) g_hover = 0;
  if (g_trackLeave == window) g_trackLeave = 0;
}

void FreeCursors() {
  for (SDL_Cursor*& c : g_cursors) {
    if (c) SDL_FreeCursor(c);
    // Set to null so that SetCursorShape creates the cursor again instead of using a freed one.
    c = nullptr;
  }
}

uint32_t KeyFromSdl(SDL_Keycode code) {
  // SDL names letter keys by their lower-case character, while messages carry the capital: SDLK_c
  // becomes 'C'. A key not listed becomes KEY_NONE, which HandleKey drops.
  if (code >= SDLK_a && code <= SDLK_z) return uint32_t('A' + (code - SDLK_a));
  if (code >= SDLK_0 && code <= SDLK_9) return uint32_t('0' + (code - SDLK_0));
  if (code >= SDLK_F1 && code <= SDLK_F12) return uint32_t(KEY_F1 + (code - SDLK_F1));
  switch (code) {
    case SDLK_BACKSPACE: return KEY_BACK;
    case SDLK_TAB: return KEY_TAB;
    case SDLK_RETURN: case SDLK_KP_ENTER: return KEY_RETURN;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return KEY_SHIFT;
    case SDLK_LCTRL: case SDLK_RCTRL: return KEY_CONTROL;
    case SDLK_LALT: case SDLK_RALT: return KEY_ALT;
    case SDLK_ESCAPE: return KEY_ESCAPE;
    case SDLK_SPACE: return KEY_SPACE;
    case SDLK_PAGEUP: return KEY_PRIOR;
    case SDLK_PAGEDOWN: return KEY_NEXT;
    case SDLK_END: return KEY_END;
    case SDLK_HOME: return KEY_HOME;
    case SDLK_LEFT: return KEY_LEFT;
    case SDLK_UP: return KEY_UP;
    case SDLK_RIGHT: return KEY_RIGHT;
    case SDLK_DOWN: return KEY_DOWN;
    case SDLK_DELETE: return KEY_DELETE;
    default: return KEY_NONE;
  }
}

// Not a full inverse of KeyFromSdl: the keypad Enter comes back as the main Return, and right-hand
// modifiers come back as the left ones.
SDL_Keycode SdlFromKey(uint32_t key) {
  if (key >= 'A' && key <= 'Z') return SDL_Keycode(SDLK_a + (key - 'A'));
  if (key >= '0' && key <= '9') return SDL_Keycode(SDLK_0 + (key - '0'));
  if (key >= KEY_F1 && key <= KEY_F12) return SDL_Keycode(SDLK_F1 + (key - KEY_F1));
  switch (key) {
    case KEY_BACK: return SDLK_BACKSPACE;
    case KEY_TAB: return SDLK_TAB;
    case KEY_RETURN: return SDLK_RETURN;
    case KEY_SHIFT: return SDLK_LSHIFT;
    case KEY_CONTROL: return SDLK_LCTRL;
    case KEY_ALT: return SDLK_LALT;
    case KEY_ESCAPE: return SDLK_ESCAPE;
    case KEY_SPACE: return SDLK_SPACE;
    case KEY_PRIOR: return SDLK_PAGEUP;
    case KEY_NEXT: return SDLK_PAGEDOWN;
    case KEY_END: return SDLK_END;
    case KEY_HOME: return SDLK_HOME;
    case KEY_LEFT: return SDLK_LEFT;
    case KEY_UP: return SDLK_UP;
    case KEY_RIGHT: return SDLK_RIGHT;
    case KEY_DOWN: return SDLK_DOWN;
    case KEY_DELETE: return SDLK_DELETE;
    default: return SDLK_UNKNOWN;
  }
}

std::string ToUtf8(const std::wstring& text) { return os::EncodeUtf8(text); }

std::wstring FromUtf8(const std::string& text) { return os::DecodeUtf8(text); }

}  // namespace internal

using namespace internal;

bool IsKeyDown(uint32_t key) { return g_appFocused && g_keysDown.count(key) != 0; }

void SetCaptureTo(Hwnd window) {
  WindowRec* w = Find(window);
  if (!w || w->destroying) return;
  Hwnd old = g_capture;
  if (old == window) return;
  // Changed before the old holder is told, so its WM_CAPTURECHANGED handler already sees the new
  // one, whose handle is in the LParam.
  g_capture = window;
  g_captureInside = true;
  if (!g_headless) SDL_CaptureMouse(SDL_TRUE);
  if (old && Find(old)) {
    Send(old, WM_CAPTURECHANGED, 0, LParam(window));
    InvalidateIfButton(old);
  }
  InvalidateIfButton(window);
}

void ReleaseCaptureNow() {
  Hwnd old = g_capture;
  if (!old) return;
  // Cleared before the message goes out, so a handler that releases the capture again returns at
  // once and does not loop.
  g_capture = 0;
  if (!g_headless) SDL_CaptureMouse(SDL_FALSE);
  if (Find(old)) {
    Send(old, WM_CAPTURECHANGED, 0, 0);
    InvalidateIfButton(old);
  }
}

Hwnd CaptureWindow() { return g_capture; }

void TrackMouseLeave(Hwnd window) {
  if (!Find(window)) return;
  if (g_hover != window) {
    // Already outside: the leave comes at once.
    g_inputPending.push_back(Message{window, WM_MOUSELEAVE, 0, 0});
    return;
  }
  // There is one request at a time; a later call for another window replaces it.
  g_trackLeave = window;
}

void SetCursorShape(Cursor cursor) {
  // Remembered even before the layer has started, when no SDL cursor can be set yet.
  g_cursorShape = cursor;
  if (!g_started) return;
  int i = cursor == CURSOR_HAND ? 1 : cursor == CURSOR_IBEAM ? 2 : 0;
  if (!g_cursors[i]) {
    SDL_SystemCursor id = i == 1 ? SDL_SYSTEM_CURSOR_HAND : i == 2 ? SDL_SYSTEM_CURSOR_IBEAM : SDL_SYSTEM_CURSOR_ARROW;
    g_cursors[i] = SDL_CreateSystemCursor(id);
  }
  // If the cursor could not be created, the present one stays.
  if (g_cursors[i]) SDL_SetCursor(g_cursors[i]);
}

Point CursorPosition() { return g_cursorScreen; }

Hwnd WindowAtPoint(Point screen) {
  // The topmost of our windows is the active one; the others are tried in creation order.
  std::vector<WindowRec*> tops;
  if (WindowRec* a = Find(g_active)) tops.push_back(a);
  for (auto& [h, rec] : g_windows)
    if (!IsChild(rec.get()) && rec->handle != g_active) tops.push_back(rec.get());
  // HitTest gives nothing for a hidden or disabled window, so the search goes on to the next one
  // instead of stopping there.
  for (WindowRec* top : tops) {
    Point base = TopClientScreen(top);
    if (WindowRec* hit = HitTest(top, Point{screen.x - base.x, screen.y - base.y})) return hit->handle;
  }
  return 0;
}

}  // namespace ui
