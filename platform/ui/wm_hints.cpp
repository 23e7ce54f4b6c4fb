// What a top-level window asks of the X window manager: an owned window is transient for its owner
// (kept above it), and a window without a sizing border or minimise and maximise boxes says so, so
// that the frame offers none of them. The keyboard focus goes back to a window on request, since
// with no window manager X leaves it nowhere once the focused window is gone.
#include "platform/ui/window_internal.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace ui {
namespace internal {

Hwnd g_systemFocusAsked = 0;

namespace {

// The Motif window manager hints (functions and decorations), which X window managers read.
struct MotifHints {
  unsigned long flags, functions, decorations;
  long inputMode;
  unsigned long status;
};
enum : unsigned long { kHintFunctions = 1, kHintDecorations = 2 };
enum : unsigned long { kFuncResize = 2, kFuncMove = 4, kFuncMinimize = 8, kFuncMaximize = 16, kFuncClose = 32 };
enum : unsigned long {
  kDecorBorder = 2, kDecorResizeHandle = 4, kDecorTitle = 8, kDecorMenu = 16, kDecorMinimize = 32, kDecorMaximize = 64
};

bool X11Of(SDL_Window* sdl, Display*& display, Window& window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!sdl || !SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  display = info.info.x11.display;
  window = info.info.x11.window;
  return display && window;
}

void SetMotifHints(SDL_Window* sdl, const WmHints& hints, uint32_t style) {
  Display* display = nullptr;
  Window window = 0;
  if (!X11Of(sdl, display, window)) return;
  MotifHints m{kHintFunctions | kHintDecorations, kFuncMove, kDecorBorder, 0, 0};
  if (style & WS_CAPTION) m.decorations |= kDecorTitle;
  if (style & WS_SYSMENU) {
    m.functions |= kFuncClose;
    m.decorations |= kDecorMenu;
  }
  if (hints.resizable) {
    m.functions |= kFuncResize;
    m.decorations |= kDecorResizeHandle;
  }
  if (hints.minimizable) {
    m.functions |= kFuncMinimize;
    m.decorations |= kDecorMinimize;
  }
  if (hints.maximizable) {
    m.functions |= kFuncMaximize;
    m.decorations |= kDecorMaximize;
  }
  Atom atom = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(display, window, atom, atom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&m), 5);
  // An owned fixed-size window is a dialog: window managers that take no Motif functions (Openbox)
  // still give a dialog no maximise box.
  if (hints.transientFor && !hints.resizable) {
    Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(display, window, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&dialog), 1);
  }
  XFlush(display);
}

}  // namespace

WmHints HintsFor(const WindowRec* w) {
  WmHints h;
  if (!w || IsChild(w)) return h;
  const WindowRec* owner = Find(w->parent);
  h.transientFor = owner ? owner->handle : 0;
  h.resizable = (w->style & WS_THICKFRAME) != 0;
  h.minimizable = (w->style & WS_MINIMIZEBOX) != 0;
  h.maximizable = (w->style & WS_MAXIMIZEBOX) != 0 && h.resizable;
  return h;
}

void ApplyWmHints(WindowRec* w) {
  if (!w || IsChild(w) || !w->sdl || g_headless) return;
  const WmHints hints = HintsFor(w);
  if (const WindowRec* owner = Find(hints.transientFor); owner && owner->sdl)
    SDL_SetWindowModalFor(w->sdl, owner->sdl);   // WM_TRANSIENT_FOR: kept above its owner, not modal
  // An overlapped window keeps the frame the window manager gives it.
  if (!hints.resizable || !hints.minimizable || !hints.maximizable) SetMotifHints(w->sdl, hints, w->style);
}

void GiveSystemFocus(WindowRec* top) {
  if (!top || IsChild(top)) return;
  g_systemFocusAsked = top->handle;
  if (g_headless || !top->sdl) return;
  SDL_RaiseWindow(top->sdl);
  SDL_SetWindowInputFocus(top->sdl);
}

}  // namespace internal
}  // namespace ui
