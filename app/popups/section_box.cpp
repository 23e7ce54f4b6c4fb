/*
 * Draws the shared parts of the popups with plain fills and 1-px lines. DrawTextSection builds on
 * DrawSectionBox, which paints the frame and title and returns where the content starts, and the
 * frame in turn comes from two nested DrawBevel calls. The functions that choose fonts and text
 * colours save the dc state and restore it, so a caller's settings survive.
 */
#include "app/popups/section_box.h"

#include <utility>

#include "app/common/app_art.h"
#include "app/common/look.h"
#include "app/common/owner_buttons.h"

namespace {

constexpr ui::Colour kBoxFill = ui::Rgb(0x0A, 0x16, 0x12);
constexpr ui::Colour kBoxShine = ui::Rgb(0x60, 0xC4, 0x8C);
constexpr ui::Colour kBoxFoot = ui::Rgb(0x06, 0x0E, 0x0C);
constexpr ui::Colour kOuterDark = ui::Rgb(0x02, 0x06, 0x06);
constexpr ui::Colour kInnerDark = ui::Rgb(0x10, 0x30, 0x24);
constexpr ui::Colour kInnerLight = ui::Rgb(0xA0, 0xE4, 0xC4);
constexpr ui::Colour kRule = ui::Rgb(0x30, 0xA8, 0x70);

// A 1-px polyline through three points; the last point stays unpainted, as GDI draws lines.
void Polyline3(ui::Dc* dc, ui::Colour colour, ui::Point a, ui::Point b, ui::Point c) {
  ui::Pen* pen = ui::CreateSolidPen(1, colour);
  ui::Pen* old = ui::SelectPen(dc, pen);
  ui::MoveToPoint(dc, a.x, a.y);
  ui::LineToPoint(dc, b.x, b.y);
  ui::LineToPoint(dc, c.x, c.y);
  // The old pen goes back first, because GDI does not delete a pen that is still selected into a
  // dc.
  ui::SelectPen(dc, old);
  ui::DeletePen(pen);
}

}  // namespace

void DrawBevel(ui::Dc* dc, const ui::Rect& r, ui::Colour light, ui::Colour dark, bool swapped) {
  if (swapped) std::swap(light, dark);
  // For a rect from (0, 0) to (10, 10) the light line runs (0, 9), (0, 0), (9, 0) and leaves (9,
  // 0) unpainted. The dark line starts on that pixel, goes down to (9, 9) and stops short of (0,
  // 9), which the light line has painted.
  Polyline3(dc, light, {r.left, r.bottom - 1}, {r.left, r.top}, {r.right - 1, r.top});
  Polyline3(dc, dark, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1});
}

int DrawSectionBox(ui::Dc* dc, const ui::Rect& box, const wchar_t* title) {
  ui::FillSolid(dc, box, kBoxFill);
  ui::FillSolid(dc, ui::Rect{box.left, box.top, box.right, box.top + 3}, BlendColour(kBoxFill, kBoxShine, 50));
  ui::FillSolid(dc, ui::Rect{box.left, box.bottom - 4, box.right, box.bottom}, kBoxFoot);
  DrawBevel(dc, box, kBoxShine, kOuterDark, false);
  // The colours are passed in reverse and swapped back, so kInnerLight still lands on the left and
  // top, as on the outer bevel.
  DrawBevel(dc, ui::Rect{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1}, kInnerDark, kInnerLight, true);

  const int saved = ui::SaveState(dc);
  if (g_fontTitle) ui::SelectFont(dc, g_fontTitle);
  ui::SetTextColour(dc, COLOR_ACCENT);
  ui::SetTransparentText(dc, true);
  ui::Rect titleRect = TitleRect(box.left + 18, box.top + 14, box.right - 18);
  ui::DrawTextIn(dc, title, titleRect, ui::DT_LEFT | ui::DT_SINGLELINE | ui::DT_NOPREFIX);
  ui::RestoreState(dc, saved);

  const ui::Rect rule{box.left + 16, box.top + 44, box.right - 16, box.top + 45};
  ui::FillSolid(dc, rule, BlendColour(kRule, COLOR_PANEL, 90));
  // The 1-px rule lies at top + 44, so the content starts 12 px below it.
  return box.top + 57;
}

namespace {

constexpr int kLineStep = 24;
constexpr uint32_t kOneLine = ui::DT_SINGLELINE | ui::DT_NOPREFIX;
constexpr int kPopupBandHeight = 72;

// A font that is missing leaves the one already selected, so text is still drawn.
void UseFont(ui::Dc* dc, ui::Font* font) {
  if (font) ui::SelectFont(dc, font);
}

}  // namespace

void DrawTextSection(ui::Dc* dc, const ui::Rect& box, const wchar_t* title, const wchar_t* const* lines, size_t count) {
  int y = DrawSectionBox(dc, box, title);
  const int saved = ui::SaveState(dc);
  UseFont(dc, g_fontBody);
  ui::SetTextColour(dc, COLOR_TEXT);
  ui::SetTransparentText(dc, true);
  // Nothing checks the bottom of the box: the caller must make it at least 57 + 24 * count high.
  // Four lines need 153 px.
  for (size_t i = 0; i < count; ++i) {
    ui::Rect line{box.left + 20, y, box.right - 20, y + kLineStep};
    ui::DrawTextIn(dc, lines[i], line, ui::DT_LEFT | kOneLine);
    y += kLineStep;
  }
  ui::RestoreState(dc, saved);
}

void DrawPopupHeader(ui::Dc* dc, int width) {
  ui::FillSolid(dc, ui::Rect{0, 0, width, kPopupBandHeight}, COLOR_HEADER);
  DrawAppArt(dc, 16, 56);
  const int saved = ui::SaveState(dc);
  ui::SetTransparentText(dc, true);
  UseFont(dc, g_fontHeading);
  ui::SetTextColour(dc, COLOR_TEXT);
  ui::Rect name{84, 16, width - 20, 52};
  ui::DrawTextIn(dc, L"V-Brikfall", name, ui::DT_LEFT | kOneLine);
  // Measured while the heading font is still selected; after the switch to the body font the width
  // would be wrong.
  const int nameWidth = ui::MeasureText(dc, L"V-Brikfall").cx;
  UseFont(dc, g_fontBody);
  ui::SetTextColour(dc, COLOR_MUTED);
  // The name starts at 84, so + 102 leaves an 18-px gap: a name 130 px wide ends at 214 and this
  // text starts at 232.
  ui::Rect arcade{nameWidth + 102, 26, width - 20, 52};
  ui::DrawTextIn(dc, L"Veldo Arcade", arcade, ui::DT_LEFT | kOneLine);
  ui::RestoreState(dc, saved);
}
