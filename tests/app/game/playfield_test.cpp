// The playfield painter read back pixel by pixel: bricks by hits, the paddle's height, the frame at
// the locked cell size, the overlays by state, and the window's paint path.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/cabinet/main_window.h"
#include "app/common/app_state.h"
#include "app/game/game.h"
#include "app/game/playfield.h"
#include "platform/os/os.h"
#include "platform/ui/dc.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test.h"

namespace {

using ui::Colour;
using ui::Rgb;

// Sets the global run state, paints the playfield and compares single pixels and counts of exact
// colours with expected values. PlayfieldPaint calls the painter directly on a bitmap, while
// PlayfieldWindow goes through a window procedure and expects the same pixels. Both fixtures write
// g_appState, g_gameState and the test clock, so a test must change these before it paints.
// Expected positions are worked out by hand from a field origin of (18, 14), 13 by 18 square cells
// and 256 run units to a cell.
constexpr Colour kField = Rgb(0x04, 0x0A, 0x08);
constexpr Colour kPaddle = Rgb(0x38, 0xD4, 0x8C);
constexpr Colour kPaddleEdge = Rgb(0xB4, 0xFF, 0xD2);

// A finished picture: px holds w * h colours row by row, and dc is null again by the time Paint
// returns it.
struct Canvas {
  ui::Dc* dc = nullptr;
  int w = 0, h = 0;
  std::vector<Colour> px;
  // No bounds check: callers keep x below w and y below h. With w = 1000, (542, 300) reads index
  // 300542.
  Colour At(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
  // How many pixels of exactly this colour lie in the rectangle.
  int Count(const ui::Rect& r, Colour c) const {
    // Right and bottom are exclusive, so an empty rectangle counts 0.
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += At(x, y) == c;
    return n;
  }
};

class PlayfieldPaint : public ::testing::Test {
 protected:
  // The clock is fixed because the painter's flashing texts depend on it. Run and layout start
  // with the same cell size; a test that needs them to differ changes one.
  void SetUp() override {
    os::SetTestTicks(50000);
    CreateSharedObjects();
    g_appState = APP_PLAYING;
    NewRunState(g_gameState, 40, 40);
    g_layoutCellWidth = g_layoutCellHeight = 40;
  }
  void TearDown() override {
    DeleteSharedObjects();
    g_appState = APP_IDLE;
    g_gameState = GameState{};
    g_layoutCellWidth = g_layoutCellHeight = 32;
    os::ReleaseTestTicks();
  }

  // Paints whatever the globals say at the moment of the call, so each change of state needs a new
  // Paint.
  static Canvas Paint(int w = 1000, int h = 1000) {
    Canvas c;
    c.w = w;
    c.h = h;
    c.dc = ui::CreateBitmapDc(w, h);
    // Pixels the painter leaves alone keep this colour, which lets a test prove that nothing was
    // drawn there.
    ui::FillSolid(c.dc, ui::Rect{0, 0, w, h}, COLOR_BACKGROUND);
    PaintPlayfield(c.dc);
    // The pixels are copied out before the bitmap is deleted; the canvas outlives its dc.
    c.px = ui::ReadDcPixels(c.dc);
    ui::DeleteBitmapDc(c.dc);
    c.dc = nullptr;
    return c;
  }

  // The field's centre band, where the one-line overlays go.
  static ui::Rect CentreBand(int cell) {
    // Half of the 18 rows: with 40-pixel cells midY is 374 and the band covers y 354 to 393.
    const int midY = 14 + 9 * cell;
    return ui::Rect{18, midY - 20, 18 + 13 * cell, midY + 20};
  }
};

TEST_F(PlayfieldPaint, BrickFillByHitsLeft) {
  struct Case {
    int row, col;
    uint8_t hits;
    Colour fill;
  } cases[] = {
      {0, 3, 1, Rgb(0xC4, 0x6C, 0x28)}, {0, 4, 2, Rgb(0xCF, 0x88, 0x52)}, {0, 5, 3, Rgb(0xD8, 0x9F, 0x73)},
      {7, 9, 1, Rgb(0x28, 0x9C, 0x70)}, {7, 10, 2, Rgb(0x52, 0xAF, 0x8C)}, {7, 11, 4, Rgb(0x73, 0xBE, 0xA2)},
  };
  // Row 0's 0x28 channel rises to 0x52 at two hits and 0x73 at three; row 7's reaches the same
  // 0x73 at four, so the fourth hit lightens no further.
  for (const Case& c : cases) g_gameState.bricks[c.row][c.col] = c.hits;
  const Canvas canvas = Paint();
  const int cw = 40;
  for (const Case& c : cases) {
    // The wall starts one cell below the field's top, hence row + 1. Row 0, column 3 gives x 139
    // to 176 and y 55 to 92: 38 pixels each way, or 36 without the bevel.
    const int left = 19 + cw * c.col, top = 15 + cw * (c.row + 1);
    const int right = 17 + cw * (c.col + 1), bottom = 13 + cw * (c.row + 2);
    // The inside is the fill; the bevel runs along the edges; the 1-px border of the cell stays dark.
    EXPECT_EQ(canvas.Count(ui::Rect{left + 1, top + 1, right - 1, bottom - 1}, c.fill), 36 * 36)
        << "row " << c.row << " col " << c.col;
    EXPECT_NE(canvas.At(left, top + 5), c.fill);
    EXPECT_NE(canvas.At(right - 1, top + 5), c.fill);
    EXPECT_NE(canvas.At(left - 1, top + 5), c.fill);
    EXPECT_NE(canvas.At(right, top + 5), c.fill);
  }
  // The bevel of a one-hit top-row brick: 70 toward white above, 80 toward black below.
  EXPECT_EQ(canvas.At(19 + cw * 3 + 10, 15 + cw), Rgb(0xD4, 0x94, 0x63));
  // Bottom bevel row, y = 92. The red channel 0xC4 is 196, and 196 * 175 / 255 gives 134, or 0x86;
  // above, 196 + 59 * 70 / 255 gives 212, or 0xD4.
  EXPECT_EQ(canvas.At(19 + cw * 3 + 10, 12 + cw * 2), Rgb(0x86, 0x4A, 0x1B));
}

TEST_F(PlayfieldPaint, PaddleHeightByCellSize) {
  struct Case {
    int cell, height;
  } cases[] = {{18, 6}, {40, 6}, {49, 7}, {64, 10}};
  // The heights equal cell * 40 / 256 rounded down, but at least 6: 64 gives 10, 49 gives 7, and
  // 18 would give 2 and is held at 6.
  for (const Case& c : cases) {
    NewRunState(g_gameState, c.cell, c.cell);
    g_gameState.paddle_x = 0;
    g_gameState.ball_x = 3000;  // keep the ball away from the paddle
    const Canvas canvas = Paint(13 * c.cell + 300, 18 * c.cell + 40);
    const int left = 18, right = 18 + c.cell * 768 / 256;
    // Integer division drops the fraction: 40 * 4312 / 256 is 673, so the paddle's top row is y =
    // 687.
    const int top = 14 + c.cell * 4312 / 256;
    const int x = (left + right) / 2;
    EXPECT_EQ(canvas.At(x, top), kPaddleEdge) << "cell " << c.cell;
    EXPECT_EQ(canvas.At(left, top + 2), kPaddleEdge) << "cell " << c.cell;
    // The light edge runs along the top and left only; the last column on the right has the plain
    // colour.
    EXPECT_EQ(canvas.At(right - 1, top + 2), kPaddle) << "cell " << c.cell;
    EXPECT_NE(canvas.At(right, top + 2), kPaddle) << "cell " << c.cell;
    int rows = 0;
    // Scans from above the top row to well below the paddle, so one that is too tall or shifted
    // changes the count.
    for (int y = top - 3; y < top + 20; ++y) rows += canvas.At(x, y) == kPaddle || canvas.At(x, y) == kPaddleEdge;
    EXPECT_EQ(rows, c.height) << "cell " << c.cell;
  }
}

TEST_F(PlayfieldPaint, TheRunKeepsItsCellSizeAndIdleFollowsTheLayout) {
  constexpr Colour kFrameRing4 = Rgb(0x48, 0xC4, 0x94);  // four pixels outside the field
  // Only the layout shrinks; the run was started at 40, and its right edge must stay at x = 538.
  g_layoutCellWidth = g_layoutCellHeight = 20;
  Canvas canvas = Paint();
  EXPECT_EQ(canvas.At(18 + 13 * 40 + 4, 300), kFrameRing4);
  EXPECT_EQ(canvas.At(18 + 13 * 40 - 4, 720), kField);

  // g_gameState still holds the 40-pixel run, so the smaller frame and the missing pieces can only
  // come from the idle state.
  g_appState = APP_IDLE;
  canvas = Paint();
  EXPECT_EQ(canvas.At(18 + 13 * 20 + 4, 200), kFrameRing4);
  EXPECT_EQ(canvas.At(18 + 13 * 40 + 4, 300), COLOR_BACKGROUND);
  // No wall, paddle or ball before the first run.
  EXPECT_EQ(canvas.Count(ui::Rect{18, 14, 18 + 13 * 20, 14 + 18 * 20}, kPaddleEdge), 0);
  EXPECT_EQ(canvas.Count(ui::Rect{18, 14, 18 + 13 * 20, 14 + 18 * 20}, Rgb(0xFF, 0x8C, 0x28)), 0);
  EXPECT_EQ(canvas.Count(ui::Rect{18, 14, 18 + 13 * 20, 14 + 18 * 20}, Rgb(0xC4, 0x6C, 0x28)), 0);
}

TEST_F(PlayfieldPaint, OverlaysByState) {
  constexpr Colour kPanelFill = Rgb(0x08, 0x10, 0x0C);
  constexpr Colour kPanelOutline = Rgb(0xDC, 0x28, 0x30);
  const ui::Rect field{18, 14, 18 + 13 * 40, 14 + 18 * 40};
  const ui::Rect band = CentreBand(40);
  struct Case {
    int state;
    bool paused;
    bool accentText;   // a line of accent text across the centre
    bool gameOverPanel;
  } cases[] = {
      {APP_IDLE, false, true, false},          {APP_PLAYING, false, false, false},
      {APP_PLAYING, true, true, false},        {APP_GAME_OVER, false, false, true},
      {APP_SCORE_RECORDED, false, true, false},
  };
  for (const Case& c : cases) {
    g_appState = c.state;
    g_gameState.paused = c.paused;
    // An empty wall keeps bricks out of the pixels compared below.
    std::memset(g_gameState.bricks, 0, sizeof g_gameState.bricks);
    const Canvas canvas = Paint();
    // Comparing the test with a bool checks both ways: the text must be there in some states and
    // missing in the others.
    EXPECT_EQ(canvas.Count(band, COLOR_ACCENT) > 20, c.accentText) << "state " << c.state << " paused " << c.paused;
    const int centre = (field.top + field.bottom) / 2;
    EXPECT_EQ(canvas.At(field.left + 30, centre + 140) == kPanelFill, c.gameOverPanel) << "state " << c.state;
    // The panel's left outline is looked for 20 to 27 pixels inside the field, at mid height.
    EXPECT_EQ(canvas.Count(ui::Rect{field.left + 20, centre - 4, field.left + 28, centre + 4}, kPanelOutline) > 0,
              c.gameOverPanel)
        << "state " << c.state;
  }
}

TEST_F(PlayfieldPaint, GameOverTextsFlashEvery220Ms) {
  constexpr Colour kGameOverOn = Rgb(0xFF, 0x24, 0x24), kGameOverOff = Rgb(0xB0, 0x08, 0x08);
  constexpr Colour kClickOn = Rgb(0xFF, 0xC8, 0x6E), kClickOff = Rgb(0xDC, 0x8C, 0x38);
  g_appState = APP_GAME_OVER;
  g_finalScore = 1234;
  const ui::Rect panelArea{18, 14, 18 + 13 * 40, 14 + 18 * 40};
  // 22000 / 220 is 100, an even step and so the off colours; 22220 / 220 is 101, odd, the on
  // colours.
  os::SetTestTicks(220 * 100);  // flash 0
  Canvas off = Paint();
  os::SetTestTicks(220 * 101);  // flash 1
  Canvas on = Paint();
  EXPECT_GT(off.Count(panelArea, kGameOverOff), 50);
  EXPECT_EQ(off.Count(panelArea, kGameOverOn), 0);
  EXPECT_GT(on.Count(panelArea, kGameOverOn), 50);
  EXPECT_EQ(on.Count(panelArea, kGameOverOff), 0);
  EXPECT_GT(off.Count(panelArea, kClickOff), 20);
  EXPECT_GT(on.Count(panelArea, kClickOn), 20);
  // The dark outline surrounds the texts.
  EXPECT_GT(on.Count(panelArea, Rgb(0x14, 0x00, 0x00)), 100);
  // TearDown does not reset the score, so the test does.
  g_finalScore = 0;
}

// ---- the window's paint path

class PlayfieldWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ui::StartUi());
    os::SetTestTicks(70000);
    ui::WindowClass top;
    top.name = "test.PlayfieldHost";
    top.proc = ui::DefaultProcedure;
    ui::RegisterWindowClass(top);
    ui::WindowClass cls;
    cls.name = "test.Playfield";
    cls.proc = PlayfieldWndProc;
    ui::RegisterWindowClass(cls);
    ui::CreateParams p;
    p.class_name = "test.PlayfieldHost";
    p.style = ui::WS_OVERLAPPEDWINDOW | ui::WS_CLIPCHILDREN;
    p.width = 800;
    p.height = 800;
    host_ = ui::CreateWindowOf(p);
    ASSERT_NE(host_, 0u);
    ui::ShowWindowAs(host_, ui::SHOW_NORMAL);
    g_appState = APP_PLAYING;
    // The run must be in place before a test creates the field window, whose paint reads it.
    NewRunState(g_gameState, 24, 24);
  }
  void TearDown() override {
    // TearDown also runs after a failed ASSERT in SetUp, when there may be no host to destroy.
    if (host_) ui::DestroyWindowOf(host_);
    ui::test::PumpUntilIdle();
    ui::StopUi();
    g_appState = APP_IDLE;
    g_gameState = GameState{};
    os::ReleaseTestTicks();
  }
  ui::Hwnd Field(int w, int h) {
    return ui::CreateChild("test.Playfield", L"", ui::WS_VISIBLE, 0, 0, w, h, host_, 0);
  }
  ui::Hwnd host_ = 0;
};

TEST_F(PlayfieldWindow, PaintsTheSameFrameAsTheOffScreenPainter) {
  const ui::Hwnd field = Field(640, 500);
  ASSERT_NE(field, 0u);
  ASSERT_TRUE(ui::test::PumpUntilIdle());
  int w = 0, h = 0;
  const std::vector<Colour> shown = ui::test::ReadWindowPixels(field, &w, &h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 500);
  ui::Dc* dc = ui::CreateBitmapDc(w, h);
  // The whole client is compared, including the part outside the field, so the bitmap needs the
  // same background first. The fixed clock keeps both paints at the same moment.
  ui::FillSolid(dc, ui::Rect{0, 0, w, h}, COLOR_BACKGROUND);
  PaintPlayfield(dc);
  EXPECT_EQ(ui::ReadDcPixels(dc), shown);
  ui::DeleteBitmapDc(dc);
  // Erasing draws nothing and reports done.
  EXPECT_NE(ui::Send(field, ui::WM_ERASEBKGND, 0, 0), 0);
}

TEST_F(PlayfieldWindow, AnEmptyClientPaintsNothingAndStillEndsThePaint) {
  for (const ui::Size size : {ui::Size{0, 300}, ui::Size{300, 0}}) {
    const ui::Hwnd field = Field(size.cx, size.cy);
    ASSERT_NE(field, 0u);
    ui::InvalidateWindow(field, false);
    // A paint that was not ended would be asked for again and again: the pump would not go idle.
    EXPECT_TRUE(ui::test::PumpUntilIdle());
    // Starting at -1 keeps the sizes from looking like a real empty client before the call.
    int w = -1, h = -1;
    const std::vector<Colour> shown = ui::test::ReadWindowPixels(field, &w, &h);
    EXPECT_TRUE(shown.empty());
    ui::DestroyWindowOf(field);
  }
}

}  // namespace
