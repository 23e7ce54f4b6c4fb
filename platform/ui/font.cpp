// Fonts and text on Pango: faces mapped to installed families, cached descriptions and layouts,
// drawing text in a rectangle and measuring it.
#include <algorithm>
#include <cctype>
#include <set>

#include "platform/os/utf8.h"
#include "platform/ui/dc_state.h"

namespace ui {
namespace {

// The cap also bounds LayoutFor's search, which is linear and compares whole strings.
constexpr size_t kLayoutsPerFont = 12;
constexpr int kDefaultCellPx = 16;

enum : uint32_t {
  LAYOUT_SINGLE = 1,     // one paragraph: line breaks are not honoured
  LAYOUT_WRAP = 2,       // wrap at word boundaries to the width
  LAYOUT_ELLIPSIS = 4,   // cut with "..." at the width
  LAYOUT_CENTER = 8,
  LAYOUT_RIGHT = 16,
};

// One context for all layouts: the DCs only translate, so the layouts need no per-DC context.
PangoContext* SharedContext() {
  // Built on the first call and kept for the life of the process. The options are copied into the
  // context, so the local object is destroyed straight away.
  static PangoContext* context = [] {
    PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
    // Hinted metrics keep glyph advances at whole pixels, so widths measured through this context
    // agree with what is drawn.
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(c, o);
    cairo_font_options_destroy(o);
    return c;
  }();
  return context;
}

std::string Lower(std::string s) {
  // The cast matters: tolower is undefined for negative values, which bytes above 127 become where
  // char is signed.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The set of installed names is read once, so a family installed while the process runs is not
// noticed. Both sides go through Lower, which makes the lookup case-insensitive.
bool FamilyInstalled(const std::string& name) {
  static std::set<std::string> families = [] {
    std::set<std::string> names;
    PangoFontFamily** list = nullptr;
    int n = 0;
    pango_font_map_list_families(pango_cairo_font_map_get_default(), &list, &n);
    for (int i = 0; i < n; ++i) names.insert(Lower(pango_font_family_get_name(list[i])));
    // Only the array belongs to the caller; the family objects stay with the font map.
    g_free(list);
    return names;
  }();
  return families.count(Lower(name)) != 0;
}

// The application's faces, each with its chosen family and fallback, and the named face's own cell
// height per em (usWinAscent + usWinDescent over unitsPerEm), by which a cell height becomes the
// em size the named face would get.
struct Mapping {
  const char* face;
  const char* first;
  const char* second;
  double cell_per_em;
};
const Mapping kMappings[] = {
    {"segoe ui", "Liberation Sans", "DejaVu Sans", (2210.0 + 514.0) / 2048.0},
    {"georgia", "DejaVu Serif", "Liberation Serif", (1878.0 + 449.0) / 2048.0},
    {"consolas", "Liberation Mono", "DejaVu Sans Mono", (1884.0 + 514.0) / 2048.0},
};

// Matches the whole name regardless of case: "Segoe UI" is found, "Segoe UI Semibold" is not. The
// result points into the static table and needs no freeing.
const Mapping* MappingOf(const std::string& face) {
  std::string key = Lower(face);
  for (const Mapping& m : kMappings) {
    if (key == m.face) return &m;
  }
  return nullptr;
}

// Any other face is left to fontconfig.
std::string ResolveFace(const std::string& face) {
  if (const Mapping* m = MappingOf(face)) {
    if (FamilyInstalled(m->first)) return m->first;
    if (FamilyInstalled(m->second)) return m->second;
    // With neither family installed, Pango gets both names as a comma-separated list and picks its
    // own substitute.
    return std::string(m->first) + "," + m->second;
  }
  return face.empty() ? std::string("Sans") : face;
}

// A face the layer does not map is sized by the installed face's own line (ascent + descent).
double InstalledCellPerEm(PangoFontDescription* desc) {
  constexpr int kProbeEm = 1000;
  pango_font_description_set_absolute_size(desc, double(kProbeEm) * PANGO_SCALE);
  PangoFontMetrics* m = pango_context_get_metrics(SharedContext(), desc, nullptr);
  const double line = double(pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m)) / PANGO_SCALE;
  pango_font_metrics_unref(m);
  return line > 0 ? line / kProbeEm : 1.0;
}

// UTF-8 of the text; with prefixes, "&x" shows as "x" and "&&" as "&".
std::string Utf8Of(const std::wstring& text, bool prefixes) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = uint32_t(text[i]);
    if (c == 0) c = 0xFFFD;   // Pango rejects embedded NULs
    if (prefixes && c == '&') {
      // A pair is consumed as one "&", while a lone "&" is dropped, even at the end: "a&&b" gives
      // "a&b" and "a&" gives "a".
      if (i + 1 < text.size() && text[i + 1] == L'&') ++i;
      else continue;
    }
    os::AppendUtf8(out, c);
  }
  return out;
}

// Finds or builds the layout for this text, width and mode. Width is in Pango units, with -1 for
// no limit. The returned entry belongs to the font and may be overwritten by a later call for the
// same font, so use it before asking for another.
LayoutEntry& LayoutFor(Font* font, const std::string& text, int width, uint32_t mode) {
  for (LayoutEntry& e : font->layouts) {
    if (e.valid && e.width == width && e.mode == mode && e.text == text) return e;
  }
  LayoutEntry* e;
  if (font->layouts.size() < kLayoutsPerFont) {
    font->layouts.emplace_back();
    e = &font->layouts.back();
    e->layout = pango_layout_new(SharedContext());
    // Set once per slot: the entries belong to one font, so a recycled layout already has the
    // right description.
    pango_layout_set_font_description(e->layout, font->desc);
  } else {
    // When full, slots are reused in turn, 11 being followed by 0, whether or not the old text was
    // used recently.
    e = &font->layouts[font->next_layout];
    font->next_layout = (font->next_layout + 1) % kLayoutsPerFont;
  }
  PangoLayout* l = e->layout;
  pango_layout_set_text(l, text.data(), int(text.size()));
  // A recycled layout still carries its previous settings, so each of them is set again here, and
  // the extents are read only after the last one.
  pango_layout_set_single_paragraph_mode(l, (mode & LAYOUT_SINGLE) != 0);
  pango_layout_set_width(l, width);
  pango_layout_set_wrap(l, PANGO_WRAP_WORD);
  pango_layout_set_ellipsize(l, (mode & LAYOUT_ELLIPSIS) ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
  pango_layout_set_alignment(l, (mode & LAYOUT_CENTER)  ? PANGO_ALIGN_CENTER
                                : (mode & LAYOUT_RIGHT) ? PANGO_ALIGN_RIGHT
                                                        : PANGO_ALIGN_LEFT);
  pango_layout_get_pixel_extents(l, nullptr, &e->logical);
  e->text = text;
  e->width = width;
  e->mode = mode;
  e->valid = true;
  return *e;
}

Font* FontOf(Dc* dc) { return dc->state.font ? dc->state.font : paint::StockFont(); }

Font* NewFont(const std::string& face, int heightPx, int weight) {
  Font* f = new Font;
  f->desc = pango_font_description_new();
  std::string family = ResolveFace(face);
  pango_font_description_set_family(f->desc, family.c_str());
  // Zero or a negative weight means normal; others are held to 100..1000, so 50 becomes 100.
  pango_font_description_set_weight(f->desc, PangoWeight(weight <= 0 ? 400 : std::clamp(weight, 100, 1000)));
  pango_font_description_set_style(f->desc, PANGO_STYLE_NORMAL);
  // As GDI reads a height: negative is the em size, positive the cell height, 0 the default cell.
  if (heightPx < 0) {
    f->em = -double(heightPx);
  } else {
    const int cell = heightPx == 0 ? kDefaultCellPx : heightPx;
    // Looked up by the requested face, not the resolved family, so text keeps the size the named
    // face would have. For "Segoe UI" a cell of 16 gives 16 / 1.330, an em of about 12.03, while a
    // height of -16 gives an em of exactly 16.
    const Mapping* named = MappingOf(face);
    f->em = cell / (named ? named->cell_per_em : InstalledCellPerEm(f->desc));
  }
  // Has to follow the cell calculation, which may have left the probe size in the description.
  pango_font_description_set_absolute_size(f->desc, f->em * PANGO_SCALE);
  PangoFontMetrics* m = pango_context_get_metrics(SharedContext(), f->desc, nullptr);
  // Ascent and descent are rounded up separately, so height can exceed the rounded-up sum: 10.2
  // and 3.1 give 11 + 4 = 15.
  f->metrics.ascent = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(m));
  f->metrics.descent = PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(m));
  f->metrics.height = f->metrics.ascent + f->metrics.descent;
  pango_font_metrics_unref(m);
  return f;
}

}  // namespace

namespace paint {

Font* StockFont() {
  static Font* font = [] {
    Font* f = NewFont("Segoe UI", 16, 400);
    // Makes DeleteFont ignore this font, which FontOf hands out for any DC without a font of its
    // own.
    f->stock = true;
    return f;
  }();
  return font;
}

PangoContext* TextContext() { return SharedContext(); }

// The description stays, so the font remains usable and LayoutFor simply builds new layouts on
// demand.
void ReleaseFontLayouts(Font* font) {
  for (LayoutEntry& e : font->layouts) g_object_unref(e.layout);
  font->layouts.clear();
  font->next_layout = 0;
}

}  // namespace paint

Font* CreateFontOf(const std::string& face, int heightPx, int weight, FontQuality quality) {
  (void)quality;   // text is always antialiased in grey
  return NewFont(face, heightPx, weight);
}

void DeleteFont(Font* font) {
  if (!font || font->stock) return;
  paint::ForgetSelected(font, nullptr, nullptr);
  paint::ReleaseFontLayouts(font);
  pango_font_description_free(font->desc);
  delete font;
}

// Returns the text height in pixels, even when clipping hides part of it. With DT_CALCRECT it
// paints nothing and moves only the right and bottom edges of rect.
int DrawTextIn(Dc* dc, const std::wstring& text, Rect& rect, uint32_t flags) {
  Font* font = FontOf(dc);
  std::string s = Utf8Of(text, (flags & DT_NOPREFIX) == 0);
  if (s.empty()) {
    if (flags & DT_CALCRECT) {
      rect.right = rect.left;
      rect.bottom = rect.top;
    }
    return 0;
  }
  uint32_t mode = 0;
  int width = -1;
  // At least one pixel, because a negative width would tell Pango not to wrap or cut at all.
  int boxWidth = std::max(rect.Width(), 1) * PANGO_SCALE;
  // DT_SINGLELINE wins over DT_WORDBREAK, and below DT_CENTER wins over DT_RIGHT.
  if (flags & DT_SINGLELINE) {
    mode |= LAYOUT_SINGLE;
  } else if (flags & DT_WORDBREAK) {
    mode |= LAYOUT_WRAP;
    width = boxWidth;
  }
  if (flags & DT_END_ELLIPSIS) {
    mode |= LAYOUT_ELLIPSIS;
    width = boxWidth;
  }
  if (flags & DT_CENTER) mode |= LAYOUT_CENTER;
  else if (flags & DT_RIGHT) mode |= LAYOUT_RIGHT;
  LayoutEntry& e = LayoutFor(font, s, width, mode);
  const PangoRectangle& lg = e.logical;
  if (flags & DT_CALCRECT) {
    rect.right = rect.left + lg.width;
    rect.bottom = rect.top + lg.height;
    return lg.height;
  }
  int x = rect.left, y = rect.top;
  // Text wider than the rectangle starts left of it and overhangs both sides: width 50 with text
  // of 60 gives an offset of -5.
  if (flags & DT_CENTER) x = rect.left + (rect.Width() - lg.width) / 2;
  else if (flags & DT_RIGHT) x = rect.right - lg.width;
  if ((flags & DT_VCENTER) && (flags & DT_SINGLELINE)) y = rect.top + (rect.Height() - lg.height) / 2;

  paint::SettlePending();
  cairo_t* cr = dc->cr;
  bool clip = (flags & DT_NOCLIP) == 0;
  if (clip) {
    // Returns before cairo_save, so no saved state is left behind.
    if (rect.Width() <= 0 || rect.Height() <= 0) return lg.height;
    cairo_save(cr);
    cairo_rectangle(cr, rect.left, rect.top, rect.Width(), rect.Height());
    cairo_clip(cr);
  }
  // The background fills the text's own box, not the whole rectangle.
  if (!dc->state.transparent) {
    paint::SetSourceColour(cr, dc->state.back_colour);
    cairo_rectangle(cr, x, y, lg.width, lg.height);
    cairo_fill(cr);
  }
  paint::SetSourceColour(cr, dc->state.text_colour);
  // A layout with a width already offsets its aligned text, so that offset is taken off again.
  // Text 40 wide centred in 100 has lg.x = 30 and x = left + 30, so the layout origin lands on
  // left.
  cairo_move_to(cr, x - lg.x, y - lg.y);
  pango_cairo_show_layout(cr, e.layout);
  // The path is not part of what cairo_restore brings back, so the point set by cairo_move_to
  // would otherwise linger into the next drawing.
  cairo_new_path(cr);
  if (clip) cairo_restore(cr);
  return lg.height;
}

// Measures on one unwrapped line and counts each "&" as a character, unlike DrawTextIn without
// DT_NOPREFIX. Empty text has no width but keeps the font's line height.
Size MeasureText(Dc* dc, const std::wstring& text) {
  Font* font = FontOf(dc);
  std::string s = Utf8Of(text, false);
  if (s.empty()) return Size{0, font->metrics.height};
  LayoutEntry& e = LayoutFor(font, s, -1, LAYOUT_SINGLE);
  return Size{e.logical.width, e.logical.height};
}

FontMetrics MetricsOf(Dc* dc) { return FontOf(dc)->metrics; }

}  // namespace ui
