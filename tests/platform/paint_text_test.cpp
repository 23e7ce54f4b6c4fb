// Text on an off-screen DC: placement in a rectangle, clipping, measuring, faces and heights.
#include <gtest/gtest.h>

#include "tests/platform/paint_pixels.h"

using namespace ui;
using paint_test::PaintedBox;
using paint_test::Read;

namespace {

constexpr Colour kBlack = 0;
constexpr Colour kWhite = Rgb(255, 255, 255);

struct TextFixture : ::testing::Test {
  Dc* dc = nullptr;
  Font* font = nullptr;
  void SetUp() override {
    dc = CreateBitmapDc(300, 120);
    font = CreateFontOf("Segoe UI", 40, 700, QUALITY_CLEARTYPE);
    SelectFont(dc, font);
    SetTextColour(dc, kWhite);
    SetTransparentText(dc, true);
  }
  void TearDown() override {
    DeleteBitmapDc(dc);
    DeleteFont(font);
  }
  Rect Ink() { return PaintedBox(Read(dc), kBlack); }
};

using TextPlacement = TextFixture;
using TextMeasure = TextFixture;

TEST_F(TextPlacement, AlignsTheInkInTheRectangle) {
  struct Case {
    uint32_t flags;
    int want_centre_x;   // -1: check the left edge; -2: the right edge
  };
  const Case cases[] = {
      {DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, 150},
      {DT_LEFT | DT_VCENTER | DT_SINGLELINE, -1},
      {DT_RIGHT | DT_VCENTER | DT_SINGLELINE, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    FillSolid(dc, Rect{0, 0, 300, 120}, kBlack);
    Rect r{0, 0, 300, 120};
    int h = DrawTextIn(dc, L"HHHH", r, c.flags);
    EXPECT_GT(h, 40 * 2048 / 2724);   // at least the em of the 40 px cell
    Rect ink = Ink();
    ASSERT_GT(ink.Width(), 60);
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 60.0, 3.0);
    if (c.want_centre_x >= 0) {
      EXPECT_NEAR((ink.left + ink.right) / 2.0, c.want_centre_x, 2.0);
    } else if (c.want_centre_x == -1) {
      EXPECT_LE(ink.left, 6);
    } else {
      EXPECT_GE(ink.right, 294);
    }
  }
}

TEST_F(TextPlacement, ClipsToTheRectangleUnlessToldNotTo) {
  Rect r{100, 40, 130, 80};   // narrower than the text
  DrawTextIn(dc, L"HHHH", r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  Rect ink = Ink();
  EXPECT_GE(ink.left, 100);
  EXPECT_LE(ink.right, 130);
  FillSolid(dc, Rect{0, 0, 300, 120}, kBlack);
  DrawTextIn(dc, L"HHHH", r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
  ink = Ink();
  EXPECT_LT(ink.left, 100);
  EXPECT_GT(ink.right, 130);
  EXPECT_NEAR((ink.left + ink.right) / 2.0, 115.0, 2.0);
}

TEST_F(TextPlacement, OpaqueBackgroundFillsBehindTheTextOnly) {
  SetTransparentText(dc, false);
  SetBackColour(dc, Rgb(0, 0, 200));
  Rect r{10, 10, 290, 110};
  DrawTextIn(dc, L"Hi", r, DT_SINGLELINE);
  auto p = Read(dc);
  Size s = MeasureText(dc, L"Hi");
  EXPECT_EQ(p.At(10 + s.cx - 1, 10 + s.cy - 1), Rgb(0, 0, 200));
  EXPECT_EQ(p.At(10 + s.cx + 1, 12), kBlack);
  EXPECT_EQ(p.At(12, 10 + s.cy + 1), kBlack);
}

TEST_F(TextMeasure, CalcRectMeasuresWithoutDrawing) {
  Rect r{5, 7, 300, 120};
  int h = DrawTextIn(dc, L"Score  42", r, DT_SINGLELINE | DT_CALCRECT);
  Size s = MeasureText(dc, L"Score  42");
  EXPECT_EQ(r.Width(), s.cx);
  EXPECT_EQ(r.Height(), s.cy);
  EXPECT_EQ(h, s.cy);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 7);
  EXPECT_EQ(Ink().Width(), 0);   // nothing painted

  // Word breaking wraps to the rectangle's width.
  Rect narrow{0, 0, 120, 0};
  int lines = DrawTextIn(dc, L"one two three four", narrow, DT_WORDBREAK | DT_CALCRECT);
  EXPECT_LE(narrow.Width(), 120);
  EXPECT_GE(lines, 3 * MetricsOf(dc).height - 3);
}

TEST_F(TextMeasure, PrefixesAreHiddenUnlessNoPrefix) {
  Rect a{0, 0, 300, 100}, b{0, 0, 300, 100}, c{0, 0, 300, 100};
  DrawTextIn(dc, L"&Play", a, DT_SINGLELINE | DT_CALCRECT);
  DrawTextIn(dc, L"Play", b, DT_SINGLELINE | DT_CALCRECT);
  DrawTextIn(dc, L"&Play", c, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
  EXPECT_EQ(a.Width(), b.Width());
  EXPECT_GT(c.Width(), b.Width());
}

TEST_F(TextMeasure, CachedLayoutsFollowTheTextAndTheFont) {
  // Many different strings through one font's layout cache: every answer is the text's own.
  Font* mono = CreateFontOf("Consolas", 22, 600);
  SelectFont(dc, mono);
  int one = MeasureText(dc, L"0").cx;
  ASSERT_GT(one, 5);
  for (int n = 1; n <= 30; ++n) EXPECT_EQ(MeasureText(dc, std::wstring(size_t(n), L'7')).cx, n * one) << n;
  SelectFont(dc, font);
  EXPECT_NE(MeasureText(dc, L"7777").cx, 4 * one);
  DeleteFont(mono);
}

TEST(TextFonts, HeightsAreReadAsGdiReadsThem) {
  Dc* dc = CreateBitmapDc(10, 10);
  const std::wstring sample = L"Enter  2000 house + 3000 pot";
  auto measure = [&](const char* face, int height, FontMetrics* metrics = nullptr) {
    Font* f = CreateFontOf(face, height, 400);
    SelectFont(dc, f);
    int w = MeasureText(dc, sample).cx;
    if (metrics) *metrics = MetricsOf(dc);
    SelectFont(dc, nullptr);
    DeleteFont(f);
    return w;
  };
  struct Case {
    const char* face;
    double cell_per_em;   // the named face's usWinAscent + usWinDescent over unitsPerEm
    bool monospace;
  };
  for (Case c : {Case{"Segoe UI", 2724.0 / 2048, false}, Case{"Georgia", 2327.0 / 2048, false},
                 Case{"Consolas", 2398.0 / 2048, true}}) {
    SCOPED_TRACE(c.face);
    for (int px : {16, 28, 72}) {
      SCOPED_TRACE(px);
      // A negative height is the em size: the mapped face's line is a little taller, never by a
      // point-size factor.
      FontMetrics m;
      const int atEm = measure(c.face, -px, &m);
      EXPECT_GE(m.height, px);
      EXPECT_LE(m.height, px * 13 / 10 + 1);
      EXPECT_EQ(m.height, m.ascent + m.descent);
      // A positive height is the named face's cell: the em it gives is height / cell_per_em. Each
      // advance is rounded to a whole pixel, up to half a pixel at either height.
      if (px < 28) continue;
      const int atCell = measure(c.face, px);
      EXPECT_NEAR(atCell * c.cell_per_em, atEm, double(sample.size()) * (c.cell_per_em + 1) / 2 + 2);
    }
    Font* f = CreateFontOf(c.face, 28, 400);
    SelectFont(dc, f);
    bool mono = MeasureText(dc, L"iiiiiiii").cx == MeasureText(dc, L"WWWWWWWW").cx;
    EXPECT_EQ(mono, c.monospace);
    SelectFont(dc, nullptr);
    DeleteFont(f);
  }
  // Height 0 is the default 16 px cell.
  EXPECT_EQ(measure("Segoe UI", 0), measure("Segoe UI", 16));
  // A face without a mapping has its own line as the cell.
  FontMetrics own;
  measure("DejaVu Sans", 30, &own);
  EXPECT_GE(own.height, 30);
  EXPECT_LE(own.height, 32);   // ascent and descent are each rounded up

  // The serif and sans faces differ; heavier weights are wider.
  Font* sans = CreateFontOf("Segoe UI", 40, 400);
  Font* bold = CreateFontOf("Segoe UI", 40, 900);
  Font* serif = CreateFontOf("Georgia", 40, 400);
  SelectFont(dc, sans);
  int wSans = MeasureText(dc, L"Record score").cx;
  SelectFont(dc, bold);
  int wBold = MeasureText(dc, L"Record score").cx;
  SelectFont(dc, serif);
  int wSerif = MeasureText(dc, L"Record score").cx;
  EXPECT_GT(wBold, wSans);
  EXPECT_NE(wSerif, wSans);
  SelectFont(dc, nullptr);
  DeleteFont(sans);
  DeleteFont(bold);
  DeleteFont(serif);
  DeleteBitmapDc(dc);
}

}  // namespace
