// Inside the window half of the layer: the window records, the queue and the state shared between
// window.cpp, message.cpp, window_paint.cpp, input.cpp, controls.cpp, trackbar.cpp, edit.cpp,
// message_box.cpp and ui_test.cpp.
// UI thread only, except the posted queue (g_queueMutex).
#pragma once

#include <SDL.h>
#include <cairo.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace ui::internal {

struct ClassRec {
  WindowClass cls;
};

struct WindowRec {
  Hwnd handle = 0;
  ClassRec* klass = nullptr;
  WndProc proc = nullptr;
  std::wstring text;
  uint32_t style = 0;
  Hwnd parent = 0;            // parent of a child, owner of a popup
  int id = 0;
  void* user = nullptr;
  Font* font = nullptr;
  std::map<std::string, intptr_t> props;
  std::vector<Hwnd> children;  // z-order, bottom first
  bool destroying = false;
  bool created = false;       // WM_CREATE has returned

  // Geometry. Children: rect in the parent's client coordinates (outer = client). Top-level: outer
  // rectangle in screen coordinates; the client size separately.
  Rect rect;
  int clientW = 0, clientH = 0;

  // Painting.
  bool invalid = false;
  bool eraseNeeded = false;
  Rect invalidRect;           // client coordinates
  bool inPaint = false;

  // Top-level only.
  SDL_Window* sdl = nullptr;
  uint32_t sdlId = 0;
  cairo_surface_t* backing = nullptr;
  bool dirty = false;         // painted since the last present
  bool maximized = false, minimized = false;
  Rect normal;                // outer rectangle while neither maximised nor minimised
  Hwnd lastFocus = 0;         // the descendant that had the focus when the window was deactivated
  Icon* iconBig = nullptr;
  Icon* iconSmall = nullptr;
  SDL_Surface* iconSurface = nullptr;
  Size minTrack;              // outer size from WM_GETMINMAXINFO
  bool sizeMoveActive = false;  // a user's move or resize is under way
  uint64_t lastSizeMoveTick = 0;
  bool msgBox = false;        // a message box of the layer
  bool fitOnShow = false;     // made at the default position: kept inside the work area when first shown
  // Mapped before the window manager told this window's frame: X put the frame's corner at the
  // client's place. The outer rectangle meant is given again once the frame is known.
  bool placeOnFrame = false;
  Rect meant;
  bool meantKeepsClient = false;   // meant before any frame was known, at its asked client size
};

// What the layer asks of the window manager for a top-level window (wm_hints.cpp).
struct WmHints {
  Hwnd transientFor = 0;      // the owner: kept above it, not listed on its own
  bool resizable = false;
  bool minimizable = false;
  bool maximizable = false;
};

// Frame sizes reported by the window manager once a decorated window is mapped.
struct Frame {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool known = false;
};

extern std::map<Hwnd, std::unique_ptr<WindowRec>> g_windows;
extern std::map<std::string, std::unique_ptr<ClassRec>> g_classes;
extern bool g_started;
extern bool g_headless;
extern Frame g_frame;

// Focus, activation, capture and the pointer.
extern Hwnd g_focus;
extern Hwnd g_active;           // the active top-level window
extern bool g_appFocused;
extern Hwnd g_capture;
extern Hwnd g_hover;            // the window under the pointer (capture ignored)
extern Hwnd g_trackLeave;       // the window that asked for WM_MOUSELEAVE
extern Point g_cursorScreen;
extern Cursor g_cursorShape;
extern int g_modalDepth;

// The posted queue (any thread) and its liveness set.
extern std::mutex g_queueMutex;
extern std::deque<Message> g_posted;
extern std::set<Hwnd> g_aliveForPost;
extern bool g_quitPending;
extern int g_quitCode;
extern uint32_t g_wakeEvent;    // SDL user event type that wakes the loop

// Messages made from the current input event, delivered before the next event is read.
extern std::deque<Message> g_inputPending;

// ---- window.cpp
WindowRec* Find(Hwnd window);          // null when dead (or being destroyed, when aliveOnly)
WindowRec* TopOf(WindowRec* w);        // the top-level window a child belongs to
WindowRec* TopBySdlId(uint32_t id);
bool IsChild(const WindowRec* w);
bool EffectivelyEnabled(const WindowRec* w);   // itself and every ancestor up to its top-level
bool EffectivelyVisible(const WindowRec* w);
Point OriginInTop(const WindowRec* w);         // the client origin in its top-level's client area
void ActivateTop(Hwnd top);            // the program gains the focus on this top-level window
void DeactivateApp();                  // no window of the program has the focus any more
void SetFocusInternal(Hwnd window);
void ApplyClientSize(WindowRec* w, int cw, int ch, bool notify);   // top-level: new backing store, WM_SIZE
void QueryMinTrack(WindowRec* w);
// On each event of a top-level window: once its frame is known, a window mapped before that is
// moved to the place meant (true then).
bool PlaceOnceFramed(WindowRec* w);
void RegisterBuiltInClasses();
void DestroyAllWindows();

// ---- wm_hints.cpp
WmHints HintsFor(const WindowRec* w);
void ApplyWmHints(WindowRec* w);       // once, when the SDL window exists
// Asks the window system to give top the keyboard focus (no window manager hands it back when a
// popup closes); noted for the test mode.
void GiveSystemFocus(WindowRec* top);
extern Hwnd g_systemFocusAsked;

// The display's bounds and work area: the test mode's screen when set, else SDL's display.
Rect DisplayBounds(int index);
Rect DisplayWorkArea(int index);
void ResetTestScreen();
extern Rect g_testBounds, g_testWork;

// ---- window_paint.cpp
void InvalidateRect(WindowRec* w, const Rect& rc, bool erase);
void InvalidateClient(WindowRec* w, bool erase);   // the whole client area
void InvalidateTree(WindowRec* w);     // the whole client area of w and of every descendant
WindowRec* NextToPaint();              // the first invalid window, parents before children
bool PresentDirty();                   // presents top-level windows whose painting is complete
void PaintNow(WindowRec* w);           // sends WM_PAINT to one invalid window
void PaintTopCompletely(WindowRec* top);
Rect VisibleClip(const WindowRec* w);  // in top-level client coordinates
Dc* MakeWindowDc(WindowRec* w, const Rect& clientArea);   // release with ReleaseWindowDc
void ReleaseWindowDc(Dc* dc);
void ExposeTop(WindowRec* top);        // the window system lost the picture: present it again

// ---- message.cpp
bool NextMessage(Message& msg, bool wait);     // false when idle (wait false) or on WM_QUIT (sets msg)
void KillTimersOf(Hwnd window);
bool TimerDue();
void NoteWakeSeen();                   // the loop has seen the wake event
void DropQueuedFor(Hwnd window);

// ---- input.cpp
void HandleSdlEvent(const SDL_Event& ev);      // turns one event into messages (g_inputPending)
void ResetInputState();
void OnWindowGone(Hwnd window);                // capture, hover, focus cleanup
void FreeCursors();
uint32_t KeyFromSdl(SDL_Keycode code);
SDL_Keycode SdlFromKey(uint32_t key);

// ---- controls.cpp
LResult ButtonProc(Hwnd, Msg, WParam, LParam);
LResult StaticProc(Hwnd, Msg, WParam, LParam);
LResult TrackbarProc(Hwnd, Msg, WParam, LParam);   // trackbar.cpp
LResult EditProc(Hwnd, Msg, WParam, LParam);       // edit.cpp
bool IsBuiltInButton(const WindowRec* w);

// ---- message_box.cpp / ui_test.cpp
bool TakeTestAnswer(int& answer);
void RecordShownBox(Hwnd owner, const std::wstring& text, const std::wstring& caption, uint32_t flags);
uint64_t TestBoxHoldMs();
void NoteQuit(int code);
bool PumpUntilIdleInternal();
void ResetTestState();                 // the test mode's queues, cleared when the layer stops

// Text conversion (std::wstring holds UTF-32 here).
std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

// Small helpers.
inline bool Intersect(const Rect& a, const Rect& b, Rect& out) {
  out.left = a.left > b.left ? a.left : b.left;
  out.top = a.top > b.top ? a.top : b.top;
  out.right = a.right < b.right ? a.right : b.right;
  out.bottom = a.bottom < b.bottom ? a.bottom : b.bottom;
  return out.left < out.right && out.top < out.bottom;
}
inline bool Contains(const Rect& r, Point p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }
inline Rect Offset(Rect r, int dx, int dy) { return Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }
// Colour a blended toward b by t / 255, for the looks the controls derive from their colours.
inline Colour MixColour(Colour a, Colour b, int t) {
  auto ch = [&](int x, int y) { return (x * (255 - t) + y * t) / 255; };
  return Rgb(ch(RedOf(a), RedOf(b)), ch(GreenOf(a), GreenOf(b)), ch(BlueOf(a), BlueOf(b)));
}

}  // namespace ui::internal
