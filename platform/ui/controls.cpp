// The built-in controls: "BUTTON" (owner-drawn push buttons) and "STATIC" (texts coloured by the
// parent's WM_CTLCOLORSTATIC answer); "TRACKBAR" is in trackbar.cpp, "EDIT" in edit.cpp.
#include "platform/ui/dc.h"
#include "platform/ui/window_internal.h"

namespace ui {
namespace internal {
namespace {

Rect ClientOf(const WindowRec* w) { return Rect{0, 0, w->clientW, w->clientH}; }

// The cursor comes in screen coordinates, so the client origin's screen position is subtracted
// first: origin (100, 50) and cursor (110, 55) test the point (10, 5).
bool PointerInside(const WindowRec* w) {
  Point o = ClientToScreen(w->handle, Point{0, 0});
  Point c = CursorPosition();
  return Contains(ClientOf(w), Point{c.x - o.x, c.y - o.y});
}

// The states come from the layer (capture, pointer, focus), so they hold for a subclassed button too.
uint32_t ButtonState(const WindowRec* w) {
  uint32_t state = 0;
  // Pressed needs both capture and pointer, so dragging off the button clears the pressed look
  // while the capture, and with it the chance of a click, remains.
  if (CaptureWindow() == w->handle && PointerInside(w)) state |= ODS_SELECTED;
  if (!EffectivelyEnabled(w)) state |= ODS_DISABLED;
  if (FocusedWindow() == w->handle) state |= ODS_FOCUS;
  if (g_hover == w->handle) state |= ODS_HOTLIGHT;
  return state;
}

void PaintButton(Hwnd window) {
  PaintInfo info;
  Dc* dc = BeginPaintOf(window, info);
  // The record is looked up by handle after each call that can run other handlers, because such a
  // handler may destroy the window and leave the old pointer dangling.
  WindowRec* w = Find(window);
  if (dc && w) {
    DrawItem item;
    item.ctl_id = w->id;
    item.item = window;
    item.dc = dc;
    item.rc = ClientOf(w);
    item.state = ButtonState(w);
    bool drawn = (w->style & BS_OWNERDRAW) && Send(w->parent, WM_DRAWITEM, WParam(w->id), reinterpret_cast<LParam>(&item));
    // An unhandled WM_DRAWITEM falls through to the plain face. The state in item was taken before
    // the send and is used again here.
    if (!drawn && (w = Find(window))) {
      // A plain face for a button nobody draws.
      bool pressed = item.state & ODS_SELECTED;
      FillSolid(dc, item.rc, pressed ? Rgb(0x30, 0x30, 0x30) : Rgb(0x50, 0x50, 0x50));
      if (w->font) SelectFont(dc, w->font);
      SetTextColour(dc, item.state & ODS_DISABLED ? Rgb(0x90, 0x90, 0x90) : Rgb(0xFF, 0xFF, 0xFF));
      SetTransparentText(dc, true);
      Rect rc = item.rc;
      DrawTextIn(dc, w->text, rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
  }
  EndPaintOf(window, info);
}

// The default text change, then a repaint with erase: the new text may be shorter than the old.
LResult SetTextAndRepaint(Hwnd window, Msg msg, WParam wp, LParam lp) {
  // The default procedure runs first, so that the repaint finds the new text in the record.
  LResult r = DefaultProcedure(window, msg, wp, lp);
  if (WindowRec* w = Find(window)) InvalidateRect(w, ClientOf(w), true);
  return r;
}

void PaintStatic(Hwnd window) {
  PaintInfo info;
  Dc* dc = BeginPaintOf(window, info);
  WindowRec* w = Find(window);
  if (dc && w) {
    // Set before the parent is asked, so the parent's handler can still change the text mode and
    // colours on this dc.
    SetTransparentText(dc, true);
    if (w->font) SelectFont(dc, w->font);
    LResult answer = Send(w->parent, WM_CTLCOLORSTATIC, reinterpret_cast<WParam>(dc), LParam(window));
    // A zero answer means no brush, and the background is then left as it is.
    if (Brush* brush = reinterpret_cast<Brush*>(answer)) {
      if ((w = Find(window))) FillRectWith(dc, ClientOf(w), brush);
    }
    if ((w = Find(window))) {
      // Text wraps at the client width and an ampersand is drawn literally. Without a centre or
      // right style it stays left-aligned.
      uint32_t flags = DT_WORDBREAK | DT_NOPREFIX;
      if (w->style & SS_CENTER) flags |= DT_CENTER;
      else if (w->style & SS_RIGHT) flags |= DT_RIGHT;
      Rect rc = ClientOf(w);
      DrawTextIn(dc, w->text, rc, flags);
    }
  }
  EndPaintOf(window, info);
}

}  // namespace

// Goes by the registered class rather than the window procedure, so a subclassed button still
// counts.
bool IsBuiltInButton(const WindowRec* w) { return w && w->klass && w->klass->cls.name == kButtonClass; }

LResult ButtonProc(Hwnd window, Msg msg, WParam wp, LParam lp) {
  WindowRec* w = Find(window);
  if (!w) return 0;
  switch (msg) {
    case WM_LBUTTONDOWN:
      // The capture marks the press as this button's own: ButtonState and the WM_LBUTTONUP case
      // both test it.
      SetCaptureTo(window);
      InvalidateRect(w, ClientOf(w), false);
      return 0;
    case WM_MOUSEMOVE:
      // Asks for the WM_MOUSELEAVE that the case below answers with a repaint, which removes the
      // hover look.
      TrackMouseLeave(window);
      return 0;
    case WM_LBUTTONUP: {
      // A click: the release lands inside while this button holds the capture from its own press.
      bool held = CaptureWindow() == window;
      // held was read before this call, since afterwards the button no longer owns the capture.
      if (held) ReleaseCaptureNow();
      if (!(w = Find(window))) return 0;
      Point p = PointFromLParam(lp);
      // Posted, not sent: the parent acts on the click after this procedure has returned, so it
      // may destroy the button then.
      if (held && Contains(ClientOf(w), p) && EffectivelyEnabled(w))
        Post(w->parent, WM_COMMAND, MakeWParam(uint32_t(w->id), BN_CLICKED), LParam(window));
      InvalidateRect(w, ClientOf(w), false);
      return 0;
    }
    // Each of these messages goes with a change in what ButtonState reports: hover, capture or
    // enabled state.
    case WM_MOUSELEAVE:
    case WM_CAPTURECHANGED:
    case WM_ENABLE:
      InvalidateRect(w, ClientOf(w), false);
      return 0;
    case WM_SETTEXT:
      return SetTextAndRepaint(window, msg, wp, lp);
    case WM_PAINT:
      PaintButton(window);
      return 0;
    case WM_ERASEBKGND:
      return 1;   // the face covers the whole button
    default:
      return DefaultProcedure(window, msg, wp, lp);
  }
}

LResult StaticProc(Hwnd window, Msg msg, WParam wp, LParam lp) {
  WindowRec* w = Find(window);
  if (!w) return 0;
  switch (msg) {
    case WM_LBUTTONDOWN:
      // A static reports on the press itself, without capture or a matching release, and only when
      // its style asks for it.
      if (w->style & SS_NOTIFY) Post(w->parent, WM_COMMAND, MakeWParam(uint32_t(w->id), STN_CLICKED), LParam(window));
      return 0;
    case WM_SETTEXT:
      return SetTextAndRepaint(window, msg, wp, lp);
    case WM_PAINT:
      PaintStatic(window);
      return 0;
    // Unlike the button, WM_ERASEBKGND goes to the default here, because the text alone does not
    // cover the client area.
    default:
      return DefaultProcedure(window, msg, wp, lp);
  }
}

void RegisterBuiltInClasses() {
  WindowClass button;
  button.name = kButtonClass;
  button.proc = ButtonProc;
  RegisterWindowClass(button);
  WindowClass text;
  text.name = kStaticClass;
  text.proc = StaticProc;
  RegisterWindowClass(text);
  WindowClass trackbar;
  trackbar.name = kTrackbarClass;
  trackbar.proc = TrackbarProc;
  RegisterWindowClass(trackbar);
  WindowClass edit;
  edit.name = kEditClass;
  edit.proc = EditProc;
  edit.cursor = CURSOR_IBEAM;
  RegisterWindowClass(edit);
}

}  // namespace internal
}  // namespace ui
