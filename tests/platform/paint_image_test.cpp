// Images: decoding keeps straight alpha, bad bytes give null, scaled drawing covers exactly its
// rectangle and blends, icons keep their pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/image.h"
#include "tests/platform/image_samples.h"
#include "tests/platform/paint_pixels.h"

using namespace ui;
using paint_test::PaintedBox;
using paint_test::Read;
using image_samples::MakePng;
using image_samples::Uniform;

namespace {

// Follows pixels through decoding, scaled drawing, scaling and icon making, and compares the
// results with known 0xAARRGGBB values. Most images start as PNGs built in memory; one is created
// blank and filled through LockPixels. The drawing tests share a fixture that gives each of them
// its own 40 x 30 bitmap, which they fill with a background before drawing.
TEST(ImageDecode, KeepsStraightAlphaAndEveryPixel) {
  const std::vector<uint32_t> px = {0xFF102030, 0x400AC81E, 0x00FFFFFF, 0x80FF0000,
                                    0xFFFFFFFF, 0x01020304, 0xC0808080, 0xFF000000};
  Image* img = DecodeImage(MakePng(4, 2, px));
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(ImageWidth(img), 4);
  EXPECT_EQ(ImageHeight(img), 2);
  uint32_t* p = LockPixels(img);
  ASSERT_NE(p, nullptr);
  for (size_t i = 0; i < px.size(); ++i) {
    if (px[i] >> 24 == 0) {
      EXPECT_EQ(p[i] >> 24, 0u) << i;   // colour under zero alpha is free
    } else {
      EXPECT_EQ(p[i], px[i]) << i;
    }
  }
  UnlockPixels(img);
  DeleteImage(img);
}

TEST(ImageDecode, RefusesBytesThatAreNoImage) {
  std::string good = Uniform(3, 3, 0xFF00FF00);
  std::string tooWide = Uniform(kMaxImageSide + 1, 1, 0xFF00FF00);   // a valid PNG, over the side limit
  // The last case needs its explicit length of 11, since a zero byte in the middle would otherwise
  // cut it short.
  const std::string cases[] = {
      "",
      "not an image at all, just some text",
      good.substr(0, 8),
      good.substr(0, good.size() / 2),
      tooWide,
      std::string("\xFF\xD8\xFF\xC0\x00\x11\x08\xFF\xFF\xFF\xFF", 11),   // JPEG declaring 65535 x 65535
  };
  for (const std::string& bytes : cases) EXPECT_EQ(DecodeImage(bytes), nullptr) << bytes.size();
}

struct ScaledDraw : ::testing::Test {
  Dc* dc = nullptr;
  void SetUp() override { dc = CreateBitmapDc(40, 30); }
  void TearDown() override { DeleteBitmapDc(dc); }
};

TEST_F(ScaledDraw, FillsExactlyItsRectangle) {
  // The target is 20 x 11, so 2 x 2 and 7 x 3 are enlarged and 64 x 48 is reduced.
  for (auto [w, h] : {std::pair{2, 2}, {64, 48}, {7, 3}}) {
    SCOPED_TRACE(w);
    // Clears what the previous size painted, which would otherwise count towards the box.
    FillSolid(dc, Rect{0, 0, 40, 30}, 0);
    Image* img = DecodeImage(Uniform(w, h, 0xFFFF0000));
    ASSERT_NE(img, nullptr);
    const Rect dest{5, 4, 25, 15};
    DrawImageScaled(dc, img, dest);
    auto p = Read(dc);
    Rect box = PaintedBox(p, 0);
    EXPECT_EQ(box.left, dest.left);
    EXPECT_EQ(box.top, dest.top);
    EXPECT_EQ(box.right, dest.right);
    EXPECT_EQ(box.bottom, dest.bottom);
    // Opaque to the edges: no faded border.
    for (int x = dest.left; x < dest.right; ++x) {
      // Right and bottom are exclusive, so the last painted row is 14 and the last column 24.
      EXPECT_EQ(p.At(x, dest.top), Rgb(255, 0, 0));
      EXPECT_EQ(p.At(x, dest.bottom - 1), Rgb(255, 0, 0));
    }
    DeleteImage(img);
  }
}

TEST_F(ScaledDraw, BlendsByAlphaAndSeesPixelChanges) {
  FillSolid(dc, Rect{0, 0, 40, 30}, Rgb(0, 0, 200));
  Image* img = CreateImage(4, 4);
  ASSERT_NE(img, nullptr);
  DrawImageScaled(dc, img, Rect{0, 0, 40, 30});   // transparent: nothing changes
  EXPECT_EQ(Read(dc).At(20, 15), Rgb(0, 0, 200));
  uint32_t* p = LockPixels(img);
  // Written after the image has been drawn once, so a copy of the pixels kept from that draw would
  // fail the next checks.
  for (int i = 0; i < 16; ++i) p[i] = 0x80FFFFFF;   // half-transparent white
  UnlockPixels(img);
  DrawImageScaled(dc, img, Rect{0, 0, 40, 30});
  Colour c = Read(dc).At(20, 15);
  // 0x80 is 128/255, about 0.502. White adds 128 to each channel, and the background keeps 0.498
  // of its blue 200, about 100, giving 228.
  EXPECT_NEAR(RedOf(c), 128, 2);
  EXPECT_NEAR(GreenOf(c), 128, 2);
  EXPECT_NEAR(BlueOf(c), 228, 2);
  DeleteImage(img);
}

TEST(ImageScale, IconsAndScaledCopiesKeepStraightPixels) {
  Image* img = DecodeImage(Uniform(5, 5, 0x80C86432));
  ASSERT_NE(img, nullptr);
  Icon* icon = MakeIcon(img, 16);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(IconSize(icon), 16);
  const uint32_t* px = IconPixels(icon);
  // The corners and the middle of the 16 x 16 icon: 8 * 16 + 8 is row 8, column 8.
  for (int i : {0, 15, 8 * 16 + 8, 255}) {
    EXPECT_NEAR(int(px[i] >> 24), 0x80, 1) << i;
    // Premultiplied pixels would show a red of about 100 here instead of 200.
    EXPECT_NEAR(int((px[i] >> 16) & 0xFF), 0xC8, 2) << i;
    EXPECT_NEAR(int((px[i] >> 8) & 0xFF), 0x64, 2) << i;
    EXPECT_NEAR(int(px[i] & 0xFF), 0x32, 2) << i;
  }
  DestroyIconOf(icon);
  EXPECT_EQ(MakeIcon(nullptr, 16), nullptr);

  Image* wide = DecodeImage(Uniform(129, 10, 0xFF00FF00));
  ASSERT_NE(wide, nullptr);
  Image* square = ScaleImage(wide, 128, 128);
  ASSERT_NE(square, nullptr);
  EXPECT_EQ(ImageWidth(square), 128);
  EXPECT_EQ(ImageHeight(square), 128);
  // Index 16383 is the bottom right pixel, which must stay fully opaque after scaling.
  EXPECT_EQ(LockPixels(square)[127 * 128 + 127], 0xFF00FF00u);
  UnlockPixels(square);
  DeleteImage(square);
  DeleteImage(wide);
  DeleteImage(img);
}

}  // namespace
