// Device contexts on Cairo: objects, state, GDI-exact shapes, clipping, bitmaps and block copies.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ui/dc_internal.h"
#include "platform/ui/dc_state.h"

namespace ui {
namespace {

// Holds each Dc from InitDc until ReleaseDc, so that ForgetSelected can reach the ones that still
// select an object being deleted. There is no lock, so it belongs to the UI thread.
std::vector<Dc*>& LiveDcs() {
  static std::vector<Dc*> live;
  return live;
}

// Needs dc->cr to exist already. clip is in DC coordinates and must match the clip set on the
// Cairo context, because direct fills use the one and Cairo drawing the other.
void InitDc(Dc* dc, const Rect& clip) {
  dc->state.clip = clip;
  dc->state.clip_is_rect = true;
  dc->state.font = paint::StockFont();
  dc->state.pen = paint::StockPen();
  dc->state.brush = paint::StockBrush();
  // Shapes are aliased, as GDI draws them; SetAntialias turns smoothing on.
  cairo_set_antialias(dc->cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(dc->cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_line_cap(dc->cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(dc->cr, CAIRO_LINE_JOIN_ROUND);
  LiveDcs().push_back(dc);
}

void ReleaseDc(Dc* dc) {
  // The held fill keeps a bare surface pointer, so it must reach memory before the surface can be
  // destroyed.
  paint::SettlePending();
  auto& live = LiveDcs();
  live.erase(std::remove(live.begin(), live.end(), dc), live.end());
  if (dc->cr) cairo_destroy(dc->cr);
  // A surface borrowed through CreateSurfaceDc stays with its owner.
  if (dc->owns_surface && dc->surface) cairo_surface_destroy(dc->surface);
  delete dc;
}

bool Empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// Accepts corners in any order: left 10 and right 2 become left 2 and right 10.
Rect Normalised(const Rect& r) {
  return Rect{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
              std::max(r.top, r.bottom)};
}

// ---- opaque rectangle fills, written straight into the surface
//
// Painters fill nested rectangles (a frame's layers, then the field inside): the newest opaque fill is
// held back, and the next fill on the same surface first paints only the part of it that it does not
// cover. Every other operation that reads or draws pixels settles the held fill first, so the result
// is the same pixels for far fewer memory writes. UI thread only, as all painting.
struct PendingFill {
  cairo_surface_t* surface = nullptr;   // null: none held
  int l = 0, t = 0, r = 0, b = 0;       // surface coordinates, clipped
  uint32_t pixel = 0;
};
// There is one slot for all surfaces, so a fill on another surface first settles this one. It
// holds no reference to the surface.
PendingFill g_pending;

// PaintDirect and CopyRows handle pixels as 32-bit words, so other formats and surfaces without
// accessible memory must go through Cairo.
bool Writable(cairo_surface_t* s) {
  if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  cairo_format_t f = cairo_image_surface_get_format(s);
  return (f == CAIRO_FORMAT_ARGB32 || f == CAIRO_FORMAT_RGB24) && cairo_image_surface_get_data(s) != nullptr;
}

void PaintDirect(cairo_surface_t* s, int l, int t, int r, int b, uint32_t pixel) {
  // Empty boxes are accepted because PaintPendingOutside passes strips that may have no area.
  // Other coordinates must already be clipped to the surface, as nothing below checks them.
  if (r <= l || b <= t) return;
  // Cairo requires a flush before its pixels are touched directly and a dirty mark afterwards;
  // otherwise it may work from stale contents.
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  size_t stride = size_t(cairo_image_surface_get_stride(s));
  for (int y = t; y < b; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
    std::fill(row + l, row + r, pixel);
  }
  cairo_surface_mark_dirty_rectangle(s, l, t, r - l, b - t);
}

// Paints the held fill where (l, t, r, b) does not cover it.
void PaintPendingOutside(int l, int t, int r, int b) {
  const PendingFill& p = g_pending;
  int il = std::max(p.l, l), it = std::max(p.t, t), ir = std::min(p.r, r), ib = std::min(p.b, b);
  // No overlap, so the held fill is painted whole.
  if (il >= ir || it >= ib) {
    PaintDirect(p.surface, p.l, p.t, p.r, p.b, p.pixel);
    return;
  }
  // Top and bottom strips take the full width, left and right only the rows between, so no pixel
  // is written twice. Held 0..10 and new 2..8 on both axes write 20 + 20 + 12 + 12 = 64 pixels
  // instead of 100. A fully covered fill writes none.
  PaintDirect(p.surface, p.l, p.t, p.r, it, p.pixel);
  PaintDirect(p.surface, p.l, ib, p.r, p.b, p.pixel);
  PaintDirect(p.surface, p.l, it, il, ib, p.pixel);
  PaintDirect(p.surface, ir, it, p.r, ib, p.pixel);
}

void FillBox(Dc* dc, int l, int t, int r, int b, Colour colour) {
  if (r <= l || b <= t) return;
  const DcState& st = dc->state;
  if (st.clip_is_rect && Writable(dc->surface)) {
    // The clip is in DC coordinates, so it is applied before the origin is added: l = -5 with
    // clip.left 0 and origin_x 20 becomes 20.
    l = std::max(l, st.clip.left) + dc->origin_x;
    t = std::max(t, st.clip.top) + dc->origin_y;
    r = std::min(r, st.clip.right) + dc->origin_x;
    b = std::min(b, st.clip.bottom) + dc->origin_y;
    // Clamped again to the surface, since PaintDirect later writes without bounds checks.
    l = std::max(l, 0);
    t = std::max(t, 0);
    r = std::min(r, cairo_image_surface_get_width(dc->surface));
    b = std::min(b, cairo_image_surface_get_height(dc->surface));
    // A fill that is clipped away returns before touching the held one, which stays pending.
    if (r <= l || b <= t) return;
    // Alpha is always opaque; red 0x30, green 0x60 and blue 0x90 give 0xFF306090.
    uint32_t pixel = 0xFF000000u | uint32_t(RedOf(colour)) << 16 | uint32_t(GreenOf(colour)) << 8 | uint32_t(BlueOf(colour));
    // Must run before the slot is overwritten below, or the uncovered part of the older fill would
    // be lost.
    if (g_pending.surface == dc->surface) PaintPendingOutside(l, t, r, b);
    else paint::SettlePending();
    g_pending = PendingFill{dc->surface, l, t, r, b, pixel};
    return;
  }
  // The slower path for a shaped clip or a surface that cannot be written directly. Cairo applies
  // its own clip and translation, so the box stays in DC coordinates.
  paint::SettlePending();
  paint::SetSourceColour(dc->cr, colour);
  cairo_rectangle(dc->cr, l, t, r - l, b - t);
  cairo_fill(dc->cr);
}

// A rounded rectangle path from (x0, y0) to (x1, y1) with elliptic corners of radii rx, ry.
void RoundRectPath(cairo_t* cr, double x0, double y0, double x1, double y1, double rx, double ry) {
  // A radius is at most half the side: a box 10 wide asked for rx 8 gets 5.
  rx = std::min(rx, (x1 - x0) / 2);
  ry = std::min(ry, (y1 - y0) / 2);
  // DrawShape may pass a negative radius after its inset. Square corners avoid a zero scale, which
  // would put the Cairo context into an error state.
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    return;
  }
  // A unit arc under a scaled matrix becomes an elliptic one. Restoring the matrix keeps the path
  // but stops the scale from distorting a later stroke's width.
  auto corner = [&](double cx, double cy, double a0, double a1) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, a0, a1);
    cairo_restore(cr);
  };
  // Without a new sub-path, Cairo would draw a line from the current point to the first arc. The
  // corners then run clockwise from the top right, and each arc is joined to the previous one by a
  // straight edge.
  cairo_new_sub_path(cr);
  corner(x1 - rx, y0 + ry, -M_PI / 2, 0);
  corner(x1 - rx, y1 - ry, 0, M_PI / 2);
  corner(x0 + rx, y1 - ry, M_PI / 2, M_PI);
  corner(x0 + rx, y0 + ry, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void EllipsePath(cairo_t* cr, double x0, double y0, double x1, double y1) {
  double rx = (x1 - x0) / 2, ry = (y1 - y0) / 2;
  // No extent adds no path, since scaling by zero is an error in Cairo.
  if (rx <= 0 || ry <= 0) return;
  cairo_new_sub_path(cr);
  cairo_save(cr);
  cairo_translate(cr, x0 + rx, y0 + ry);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
  cairo_close_path(cr);
}

// A closed shape: brush fill, then pen outline. A 1-px outline lies on the shape's outermost pixels
// (right and bottom exclusive); without a pen the fill is one pixel smaller to the right and bottom.
enum Shape { SHAPE_RECT, SHAPE_ROUND, SHAPE_ELLIPSE };
// ew and eh are the full width and height of the corner ellipse, hence the halving below; only
// SHAPE_ROUND uses them.
void DrawShape(Dc* dc, Rect rect, Shape shape, int ew, int eh) {
  rect = Normalised(rect);
  if (Empty(rect)) return;
  cairo_t* cr = dc->cr;
  const Pen* pen = dc->state.pen;
  const Brush* brush = dc->state.brush;
  double l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
  double rx = std::abs(ew) / 2.0, ry = std::abs(eh) / 2.0;
  if (!pen) {
    r -= 1;
    b -= 1;
  }
  // Inset 0 gives the fill area. Inset 0.5 puts the stroke on pixel centres, so a 1-px line covers
  // the outermost pixels.
  auto path = [&](double inset) {
    if (shape == SHAPE_RECT) {
      cairo_rectangle(cr, l + inset, t + inset, (r - l) - 2 * inset, (b - t) - 2 * inset);
    } else if (shape == SHAPE_ROUND) {
      RoundRectPath(cr, l + inset, t + inset, r - inset, b - inset, rx - inset, ry - inset);
    } else {
      EllipsePath(cr, l + inset, t + inset, r - inset, b - inset);
    }
  };
  // Checked again because the missing pen may have shrunk a one-pixel side to nothing.
  if (brush && r > l && b > t) {
    if (shape == SHAPE_RECT) {
      FillBox(dc, int(l), int(t), int(r), int(b), brush->colour);
    } else {
      paint::SettlePending();
      paint::SetSourceColour(cr, brush->colour);
      path(0);
      cairo_fill(cr);
    }
  }
  if (!pen) return;
  int w = std::max(pen->width, 1);
  if (shape == SHAPE_RECT) {
    // Bands of whole pixels, w wide, centred (leaning inward) on the 1-px outline.
    int in = w / 2, out = (w - 1) / 2;
    int L = rect.left, T = rect.top, R = rect.right, B = rect.bottom;
    // Outer edges are ol..ob and inner edges il..ib. For w = 4, in = 2 and out = 1, so the left
    // band runs from L - 1 to L + 3, four pixels wide; for w = 1 it is L to L + 1.
    int ol = L - out, ot = T - out, or_ = R + out, ob = B + out;
    int il = L + 1 + in, it = T + 1 + in, ir = R - 1 - in, ib = B - 1 - in;
    // The bands meet and leave no interior, so one box covers everything.
    if (il >= ir || it >= ib) {
      FillBox(dc, ol, ot, or_, ob, pen->colour);
      return;
    }
    FillBox(dc, ol, ot, or_, it, pen->colour);
    FillBox(dc, ol, ib, or_, ob, pen->colour);
    FillBox(dc, ol, it, il, ib, pen->colour);
    FillBox(dc, ir, it, or_, ib, pen->colour);
    return;
  }
  paint::SettlePending();
  paint::SetSourceColour(cr, pen->colour);
  cairo_set_line_width(cr, w);
  path(0.5);
  cairo_stroke(cr);
}

// Pixels of a 1-px line from (x0, y0) towards (x1, y1), the end point excluded; runs of one row or
// column become one rectangle.
void BresenhamLine(Dc* dc, int x0, int y0, int x1, int y1, Colour colour) {
  cairo_t* cr = dc->cr;
  int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  if (dx == 0 && dy == 0) return;
  if (dy == 0) {
    // Going left, the start pixel counts and the end does not: from 5 to 2 the box begins at 3 and
    // covers 3, 4 and 5.
    int a = x1 > x0 ? x0 : x1 + 1;
    FillBox(dc, a, y0, a + dx, y0 + 1, colour);
    return;
  }
  if (dx == 0) {
    int a = y1 > y0 ? y0 : y1 + 1;
    FillBox(dc, x0, a, x0 + 1, a + dy, colour);
    return;
  }
  paint::SettlePending();
  paint::SetSourceColour(cr, colour);
  int sx = x1 > x0 ? 1 : -1, sy = y1 > y0 ? 1 : -1;
  int x = x0, y = y0;
  // The longer axis advances one pixel per turn, and err decides when the other one steps.
  if (dx >= dy) {
    // From (0, 0) to (4, 2), err starts at 0 and the pixels are (0, 0), (1, 0), (2, 1) and (3, 1),
    // drawn as two rectangles of length 2. A tie (err == 0) does not step.
    int err = 2 * dy - dx;
    int runStart = x;
    for (int i = 0; i < dx; ++i) {
      int nx = x + sx;
      bool step = err > 0;
      if (step) err -= 2 * dx;
      err += 2 * dy;
      // The last pixel closes its run even when no step is due; otherwise the tail of the line
      // would be missing.
      if (step || i == dx - 1) {
        int a = std::min(runStart, x), len = std::abs(x - runStart) + 1;
        cairo_rectangle(cr, a, y, len, 1);
        if (step) y += sy;
        runStart = nx;
      }
      x = nx;
    }
  } else {
    // The same walk with the axes exchanged, collecting vertical runs.
    int err = 2 * dx - dy;
    int runStart = y;
    for (int i = 0; i < dy; ++i) {
      int ny = y + sy;
      bool step = err > 0;
      if (step) err -= 2 * dy;
      err += 2 * dx;
      if (step || i == dy - 1) {
        int a = std::min(runStart, y), len = std::abs(y - runStart) + 1;
        cairo_rectangle(cr, x, a, 1, len);
        if (step) x += sx;
        runStart = ny;
      }
      y = ny;
    }
  }
  // The runs gathered in the path are filled together.
  cairo_fill(cr);
}

// Cairo stores colour multiplied by alpha. Adding a / 2 rounds the division: alpha 128 with a
// stored 64 gives (64 * 255 + 64) / 128 = 128. The limit of 255 catches a channel larger than its
// alpha, and full transparency reads as 0.
Colour Unpremultiplied(uint32_t argb) {
  uint32_t a = argb >> 24;
  if (a == 0) return 0;
  uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  if (a != 255) {
    r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
    g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
    b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
  }
  return Rgb(int(r), int(g), int(b));
}

// The surface pixel at DC coordinates, or false outside the surface.
bool SurfacePixel(Dc* dc, int x, int y, uint32_t** out) {
  cairo_surface_t* s = dc->surface;
  int sx = x + dc->origin_x, sy = y + dc->origin_y;
  if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32 &&
      cairo_image_surface_get_format(s) != CAIRO_FORMAT_RGB24)
    return false;
  // Bounds are those of the surface, not of the clip, so clipped-out pixels can still be read.
  if (sx < 0 || sy < 0 || sx >= cairo_image_surface_get_width(s) || sy >= cairo_image_surface_get_height(s))
    return false;
  unsigned char* data = cairo_image_surface_get_data(s);
  if (!data) return false;
  *out = reinterpret_cast<uint32_t*>(data + size_t(sy) * size_t(cairo_image_surface_get_stride(s))) + sx;
  return true;
}

// A block copy between two surfaces of one format under a rectangular clip, source wholly inside
// its surface: rows copied as they are. False when the general path must do it.
bool CopyRows(Dc* dst, int x, int y, int w, int h, Dc* src, int srcX, int srcY) {
  cairo_surface_t* to = dst->surface;
  cairo_surface_t* from = src->surface;
  // Copies within one surface are refused because memcpy must not be given overlapping memory;
  // CopyBlock takes a snapshot for them.
  if (to == from || !dst->state.clip_is_rect || !Writable(to) || !Writable(from) ||
      cairo_image_surface_get_format(to) != cairo_image_surface_get_format(from))
    return false;
  // Destination block in DC coordinates, clipped; the source follows it.
  const Rect& c = dst->state.clip;
  int l = std::max(x, c.left), t = std::max(y, c.top), r = std::min(x + w, c.right), b = std::min(y + h, c.bottom);
  int dl = l + dst->origin_x, dt = t + dst->origin_y, dr = r + dst->origin_x, db = b + dst->origin_y;
  int ox = dl, oy = dt;
  dl = std::max(dl, 0);
  dt = std::max(dt, 0);
  dr = std::min(dr, cairo_image_surface_get_width(to));
  db = std::min(db, cairo_image_surface_get_height(to));
  // Nothing is visible, so the copy is complete and the general path is not needed.
  if (dr <= dl || db <= dt) return true;
  // The source start moves by what the clip (l - x) and the surface edge (dl - ox) cut off. With
  // no origins, x = -3, clip.left 0 and srcX 10 start reading at column 13.
  int sl = srcX + src->origin_x + (l - x) + (dl - ox), st = srcY + src->origin_y + (t - y) + (dt - oy);
  int sr = sl + (dr - dl), sb = st + (db - dt);
  if (sl < 0 || st < 0 || sr > cairo_image_surface_get_width(from) || sb > cairo_image_surface_get_height(from))
    return false;
  // Only the target is flushed here; CopyBlock has already settled the held fill and flushed the
  // source.
  cairo_surface_flush(to);
  unsigned char* dd = cairo_image_surface_get_data(to);
  const unsigned char* sd = cairo_image_surface_get_data(from);
  size_t dstride = size_t(cairo_image_surface_get_stride(to)), sstride = size_t(cairo_image_surface_get_stride(from));
  int rows = db - dt;
  size_t bytes = size_t(dr - dl) * 4;
  for (int i = 0; i < rows; ++i) {
    std::memcpy(dd + size_t(dt + i) * dstride + size_t(dl) * 4, sd + size_t(st + i) * sstride + size_t(sl) * 4, bytes);
  }
  cairo_surface_mark_dirty_rectangle(to, dl, dt, dr - dl, db - dt);
  return true;
}

}  // namespace

namespace paint {

// One shared object, whose stock flag makes DeletePen leave it alone.
Pen* StockPen() {
  static Pen pen{1, 0, true};
  return &pen;
}
Brush* StockBrush() {
  static Brush brush{0xFFFFFF, true};
  return &brush;
}

void SettlePending() {
  if (!g_pending.surface) return;
  PendingFill p = g_pending;
  // Clearing the slot makes a second call do nothing, so callers may settle freely.
  g_pending.surface = nullptr;
  PaintDirect(p.surface, p.l, p.t, p.r, p.b, p.pixel);
}

void SetSourceColour(cairo_t* cr, Colour c) {
  cairo_set_source_rgb(cr, RedOf(c) / 255.0, GreenOf(c) / 255.0, BlueOf(c) / 255.0);
}

void ForgetSelected(const Font* font, const Pen* pen, const Brush* brush) {
  auto fix = [&](DcState& s) {
    if (font && s.font == font) s.font = StockFont();
    if (pen && s.pen == pen) s.pen = StockPen();
    if (brush && s.brush == brush) s.brush = StockBrush();
  };
  for (Dc* dc : LiveDcs()) {
    fix(dc->state);
    // Saved states count too, or RestoreState would bring back a pointer to the deleted object.
    for (DcState& s : dc->saved) fix(s);
  }
}

}  // namespace paint

// ---- objects

Brush* CreateSolidBrush(Colour colour) { return new Brush{colour & 0xFFFFFF, false}; }

void DeleteBrush(Brush* brush) {
  if (!brush || brush->stock) return;
  // Must come before the delete, so that no DC keeps drawing with freed memory. Null and stock
  // brushes never get here.
  paint::ForgetSelected(nullptr, nullptr, brush);
  delete brush;
}

Colour BrushColour(const Brush* brush) { return brush ? brush->colour : 0; }

// A width below 1 becomes 1, and only the low 24 bits of the colour are kept.
Pen* CreateSolidPen(int width, Colour colour) { return new Pen{std::max(width, 1), colour & 0xFFFFFF, false}; }

void DeletePen(Pen* pen) {
  if (!pen || pen->stock) return;
  paint::ForgetSelected(nullptr, pen, nullptr);
  delete pen;
}

// ---- state

Font* SelectFont(Dc* dc, Font* font) {
  Font* old = dc->state.font;
  // Null selects the stock font, whereas a null pen or brush is kept and means no outline or no
  // fill.
  dc->state.font = font ? font : paint::StockFont();
  return old;
}

Pen* SelectPen(Dc* dc, Pen* pen) {
  Pen* old = dc->state.pen;
  dc->state.pen = pen;
  return old;
}

Brush* SelectBrush(Dc* dc, Brush* brush) {
  Brush* old = dc->state.brush;
  dc->state.brush = brush;
  return old;
}

void SetTextColour(Dc* dc, Colour colour) { dc->state.text_colour = colour & 0xFFFFFF; }
Colour TextColourOf(Dc* dc) { return dc->state.text_colour; }
void SetTransparentText(Dc* dc, bool transparent) { dc->state.transparent = transparent; }
void SetBackColour(Dc* dc, Colour colour) { dc->state.back_colour = colour & 0xFFFFFF; }

// Cairo's state and the DC's own are pushed together and must be popped together. The result is
// the new depth, counted from 1, which RestoreState accepts.
int SaveState(Dc* dc) {
  cairo_save(dc->cr);
  dc->saved.push_back(dc->state);
  return int(dc->saved.size());
}

void RestoreState(Dc* dc, int saved) {
  int depth = int(dc->saved.size());
  // At depth 3, -1 means 3 and undoes the newest save, while 1 undoes all three. 0 gives 4, which
  // is out of range and ignored.
  int target = saved > 0 ? saved : depth + saved + 1;   // negative: relative to the newest
  if (target < 1 || target > depth) return;
  while (int(dc->saved.size()) >= target) {
    dc->state = dc->saved.back();
    dc->saved.pop_back();
    cairo_restore(dc->cr);
  }
}

// ---- drawing

void FillRectWith(Dc* dc, const Rect& rect, const Brush* brush) {
  if (brush) FillSolid(dc, rect, brush->colour);
}

void FillSolid(Dc* dc, const Rect& rect, Colour colour) {
  FillBox(dc, rect.left, rect.top, rect.right, rect.bottom, colour);
}

void MoveToPoint(Dc* dc, int x, int y) {
  dc->pos_x = x;
  dc->pos_y = y;
}

void LineToPoint(Dc* dc, int x, int y) {
  int x0 = dc->pos_x, y0 = dc->pos_y;
  // The position moves even without a pen, so a following line starts in the right place.
  dc->pos_x = x;
  dc->pos_y = y;
  const Pen* pen = dc->state.pen;
  if (!pen) return;
  cairo_t* cr = dc->cr;
  bool axis = x0 == x || y0 == y;
  // Level and upright thin lines stay pixel-exact even with smoothing on, which also lets them use
  // FillBox.
  if (pen->width <= 1 && (axis || !dc->state.antialias)) {
    BresenhamLine(dc, x0, y0, x, y, pen->colour);
    return;
  }
  // Wide or smoothed lines: a stroke through pixel centres with round caps.
  paint::SettlePending();
  paint::SetSourceColour(cr, pen->colour);
  cairo_set_line_width(cr, pen->width);
  cairo_move_to(cr, x0 + 0.5, y0 + 0.5);
  cairo_line_to(cr, x + 0.5, y + 0.5);
  cairo_stroke(cr);
}

void DrawRectangle(Dc* dc, const Rect& rect) { DrawShape(dc, rect, SHAPE_RECT, 0, 0); }

void DrawRoundRect(Dc* dc, const Rect& rect, int ellipseW, int ellipseH) {
  DrawShape(dc, rect, SHAPE_ROUND, ellipseW, ellipseH);
}

void DrawEllipse(Dc* dc, const Rect& rect) { DrawShape(dc, rect, SHAPE_ELLIPSE, 0, 0); }

// Goes through FillBox, so it obeys the clip and may itself be held back.
void SetPixelAt(Dc* dc, int x, int y, Colour colour) { FillBox(dc, x, y, x + 1, y + 1, colour); }

Colour GetPixelAt(Dc* dc, int x, int y) {
  // A held fill is not in memory yet, so without this the old colour would be read.
  paint::SettlePending();
  cairo_surface_flush(dc->surface);
  uint32_t* p = nullptr;
  if (!SurfacePixel(dc, x, y, &p)) return 0xFFFFFFFF;
  // The top byte of an RGB24 pixel is undefined, so it is set to opaque before the conversion.
  if (cairo_image_surface_get_format(dc->surface) == CAIRO_FORMAT_RGB24) return Unpremultiplied(*p | 0xFF000000u);
  return Unpremultiplied(*p);
}

void SetAntialias(Dc* dc, bool on) {
  // LineToPoint reads this flag while Cairo uses its own setting, so both change together.
  dc->state.antialias = on;
  cairo_set_antialias(dc->cr, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

// ---- clipping

static Rect Intersection(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  // Without overlap the result collapses to an empty rectangle, so its sides never run backwards.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// Clips only shrink; RestoreState is the way back to a larger one. The held fill needs no
// settling, as it was clipped when it was made. After a rounded clip, clip_is_rect stays false
// here.
void ClipToRect(Dc* dc, const Rect& rect) {
  Rect r = Normalised(rect);
  dc->state.clip = Intersection(dc->state.clip, r);
  cairo_rectangle(dc->cr, r.left, r.top, r.Width(), r.Height());
  cairo_clip(dc->cr);
}

void ClipToRoundRect(Dc* dc, const Rect& rect, int ellipseW, int ellipseH) {
  Rect r = Normalised(rect);
  // Only the bounding box fits in the state. The flag below sends FillBox and CopyRows through
  // Cairo, which knows the real shape.
  dc->state.clip = Intersection(dc->state.clip, r);
  dc->state.clip_is_rect = false;
  cairo_t* cr = dc->cr;
  // A crisp mask: pixels whose centres lie inside the shape.
  cairo_antialias_t aa = cairo_get_antialias(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  RoundRectPath(cr, r.left, r.top, r.right, r.bottom, std::abs(ellipseW) / 2.0, std::abs(ellipseH) / 2.0);
  cairo_clip(cr);
  cairo_set_antialias(cr, aa);
}

// ---- bitmaps and block copies

Dc* CreateBitmapDc(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // Cairo reports a failed creation through the status of the surface it returns, not through
  // null.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  Dc* dc = new Dc;
  dc->surface = s;
  dc->owns_surface = true;
  dc->cr = cairo_create(s);
  dc->width = width;
  dc->height = height;
  InitDc(dc, Rect{0, 0, width, height});
  // A new Cairo image is fully transparent; this makes the bitmap start as opaque black.
  PaintDirect(s, 0, 0, width, height, 0xFF000000u);
  return dc;
}

void DeleteBitmapDc(Dc* dc) {
  if (dc) ReleaseDc(dc);
}

Size DcSize(Dc* dc) { return dc ? Size{dc->width, dc->height} : Size{}; }

void CopyBlock(Dc* dst, int x, int y, int w, int h, Dc* src, int srcX, int srcY) {
  if (!dst || !src || w <= 0 || h <= 0) return;
  // The held fill may lie on either surface: the source must be complete before it is read, and
  // the target must not have an older fill painted over the copy later.
  paint::SettlePending();
  cairo_surface_flush(src->surface);
  if (CopyRows(dst, x, y, w, h, src, srcX, srcY)) return;
  cairo_t* cr = dst->cr;
  cairo_surface_t* from = src->surface;
  // The offset places the source surface so that its pixel srcX lands on x: with no origin, srcX
  // 10 and x 30 give fx = 20.
  double fx = x - (srcX + src->origin_x), fy = y - (srcY + src->origin_y);
  bool same = from == dst->surface;
  if (same) {
    // Overlapping copy within one surface: go through a snapshot of the source block.
    cairo_surface_t* tmp = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* tcr = cairo_create(tmp);
    cairo_set_operator(tcr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(tcr, from, -(srcX + src->origin_x), -(srcY + src->origin_y));
    cairo_paint(tcr);
    cairo_destroy(tcr);
    from = tmp;
    // The snapshot begins at the block's own corner, so the source offset drops out.
    fx = x;
    fy = y;
  }
  // Keeps the operator and the block clip from leaking into later drawing on this DC.
  cairo_save(cr);
  // SOURCE replaces the target pixels, alpha included, instead of blending over them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_set_source_surface(cr, from, fx, fy);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
  if (same) cairo_surface_destroy(from);
}

std::vector<Colour> ReadDcPixels(Dc* dc) {
  std::vector<Colour> out;
  if (!dc) return out;
  paint::SettlePending();
  cairo_surface_flush(dc->surface);
  bool rgb = cairo_image_surface_get_format(dc->surface) == CAIRO_FORMAT_RGB24;
  // The result is row by row, width * height entries. Positions outside the surface keep the 0 set
  // here.
  out.resize(size_t(dc->width) * size_t(dc->height), 0);
  for (int y = 0; y < dc->height; ++y) {
    for (int x = 0; x < dc->width; ++x) {
      uint32_t* p = nullptr;
      if (SurfacePixel(dc, x, y, &p)) out[size_t(y) * size_t(dc->width) + size_t(x)] = Unpremultiplied(rgb ? (*p | 0xFF000000u) : *p);
    }
  }
  return out;
}

namespace internal {

// clip and the origin are in surface coordinates. The surface is only borrowed, so it must outlive
// the DC.
Dc* CreateSurfaceDc(cairo_surface_t* surface, int originX, int originY, const Rect& clip) {
  if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  Dc* dc = new Dc;
  dc->surface = surface;
  dc->owns_surface = false;
  dc->cr = cairo_create(surface);
  dc->origin_x = originX;
  dc->origin_y = originY;
  // The size runs from the origin to the clip's far edge, not just across the clip.
  dc->width = std::max(clip.right - originX, 0);
  dc->height = std::max(clip.bottom - originY, 0);
  Rect c = Normalised(clip);
  cairo_rectangle(dc->cr, c.left, c.top, c.Width(), c.Height());
  // Clipped before the translation below, because the rectangle is still in surface coordinates.
  cairo_clip(dc->cr);
  cairo_translate(dc->cr, originX, originY);
  // The recorded clip is also cut to the surface, then moved to DC coordinates: origin 20, clip
  // 20..70 and a surface 60 wide give 0..40.
  Rect bounds = Intersection(c, Rect{0, 0, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)});
  InitDc(dc, Rect{bounds.left - originX, bounds.top - originY, bounds.right - originX, bounds.bottom - originY});
  return dc;
}

void DeleteSurfaceDc(Dc* dc) {
  if (dc) ReleaseDc(dc);
}

cairo_surface_t* SurfaceOf(Dc* dc) {
  // The caller may read or draw on the surface directly, so its pixels must be complete. A fill
  // made afterwards can be held back again and needs another settle.
  paint::SettlePending();
  return dc ? dc->surface : nullptr;
}

cairo_t* CairoOf(Dc* dc) {
  paint::SettlePending();
  return dc ? dc->cr : nullptr;
}

// For code that uses or frees a surface without going through a Dc: the last fill may exist only
// in g_pending until this runs.
void SettlePaint() { paint::SettlePending(); }

}  // namespace internal
}  // namespace ui
