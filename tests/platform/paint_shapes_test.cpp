// Shapes on an off-screen DC, read back pixel by pixel: GDI's end-point and edge rules, clipping,
// saved states and block copies.
#include <gtest/gtest.h>

#include "tests/platform/paint_pixels.h"

using namespace ui;
using paint_test::CountOf;
using paint_test::PaintedBox;
using paint_test::Read;

namespace {

// Black is 0, and a new bitmap DC starts out black, so the tests can count black pixels as
// untouched without clearing first. A test that draws several pictures has to fill with black
// between them.
constexpr Colour kBlack = 0;
constexpr Colour kRed = Rgb(255, 0, 0);
constexpr Colour kGreen = Rgb(0, 255, 0);
constexpr Colour kBlue = Rgb(0, 0, 255);

// Each test gets a fresh 40 by 30 DC, so no pen, clip or saved state carries over to the next one.
// The fixture owns only the DC; pens and brushes belong to the test that creates them.
struct DcFixture : ::testing::Test {
  Dc* dc = nullptr;
  void SetUp() override { dc = CreateBitmapDc(40, 30); }
  void TearDown() override { DeleteBitmapDc(dc); }
};

using Lines = DcFixture;
using Shapes = DcFixture;
using Clips = DcFixture;

struct LineCase {
  int x0, y0, x1, y1;
  // The larger of the two distances: (2, 2) to (12, 6) moves 10 across and 4 down, so 10 pixels
  // are painted and the end point is not among them.
  int painted;   // pixels a 1-px line paints: the major axis length
};

TEST_F(Lines, OnePixelLinesLeaveTheirEndPointUnpainted) {
  const LineCase cases[] = {
      {5, 20, 5, 3, 17},    // up, as the bevels' first stroke
      {5, 3, 5, 20, 17},    // down
      {3, 7, 30, 7, 27},    // right
      {30, 7, 3, 7, 27},    // left
      {2, 2, 12, 6, 10},    // shallow diagonal
      {20, 25, 14, 5, 20},  // steep diagonal, backwards
  };
  Pen* pen = CreateSolidPen(1, kRed);
  for (const LineCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.x0 << "," << c.y0 << ")->(" << c.x1 << "," << c.y1 << ")");
    // The cases share one DC, so red left by the previous line would be counted again without this
    // fill.
    FillSolid(dc, Rect{0, 0, 40, 30}, kBlack);
    SelectPen(dc, pen);
    MoveToPoint(dc, c.x0, c.y0);
    LineToPoint(dc, c.x1, c.y1);
    auto p = Read(dc);
    EXPECT_EQ(p.At(c.x0, c.y0), kRed);
    EXPECT_EQ(p.At(c.x1, c.y1), kBlack);
    EXPECT_EQ(CountOf(p, kRed), c.painted);   // crisp: one pixel per step, no smear
    // The painted pixels stay within the line's box.
    Rect box = PaintedBox(p, kBlack);
    EXPECT_GE(box.left, std::min(c.x0, c.x1));
    // PaintedBox gives an exclusive right and bottom, hence the + 1. The leftward case paints x
    // from 30 down to 4, so its box runs from 4 to 31.
    EXPECT_LE(box.right, std::max(c.x0, c.x1) + 1);
    EXPECT_GE(box.top, std::min(c.y0, c.y1));
    EXPECT_LE(box.bottom, std::max(c.y0, c.y1) + 1);
  }
  // The pen is taken out of the DC before it is deleted.
  SelectPen(dc, nullptr);
  DeletePen(pen);
}

TEST_F(Lines, BevelPathPaintsItsCornerOnceAndContinuesFromTheEndPoint) {
  Pen* pen = CreateSolidPen(1, kGreen);
  SelectPen(dc, pen);
  MoveToPoint(dc, 4, 19);
  LineToPoint(dc, 4, 5);    // up: (4, 5) excluded here...
  LineToPoint(dc, 30, 5);   // ...and painted as the start of this one; (30, 5) excluded
  auto p = Read(dc);
  EXPECT_EQ(p.At(4, 5), kGreen);
  EXPECT_EQ(p.At(29, 5), kGreen);
  EXPECT_EQ(p.At(30, 5), kBlack);
  // The upward stroke paints y 19 to 6, 14 pixels; the second paints x 4 to 29, 26 pixels with the
  // corner. If the second stroke skipped its start, the corner would stay black and the sum would
  // be 39.
  EXPECT_EQ(CountOf(p, kGreen), 14 + 26);
  DeletePen(pen);
}

TEST_F(Shapes, FilledRectanglesExcludeRightAndBottomEdges) {
  FillSolid(dc, Rect{2, 3, 6, 8}, kRed);
  auto p = Read(dc);
  EXPECT_EQ(PaintedBox(p, kBlack).left, 2);
  EXPECT_EQ(PaintedBox(p, kBlack).top, 3);
  EXPECT_EQ(PaintedBox(p, kBlack).right, 6);
  EXPECT_EQ(PaintedBox(p, kBlack).bottom, 8);
  // Columns 2 to 5 and rows 3 to 7.
  EXPECT_EQ(CountOf(p, kRed), 4 * 5);
  FillSolid(dc, Rect{10, 10, 10, 20}, kRed);   // empty: nothing
  FillSolid(dc, Rect{20, 10, 15, 20}, kRed);   // inverted: nothing
  // Both degenerate rectangles lie clear of the first fill and use the same red, so a single pixel
  // painted by either would raise the count above 20.
  EXPECT_EQ(CountOf(Read(dc), kRed), 20);
}

TEST_F(Shapes, OverlappingFillsLandInOrder) {
  struct Fill {
    Rect r;
    Colour c;
  };
  // Nested layers as a frame paints them, then overlaps, a disjoint fill, a clipped one and pixels.
  const Fill fills[] = {
      {{0, 0, 40, 30}, Rgb(1, 2, 3)},    {{2, 2, 38, 28}, Rgb(4, 5, 6)},  {{3, 3, 37, 27}, Rgb(7, 8, 9)},
      {{10, 5, 45, 12}, Rgb(10, 0, 0)},  {{-5, 20, 8, 40}, Rgb(0, 11, 0)}, {{30, 25, 31, 26}, Rgb(0, 0, 12)},
      {{12, 14, 20, 18}, Rgb(13, 0, 13)}, {{14, 15, 16, 17}, Rgb(14, 14, 0)},
  };
  // A plain model of the bitmap, row by row as Pixels::At indexes it. Every fill is applied to
  // both, so a fill that lands out of order shows up as a differing pixel.
  std::vector<Colour> want(40 * 30, kBlack);
  for (const Fill& f : fills) {
    FillSolid(dc, f.r, f.c);
    // The model clips by clamping to the DC: {-5, 20, 8, 40} becomes columns 0 to 7 and rows 20 to
    // 29.
    for (int y = std::max(f.r.top, 0); y < std::min(f.r.bottom, 30); ++y)
      for (int x = std::max(f.r.left, 0); x < std::min(f.r.right, 40); ++x) want[size_t(y * 40 + x)] = f.c;
  }
  EXPECT_EQ(Read(dc).px, want);

  // A shape drawn over a fill stays on top of it; a fill after the shape covers it again.
  Brush* brush = CreateSolidBrush(kBlue);
  SelectBrush(dc, brush);
  SelectPen(dc, nullptr);
  FillSolid(dc, Rect{0, 0, 40, 30}, kRed);
  DrawEllipse(dc, Rect{0, 0, 40, 30});
  FillSolid(dc, Rect{0, 0, 10, 10}, kGreen);
  auto p = Read(dc);
  // The three points tell the layers apart: (20, 15) is the middle of the ellipse, (39, 0) is a
  // corner the ellipse does not reach, and (5, 5) lies inside both the ellipse and the later green
  // fill, so it is green only if that fill came last.
  EXPECT_EQ(p.At(20, 15), kBlue);
  EXPECT_EQ(p.At(39, 0), kRed);
  EXPECT_EQ(p.At(5, 5), kGreen);
  SelectBrush(dc, nullptr);
  DeleteBrush(brush);
}

TEST_F(Shapes, RectangleOutlineLiesOnItsOuterPixelsAroundTheFill) {
  Pen* pen = CreateSolidPen(1, kRed);
  Brush* brush = CreateSolidBrush(kBlue);
  SelectPen(dc, pen);
  SelectBrush(dc, brush);
  DrawRectangle(dc, Rect{5, 4, 15, 12});
  auto p = Read(dc);
  EXPECT_EQ(p.At(5, 4), kRed);
  EXPECT_EQ(p.At(14, 11), kRed);
  EXPECT_EQ(p.At(10, 4), kRed);
  EXPECT_EQ(p.At(6, 5), kBlue);
  EXPECT_EQ(p.At(13, 10), kBlue);
  EXPECT_EQ(p.At(15, 8), kBlack);
  EXPECT_EQ(p.At(10, 12), kBlack);
  // The outline covers columns 5 to 14 and rows 4 to 11: two full rows of 10, then two columns of
  // 6 between them, so the corners are not counted twice. The fill has the 8 by 6 pixels left
  // inside.
  EXPECT_EQ(CountOf(p, kRed), 2 * 10 + 2 * 6);
  EXPECT_EQ(CountOf(p, kBlue), 8 * 6);

  // Without a pen the fill is one pixel smaller to the right and bottom; without a brush only the outline.
  FillSolid(dc, Rect{0, 0, 40, 30}, kBlack);
  SelectPen(dc, nullptr);
  DrawRectangle(dc, Rect{5, 4, 15, 12});
  // With the pen, the same rectangle reached column 14 and row 11, so its exclusive edges were 15
  // and 12; here both are one less.
  EXPECT_EQ(PaintedBox(Read(dc), kBlack).right, 14);
  EXPECT_EQ(PaintedBox(Read(dc), kBlack).bottom, 11);
  // Clears the blue fill, so that a black centre below shows the missing brush and not an old
  // picture.
  FillSolid(dc, Rect{0, 0, 40, 30}, kBlack);
  SelectPen(dc, pen);
  SelectBrush(dc, nullptr);
  DrawRectangle(dc, Rect{5, 4, 15, 12});
  EXPECT_EQ(Read(dc).At(10, 8), kBlack);
  EXPECT_EQ(CountOf(Read(dc), kRed), 2 * 10 + 2 * 6);
  DeletePen(pen);
  DeleteBrush(brush);
}

TEST_F(Shapes, WidePenOutlineIsWholePixelsWide) {
  Pen* pen = CreateSolidPen(2, kRed);
  SelectPen(dc, pen);
  SelectBrush(dc, nullptr);
  DrawRectangle(dc, Rect{5, 5, 25, 20});
  auto p = Read(dc);
  // Row 12 is well away from the top and bottom edges, so it crosses only the two sides. Each side
  // is two columns wide and lies inside the rectangle: 5 and 6 on the left, 23 and 24 on the
  // right, where the exclusive edge is 25.
  for (int x : {5, 6, 23, 24}) EXPECT_EQ(p.At(x, 12), kRed) << x;
  for (int x : {4, 7, 22, 25}) EXPECT_EQ(p.At(x, 12), kBlack) << x;
  DeletePen(pen);
}

TEST_F(Shapes, EllipsesAndRoundRectanglesStayInTheirBoxAndSpareTheCorners) {
  Pen* pen = CreateSolidPen(1, kRed);
  Brush* brush = CreateSolidBrush(kBlue);
  SelectPen(dc, pen);
  SelectBrush(dc, brush);
  // The first round draws the ellipse and the second the round rectangle; both must meet the same
  // expectations.
  for (int round = 0; round < 2; ++round) {
    FillSolid(dc, Rect{0, 0, 40, 30}, kBlack);
    const Rect r{6, 4, 30, 24};
    if (round) DrawRoundRect(dc, r, 14, 14);
    else DrawEllipse(dc, r);
    auto p = Read(dc);
    Rect box = PaintedBox(p, kBlack);
    // The shape has to touch all four sides of its rectangle while leaving the corner pixels
    // black. (18, 14) is the centre of r, and (18, 4) is the middle of its top edge, where the
    // outline runs.
    EXPECT_EQ(box.left, r.left);
    EXPECT_EQ(box.top, r.top);
    EXPECT_EQ(box.right, r.right);
    EXPECT_EQ(box.bottom, r.bottom);
    EXPECT_EQ(p.At(r.left, r.top), kBlack);
    EXPECT_EQ(p.At(r.right - 1, r.bottom - 1), kBlack);
    EXPECT_EQ(p.At(18, 14), kBlue);
    EXPECT_EQ(p.At(18, r.top), kRed);
  }
  DeletePen(pen);
  DeleteBrush(brush);
}

TEST_F(Shapes, PixelsReadBackInColourOrderAndOutsideIsInvalid) {
  SetPixelAt(dc, 3, 4, Rgb(10, 20, 30));
  // Red is in the lowest byte: 10, 20, 30 are 0x0A, 0x14, 0x1E, which read from the top byte down
  // give 0x1E140A.
  EXPECT_EQ(GetPixelAt(dc, 3, 4), Colour(0x1E140A));
  EXPECT_EQ(Read(dc).At(3, 4), Colour(0x1E140A));
  EXPECT_EQ(GetPixelAt(dc, 4, 4), kBlack);
  // Column 40 is the first one past the right edge. The answer has its top byte set, so it cannot
  // be mistaken for white, 0x00FFFFFF.
  EXPECT_EQ(GetPixelAt(dc, 40, 0), Colour(0xFFFFFFFF));
  EXPECT_EQ(GetPixelAt(dc, -1, 0), Colour(0xFFFFFFFF));
}

TEST_F(Clips, RoundClipLeavesTheCornersUntouched) {
  ClipToRoundRect(dc, Rect{0, 0, 40, 30}, 14, 14);
  FillSolid(dc, Rect{0, 0, 40, 30}, kRed);
  auto p = Read(dc);
  // (1, 1) is tested besides the four corners because the arc cuts off more than the outermost
  // pixel.
  for (auto [x, y] : {std::pair{0, 0}, {39, 0}, {0, 29}, {39, 29}, {1, 1}}) EXPECT_EQ(p.At(x, y), kBlack) << x << "," << y;
  for (auto [x, y] : {std::pair{20, 0}, {20, 29}, {0, 15}, {39, 15}, {20, 15}}) EXPECT_EQ(p.At(x, y), kRed) << x << "," << y;
  // Fully painted or untouched: the clip edge is crisp.
  EXPECT_EQ(CountOf(p, kRed) + CountOf(p, kBlack), 40 * 30);
}

TEST_F(Clips, ClipsIntersectAndSaveStateRestoresClipAndObjects) {
  Pen* pen = CreateSolidPen(1, kGreen);
  SelectPen(dc, pen);
  SetTextColour(dc, kBlue);
  // Taken before any clip is set and while the green pen is selected, so restoring must bring back
  // both the unclipped DC and that pen.
  int saved = SaveState(dc);
  ClipToRect(dc, Rect{0, 0, 20, 20});
  ClipToRect(dc, Rect{10, 10, 30, 30});
  SelectPen(dc, nullptr);
  FillSolid(dc, Rect{0, 0, 40, 30}, kRed);
  EXPECT_EQ(PaintedBox(Read(dc), kBlack).left, 10);
  EXPECT_EQ(PaintedBox(Read(dc), kBlack).right, 20);
  // The two clips share columns 10 to 19 and rows 10 to 19, 100 pixels. If the second clip
  // replaced the first, 400 would be red.
  EXPECT_EQ(CountOf(Read(dc), kRed), 100);
  RestoreState(dc, saved);
  FillSolid(dc, Rect{0, 0, 40, 30}, kBlue);
  EXPECT_EQ(CountOf(Read(dc), kBlue), 40 * 30);
  // SelectPen returns the pen it replaces, which is how the test learns what was selected.
  EXPECT_EQ(SelectPen(dc, nullptr), pen);   // the pen of the saved state is back
  DeletePen(pen);
}

TEST_F(Clips, DeletingSelectedObjectsFallsBackToTheDefaults) {
  Pen* pen = CreateSolidPen(3, kGreen);
  Brush* brush = CreateSolidBrush(kGreen);
  Font* font = CreateFontOf("Segoe UI", 20, 400);
  SelectPen(dc, pen);
  SelectBrush(dc, brush);
  SelectFont(dc, font);
  // Now the saved state refers to the three objects as well as the current one, so deleting them
  // has to take effect in both.
  SaveState(dc);
  DeletePen(pen);
  DeleteBrush(brush);
  DeleteFont(font);
  FillSolid(dc, Rect{0, 0, 40, 30}, kBlue);
  DrawRectangle(dc, Rect{2, 2, 20, 20});   // the default black pen and white brush
  Rect r{0, 22, 40, 30};
  DrawTextIn(dc, L"x", r, DT_SINGLELINE);
  // Goes back to the state saved just above. The rectangle drawn next shows that this state, too,
  // has fallen back to the white brush.
  RestoreState(dc, -1);
  DrawRectangle(dc, Rect{22, 2, 38, 20});
  auto p = Read(dc);
  EXPECT_EQ(p.At(2, 2), kBlack);
  EXPECT_EQ(p.At(10, 10), Rgb(255, 255, 255));
  EXPECT_EQ(p.At(30, 10), Rgb(255, 255, 255));
}

TEST(BitmapDcs, StartBlackAndCopyBlocksBetweenOffsets) {
  Dc* src = CreateBitmapDc(20, 20);
  Dc* dst = CreateBitmapDc(30, 30);
  EXPECT_EQ(DcSize(src).cx, 20);
  EXPECT_EQ(CountOf(Read(dst), kBlack), 900);
  FillSolid(src, Rect{5, 5, 10, 10}, kRed);
  CopyBlock(dst, 12, 2, 6, 6, src, 4, 4);   // the red square lands at (13, 3)..(18, 8), clipped by the block
  auto p = Read(dst);
  Rect box = PaintedBox(p, kBlack);
  EXPECT_EQ(box.left, 13);
  EXPECT_EQ(box.top, 3);
  EXPECT_EQ(box.right, 18);
  EXPECT_EQ(box.bottom, 8);
  // All 25 pixels of the 5 by 5 square arrive, since it lies wholly inside the 6 by 6 block that
  // starts at (4, 4).
  EXPECT_EQ(CountOf(p, kRed), 25);
  // Within one DC, overlapping.
  CopyBlock(dst, 14, 4, 10, 10, dst, 12, 2);
  // The square moves by (2, 2), so columns 13 to 17 become 15 to 19. A copy going top down that
  // read pixels it had already written would carry red further, for example from (19, 5) to (21,
  // 7), and the box would grow past 20.
  EXPECT_EQ(PaintedBox(Read(dst), kBlack).right, 20);
  EXPECT_EQ(Read(dst).At(19, 9), kRed);
  DeleteBitmapDc(src);
  DeleteBitmapDc(dst);
}

}  // namespace
