// The built-in "TRACKBAR": a horizontal track over a range with a thumb that the mouse drags and the
// arrow, Page and Home/End keys move, automatic ticks, and WM_HSCROLL to the parent on every change.
// Drawn in the program's dark look on the background the parent answers to WM_CTLCOLORSTATIC.
#include <algorithm>
#include <cstdint>

#include "platform/ui/dc.h"
#include "platform/ui/window_internal.h"

namespace ui {
namespace internal {
namespace {

constexpr Colour kBack = Rgb(0x06, 0x0C, 0x0A);
constexpr Colour kFaceTop = Rgb(0x14, 0x64, 0x48);
constexpr Colour kFaceBottom = Rgb(0x02, 0x08, 0x06);
constexpr Colour kBorder = Rgb(0x30, 0xA8, 0x70);
constexpr Colour kAccent = Rgb(0x38, 0xD4, 0x8C);
constexpr Colour kMuted = Rgb(0x60, 0x8C, 0x74);
constexpr Colour kGroove = Rgb(0x0E, 0x24, 0x1C);
constexpr Colour kGrooveShade = Rgb(0x02, 0x08, 0x08);
constexpr Colour kGrooveLight = Rgb(0x50, 0xB0, 0x8C);
constexpr Colour kGrooveLit = Rgb(0x28, 0x88, 0x5C);   // the groove below the position

constexpr int kThumbW = 12;
constexpr int kThumbMaxH = 20;
constexpr int kInset = kThumbW / 2 + 2;   // from a side to the thumb centre at either end of the range
constexpr int kTickGap = 6;               // automatic ticks are thinned to stay at least this far apart

struct TrackState {
  int minimum = 0, maximum = 100;
  int pos = 0;
  int line = 1;
  int page = 20;
  bool pageSet = false;   // the page step follows the range until it is set
  int ticFreq = 1;
  bool dragging = false;  // the thumb follows the mouse
  bool pressed = false;   // a mouse press on the track awaits its release
  int grab = 0;           // pointer x minus thumb centre when the drag began
  bool hot = false;
};

std::map<Hwnd, TrackState> g_tracks;

TrackState* StateOf(Hwnd window) {
  auto it = g_tracks.find(window);
  return it == g_tracks.end() ? nullptr : &it->second;
}

int Clamp(const TrackState& s, int64_t v) { return int(std::clamp<int64_t>(v, s.minimum, s.maximum)); }

// Rounded a * b / c for c > 0 and a, b >= 0.
int64_t MulDivRound(int64_t a, int64_t b, int64_t c) { return (2 * a * b + c) / (2 * c); }

struct Geometry {
  int left, right;      // thumb centre at the minimum and at the maximum
  int thumbTop, thumbH;
  int grooveY;          // the groove's top row (4 px high)
  int tickTop;          // first row of the ticks
};

Geometry GeometryOf(const WindowRec* w) {
  Geometry g;
  g.left = kInset;
  g.right = std::max(g.left, w->clientW - kInset);
  const bool ticks = (w->style & TBS_AUTOTICKS) != 0;
  g.thumbH = std::max(6, std::min(kThumbMaxH, w->clientH - (ticks ? 12 : 4)));
  g.thumbTop = ticks ? 2 : std::max(0, (w->clientH - g.thumbH) / 2);
  g.grooveY = g.thumbTop + g.thumbH / 2 - 2;
  g.tickTop = g.thumbTop + g.thumbH + 3;
  return g;
}

int XOfValue(const TrackState& s, const Geometry& g, int v) {
  const int64_t range = int64_t(s.maximum) - s.minimum;
  if (range <= 0) return g.left;
  return g.left + int(MulDivRound(int64_t(v) - s.minimum, g.right - g.left, range));
}

int ValueAtX(const TrackState& s, const Geometry& g, int x) {
  const int span = g.right - g.left;
  if (span <= 0) return s.minimum;
  const int64_t offset = std::clamp(x - g.left, 0, span);
  return Clamp(s, s.minimum + MulDivRound(offset, int64_t(s.maximum) - s.minimum, span));
}

Rect ThumbRect(const TrackState& s, const Geometry& g) {
  const int cx = XOfValue(s, g, s.pos);
  return Rect{cx - kThumbW / 2, g.thumbTop, cx + kThumbW / 2, g.thumbTop + g.thumbH};
}


// Sends the notification; the parent may do anything meanwhile, so callers look the window up again.
void Notify(Hwnd window, uint32_t code) {
  WindowRec* w = Find(window);
  TrackState* s = StateOf(window);
  if (!w || !s) return;
  Send(w->parent, WM_HSCROLL, MakeWParam(code, uint32_t(s->pos)), LParam(window));
}

// Moves the thumb to v; notifies with code when the position changed.
void MoveTo(Hwnd window, int64_t v, uint32_t code) {
  WindowRec* w = Find(window);
  TrackState* s = StateOf(window);
  if (!w || !s) return;
  const int next = Clamp(*s, v);
  if (next == s->pos) return;
  s->pos = next;
  InvalidateClient(w, false);
  Notify(window, code);
}

// Ends a mouse gesture: a drag reports its final position, then the end of tracking.
void EndMouse(Hwnd window) {
  TrackState* s = StateOf(window);
  if (!s || !(s->dragging || s->pressed)) return;
  const bool dragged = s->dragging;
  s->dragging = s->pressed = false;
  if (WindowRec* w = Find(window)) InvalidateClient(w, false);
  if (dragged) Notify(window, TB_THUMBPOSITION);
  Notify(window, TB_ENDTRACK);
}

bool KeyStep(uint32_t key, const TrackState& s, int64_t& target, uint32_t& code) {
  switch (key) {
    case KEY_LEFT: case KEY_UP: target = int64_t(s.pos) - s.line; code = TB_LINEUP; return true;
    case KEY_RIGHT: case KEY_DOWN: target = int64_t(s.pos) + s.line; code = TB_LINEDOWN; return true;
    case KEY_PRIOR: target = int64_t(s.pos) - s.page; code = TB_PAGEUP; return true;
    case KEY_NEXT: target = int64_t(s.pos) + s.page; code = TB_PAGEDOWN; return true;
    case KEY_HOME: target = s.minimum; code = TB_TOP; return true;
    case KEY_END: target = s.maximum; code = TB_BOTTOM; return true;
    default: return false;
  }
}

void SetRange(TrackState& s, int64_t minimum, int64_t maximum) {
  s.minimum = int(minimum);
  s.maximum = int(std::max(minimum, maximum));
  if (!s.pageSet) s.page = int(std::max<int64_t>(1, (int64_t(s.maximum) - s.minimum) / 5));
  s.pos = Clamp(s, s.pos);
}

// The smallest 1-2-5 multiple of the tick frequency whose ticks stay kTickGap apart; the whole range
// (ticks at the ends only) when none does.
int64_t TickStep(int64_t freq, int64_t span, int64_t range) {
  for (int64_t decade = 1;; decade *= 10) {
    for (int64_t m : {1, 2, 5}) {
      const int64_t step = freq * m * decade;
      if (step >= range) return range;
      if (step * span >= kTickGap * range) return step;
    }
  }
}

void DrawTicks(Dc* dc, const TrackState& s, const Geometry& g) {
  const int64_t range = int64_t(s.maximum) - s.minimum;
  if (range <= 0) return;
  const int64_t step = TickStep(s.ticFreq, g.right - g.left, range);
  auto tick = [&](int64_t v) {
    const int x = XOfValue(s, g, int(v));
    FillSolid(dc, Rect{x, g.tickTop, x + 1, g.tickTop + 4}, kMuted);
  };
  for (int64_t v = s.minimum; v < s.maximum; v += step) tick(v);
  tick(s.maximum);
}

void Paint(Hwnd window) {
  PaintInfo info;
  Dc* dc = BeginPaintOf(window, info);
  WindowRec* w = Find(window);
  TrackState* s = StateOf(window);
  if (dc && w && s) {
    const Rect client{0, 0, w->clientW, w->clientH};
    LResult answer = Send(w->parent, WM_CTLCOLORSTATIC, reinterpret_cast<WParam>(dc), LParam(window));
    w = Find(window);
    s = StateOf(window);
    if (w && s) {
      if (Brush* brush = reinterpret_cast<Brush*>(answer)) FillRectWith(dc, client, brush);
      else FillSolid(dc, client, kBack);
      const bool enabled = EffectivelyEnabled(w);
      const bool focused = g_focus == window;
      const Geometry g = GeometryOf(w);
      const Rect thumb = ThumbRect(*s, g);
      const int cx = (thumb.left + thumb.right) / 2;

      // The groove: sunken, the part below the position lit.
      const Rect groove{g.left - 4, g.grooveY, g.right + 4, g.grooveY + 4};
      FillSolid(dc, groove, kGroove);
      if (enabled) FillSolid(dc, Rect{groove.left + 1, groove.top + 1, cx, groove.bottom - 1}, kGrooveLit);
      FillSolid(dc, Rect{groove.left, groove.top, groove.right, groove.top + 1}, kGrooveShade);
      FillSolid(dc, Rect{groove.left, groove.top, groove.left + 1, groove.bottom}, kGrooveShade);
      FillSolid(dc, Rect{groove.left, groove.bottom - 1, groove.right, groove.bottom}, kGrooveLight);
      FillSolid(dc, Rect{groove.right - 1, groove.top + 1, groove.right, groove.bottom}, kGrooveLight);

      if (w->style & TBS_AUTOTICKS) DrawTicks(dc, *s, g);

      // The thumb: the buttons' face and border.
      const bool lit = enabled && (s->hot || s->dragging);
      Colour top = lit ? MixColour(kFaceTop, kAccent, 90) : kFaceTop;
      Colour bottom = lit ? MixColour(kFaceBottom, kAccent, 70) : kFaceBottom;
      if (!enabled) {
        top = MixColour(top, kBack, 120);
        bottom = MixColour(bottom, kBack, 120);
      }
      int saved = SaveState(dc);
      ClipToRoundRect(dc, thumb, 6, 6);
      for (int i = 0; i < thumb.Height(); ++i) {
        const int t = thumb.Height() > 1 ? i * 255 / (thumb.Height() - 1) : 0;
        FillSolid(dc, Rect{thumb.left, thumb.top + i, thumb.right, thumb.top + i + 1}, MixColour(top, bottom, t));
      }
      RestoreState(dc, saved);
      Pen* pen = CreateSolidPen(1, !enabled ? kMuted : (lit || focused) ? kAccent : kBorder);
      saved = SaveState(dc);
      SelectPen(dc, pen);
      SelectBrush(dc, nullptr);
      DrawRoundRect(dc, Rect{thumb.left, thumb.top, thumb.right, thumb.bottom}, 6, 6);
      RestoreState(dc, saved);
      DeletePen(pen);
    }
  }
  EndPaintOf(window, info);
}

}  // namespace

LResult TrackbarProc(Hwnd window, Msg msg, WParam wp, LParam lp) {
  WindowRec* w = Find(window);
  if (!w) return 0;
  if (msg == WM_CREATE) {
    g_tracks[window] = TrackState{};
    return 0;
  }
  TrackState* s = StateOf(window);
  if (!s) return DefaultProcedure(window, msg, wp, lp);
  switch (msg) {
    case TBM_GETPOS: return s->pos;
    case TBM_GETRANGEMIN: return s->minimum;
    case TBM_GETRANGEMAX: return s->maximum;
    case TBM_SETPOS:
      s->pos = Clamp(*s, lp);
      InvalidateClient(w, false);
      return 0;
    case TBM_SETRANGE:
      SetRange(*s, int32_t(uint32_t(wp)), std::clamp<int64_t>(lp, INT32_MIN, INT32_MAX));
      InvalidateClient(w, false);
      return 0;
    case TBM_SETTICFREQ:
      s->ticFreq = int(std::clamp<int64_t>(int64_t(int32_t(uint32_t(wp))), 1, INT32_MAX));
      InvalidateClient(w, false);
      return 0;
    case TBM_SETPAGESIZE: {
      const int old = s->page;
      s->page = int(std::clamp<int64_t>(lp, 1, INT32_MAX));
      s->pageSet = true;
      return old;
    }
    case TBM_SETLINESIZE: {
      const int old = s->line;
      s->line = int(std::clamp<int64_t>(lp, 1, INT32_MAX));
      return old;
    }
    case WM_LBUTTONDOWN: {
      SetFocusTo(window);
      if (!(w = Find(window)) || !(s = StateOf(window))) return 0;
      SetCaptureTo(window);
      if (!(w = Find(window)) || !(s = StateOf(window))) return 0;
      const Point p = PointFromLParam(lp);
      const Geometry g = GeometryOf(w);
      const Rect thumb = ThumbRect(*s, g);
      s->pressed = true;
      if (p.x >= thumb.left - 2 && p.x < thumb.right + 2) {
        s->dragging = true;
        s->grab = p.x - (thumb.left + thumb.right) / 2;
        InvalidateClient(w, false);
      } else if (p.x < thumb.left) {
        MoveTo(window, int64_t(s->pos) - s->page, TB_PAGEUP);
      } else {
        MoveTo(window, int64_t(s->pos) + s->page, TB_PAGEDOWN);
      }
      return 0;
    }
    case WM_MOUSEMOVE: {
      const Point p = PointFromLParam(lp);
      const bool inside = Contains(Rect{0, 0, w->clientW, w->clientH}, p);
      if (inside != s->hot) {
        s->hot = inside;
        if (inside) TrackMouseLeave(window);
        InvalidateClient(w, false);
      }
      if (s->dragging && CaptureWindow() == window)
        MoveTo(window, ValueAtX(*s, GeometryOf(w), p.x - s->grab), TB_THUMBTRACK);
      return 0;
    }
    case WM_MOUSELEAVE:
      s->hot = false;
      InvalidateClient(w, false);
      return 0;
    case WM_LBUTTONUP:
      // Releasing the capture ends the gesture (WM_CAPTURECHANGED below).
      if (CaptureWindow() == window) ReleaseCaptureNow();
      else EndMouse(window);
      return 0;
    case WM_CAPTURECHANGED:
      EndMouse(window);   // released, or taken elsewhere mid-gesture: it ends where it is
      return 0;
    case WM_KEYDOWN: {
      int64_t target = 0;
      uint32_t code = 0;
      if (!KeyStep(uint32_t(wp), *s, target, code)) return DefaultProcedure(window, msg, wp, lp);
      MoveTo(window, target, code);
      return 0;
    }
    case WM_KEYUP: {
      int64_t target = 0;
      uint32_t code = 0;
      if (KeyStep(uint32_t(wp), *s, target, code)) Notify(window, TB_ENDTRACK);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
      InvalidateClient(w, false);
      return 0;
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_ERASEBKGND:
      return 1;   // the paint covers the whole control
    case WM_NCDESTROY:
      g_tracks.erase(window);
      return DefaultProcedure(window, msg, wp, lp);
    default:
      return DefaultProcedure(window, msg, wp, lp);
  }
}

}  // namespace internal

void SetTrackbarRange(Hwnd trackbar, int minimum, int maximum) {
  Send(trackbar, TBM_SETRANGE, WParam(uint32_t(minimum)), LParam(maximum));
}

void SetTrackbarPos(Hwnd trackbar, int position) { Send(trackbar, TBM_SETPOS, 0, LParam(position)); }

int TrackbarPos(Hwnd trackbar) { return int(Send(trackbar, TBM_GETPOS, 0, 0)); }

}  // namespace ui
