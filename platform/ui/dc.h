// Painting through a device context: integer rectangles, COLORREF-like colours, GDI's rules (a line
// excludes its end point; a rectangle's right and bottom edges are exclusive).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace ui {

struct Font;
struct Pen;

// ---- objects
Brush* CreateSolidBrush(Colour colour);
void DeleteBrush(Brush* brush);
Colour BrushColour(const Brush* brush);
Pen* CreateSolidPen(int width, Colour colour);
void DeletePen(Pen* pen);
enum FontQuality : int { QUALITY_DEFAULT = 0, QUALITY_ANTIALIASED = 1, QUALITY_CLEARTYPE = 2 };
// face by name ("Segoe UI" -> Liberation Sans, "Georgia" -> DejaVu Serif, "Consolas" -> Liberation
// Mono, else fontconfig's choice); weight 100..900.
// heightPx as GDI reads it: positive is the cell height (ascent + descent), negative the em size,
// 0 a default cell of 16 px. A cell height becomes the em size that the named face has for it,
// em = height x unitsPerEm / (usWinAscent + usWinDescent) of the named face (Segoe UI 2048 / 2724,
// Georgia 2048 / 2327, Consolas 2048 / 2398; an unmapped face by its installed face's own line),
// and the mapped face is drawn at that em size: texts then take the room they take in the named
// face, though the mapped face's own line may be a little shorter or taller than the cell.
Font* CreateFontOf(const std::string& face, int heightPx, int weight, FontQuality quality = QUALITY_DEFAULT);
void DeleteFont(Font* font);

// ---- state of a DC
Font* SelectFont(Dc* dc, Font* font);      // returns the previous one
Pen* SelectPen(Dc* dc, Pen* pen);          // null: no outline
Brush* SelectBrush(Dc* dc, Brush* brush);  // null: no fill
void SetTextColour(Dc* dc, Colour colour);
Colour TextColourOf(Dc* dc);
void SetTransparentText(Dc* dc, bool transparent);   // text background: transparent or the back colour
void SetBackColour(Dc* dc, Colour colour);
int SaveState(Dc* dc);                     // font, pen, brush, colours, clip
void RestoreState(Dc* dc, int saved);

// ---- drawing
void FillRectWith(Dc* dc, const Rect& rect, const Brush* brush);
void FillSolid(Dc* dc, const Rect& rect, Colour colour);
void MoveToPoint(Dc* dc, int x, int y);
void LineToPoint(Dc* dc, int x, int y);    // with the selected pen; the end point stays unpainted
void DrawRectangle(Dc* dc, const Rect& rect);                 // selected pen outline, selected brush fill
void DrawRoundRect(Dc* dc, const Rect& rect, int ellipseW, int ellipseH);
void DrawEllipse(Dc* dc, const Rect& rect);
void SetPixelAt(Dc* dc, int x, int y, Colour colour);
Colour GetPixelAt(Dc* dc, int x, int y);
void SetAntialias(Dc* dc, bool on);        // shapes and lines; text is always antialiased

// DrawText flags.
enum : uint32_t {
  DT_LEFT = 0, DT_CENTER = 1, DT_RIGHT = 2, DT_VCENTER = 4, DT_SINGLELINE = 8,
  DT_NOPREFIX = 16, DT_NOCLIP = 32, DT_WORDBREAK = 64, DT_END_ELLIPSIS = 128, DT_CALCRECT = 256,
};
// Draws text in the rectangle with the selected font and text colour; returns the text height.
// DT_CALCRECT measures only and sets rect's right and bottom.
int DrawTextIn(Dc* dc, const std::wstring& text, Rect& rect, uint32_t flags);
Size MeasureText(Dc* dc, const std::wstring& text);   // single line, selected font
struct FontMetrics {
  int height = 0, ascent = 0, descent = 0;
};
FontMetrics MetricsOf(Dc* dc);

// ---- clipping (intersects with the current clip; undo with SaveState / RestoreState)
void ClipToRect(Dc* dc, const Rect& rect);
void ClipToRoundRect(Dc* dc, const Rect& rect, int ellipseW, int ellipseH);

// ---- off-screen bitmaps and block copies
Dc* CreateBitmapDc(int width, int height);     // filled with black
void DeleteBitmapDc(Dc* dc);
Size DcSize(Dc* dc);
void CopyBlock(Dc* dst, int x, int y, int w, int h, Dc* src, int srcX, int srcY);
// The DC's pixels as colours (0x00BBGGRR), rows of width values (for tests).
std::vector<Colour> ReadDcPixels(Dc* dc);

}  // namespace ui
