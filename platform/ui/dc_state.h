// Inside the painting code only: the objects behind the DC handles, shared by dc.cpp, font.cpp,
// image.cpp and text_layout.cpp.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/dc.h"

namespace ui {

struct Brush {
  Colour colour = 0;
  bool stock = false;   // the DC default: never freed
};

struct Pen {
  int width = 1;
  Colour colour = 0;
  bool stock = false;
};

// One cached layout of a font: the text and the layout options it was built with, and its extents.
struct LayoutEntry {
  PangoLayout* layout = nullptr;
  std::string text;
  int width = -1;          // Pango units, -1 when unconstrained
  uint32_t mode = 0;       // LAYOUT_* bits
  PangoRectangle logical{};
  bool valid = false;
};

struct Font {
  PangoFontDescription* desc = nullptr;
  double em = 0;           // em size, px
  FontMetrics metrics;
  bool stock = false;
  std::vector<LayoutEntry> layouts;   // a few recent layouts, reused round-robin
  size_t next_layout = 0;
};

struct DcState {
  Font* font = nullptr;
  Pen* pen = nullptr;
  Brush* brush = nullptr;
  Colour text_colour = 0;
  Colour back_colour = 0xFFFFFF;
  bool transparent = false;
  bool antialias = false;
  Rect clip;                 // bounds of the clip, DC coordinates
  bool clip_is_rect = true;  // the clip is exactly that rectangle
};

struct Dc {
  cairo_t* cr = nullptr;
  cairo_surface_t* surface = nullptr;
  bool owns_surface = false;   // a bitmap DC
  int origin_x = 0, origin_y = 0;
  int width = 0, height = 0;   // the DC's own area, from its origin
  DcState state;
  std::vector<DcState> saved;  // SaveState stack; each entry also holds a cairo_save
  int pos_x = 0, pos_y = 0;    // current position for LineToPoint
};

namespace paint {

// Stock objects a fresh DC selects: black 1-px pen, white brush, the default font.
Pen* StockPen();
Brush* StockBrush();
Font* StockFont();

void SetSourceColour(cairo_t* cr, Colour colour);
// Every operation that reads or draws pixels other than an opaque rectangle fill settles the fill
// still held back first (see dc.cpp).
void SettlePending();
// Deleting a selected object: every live DC (and its saved states) falls back to the stock object.
void ForgetSelected(const Font* font, const Pen* pen, const Brush* brush);
// Frees the layouts of a font (font.cpp).
void ReleaseFontLayouts(Font* font);
// The one Pango context every layout of the layer is made in (font.cpp).
PangoContext* TextContext();

}  // namespace paint
}  // namespace ui
