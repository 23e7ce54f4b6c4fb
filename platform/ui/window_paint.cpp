// Invalidation, WM_PAINT generation and presenting: every window paints into its top-level window's
// backing store, parent first, then its children in z-order, each clipped to what it may cover.
#include <algorithm>

#include "platform/ui/dc_internal.h"
#include "platform/ui/start_marks.h"
#include "platform/ui/window_internal.h"

namespace ui {
namespace internal {
namespace {

// Invalid areas gather per window through InvalidateRect until BeginPaintOf takes them, hands out
// a DC clipped to them and marks the top-level window dirty. NextToPaint picks the next window to
// receive WM_PAINT, and PaintNow sends it. PresentDirty copies a dirty backing store to the screen
// once no visible window of that tree is invalid. Procedures run in the middle of these steps and
// may destroy windows, so handles are kept across a Send and looked up again.
Hwnd g_paintPending = 0;   // the window a generated WM_PAINT went to, until it calls BeginPaintOf

// A DC painting on a copy of part of a backing store, for a visible region of several rectangles.
struct Scratch {
  cairo_surface_t* surface;
  cairo_region_t* region;   // top-level client coordinates
  Hwnd top;
  Point at;                 // where the copy sits in the backing store
};
std::map<Dc*, Scratch> g_scratch;

// An empty side adds nothing, so a zero rectangle cannot stretch the result to the origin. The
// result is a bounding box: (10,10,20,20) with (30,5,40,15) gives (10,5,40,20), including pixels
// in neither.
Rect Union(const Rect& a, const Rect& b) {
  if (a.Width() <= 0 || a.Height() <= 0) return b;
  if (b.Width() <= 0 || b.Height() <= 0) return a;
  return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// Rectangles of top-level client coordinates that make up w's visible client area.
cairo_region_t* VisibleRegion(const WindowRec* w) {
  // Everything below is in top-level client coordinates. The caller owns the returned region and
  // must destroy it.
  Point o = OriginInTop(w);
  cairo_rectangle_int_t own{o.x, o.y, w->clientW, w->clientH};
  cairo_region_t* region = cairo_region_create_rectangle(&own);
  // Clipped by every ancestor's client area, and by the siblings above a window that clips them.
  for (const WindowRec* p = w; p && IsChild(p); p = Find(p->parent)) {
    const WindowRec* parent = Find(p->parent);
    if (!parent) break;
    Point po = OriginInTop(parent);
    cairo_rectangle_int_t pr{po.x, po.y, parent->clientW, parent->clientH};
    cairo_region_intersect_rectangle(region, &pr);
    // Children are listed bottom to top, so the siblings after p lie above it. The test is
    // repeated at each ancestor, since a window covering an ancestor covers w as well.
    if (p->style & WS_CLIPSIBLINGS) {
      auto it = std::find(parent->children.begin(), parent->children.end(), p->handle);
      for (++it; it < parent->children.end(); ++it) {
        const WindowRec* s = Find(*it);
        if (!s || !(s->style & WS_VISIBLE)) continue;
        // A sibling's rect is relative to the parent's client area: with po at (8,30), a sibling
        // at (100,20) is cut out from (108,50).
        cairo_rectangle_int_t sr{po.x + s->rect.left, po.y + s->rect.top, s->rect.Width(), s->rect.Height()};
        cairo_region_subtract_rectangle(region, &sr);
      }
    }
  }
  if (w->style & WS_CLIPCHILDREN) {
    for (Hwnd h : w->children) {
      const WindowRec* c = Find(h);
      if (!c || !(c->style & WS_VISIBLE)) continue;
      cairo_rectangle_int_t cr{o.x + c->rect.left, o.y + c->rect.top, c->rect.Width(), c->rect.Height()};
      cairo_region_subtract_rectangle(region, &cr);
    }
  }
  return region;
}

// Depth first, parent before children, so that a child paints over what its parent drew. A hidden
// window or one being destroyed stops the search for its whole subtree, whose invalid areas stay
// recorded.
WindowRec* FirstInvalid(WindowRec* w) {
  if (!(w->style & WS_VISIBLE) || w->destroying) return nullptr;
  if (w->invalid) return w;
  for (Hwnd h : w->children)
    if (WindowRec* c = Find(h))
      if (WindowRec* found = FirstInvalid(c)) return found;
  return nullptr;
}

// Painting rect (client coordinates of w) covers whatever of its children and of the siblings above
// it the clip styles leave in its way: they paint again afterwards.
void InvalidateCovered(WindowRec* w, const Rect& rect) {
  if (!(w->style & WS_CLIPCHILDREN)) {
    for (Hwnd h : w->children) {
      WindowRec* c = Find(h);
      Rect part;
      // The overlap is found in w's coordinates, then shifted into the child's: painting
      // (0,0,30,30) over a child at (20,10,60,40) overlaps in (20,10,30,30), which is (0,0,10,20)
      // to the child.
      if (c && (c->style & WS_VISIBLE) && Intersect(c->rect, rect, part))
        InvalidateRect(c, Offset(part, -c->rect.left, -c->rect.top), true);
    }
  }
  if (IsChild(w) && !(w->style & WS_CLIPSIBLINGS)) {
    WindowRec* parent = Find(w->parent);
    if (!parent) return;
    Rect inParent = Offset(rect, w->rect.left, w->rect.top);
    auto it = std::find(parent->children.begin(), parent->children.end(), w->handle);
    if (it == parent->children.end()) return;
    for (++it; it < parent->children.end(); ++it) {
      WindowRec* s = Find(*it);
      Rect part;
      if (s && (s->style & WS_VISIBLE) && Intersect(s->rect, inParent, part))
        InvalidateRect(s, Offset(part, -s->rect.left, -s->rect.top), true);
    }
  }
}

void Present(WindowRec* top) {
  top->dirty = false;
  if (!top->backing || !(top->style & WS_VISIBLE) || top->minimized) return;
  NoteStartMark("first frame");
  if (g_headless || !top->sdl) return;
  SDL_Surface* ws = SDL_GetWindowSurface(top->sdl);
  if (!ws) return;
  SettlePaint();
  // Cairo must finish pending drawing before its pixels are read directly.
  cairo_surface_flush(top->backing);
  // The window surface and the backing store can differ in size, so just their common part is
  // copied.
  int w = std::min(ws->w, cairo_image_surface_get_width(top->backing));
  int h = std::min(ws->h, cairo_image_surface_get_height(top->backing));
  if (SDL_MUSTLOCK(ws)) SDL_LockSurface(ws);
  SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGB888, cairo_image_surface_get_data(top->backing),
                    cairo_image_surface_get_stride(top->backing), ws->format->format, ws->pixels, ws->pitch);
  if (SDL_MUSTLOCK(ws)) SDL_UnlockSurface(ws);
  SDL_UpdateWindowSurface(top->sdl);
}

}  // namespace

void InvalidateRect(WindowRec* w, const Rect& rc, bool erase) {
  if (!w || w->destroying) return;
  Rect part;
  if (!Intersect(rc, Rect{0, 0, w->clientW, w->clientH}, part)) return;
  // The old invalidRect counts only while invalid is set; PaintNow can clear the flag and leave a
  // stale rectangle behind.
  w->invalidRect = w->invalid ? Union(w->invalidRect, part) : part;
  w->invalid = true;
  // An erase request sticks until the next BeginPaintOf; a later call with erase false does not
  // withdraw it.
  if (erase) w->eraseNeeded = true;
}

void InvalidateClient(WindowRec* w, bool erase) { InvalidateRect(w, Rect{0, 0, w->clientW, w->clientH}, erase); }

void InvalidateTree(WindowRec* w) {
  std::vector<WindowRec*> stack{w};
  while (!stack.empty()) {
    WindowRec* r = stack.back();
    stack.pop_back();
    InvalidateClient(r, true);
    for (Hwnd h : r->children)
      if (WindowRec* c = Find(h)) stack.push_back(c);
  }
}

WindowRec* NextToPaint() {
  for (auto& [h, rec] : g_windows) {
    WindowRec* w = rec.get();
    if (IsChild(w) || w->minimized || !w->backing) continue;
    if (WindowRec* found = FirstInvalid(w)) return found;
  }
  return nullptr;
}

bool PresentDirty() {
  bool any = false;
  for (auto& [h, rec] : g_windows) {
    WindowRec* w = rec.get();
    // A tree with painting still to do stays dirty and is presented on a later call, so
    // half-painted content is not shown.
    if (IsChild(w) || !w->dirty || FirstInvalid(w)) continue;
    Present(w);
    any = true;
  }
  return any;
}

void PaintNow(WindowRec* w) {
  Hwnd h = w->handle;
  g_paintPending = h;
  // BeginPaintOf resets g_paintPending, so finding h still there afterwards means the procedure
  // never began painting. w may be gone by then, hence the lookup by handle.
  Send(h, WM_PAINT, 0, 0);
  // A procedure that ignored WM_PAINT must not get it forever.
  if (g_paintPending == h) {
    g_paintPending = 0;
    if (WindowRec* again = Find(h)) {
      again->invalid = false;
      again->eraseNeeded = false;
    }
  }
}

void PaintTopCompletely(WindowRec* top) {
  Hwnd th = top->handle;
  // The limit ends the loop when a procedure invalidates its window again during every paint.
  for (int guard = 0; guard < 10000; ++guard) {
    WindowRec* t = Find(th);
    if (!t) return;
    WindowRec* w = FirstInvalid(t);
    if (!w) break;
    PaintNow(w);
  }
}

// The backing store still holds the pixels, so exposure needs only another present and no
// WM_PAINT.
void ExposeTop(WindowRec* top) { top->dirty = true; }

Dc* MakeWindowDc(WindowRec* w, const Rect& clientArea) {
  WindowRec* top = TopOf(w);
  if (!top || !top->backing) return nullptr;
  Point o = OriginInTop(w);
  cairo_region_t* region = VisibleRegion(w);
  cairo_rectangle_int_t area{o.x + clientArea.left, o.y + clientArea.top, clientArea.Width(), clientArea.Height()};
  if (area.width < 0) area.width = 0;
  if (area.height < 0) area.height = 0;
  cairo_region_intersect_rectangle(region, &area);
  cairo_rectangle_int_t ext;
  cairo_region_get_extents(region, &ext);
  Rect clip{ext.x, ext.y, ext.x + ext.width, ext.y + ext.height};
  // An empty region has its extents at (0,0); an empty clip at the window's own origin replaces
  // them.
  if (cairo_region_is_empty(region)) clip = Rect{o.x, o.y, o.x, o.y};
  // With at most one rectangle the clip describes the region exactly, so the DC can draw straight
  // into the backing store.
  if (cairo_region_num_rectangles(region) <= 1) {
    cairo_region_destroy(region);
    return CreateSurfaceDc(top->backing, o.x, o.y, clip);
  }
  // Children or siblings are cut out of the extents: paint on a copy of the extents and take back
  // only the region's rectangles when the paint ends.
  SettlePaint();
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, ext.width, ext.height);
  cairo_t* cr = cairo_create(scratch);
  // The copy starts with the current pixels, because ReleaseWindowDc writes back the whole region,
  // including what the paint left untouched.
  cairo_set_source_surface(cr, top->backing, -ext.x, -ext.y);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  // The origin moves with the copy: for a window at (50,40) and extents from (60,40) it is
  // (-10,0), so client pixel (10,0) lands on copy pixel (0,0).
  Dc* dc = CreateSurfaceDc(scratch, o.x - ext.x, o.y - ext.y, Rect{0, 0, ext.width, ext.height});
  if (!dc) {
    cairo_surface_destroy(scratch);
    cairo_region_destroy(region);
    return nullptr;
  }
  // The top-level window is kept by handle, since it may be destroyed before the DC is released.
  g_scratch[dc] = Scratch{scratch, region, top->handle, Point{ext.x, ext.y}};
  return dc;
}

void ReleaseWindowDc(Dc* dc) {
  if (!dc) return;
  auto it = g_scratch.find(dc);
  DeleteSurfaceDc(dc);
  if (it == g_scratch.end()) return;
  Scratch sc = it->second;
  g_scratch.erase(it);
  SettlePaint();
  WindowRec* top = Find(sc.top);
  if (top && top->backing) {
    cairo_surface_flush(sc.surface);
    cairo_t* cr = cairo_create(top->backing);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    for (int i = 0, n = cairo_region_num_rectangles(sc.region); i < n; ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(sc.region, i, &r);
      cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    }
    // The rectangles added above form one path, so a single paint restores them all and leaves the
    // pixels of the cut-out windows alone.
    cairo_clip(cr);
    cairo_set_source_surface(cr, sc.surface, sc.at.x, sc.at.y);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_mark_dirty(top->backing);
  }
  cairo_surface_destroy(sc.surface);
  cairo_region_destroy(sc.region);
}

}  // namespace internal

using namespace internal;

void InvalidateWindow(Hwnd window, bool erase) {
  WindowRec* w = Find(window);
  if (w) InvalidateClient(w, erase);
}

void UpdateWindowNow(Hwnd window) {
  WindowRec* w = Find(window);
  // A hidden window keeps its invalid area for later. Children are not painted here.
  if (!w || !w->invalid || !EffectivelyVisible(w)) return;
  PaintNow(w);
}

Dc* BeginPaintOf(Hwnd window, PaintInfo& info) {
  info = PaintInfo{};
  WindowRec* w = Find(window);
  if (!w) return nullptr;
  if (g_paintPending == window) g_paintPending = 0;
  Rect rc = w->invalid ? w->invalidRect : Rect{};
  bool erase = w->invalid && w->eraseNeeded;
  // Cleared before any message goes out, so that an invalidation made while painting survives and
  // leads to another WM_PAINT.
  w->invalid = false;
  w->eraseNeeded = false;
  w->invalidRect = Rect{};
  InvalidateCovered(w, rc);
  Dc* dc = MakeWindowDc(w, rc);
  if (WindowRec* top = TopOf(w)) top->dirty = true;
  info.dc = dc;
  info.rc = rc;
  // A zero reply to WM_ERASEBKGND means the background was not erased, and info.erase passes that
  // on to the painter.
  if (dc && erase) info.erase = Send(window, WM_ERASEBKGND, reinterpret_cast<WParam>(dc), 0) == 0;
  return dc;
}

void EndPaintOf(Hwnd, PaintInfo& info) {
  if (info.dc) ReleaseWindowDc(info.dc);
  // Clearing the pointer makes a second call with the same info harmless.
  info.dc = nullptr;
}

}  // namespace ui
