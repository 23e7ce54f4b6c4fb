// Window classes and windows: creation and destruction, geometry, showing, activation and focus,
// texts, properties, placement and icons. Each top-level window is one SDL window with a Cairo image
// surface as its backing store; children are regions of it.
#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/os/os.h"
#include "platform/ui/dc_internal.h"
#include "platform/ui/image.h"
#include "platform/ui/window_internal.h"

namespace ui {

// Keeps the table of live windows by handle and carries out their creation, placement, showing,
// activation, focus and destruction. Find turns a handle into its WindowRec; children refer to a
// parent, while a top-level window has the SDL window and backing surface that its whole tree
// shares. Most changes send messages, and a window procedure may destroy windows while it handles
// one, so a record pointer held across a Send has to be looked up again. The activation and focus
// calls share g_active, g_focus and g_appFocused. StartUi must succeed before CreateWindowOf can
// make a window, and StopUi takes everything down again.
const char* const kButtonClass = "BUTTON";
const char* const kStaticClass = "STATIC";
const char* const kEditClass = "EDIT";
const char* const kTrackbarClass = "TRACKBAR";

namespace internal {

// Sorted by handle, and handles only grow, so a walk over the map meets windows in order of
// creation.
std::map<Hwnd, std::unique_ptr<WindowRec>> g_windows;
std::map<std::string, std::unique_ptr<ClassRec>> g_classes;
bool g_started = false;
bool g_headless = false;
// Shared by all decorated windows. Until it is known, FrameFor returns zeros and a window's outer
// and client sizes are the same.
Frame g_frame;
Hwnd g_focus = 0;
// Keeps its value when the program loses the focus, so it means the foreground window only
// together with g_appFocused.
Hwnd g_active = 0;
bool g_appFocused = false;
Hwnd g_capture = 0;
Hwnd g_hover = 0;
Hwnd g_trackLeave = 0;
Point g_cursorScreen;
Cursor g_cursorShape = CURSOR_ARROW;
int g_modalDepth = 0;
// The test mode's display (SetScreen).
const Rect kTestScreenDefault{0, 0, 2560, 1600};
Rect g_testBounds = kTestScreenDefault;
Rect g_testWork = kTestScreenDefault;

namespace {
Hwnd g_nextHandle = 0x10;   // handles are never reused within a process

bool Decorated(uint32_t style) { return (style & (WS_CAPTION | WS_THICKFRAME)) != 0; }

Frame FrameFor(uint32_t style) {
  if (!Decorated(style) || !g_frame.known) return Frame{};
  return g_frame;
}

// Learns the frame sizes once the window manager has mapped a decorated window.
void LearnFrame(WindowRec* w) {
  if (g_frame.known || !w->sdl || !Decorated(w->style) || g_headless) return;
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(w->sdl, &top, &left, &bottom, &right) != 0) return;
  // All zeros means that the window manager has not framed the window yet. Storing them would fix
  // a frame of no size for every later window.
  if (top == 0 && left == 0 && bottom == 0 && right == 0) return;
  // SDL reports top, left, bottom, right, while Frame is filled as left, top, right, bottom.
  g_frame = Frame{left, top, right, bottom, true};
}

// Top-level: the outer rectangle from the SDL window's client position and our client size.
void SyncOuterRect(WindowRec* w) {
  Frame f = FrameFor(w->style);
  int x = 0, y = 0;
  SDL_GetWindowPosition(w->sdl, &x, &y);
  // SDL's position is that of the client area. With a frame of 5 left, 30 top, 5 right and 5
  // bottom, a 400 x 300 client at (105, 130) gives the outer rectangle (100, 100, 510, 435).
  w->rect = Rect{x - f.left, y - f.top, x + w->clientW + f.right, y + w->clientH + f.bottom};
  // The normal rectangle is frozen while the window is maximized or minimized, so that a restore
  // can go back to it.
  if (!w->maximized && !w->minimized) w->normal = w->rect;
}

void SendSize(WindowRec* w) {
  // Both flags can be set at once, for a maximized window that was then minimized; minimized is
  // what gets reported.
  WParam kind = w->minimized ? SIZE_MINIMIZED : w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
  Send(w->handle, WM_SIZE, kind, MakePointLParam(w->clientW, w->clientH));
}

void UpdateIconSurface(WindowRec* w) {
  if (!w->sdl) return;
  Icon* icon = w->iconBig ? w->iconBig : w->iconSmall;
  if (!icon) return;
  const uint32_t* px = IconPixels(icon);
  int size = IconSize(icon);
  if (!px || size <= 0) return;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!s) return;
  // Copied row by row, because the surface's pitch may be larger than size * 4 bytes.
  for (int row = 0; row < size; ++row)
    std::copy(px + size_t(row) * size, px + size_t(row + 1) * size,
              reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + size_t(row) * s->pitch));
  SDL_SetWindowIcon(w->sdl, s);
  // The earlier surface is freed only after the new one is in place. The record owns the surface
  // until DestroyWindowOf frees it.
  if (w->iconSurface) SDL_FreeSurface(w->iconSurface);
  w->iconSurface = s;
}

// A window counts as its own descendant. The climb ends at the top-level window, so a popup is not
// a descendant of its owner.
bool IsDescendantOf(const WindowRec* w, Hwnd ancestor) {
  for (const WindowRec* p = w; p; p = IsChild(p) ? Find(p->parent) : nullptr)
    if (p->handle == ancestor) return true;
  return false;
}

// The last enabled, visible popup owned (directly or not) by top: where activation goes while a
// modal box disables its owner.
WindowRec* EnabledOwnedPopup(WindowRec* top) {
  WindowRec* found = nullptr;
  for (auto& [h, rec] : g_windows) {
    WindowRec* p = rec.get();
    if (p == top || IsChild(p) || p->destroying || !(p->style & WS_VISIBLE)) continue;
    // For a popup, parent holds the owner, so this climbs from owner to owner: a box owned by a
    // dialog that top owns is found as well.
    for (WindowRec* o = Find(p->parent); o; o = Find(o->parent)) {
      if (o == top) {
        if (!(p->style & WS_DISABLED)) found = p;
        break;
      }
      if (IsChild(o)) break;
    }
  }
  return found;
}

// The work area of the display a top-level window is on (an unmade one: its owner's).
Rect WorkAreaFor(const WindowRec* w) {
  const WindowRec* top = w ? TopOf(const_cast<WindowRec*>(w)) : nullptr;
  // QueryMinTrack runs during creation, before the SDL window exists, so the owner's display
  // stands in. With no owner either, handle 0 leads to display 0.
  if (top && !top->sdl) top = TopOf(Find(top->parent));
  return WorkAreaNear(top ? top->handle : 0);
}

// Keeps an outer rectangle inside the work area: no larger than it, then moved in.
Rect InsideWorkArea(Rect r, const Rect& work) {
  const int w = std::min(r.Width(), work.Width()), h = std::min(r.Height(), work.Height());
  // The left and top edges win. With a 1000 x 800 work area at the origin, (900, -50, 1300, 650)
  // keeps its size of 400 x 700 and moves to (600, 0, 1000, 700).
  const int x = std::max(work.left, std::min(r.left, work.right - w));
  const int y = std::max(work.top, std::min(r.top, work.bottom - h));
  return Rect{x, y, x + w, y + h};
}

void ApplyMaximizedGeometry(WindowRec* w) {
  // Headless: the offscreen driver has no window manager, so the layer sizes the window itself.
  Rect work = WorkAreaNear(w->handle);
  Frame f = FrameFor(w->style);
  int ow = std::max(work.Width(), w->minTrack.cx), oh = std::max(work.Height(), w->minTrack.cy);
  SDL_SetWindowPosition(w->sdl, work.left + f.left, work.top + f.top);
  int cw = std::max(1, ow - f.left - f.right), ch = std::max(1, oh - f.top - f.bottom);
  SDL_SetWindowSize(w->sdl, cw, ch);
  // No WM_SIZE from here: SyncOuterRect must refresh the outer rectangle first, so that a handler
  // reading it sees the new one.
  ApplyClientSize(w, cw, ch, false);
  SyncOuterRect(w);
  SendSize(w);
}

// The caller clears maximized and minimized beforehand. SyncOuterRect and SendSize both read those
// flags, and would otherwise leave normal alone and report the wrong kind of size.
void ApplyNormalGeometry(WindowRec* w) {
  Frame f = FrameFor(w->style);
  Rect n = w->normal;
  SDL_SetWindowPosition(w->sdl, n.left + f.left, n.top + f.top);
  int cw = std::max(1, n.Width() - f.left - f.right), ch = std::max(1, n.Height() - f.top - f.bottom);
  SDL_SetWindowSize(w->sdl, cw, ch);
  ApplyClientSize(w, cw, ch, false);
  SyncOuterRect(w);
  SendSize(w);
}

}  // namespace

WindowRec* Find(Hwnd window) {
  auto it = g_windows.find(window);
  return it == g_windows.end() ? nullptr : it->second.get();
}

bool IsChild(const WindowRec* w) { return (w->style & WS_CHILD) != 0; }

// Null goes in and comes out as null, and a child whose chain of parents is broken gives null too,
// so callers check the result.
WindowRec* TopOf(WindowRec* w) {
  while (w && IsChild(w)) w = Find(w->parent);
  return w;
}

WindowRec* TopBySdlId(uint32_t id) {
  for (auto& [h, rec] : g_windows)
    if (rec->sdl && rec->sdlId == id) return rec.get();
  return nullptr;
}

// A disabled ancestor disables everything below it, up to the top-level window; a disabled owner
// has no effect on its popups. IsEnabled, by contrast, looks only at the window's own bit.
bool EffectivelyEnabled(const WindowRec* w) {
  for (const WindowRec* p = w; p; p = IsChild(p) ? Find(p->parent) : nullptr)
    if (p->style & WS_DISABLED) return false;
  return w != nullptr;
}

bool EffectivelyVisible(const WindowRec* w) {
  for (const WindowRec* p = w; p; p = IsChild(p) ? Find(p->parent) : nullptr) {
    if (!(p->style & WS_VISIBLE)) return false;
    // A minimized top-level window keeps WS_VISIBLE, so it needs this separate test to hide its
    // tree.
    if (!IsChild(p) && p->minimized) return false;
  }
  return w != nullptr;
}

Point OriginInTop(const WindowRec* w) {
  Point o;
  // The top-level window's own rectangle is left out, since it is in screen coordinates. A child
  // at (10, 20) inside a child at (100, 50) gives (110, 70).
  for (const WindowRec* p = w; p && IsChild(p); p = Find(p->parent)) {
    o.x += p->rect.left;
    o.y += p->rect.top;
  }
  return o;
}

void SetFocusInternal(Hwnd window) {
  if (window == g_focus) return;
  Hwnd old = g_focus;
  // Set before either message, so that both handlers already see the new focus.
  g_focus = window;
  if (old && Find(old)) Send(old, WM_KILLFOCUS, window, 0);
  // The WM_KILLFOCUS handler may move the focus elsewhere or destroy the window; WM_SETFOCUS is
  // sent only if this change still stands.
  if (window && g_focus == window && Find(window)) Send(window, WM_SETFOCUS, old, 0);
}

// Makes a top-level window the active one: the old window's focus is remembered and cleared, the
// two are told through WM_ACTIVATE, and the focus returns to where the new window last had it. An
// enabled popup takes the place of a disabled window, so activating the owner of a modal box leads
// to the box.
void ActivateTop(Hwnd top) {
  WindowRec* t = Find(top);
  if (!t || t->destroying) return;
  if (t->style & WS_DISABLED) {
    if (WindowRec* p = EnabledOwnedPopup(t)) t = p;
  }
  // True also for the same window when the program comes back into focus. That window was already
  // told of its deactivation by DeactivateApp, so only the activating message goes out.
  bool changed = !g_appFocused || g_active != t->handle;
  if (changed && g_active != t->handle && g_active) {
    if (WindowRec* old = Find(g_active)) {
      if (g_focus) old->lastFocus = g_focus;
      SetFocusInternal(0);
      Send(old->handle, WM_ACTIVATE, 0, 0);
    }
  }
  g_active = t->handle;
  g_appFocused = true;
  if (changed) Send(t->handle, WM_ACTIVATE, 1, 0);
  // Looked up through g_active rather than top, because a WM_ACTIVATE handler may have activated
  // another window or destroyed this one.
  t = Find(g_active);
  if (!t) return;
  WindowRec* want = Find(t->lastFocus);
  // The remembered window may have been destroyed, disabled or be outside this tree by now; the
  // top-level window then takes the focus itself.
  if (!want || want->destroying || TopOf(want) != t || !EffectivelyEnabled(want)) want = t;
  // A focus already inside this window is kept, including one that its WM_ACTIVATE handler has
  // just set.
  if (!g_focus || TopOf(Find(g_focus)) != t) SetFocusInternal(want->handle);
}

void DeactivateApp() {
  if (!g_appFocused) return;
  if (WindowRec* a = Find(g_active)) {
    // Saved before the focus is cleared below, as ActivateTop uses it to put the focus back.
    // g_active itself is kept.
    if (g_focus) a->lastFocus = g_focus;
  }
  SetFocusInternal(0);
  g_appFocused = false;
  ResetInputState();
  if (g_active && Find(g_active)) Send(g_active, WM_ACTIVATE, 0, 0);
}

void ApplyClientSize(WindowRec* w, int cw, int ch, bool notify) {
  cw = std::max(cw, 0);
  ch = std::max(ch, 0);
  // A top-level window without a backing surface goes on even at an unchanged size, so that its
  // first surface gets made.
  if (cw == w->clientW && ch == w->clientH && (w->backing || IsChild(w))) return;
  w->clientW = cw;
  w->clientH = ch;
  if (!IsChild(w)) {
    // The surface is at least 1 x 1, even where the client size is 0.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(cw, 1), std::max(ch, 1));
    if (w->backing) {
      SettlePaint();
      cairo_t* cr = cairo_create(s);
      // The old picture is carried over, so the window shows it until the repaint requested below.
      // Area gained by growing starts out black.
      cairo_set_source_surface(cr, w->backing, 0, 0);
      cairo_paint(cr);
      cairo_destroy(cr);
      cairo_surface_destroy(w->backing);
    }
    w->backing = s;
  }
  InvalidateRect(w, Rect{0, 0, cw, ch}, true);
  if (notify) SendSize(w);
}

// Asks the window for its smallest outer size through WM_GETMINMAXINFO, starting from 1 x 1 for a
// handler that sets nothing. Children have no such limit.
void QueryMinTrack(WindowRec* w) {
  if (IsChild(w)) return;
  MinMaxInfo mmi;
  mmi.min_track = Size{1, 1};
  mmi.max_track = Size{INT_MAX / 2, INT_MAX / 2};
  Send(w->handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LParam>(&mmi));
  w = Find(w->handle);
  if (!w) return;
  // A window may always be made to fit its display's work area.
  const Rect work = WorkAreaFor(w);
  // A minimum width of 1200 on a work area 1024 wide is lowered to 1024.
  mmi.min_track.cx = std::min(mmi.min_track.cx, std::max(work.Width(), 1));
  mmi.min_track.cy = std::min(mmi.min_track.cy, std::max(work.Height(), 1));
  w->minTrack = mmi.min_track;
  if (w->sdl) {
    Frame f = FrameFor(w->style);
    // SDL's minimum applies to the client area, so the frame is taken off the outer size.
    SDL_SetWindowMinimumSize(w->sdl, std::max(1, mmi.min_track.cx - f.left - f.right),
                             std::max(1, mmi.min_track.cy - f.top - f.bottom));
  }
}

bool PlaceOnceFramed(WindowRec* w) {
  if (!w || !w->placeOnFrame || !w->sdl) return false;
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(w->sdl, &top, &left, &bottom, &right) != 0) return false;
  // Not framed yet: placeOnFrame stays set, so a later call can try again.
  if (top == 0 && left == 0 && bottom == 0 && right == 0) return false;
  LearnFrame(w);
  // Cleared before the move, so the correction happens once per showing even if the move's
  // messages lead back here.
  w->placeOnFrame = false;
  if (w->maximized || w->minimized) return false;
  Rect m = w->meant;
  // The size was meant for the client area while the frame still counted as zero. A 400 x 300
  // client with a frame of 5, 30, 5, 5 now needs an outer size of 410 x 335.
  if (w->meantKeepsClient) {
    const Size outer = OuterSizeForClient(w->style, w->clientW, w->clientH);
    m.right = m.left + outer.cx;
    m.bottom = m.top + outer.cy;
  }
  MoveWindowTo(w->handle, m.left, m.top, m.Width(), m.Height(), true);
  return true;
}

void DestroyAllWindows() {
  while (!g_windows.empty()) {
    // Top-level windows first: they take their children and popups with them.
    Hwnd pick = 0;
    for (auto& [h, rec] : g_windows)
      if (!IsChild(rec.get()) && !rec->destroying) {
        pick = h;
        break;
      }
    if (!pick) pick = g_windows.begin()->first;
    // DestroyWindowOf returns at once for a window already marked as destroying. The count shows
    // this, and without the erase below the loop would pick the same window forever.
    size_t before = g_windows.size();
    DestroyWindowOf(pick);
    if (g_windows.size() == before) g_windows.erase(pick);   // stuck mid-destroy: drop it
  }
}

}  // namespace internal

using namespace internal;

bool RegisterWindowClass(const WindowClass& cls) {
  if (cls.name.empty() || !cls.proc || g_classes.count(cls.name)) return false;
  // Windows keep a plain pointer to this record, so a class has to outlive its windows; StopUi
  // clears the classes after the windows for that reason.
  auto rec = std::make_unique<ClassRec>();
  rec->cls = cls;
  g_classes[cls.name] = std::move(rec);
  return true;
}

bool IsClassRegistered(const std::string& name) { return g_classes.count(name) != 0; }

// Builds the record, puts it in the table and then sends WM_CREATE, WM_SIZE and WM_MOVE in that
// order. It returns 0 for an unknown class, a missing or dying parent, a failed SDL window, a
// WM_CREATE answer of -1, or a window destroyed by one of its own handlers.
Hwnd CreateWindowOf(const CreateParams& params) {
  if (!g_started) return 0;
  auto cit = g_classes.find(params.class_name);
  if (cit == g_classes.end()) return 0;
  bool child = (params.style & WS_CHILD) != 0;
  WindowRec* parent = Find(params.parent);
  if (child && (!parent || parent->destroying)) return 0;
  if (!child && params.parent && (!parent || parent->destroying)) return 0;

  auto rec = std::make_unique<WindowRec>();
  WindowRec* w = rec.get();
  w->handle = g_nextHandle++;
  w->klass = cit->second.get();
  w->proc = w->klass->cls.proc;
  w->text = params.text;
  w->style = params.style;
  // A child keeps its direct parent, but an owner is raised to its top-level window, so a popup
  // created from a button belongs to the button's window.
  w->parent = child ? params.parent : (parent ? TopOf(parent)->handle : 0);
  w->id = params.id;
  w->user = params.user;

  if (child) {
    w->rect = Rect{params.x, params.y, params.x + std::max(params.width, 0), params.y + std::max(params.height, 0)};
    w->clientW = w->rect.Width();
    w->clientH = w->rect.Height();
    g_windows[w->handle] = std::move(rec);
    parent->children.push_back(w->handle);
  } else {
    // Entered before the SDL window exists, because QueryMinTrack sends a message and the handle
    // must be found by then.
    g_windows[w->handle] = std::move(rec);
    QueryMinTrack(w);
    if (!(w = Find(w->handle))) return 0;
    Frame f = FrameFor(w->style);
    int ow = std::max(params.width, w->minTrack.cx), oh = std::max(params.height, w->minTrack.cy);
    int ox = params.x, oy = params.y;
    if (ox == kDefaultPosition || oy == kDefaultPosition) {
      // Where the system puts it: centred in the work area and no larger than it, so that the title
      // bar and the bottom edge are on the screen.
      const Rect work = WorkAreaFor(w);
      ow = std::min(ow, work.Width());
      oh = std::min(oh, work.Height());
      // A 600 x 400 window in a 1000 x 800 work area at the origin lands at (200, 200). A
      // coordinate given by the caller is kept, even if the other one is default.
      if (ox == kDefaultPosition) ox = work.left + (work.Width() - ow) / 2;
      if (oy == kDefaultPosition) oy = work.top + (work.Height() - oh) / 2;
      w->fitOnShow = true;
    }
    int cw = std::max(1, ow - f.left - f.right), ch = std::max(1, oh - f.top - f.bottom);
    int x = ox + f.left, y = oy + f.top;
    // Created hidden in every case; ShowWindowAs does the showing once WM_CREATE has been handled.
    uint32_t flags = SDL_WINDOW_HIDDEN;
    if (w->style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    if (!Decorated(w->style)) flags |= SDL_WINDOW_BORDERLESS;
    std::string title = ToUtf8(w->text);
    w->sdl = SDL_CreateWindow(title.c_str(), x, y, cw, ch, flags);
    if (!w->sdl) {
      g_windows.erase(w->handle);
      return 0;
    }
    w->sdlId = SDL_GetWindowID(w->sdl);
    ApplyClientSize(w, cw, ch, false);
    SyncOuterRect(w);
    w->normal = w->rect;
    ApplyWmHints(w);
    w->iconBig = w->klass->cls.icon_big;
    w->iconSmall = w->klass->cls.icon_small;
    UpdateIconSurface(w);
  }
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    // The set of handles that can be posted to is guarded by the queue mutex. DestroyWindowOf
    // takes the handle out before it sends anything.
    g_aliveForPost.insert(w->handle);
  }
  Hwnd h = w->handle;
  InvalidateClient(w, true);
  if (child && (w->style & WS_VISIBLE)) InvalidateRect(parent, w->rect, true);

  if (Send(h, WM_CREATE, 0, reinterpret_cast<LParam>(&params)) == -1) {
    DestroyWindowOf(h);
    return 0;
  }
  if (!(w = Find(h)) || w->destroying) return 0;
  w->created = true;
  SendSize(w);
  if (Find(h)) Send(h, WM_MOVE, 0, MakePointLParam(w->rect.left, w->rect.top));
  if ((w = Find(h)) && !child && (w->style & WS_VISIBLE)) {
    // ShowWindowAs does its first-show work only for a window without this bit. Left set, the bit
    // would make it skip SDL_ShowWindow and the window would stay hidden.
    w->style &= ~WS_VISIBLE;
    ShowWindowAs(h, SHOW_NORMAL);
  }
  return Find(h) ? h : 0;
}

// Takes a window down with all that depends on it: owned popups, then children, then the window
// itself, which gets WM_DESTROY and WM_NCDESTROY while its record can still be found. The SDL and
// Cairo resources go after the last message, and activation passes to the owner at the very end.
void DestroyWindowOf(Hwnd window) {
  WindowRec* w = Find(window);
  if (!w || w->destroying) return;
  // A handler that destroys the same window again during the steps below returns at once because
  // of this mark.
  w->destroying = true;
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_aliveForPost.erase(window);
  }
  bool wasActive = !IsChild(w) && g_active == window;
  Hwnd owner = IsChild(w) ? 0 : w->parent;

  // Owned popups, then children (topmost first), each destroyed completely before this window.
  std::vector<Hwnd> owned;
  // Handles are gathered first, since each destruction erases entries from the map being walked.
  for (auto& [h, rec] : g_windows)
    if (!IsChild(rec.get()) && rec->parent == window && !rec->destroying) owned.push_back(h);
  for (Hwnd h : owned) DestroyWindowOf(h);
  if ((w = Find(window))) {
    // A copy, because every child removes itself from its parent's list as it goes.
    std::vector<Hwnd> kids(w->children.rbegin(), w->children.rend());
    for (Hwnd h : kids) DestroyWindowOf(h);
  }

  OnWindowGone(window);
  // Done while the window still exists, so that it receives WM_KILLFOCUS.
  if (g_focus == window) SetFocusInternal(0);
  KillTimersOf(window);
  Send(window, WM_DESTROY, 0, 0);
  // The WM_DESTROY handler may have taken the focus back. It is dropped here without a message.
  if (g_focus == window) g_focus = 0;
  if (g_capture == window) g_capture = 0;
  Send(window, WM_NCDESTROY, 0, 0);
  // Repeated because the handlers of the two messages above may have started timers again.
  KillTimersOf(window);
  OnWindowGone(window);

  w = Find(window);
  if (!w) return;
  if (IsChild(w)) {
    if (WindowRec* p = Find(w->parent)) {
      auto& c = p->children;
      c.erase(std::remove(c.begin(), c.end(), window), c.end());
      if (w->style & WS_VISIBLE) InvalidateRect(p, w->rect, true);
    }
  }
  if (w->iconSurface) SDL_FreeSurface(w->iconSurface);
  if (w->backing) cairo_surface_destroy(w->backing);
  if (w->sdl) SDL_DestroyWindow(w->sdl);
  // ActivateTop reads lastFocus, so no window may go on remembering the handle that has gone.
  for (auto& [h, rec] : g_windows)
    if (rec->lastFocus == window) rec->lastFocus = 0;
  if (g_active == window) g_active = 0;
  g_windows.erase(window);
  DropQueuedFor(window);

  if (wasActive) {
    // The owner becomes active only after the window has left the table, so its handlers no longer
    // find it there.
    WindowRec* o = Find(owner);
    if (o && !o->destroying && (o->style & WS_VISIBLE)) {
      ActivateTop(owner);
      GiveSystemFocus(Find(owner));
    } else if (g_appFocused) {
      g_focus = 0;
    }
  }
}

bool IsWindowAlive(Hwnd window) { return Find(window) != nullptr; }

Hwnd ParentOf(Hwnd window) {
  WindowRec* w = Find(window);
  return w ? w->parent : 0;
}

Hwnd ChildById(Hwnd parent, int id) {
  WindowRec* p = Find(parent);
  if (!p) return 0;
  // Direct children only, in list order: with duplicate ids the first one wins, and children being
  // destroyed are passed over.
  for (Hwnd h : p->children)
    if (WindowRec* c = Find(h); c && c->id == id && !c->destroying) return h;
  return 0;
}

int ControlId(Hwnd window) {
  WindowRec* w = Find(window);
  return w ? w->id : 0;
}

std::string ClassOf(Hwnd window) {
  WindowRec* w = Find(window);
  return w ? w->klass->cls.name : std::string();
}

uint32_t StyleOf(Hwnd window) {
  WindowRec* w = Find(window);
  return w ? w->style : 0;
}

void SetStyle(Hwnd window, uint32_t style) {
  WindowRec* w = Find(window);
  if (!w) return;
  // The kind of window and its visible and enabled states change only through their own calls.
  const uint32_t fixed = WS_CHILD | WS_VISIBLE | WS_DISABLED;
  w->style = (w->style & fixed) | (style & ~fixed);
  InvalidateRect(w, ClientRect(window), true);
}

void* UserData(Hwnd window) {
  WindowRec* w = Find(window);
  return w ? w->user : nullptr;
}

void SetUserData(Hwnd window, void* data) {
  if (WindowRec* w = Find(window)) w->user = data;
}

// Returns the procedure it replaces, so that the new one can pass messages on through
// CallProcedure. Null means that nothing changed.
WndProc SetWindowProcedure(Hwnd window, WndProc proc) {
  WindowRec* w = Find(window);
  if (!w || !proc) return nullptr;
  WndProc old = w->proc;
  w->proc = proc;
  return old;
}

LResult CallProcedure(WndProc proc, Hwnd window, Msg msg, WParam wp, LParam lp) {
  return proc ? proc(window, msg, wp, lp) : 0;
}

// Children just change their visible bit, repaint and give up focus or capture when hidden. A
// top-level window goes through first showing, then the change of minimized or maximized state,
// and last raising and activation, which SHOW_NOACTIVATE and SHOW_MINIMIZED leave out.
void ShowWindowAs(Hwnd window, ShowCmd cmd) {
  WindowRec* w = Find(window);
  if (!w || w->destroying) return;
  if (IsChild(w)) {
    bool show = cmd != SHOW_HIDE;
    if (show == ((w->style & WS_VISIBLE) != 0)) return;
    if (show) w->style |= WS_VISIBLE; else w->style &= ~WS_VISIBLE;
    Send(window, WM_SHOWWINDOW, show ? 1 : 0, 0);
    if (!(w = Find(window))) return;
    // The parent repaints the area in both cases, as hiding uncovers what lies below.
    if (WindowRec* p = Find(w->parent)) InvalidateRect(p, w->rect, true);
    if (show) {
      InvalidateClient(w, true);
    } else {
      // A hidden control must not go on receiving keys, so the focus moves up to the top-level
      // window.
      if (g_focus && IsDescendantOf(Find(g_focus), window)) SetFocusInternal(TopOf(w)->handle);
      if (g_capture && IsDescendantOf(Find(g_capture), window)) ReleaseCaptureNow();
    }
    return;
  }

  bool wasVisible = (w->style & WS_VISIBLE) != 0;
  if (cmd == SHOW_HIDE) {
    if (!wasVisible) return;
    w->style &= ~WS_VISIBLE;
    Send(window, WM_SHOWWINDOW, 0, 0);
    if ((w = Find(window))) SDL_HideWindow(w->sdl);
    if (g_active == window && g_appFocused) {
      Hwnd owner = w ? w->parent : 0;
      WindowRec* o = Find(owner);
      // Hiding the active window hands activation to its visible owner. Without one, the program
      // counts as having lost the focus.
      if (o && (o->style & WS_VISIBLE)) {
        ActivateTop(owner);
        GiveSystemFocus(Find(owner));
      } else {
        DeactivateApp();
      }
    }
    return;
  }
  if (!wasVisible) {
    w->style |= WS_VISIBLE;
    Send(window, WM_SHOWWINDOW, 1, 0);
    if (!(w = Find(window))) return;
    // The hint is global to SDL, so it is set just around this one call and put back for the
    // windows shown later.
    if (cmd == SHOW_NOACTIVATE) SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
    SDL_ShowWindow(w->sdl);
    if (cmd == SHOW_NOACTIVATE) SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "0");
    LearnFrame(w);
    Rect want = w->rect;
    // Asked for its content's size before the frame was known: that client size is kept.
    w->meantKeepsClient = !g_frame.known && !w->fitOnShow;
    if (w->fitOnShow) {
      // The outer rectangle meant at creation goes inside the work area.
      w->fitOnShow = false;
      want = InsideWorkArea(w->rect, WorkAreaFor(w));
      MoveWindowTo(window, want.left, want.top, want.Width(), want.Height(), true);
      if (!(w = Find(window))) return;
    }
    // The frame can be measured only after the window manager has mapped the window.
    // PlaceOnceFramed then moves it to the rectangle kept in meant.
    w->placeOnFrame = !g_headless && Decorated(w->style);
    w->meant = want;
    // Every window of the tree paints on the first show (children may be clipped out of the parent).
    InvalidateTree(w);
  }
  switch (cmd) {
    case SHOW_MINIMIZED:
      if (!w->minimized) {
        w->minimized = true;
        SDL_MinimizeWindow(w->sdl);
        SendSize(w);
        if (g_active == window) DeactivateApp();
      }
      return;
    case SHOW_MAXIMIZED:
      if (w->minimized) SDL_RestoreWindow(w->sdl);
      w->minimized = false;
      if (!w->maximized) {
        w->maximized = true;
        // The minimum is asked for again, because ApplyMaximizedGeometry sizes the window by it.
        QueryMinTrack(w);
        if (!(w = Find(window))) return;
        if (g_headless) ApplyMaximizedGeometry(w); else SDL_MaximizeWindow(w->sdl);
      }
      break;
    default: {
      bool wasMax = w->maximized, wasMin = w->minimized;
      if (wasMax || wasMin) {
        if (cmd == SHOW_RESTORE && wasMin && wasMax) {
          w->minimized = false;   // a minimised maximised window restores to maximised
          SDL_RestoreWindow(w->sdl);
          SendSize(w);
          break;
        }
        w->maximized = w->minimized = false;
        SDL_RestoreWindow(w->sdl);
        // Leaving the maximized state needs the normal rectangle applied. A window that was only
        // minimized kept its size, so outside headless mode WM_SIZE alone is enough.
        if (g_headless || wasMax) ApplyNormalGeometry(w); else SendSize(w);
      }
      break;
    }
  }
  if (cmd == SHOW_NOACTIVATE) return;
  if ((w = Find(window)) && !w->destroying) {
    SDL_RaiseWindow(w->sdl);
    ActivateTop(window);
  }
}

bool IsVisible(Hwnd window) {
  WindowRec* w = Find(window);
  return w && EffectivelyVisible(w);
}

bool IsMinimized(Hwnd window) {
  WindowRec* w = Find(window);
  return w && !IsChild(w) && w->minimized;
}

bool IsMaximized(Hwnd window) {
  WindowRec* w = Find(window);
  return w && !IsChild(w) && w->maximized;
}

void BringToFront(Hwnd window) {
  WindowRec* w = TopOf(Find(window));
  if (!w || w->destroying) return;
  if (w->sdl) SDL_RaiseWindow(w->sdl);
  ActivateTop(w->handle);
}

Hwnd ForegroundWindow() { return g_appFocused ? g_active : 0; }

// Moves and sizes a window: x and y are the outer corner on the screen for a top-level window and
// parent coordinates for a child. The window may alter the request in WM_WINDOWPOSCHANGING before
// it is applied, and WM_SIZE and WM_MOVE follow only for what really changed.
void MoveWindowTo(Hwnd window, int x, int y, int width, int height, bool repaint) {
  WindowRec* w = Find(window);
  if (!w || w->destroying) return;
  QueryMinTrack(w);
  if (!(w = Find(window))) return;
  if (!IsChild(w)) {
    width = std::max(width, w->minTrack.cx);
    height = std::max(height, w->minTrack.cy);
  }
  Rect old = w->rect;
  WindowPos pos{x, y, std::max(width, 0), std::max(height, 0), old.Width() != width || old.Height() != height,
                old.left != x || old.top != y};
  Send(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LParam>(&pos));
  if (!(w = Find(window))) return;
  if (!IsChild(w)) {
    // Applied a second time, because the handler may have asked for less than the minimum.
    pos.cx = std::max(pos.cx, w->minTrack.cx);
    pos.cy = std::max(pos.cy, w->minTrack.cy);
  }
  bool moved = pos.x != old.left || pos.y != old.top;
  if (IsChild(w)) {
    bool sized = pos.cx != w->clientW || pos.cy != w->clientH;
    w->rect = Rect{pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy};
    w->clientW = pos.cx;
    w->clientH = pos.cy;
    if (WindowRec* p = Find(w->parent); p && (w->style & WS_VISIBLE) && (moved || sized)) {
      // Both places are repainted: the one the child leaves and the one it takes.
      InvalidateRect(p, old, true);
      InvalidateRect(p, w->rect, true);
    }
    if (repaint || sized) InvalidateClient(w, true);
    if (sized) SendSize(w);
    if (moved && Find(window)) Send(window, WM_MOVE, 0, MakePointLParam(pos.x, pos.y));
    return;
  }
  Frame f = FrameFor(w->style);
  int cw = std::max(1, pos.cx - f.left - f.right), ch = std::max(1, pos.cy - f.top - f.bottom);
  SDL_SetWindowPosition(w->sdl, pos.x + f.left, pos.y + f.top);
  SDL_SetWindowSize(w->sdl, cw, ch);
  bool sized = cw != w->clientW || ch != w->clientH;
  ApplyClientSize(w, cw, ch, false);
  // Recomputed from the client size, which is at least 1 x 1. An outer request of 20 x 20 with a
  // frame of 5, 30, 5, 5 leaves a client of 10 x 1 and so a rectangle of 20 x 36.
  w->rect = Rect{pos.x, pos.y, pos.x + cw + f.left + f.right, pos.y + ch + f.top + f.bottom};
  if (!w->maximized && !w->minimized) w->normal = w->rect;
  if (repaint) InvalidateRect(w, Rect{0, 0, cw, ch}, true);
  if (sized) SendSize(w);
  // For a top-level window WM_MOVE carries the client area's corner, not the outer one kept in
  // rect.
  if (moved && Find(window)) Send(window, WM_MOVE, 0, MakePointLParam(pos.x + f.left, pos.y + f.top));
}

void PlaceWindowQuietly(Hwnd window, int x, int y, int w, int h) { MoveWindowTo(window, x, y, w, h, true); }

void SetText(Hwnd window, const std::wstring& text) {
  if (!Find(window)) return;
  // The record is not written here: the text goes by pointer to the window's procedure, which can
  // react to it, and GetText reads the record directly.
  Send(window, WM_SETTEXT, 0, reinterpret_cast<LParam>(&text));
}

std::wstring GetText(Hwnd window) {
  WindowRec* w = Find(window);
  return w ? w->text : std::wstring();
}

void EnableWindowAs(Hwnd window, bool enabled) {
  WindowRec* w = Find(window);
  if (!w || enabled == !(w->style & WS_DISABLED)) return;
  if (enabled) w->style &= ~WS_DISABLED; else w->style |= WS_DISABLED;
  if (!enabled) {
    if (g_capture && IsDescendantOf(Find(g_capture), window)) ReleaseCaptureNow();
    if (g_focus && IsDescendantOf(Find(g_focus), window)) {
      WindowRec* top = TopOf(Find(window));
      // The focus goes up to the top-level window, unless that is the one being disabled; then
      // nothing has the focus.
      SetFocusInternal(top && top->handle != window ? top->handle : 0);
    }
  }
  if (!Find(window)) return;
  Send(window, WM_ENABLE, enabled ? 1 : 0, 0);
  // Descendants draw the state too (a button of a disabled window looks disabled).
  if ((w = Find(window))) InvalidateTree(w);
}

bool IsEnabled(Hwnd window) {
  WindowRec* w = Find(window);
  return w && !(w->style & WS_DISABLED);
}

void SetFocusTo(Hwnd window) {
  if (window == 0) {
    SetFocusInternal(0);
    return;
  }
  WindowRec* w = Find(window);
  if (!w || w->destroying || (w->style & WS_DISABLED)) return;
  if (IsBuiltInButton(w)) return;   // buttons never take the keyboard focus
  WindowRec* top = TopOf(w);
  if (!g_appFocused || g_active != top->handle) {
    // Recorded first, so that ActivateTop puts the focus straight on this window instead of the
    // one focused earlier.
    top->lastFocus = window;
    ActivateTop(top->handle);
  }
  SetFocusInternal(window);
}

Hwnd FocusedWindow() { return g_appFocused ? g_focus : 0; }

bool SetProperty(Hwnd window, const std::string& name, intptr_t value) {
  WindowRec* w = Find(window);
  if (!w) return false;
  w->props[name] = value;
  return true;
}

intptr_t GetProperty(Hwnd window, const std::string& name) {
  WindowRec* w = Find(window);
  if (!w) return 0;
  auto it = w->props.find(name);
  return it == w->props.end() ? 0 : it->second;
}

void RemoveProperty(Hwnd window, const std::string& name) {
  if (WindowRec* w = Find(window)) w->props.erase(name);
}

Rect ClientRect(Hwnd window) {
  WindowRec* w = Find(window);
  return w ? Rect{0, 0, w->clientW, w->clientH} : Rect{};
}

Rect WindowRect(Hwnd window) {
  WindowRec* w = Find(window);
  return w ? w->rect : Rect{};
}

Point ClientToScreen(Hwnd window, Point p) {
  WindowRec* w = Find(window);
  if (!w) return p;
  WindowRec* top = TopOf(w);
  Point o = OriginInTop(w);
  int x = 0, y = 0;
  // The position is asked of SDL each time rather than taken from rect, which is the outer corner.
  if (top && top->sdl) SDL_GetWindowPosition(top->sdl, &x, &y);
  return Point{x + o.x + p.x, y + o.y + p.y};
}

// The answer depends on the frame being known: before that, or for an undecorated style, it is the
// client size unchanged.
Size OuterSizeForClient(uint32_t style, int clientWidth, int clientHeight) {
  Frame f = FrameFor(style);
  return Size{clientWidth + f.left + f.right, clientHeight + f.top + f.bottom};
}

namespace internal {

Rect DisplayBounds(int index) {
  if (g_headless) return g_testBounds;
  SDL_Rect r{0, 0, 0, 0};
  if (SDL_GetDisplayBounds(index, &r) != 0) return Rect{};
  return Rect{r.x, r.y, r.x + r.w, r.y + r.h};
}

// With a window manager SDL reads its work area (_NET_WORKAREA), else the whole display.
Rect DisplayWorkArea(int index) {
  if (g_headless) return g_testWork;
  SDL_Rect r{0, 0, 0, 0};
  // Tries the usable area, then the full display, and settles for 1024 x 768 if both calls fail,
  // so callers get an area to place windows in.
  if (SDL_GetDisplayUsableBounds(index, &r) != 0 && SDL_GetDisplayBounds(index, &r) != 0) return Rect{0, 0, 1024, 768};
  if (r.w <= 0 || r.h <= 0) return DisplayBounds(index);
  return Rect{r.x, r.y, r.x + r.w, r.y + r.h};
}

void ResetTestScreen() {
  g_testBounds = kTestScreenDefault;
  g_testWork = kTestScreenDefault;
}

}  // namespace internal

Rect WorkAreaNear(Hwnd window) {
  int index = 0;
  if (WindowRec* top = TopOf(Find(window)); top && top->sdl && !g_headless)
    index = std::max(0, SDL_GetWindowDisplayIndex(top->sdl));
  return DisplayWorkArea(index);
}

bool IsOnAnyDisplay(const Rect& rect) {
  int n = g_headless ? 1 : SDL_GetNumVideoDisplays();
  for (int i = 0; i < n; ++i) {
    Rect d = DisplayBounds(i), out;
    // Any overlap counts, even a strip at the edge; a display whose bounds could not be read is
    // empty and is skipped.
    if (d.Width() > 0 && Intersect(d, rect, out)) return true;
  }
  return false;
}

bool GetPlacement(Hwnd window, Placement& placement) {
  WindowRec* w = Find(window);
  if (!w) return false;
  // The normal rectangle is given even while the window is maximized, so that a saved placement
  // can restore both states.
  placement.normal = IsChild(w) ? w->rect : w->normal;
  placement.maximized = !IsChild(w) && w->maximized;
  placement.minimized = !IsChild(w) && w->minimized;
  return true;
}

bool SetPlacement(Hwnd window, const Placement& placement) {
  WindowRec* w = Find(window);
  if (!w) return false;
  const Rect& n = placement.normal;
  if (IsChild(w) || (!w->maximized && !w->minimized)) {
    MoveWindowTo(window, n.left, n.top, n.Width(), n.Height(), true);
  } else {
    // Moving the window now would undo its maximized or minimized size.
    w->normal = n;   // applied when the window is restored
  }
  if (!(w = Find(window))) return false;
  if (!IsChild(w) && placement.maximized && !w->maximized) ShowWindowAs(window, SHOW_MAXIMIZED);
  return true;
}

void SetWindowIcons(Hwnd window, Icon* big, Icon* small) {
  WindowRec* w = TopOf(Find(window));
  if (!w) return;
  // The record stores the pointers and does not free them. With both null, UpdateIconSurface
  // returns early and the icon already shown stays.
  w->iconBig = big;
  w->iconSmall = small;
  UpdateIconSurface(w);
}

bool RequestCaptionColours(Hwnd, bool, Colour, Colour, Colour) {
  // X11 window managers take no caption colour requests; the frame keeps the desktop's look.
  return false;
}

void SetWindowFont(Hwnd window, Font* font) {
  if (Find(window)) Send(window, WM_SETFONT, reinterpret_cast<WParam>(font), 1);
}

Font* WindowFont(Hwnd window) {
  WindowRec* w = Find(window);
  return w ? w->font : nullptr;
}

// ---- the layer's life

bool StartUi() {
  if (g_started) return true;
  // A driver named in the environment takes precedence, which is how the offscreen one can be
  // selected.
  if (os::GetEnv("SDL_VIDEODRIVER").empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // Frames are painted in memory by Cairo: the window surface stays a plain X11 image. As an OpenGL
  // texture (SDL's default) the first frame would wait while the GL driver loads (0.1 to 0.3 s).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  std::string d = driver ? driver : "";
  // Decided from the driver SDL really started. Display sizes and maximizing depend on it.
  g_headless = d == "offscreen" || d == "dummy";
  {
    // Both values are written under the queue mutex, the same one that guards posted messages.
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_wakeEvent = SDL_RegisterEvents(1);
    g_started = true;
  }
  NoteWakeSeen();   // a wake event lost in an earlier SDL_Quit must not block the next ones
  SDL_StopTextInput();   // text input runs only while an edit control has the focus (edit.cpp)
  RegisterBuiltInClasses();
  return true;
}

void StopUi() {
  if (!g_started) return;
  // Comes first, while SDL, the classes and the message functions still work, because each window
  // gets its destroy messages and releases its SDL window.
  DestroyAllWindows();
  ResetInputState();
  g_focus = g_active = g_capture = g_hover = g_trackLeave = 0;
  g_appFocused = false;
  g_classes.clear();
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_started = false;
    g_posted.clear();
    g_quitPending = false;
  }
  g_inputPending.clear();
  SDL_StopTextInput();
  FreeCursors();
  ResetTestState();
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  SDL_Quit();
  // A later StartUi learns the frame sizes afresh, as it may meet another window manager or run
  // headless.
  g_frame = Frame{};
  g_systemFocusAsked = 0;
  ResetTestScreen();
}

bool IsHeadless() { return g_headless; }

}  // namespace ui
