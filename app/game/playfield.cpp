/*
 * Paints the playfield from g_appState, g_gameState and the layout's cell size, and changes none
 * of them. On WM_PAINT the window procedure fills an off-screen bitmap and hands it to
 * PaintPlayfield, which draws from back to front: frame, stars, bricks with paddle and ball, side
 * panel, overlay. The finished bitmap then goes to the window in one copy. Field units become
 * pixels by multiplying with the pixel cell size and dividing by CELL_UNITS. The bitmap is kept
 * between paints until the size changes or WM_DESTROY releases it.
 */
#include "app/game/playfield.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/common/app_state.h"
#include "app/common/look.h"
#include "app/common/owner_buttons.h"
#include "app/game/game.h"
#include "platform/os/os.h"

namespace {

constexpr int kFieldLeft = 18;
constexpr int kFieldTop = 14;

constexpr ui::Colour kFrameLayers[8] = {
    ui::Rgb(0x02, 0x08, 0x06), ui::Rgb(0x08, 0x1C, 0x14), ui::Rgb(0x8C, 0xE4, 0xBC), ui::Rgb(0x30, 0xA8, 0x70),
    ui::Rgb(0x48, 0xC4, 0x94), ui::Rgb(0x30, 0xA8, 0x70), ui::Rgb(0x10, 0x40, 0x30), ui::Rgb(0x02, 0x08, 0x06),
};
// Pixels by which the layer of the same index extends beyond the field. The values must fall,
// because each layer is filled whole over the one before and only the ring outside the next stays
// visible: 1 pixel for 10 over 9, 2 pixels for 7 over 5.
constexpr int kFrameGrowth[8] = {10, 9, 8, 7, 5, 3, 2, 1};
constexpr ui::Colour kFieldColour = ui::Rgb(0x04, 0x0A, 0x08);
constexpr ui::Colour kBevelLight = ui::Rgb(0xC8, 0xF4, 0xDC);
constexpr ui::Colour kBevelDark = ui::Rgb(0x08, 0x1C, 0x14);
constexpr ui::Colour kStar = ui::Rgb(0xA0, 0xDC, 0xBC);
constexpr ui::Colour kStarSecond = ui::Rgb(0xDC, 0x8C, 0x40);
constexpr ui::Colour kBrickRows[WALL_ROWS] = {
    ui::Rgb(0xC4, 0x6C, 0x28), ui::Rgb(0xBC, 0x7C, 0x30), ui::Rgb(0xA8, 0x94, 0x38), ui::Rgb(0x78, 0xA8, 0x48),
    ui::Rgb(0x48, 0xB0, 0x64), ui::Rgb(0x38, 0xB8, 0x78), ui::Rgb(0x30, 0xAC, 0x7C), ui::Rgb(0x28, 0x9C, 0x70),
};
constexpr ui::Colour kWhite = ui::Rgb(0xFF, 0xFF, 0xFF);
constexpr ui::Colour kBlack = ui::Rgb(0x00, 0x00, 0x00);
constexpr ui::Colour kPaddle = ui::Rgb(0x38, 0xD4, 0x8C);
constexpr ui::Colour kPaddleEdge = ui::Rgb(0xB4, 0xFF, 0xD2);
constexpr ui::Colour kBallFill = ui::Rgb(0xFF, 0x8C, 0x28);
constexpr ui::Colour kBallOutline = ui::Rgb(0xFF, 0xC8, 0x5A);
constexpr ui::Colour kBallLetter = ui::Rgb(0x28, 0x10, 0x04);
constexpr ui::Colour kPanelFill = ui::Rgb(0x08, 0x10, 0x0C);
constexpr ui::Colour kPanelOutline = ui::Rgb(0xDC, 0x28, 0x30);
constexpr ui::Colour kTextOutline = ui::Rgb(0x14, 0x00, 0x00);
constexpr ui::Colour kGameOverOn = ui::Rgb(0xFF, 0x24, 0x24);
constexpr ui::Colour kGameOverOff = ui::Rgb(0xB0, 0x08, 0x08);
constexpr ui::Colour kClickOn = ui::Rgb(0xFF, 0xC8, 0x6E);
constexpr ui::Colour kClickOff = ui::Rgb(0xDC, 0x8C, 0x38);

constexpr uint32_t kOneLine = ui::DT_SINGLELINE | ui::DT_NOPREFIX;
constexpr uint32_t kCentred = ui::DT_CENTER | ui::DT_VCENTER | kOneLine;

ui::Rect Grown(const ui::Rect& r, int by) { return ui::Rect{r.left - by, r.top - by, r.right + by, r.bottom + by}; }

// A 1-px light line up the left side and along the top, and a dark one down the right side and
// along the bottom, as two pen strokes with their end points left out would draw them.
void DrawBevel(ui::Dc* dc, const ui::Rect& r, ui::Colour light, ui::Colour dark) {
  if (r.Width() < 1 || r.Height() < 1) return;
  // Light and dark strokes share no pixel: the light ones own the top-left and bottom-left
  // corners, the dark ones the top-right and bottom-right.
  ui::FillSolid(dc, ui::Rect{r.left, r.top, r.left + 1, r.bottom}, light);
  ui::FillSolid(dc, ui::Rect{r.left, r.top, r.right - 1, r.top + 1}, light);
  ui::FillSolid(dc, ui::Rect{r.right - 1, r.top, r.right, r.bottom - 1}, dark);
  ui::FillSolid(dc, ui::Rect{r.left + 1, r.bottom - 1, r.right, r.bottom}, dark);
}

void SelectIf(ui::Dc* dc, ui::Font* font) {
  // Without a font the one already selected stays, so the text is still drawn.
  if (font) ui::SelectFont(dc, font);
}

void DrawLine(ui::Dc* dc, const std::wstring& text, ui::Rect rect, uint32_t flags, ui::Colour colour) {
  ui::SetTextColour(dc, colour);
  ui::DrawTextIn(dc, text, rect, flags);
}

// Text with a dark outline: drawn at the 24 offsets around its place, then once in its colour.
void DrawOutlined(ui::Dc* dc, const std::wstring& text, const ui::Rect& band, ui::Colour colour) {
  ui::SetTextColour(dc, kTextOutline);
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      if (dx == 0 && dy == 0) continue;
      // Both edges move together, so the centred text shifts by exactly the offset. The coloured
      // copy has to come last to lie on top of the dark ones.
      ui::Rect r{band.left + dx, band.top + dy, band.right + dx, band.bottom + dy};
      ui::DrawTextIn(dc, text, r, kCentred);
    }
  }
  DrawLine(dc, text, band, kCentred, colour);
}

// Turns each byte into one wide character, which is right for ASCII only; the callers pass ASCII
// labels with numbers.
std::wstring Widen(const char* text) { return std::wstring(text, text + std::char_traits<char>::length(text)); }

void PaintGame(ui::Dc* dc, int cw, int ch) {
  const GameState& s = g_gameState;
  for (int r = 0; r < WALL_ROWS; ++r) {
    for (int c = 0; c < WALL_COLS; ++c) {
      const uint8_t hits = s.bricks[r][c];
      if (hits == 0) continue;
      ui::Colour colour = kBrickRows[r];
      // A brick that needs several hits is blended with white, by different amounts for two and
      // three, so its colour changes as the count falls.
      if (hits == 2) colour = BlendColour(colour, kWhite, 50);
      else if (hits >= 3) colour = BlendColour(colour, kWhite, 90);
      // The cell less one pixel on each side, which leaves a gap of two between bricks: with
      // 32-pixel cells column 0 runs from 19 to 49. The r + 1 keeps the top field row free.
      const ui::Rect brick{19 + cw * c, 15 + ch * (r + 1), 17 + cw * (c + 1), 13 + ch * (r + 2)};
      ui::FillSolid(dc, brick, colour);
      DrawBevel(dc, brick, BlendColour(colour, kWhite, 70), BlendColour(colour, kBlack, 80));
    }
  }

  // Multiplying before dividing keeps positions within a cell; dividing first would make the
  // paddle jump by whole cells. With 32-pixel cells paddle_x 1280 gives 18 + 160 = 178.
  const int left = kFieldLeft + cw * s.paddle_x / CELL_UNITS;
  const int right = kFieldLeft + cw * (s.paddle_x + s.paddle_width) / CELL_UNITS;
  const int top = kFieldTop + ch * PADDLE_TOP / CELL_UNITS;
  // At 32-pixel cells the height would be 32 * 40 / 256 = 5, so the minimum of 6 applies; the
  // ball's radius below likewise comes to 4 and is raised to 5.
  const int bottom = top + std::max(ch * PADDLE_HEIGHT / CELL_UNITS, 6);
  ui::FillSolid(dc, ui::Rect{left, top, right, bottom}, kPaddle);
  if (right > left) {
    ui::FillSolid(dc, ui::Rect{left, top, left + 1, bottom}, kPaddleEdge);
    ui::FillSolid(dc, ui::Rect{left, top, right - 1, top + 1}, kPaddleEdge);
  }

  const int cx = kFieldLeft + cw * s.ball_x / CELL_UNITS;
  const int cy = kFieldTop + ch * s.ball_y / CELL_UNITS;
  const int radius = std::max(cw * BALL_HALF / CELL_UNITS, 5);
  const ui::Rect ball{cx - radius, cy - radius, cx + radius, cy + radius};
  ui::Pen* pen = ui::CreateSolidPen(1, kBallOutline);
  ui::Brush* brush = ui::CreateSolidBrush(kBallFill);
  ui::Pen* oldPen = ui::SelectPen(dc, pen);
  ui::Brush* oldBrush = ui::SelectBrush(dc, brush);
  ui::DrawEllipse(dc, ball);
  // The previous pen and brush go back first, so the DC never holds a deleted object.
  ui::SelectPen(dc, oldPen);
  ui::SelectBrush(dc, oldBrush);
  ui::DeletePen(pen);
  ui::DeleteBrush(brush);
  SelectIf(dc, g_fontNumbers);
  // DT_NOCLIP lets a letter larger than the small ball rectangle show whole.
  DrawLine(dc, L"B", ui::Rect(ball), kCentred | ui::DT_NOCLIP, kBallLetter);
}

void PaintPanel(ui::Dc* dc, int cw, const ui::Rect& field) {
  // Starts 44 pixels right of the field's edge (18 + 13 * cw) and is 204 wide.
  const int x0 = 13 * cw + 62, x1 = 13 * cw + 266;
  SelectIf(dc, g_fontTitle);
  DrawLine(dc, L"THIS RUN", ui::Rect{x0, 26, x1, 62}, ui::DT_LEFT | kOneLine, COLOR_ACCENT);

  long long score = 0;
  int level = 1, bricks = 0, lives = START_LIVES;
  // While idle the defaults above are shown and g_gameState is not read, so the numbers of an
  // earlier run do not linger.
  if (g_appState != APP_IDLE) {
    const bool ended = g_appState == APP_GAME_OVER || g_appState == APP_SCORE_RECORDED;
    score = ended ? g_finalScore : g_gameState.score;
    level = g_gameState.level;
    bricks = g_gameState.bricks_left;
    lives = g_gameState.lives;
  }
  // The longest line is the score: 8 characters of label and at most 20 for a 64-bit number, well
  // within 64.
  char line[64];
  int y = 70;
  SelectIf(dc, g_fontNumbers);
  ui::SetTextColour(dc, COLOR_TEXT);
  // Captures y by reference, so each line lands at the value y has when called; the caller has to
  // move y on in between.
  const auto numberLine = [&](const char* text) {
    ui::Rect r{x0, y, x1, field.bottom};
    ui::DrawTextIn(dc, Widen(text), r, ui::DT_LEFT | kOneLine);
  };
  std::snprintf(line, sizeof line, "Score   %lld", score);
  numberLine(line);
  y += 28;
  std::snprintf(line, sizeof line, "Level   %d", level);
  numberLine(line);
  y += 28;
  std::snprintf(line, sizeof line, "Bricks  %d", bricks);
  numberLine(line);
  y += 28;
  std::snprintf(line, sizeof line, "Lives   %d", lives);
  numberLine(line);

  y += 40;
  SelectIf(dc, g_fontLabel);
  DrawLine(dc, L"Enter  2000 house + 3000 pot", ui::Rect{x0, y, x1, field.bottom}, ui::DT_LEFT | kOneLine,
           COLOR_MUTED);
  y += 20;
  DrawLine(dc, L"Record  1 sat on the watch", ui::Rect{x0, y, x1, field.bottom}, ui::DT_LEFT | kOneLine,
           COLOR_MUTED);
}

void PaintGameOverPanel(ui::Dc* dc, const ui::Rect& field) {
  // Changes every 220 ms of the tick count: 440 / 220 = 2 is off, 660 / 220 = 3 is on. The change
  // shows only when the window is repainted.
  const bool flash = (os::TickCount() / 220) % 2 == 1;
  const int centre = (field.top + field.bottom) / 2;
  // The three text bands below are offsets from this panel's top and must fit its fixed height of
  // 280.
  const ui::Rect panel{field.left + 24, centre - 130, field.right - 24, centre + 150};
  ui::FillSolid(dc, panel, kPanelFill);
  ui::Pen* pen = ui::CreateSolidPen(2, kPanelOutline);
  ui::Pen* oldPen = ui::SelectPen(dc, pen);
  ui::Brush* oldBrush = ui::SelectBrush(dc, nullptr);
  ui::DrawRectangle(dc, panel);
  ui::SelectPen(dc, oldPen);
  ui::SelectBrush(dc, oldBrush);
  ui::DeletePen(pen);

  SelectIf(dc, g_fontHuge ? g_fontHuge : g_fontTitle);
  DrawOutlined(dc, L"GAME OVER", ui::Rect{panel.left, panel.top + 12, panel.right, panel.top + 102},
               flash ? kGameOverOn : kGameOverOff);

  char line[64];
  std::snprintf(line, sizeof line, "Score  %lld", static_cast<long long>(g_finalScore));
  SelectIf(dc, g_fontLarge ? g_fontLarge : g_fontNumbers);
  DrawOutlined(dc, Widen(line), ui::Rect{panel.left, panel.top + 106, panel.right, panel.top + 162}, COLOR_TEXT);

  SelectIf(dc, g_fontLarge ? g_fontLarge : g_fontButton);
  DrawOutlined(dc, L"Click  Record score", ui::Rect{panel.left, panel.top + 170, panel.right, panel.top + 218},
               flash ? kClickOn : kClickOff);
}

void PaintOverlay(ui::Dc* dc, const ui::Rect& field) {
  const wchar_t* text = nullptr;
  switch (g_appState) {
    case APP_IDLE: text = L"INSERT 5000 SATS"; break;
    case APP_PLAYING:
      if (g_gameState.paused) text = L"PAUSED";
      break;
    // Returns at once because the panel draws its own texts.
    case APP_GAME_OVER: PaintGameOverPanel(dc, field); return;
    case APP_SCORE_RECORDED: text = L"SCORE ON-CHAIN"; break;
    default: break;
  }
  // An unpaused run, or a state without a case above, leaves the text null and the field
  // uncovered.
  if (!text) return;
  SelectIf(dc, g_fontTitle);
  DrawLine(dc, text, ui::Rect(field), kCentred, COLOR_ACCENT);
}

// The off-screen frame is kept between paints (60 a second) and made anew only when the client
// size changes; every paint still fills it whole before drawing.
ui::Dc* g_frameBitmap = nullptr;

ui::Dc* FrameBitmap(int w, int h) {
  if (g_frameBitmap) {
    const ui::Size size = ui::DcSize(g_frameBitmap);
    if (size.cx == w && size.cy == h) return g_frameBitmap;
    ui::DeleteBitmapDc(g_frameBitmap);
  }
  // The result is stored even when null; the window procedure then skips drawing, and the next
  // paint tries again.
  g_frameBitmap = ui::CreateBitmapDc(w, h);
  return g_frameBitmap;
}

void ReleaseFrameBitmap() {
  if (g_frameBitmap) ui::DeleteBitmapDc(g_frameBitmap);
  // Cleared so that a later paint makes a new bitmap and a second release does nothing.
  g_frameBitmap = nullptr;
}

}  // namespace

void DrawFieldFrame(ui::Dc* dc, const ui::Rect& field) {
  for (int i = 0; i < 8; ++i) ui::FillSolid(dc, Grown(field, kFrameGrowth[i]), kFrameLayers[i]);
  ui::FillSolid(dc, field, kFieldColour);
  // Drawn after the fills, which would cover them. The rings at growth 8 and 1 are one pixel wide,
  // so the bevels replace their colour entirely.
  DrawBevel(dc, Grown(field, 8), kBevelLight, kBevelDark);
  DrawBevel(dc, Grown(field, 1), kBevelLight, kBevelDark);
}

void PaintPlayfield(ui::Dc* dc) {
  // Outside the idle state the cell size stored in the run applies, so a change of layout does not
  // rescale a run on screen. Width and height fall back to the layout separately when below 1.
  const bool locked = g_appState != APP_IDLE;
  const int cw = locked && g_gameState.cell_width_px >= 1 ? g_gameState.cell_width_px : g_layoutCellWidth;
  const int ch = locked && g_gameState.cell_height_px >= 1 ? g_gameState.cell_height_px : g_layoutCellHeight;
  const ui::Rect field{kFieldLeft, kFieldTop, kFieldLeft + FIELD_COLS * cw, kFieldTop + FIELD_ROWS * ch};

  // Fonts, colours and text mode set further down are undone at the end; this matters because the
  // same bitmap DC serves the next paint.
  const int saved = ui::SaveState(dc);
  ui::SetTransparentText(dc, true);

  DrawFieldFrame(dc, field);

  // A fixed start and a fixed increment with unsigned wrap-around give the same 48 places in each
  // paint, so the stars stand still while the cell size does. The spans are at least 1 to keep the
  // remainder from dividing by zero.
  uint32_t star = 1259612773u;
  const uint32_t spanX = uint32_t(std::max(FIELD_COLS * cw, 1));
  const uint32_t spanY = uint32_t(std::max(FIELD_ROWS * ch, 1));
  for (int i = 0; i < 48; ++i) {
    const int x = kFieldLeft + int(star % spanX);
    const int y = kFieldTop + int((star >> 10) % spanY);
    ui::SetPixelAt(dc, x, y, kStar);
    if (star % 8 == 0) ui::SetPixelAt(dc, x + 1, y, kStarSecond);
    star += 0xC3B16377u;
  }

  if (g_appState == APP_PLAYING || g_appState == APP_GAME_OVER || g_appState == APP_SCORE_RECORDED)
    PaintGame(dc, cw, ch);
  PaintPanel(dc, cw, field);
  PaintOverlay(dc, field);

  ui::RestoreState(dc, saved);
}

ui::LResult PlayfieldWndProc(ui::Hwnd window, ui::Msg msg, ui::WParam wp, ui::LParam lp) {
  switch (msg) {
    case ui::WM_PAINT: {
      ui::PaintInfo info;
      ui::Dc* dc = ui::BeginPaintOf(window, info);
      const ui::Rect client = ui::ClientRect(window);
      if (dc && client.Width() >= 1 && client.Height() >= 1) {
        if (ui::Dc* memory = FrameBitmap(client.Width(), client.Height())) {
          if (g_backgroundBrush) ui::FillRectWith(memory, client, g_backgroundBrush);
          else ui::FillSolid(memory, client, COLOR_BACKGROUND);
          PaintPlayfield(memory);
          ui::CopyBlock(dc, 0, 0, client.Width(), client.Height(), memory, 0, 0);
        }
      }
      // Runs even when nothing was drawn, since a begun paint must be ended.
      ui::EndPaintOf(window, info);
      return 0;
    }
    case ui::WM_ERASEBKGND:
      // The copied bitmap covers the whole client area, so erasing first would only make it
      // flicker.
      return 1;
    case ui::WM_DESTROY:
      ReleaseFrameBitmap();
      return ui::DefaultProcedure(window, msg, wp, lp);
    default:
      return ui::DefaultProcedure(window, msg, wp, lp);
  }
}
