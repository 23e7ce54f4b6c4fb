/*
 * Decodes the embedded art, makes its near-black pixels transparent and brings the result down to
 * drawing size. LoadAppArt runs these steps in order, and each passes null on, so missing or
 * undecodable art ends as a null image rather than an error. MakeArtIcon and DrawAppArt work from
 * g_appArt, which they only read, and do nothing while it is null. The functions that return a new
 * image or icon hand it to the caller to delete.
 */
#include "app/common/app_art.h"

#include <string>

#include "app/common/app_state.h"
#include "resources/art_resource.h"

namespace {

// Pixels whose red, green and blue are all below this become fully transparent.
constexpr uint32_t kNearBlack = 38;
constexpr int kArtMaxSide = 128;

}  // namespace

void ClearNearBlack(ui::Image* image) {
  uint32_t* px = image ? ui::LockPixels(image) : nullptr;
  if (!px) return;
  const size_t n = size_t(ui::ImageWidth(image)) * size_t(ui::ImageHeight(image));
  for (size_t i = 0; i < n; ++i) {
    const uint32_t p = px[i];
    // Pixels are 0xAARRGGBB, and only the alpha byte is cleared. 0xFF252525 (37 per channel)
    // becomes 0x00252525, while 0xFF262626 (38) stays opaque.
    if (((p >> 16) & 0xFF) < kNearBlack && ((p >> 8) & 0xFF) < kNearBlack && (p & 0xFF) < kNearBlack)
      px[i] = p & 0x00FFFFFFu;
  }
  ui::UnlockPixels(image);
}

ui::Image* LoadArtBitmap() {
  const unsigned char* data = AppArtData();
  const size_t size = AppArtSize();
  if (!data || size == 0) return nullptr;
  ui::Image* art = ui::DecodeImage(std::string(reinterpret_cast<const char*>(data), size));
  ClearNearBlack(art);
  return art;
}

ui::Image* ShrinkByBlocks(ui::Image* image, int kx, int ky) {
  if (!image || kx <= 0 || ky <= 0) return nullptr;
  // The division drops a remainder: a width of 1000 with kx 7 gives 142 pixels, and the last 6
  // columns are never read.
  const int w = ui::ImageWidth(image) / kx, h = ui::ImageHeight(image) / ky;
  ui::Image* out = w > 0 && h > 0 ? ui::CreateImage(w, h) : nullptr;
  if (!out) return nullptr;
  const uint32_t* src = ui::LockPixels(image);
  uint32_t* dst = ui::LockPixels(out);
  if (src && dst) {
    const size_t stride = size_t(ui::ImageWidth(image));
    const uint64_t n = uint64_t(kx) * uint64_t(ky);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Colours weighted by their alpha, so transparent pixels lend the block no colour.
        uint64_t a = 0, r = 0, g = 0, b = 0;
        for (int j = 0; j < ky; ++j) {
          const uint32_t* row = src + (size_t(y) * ky + j) * stride + size_t(x) * kx;
          for (int i = 0; i < kx; ++i) {
            const uint32_t p = row[i], pa = p >> 24;
            a += pa;
            r += pa * ((p >> 16) & 0xFF);
            g += pa * ((p >> 8) & 0xFF);
            b += pa * (p & 0xFF);
          }
        }
        uint32_t q = 0;
        // Alpha is averaged over all n pixels but colour over the summed alpha, each rounded to
        // nearest by adding half the divisor. An opaque red pixel beside a transparent one gives
        // alpha (255 + 1) / 2 = 128 and red still 255. A block without alpha stays 0, which also
        // avoids dividing by zero.
        if (a > 0) {
          q = uint32_t((a + n / 2) / n) << 24 | uint32_t((r + a / 2) / a) << 16 | uint32_t((g + a / 2) / a) << 8 |
              uint32_t((b + a / 2) / a);
        }
        dst[size_t(y) * size_t(w) + size_t(x)] = q;
      }
    }
  }
  if (dst) ui::UnlockPixels(out);
  if (src) ui::UnlockPixels(image);
  // If either lock failed, nothing was written to the new image, so it is deleted instead of
  // returned.
  if (!src || !dst) {
    ui::DeleteImage(out);
    return nullptr;
  }
  return out;
}

ui::Image* FitArtSize(ui::Image* art) {
  if (!art) return nullptr;
  const int w = ui::ImageWidth(art), h = ui::ImageHeight(art);
  if (w <= kArtMaxSide && h <= kArtMaxSide) return art;
  // Whole multiples of the size (the 1024 px art): the mean of each block is the best reduction
  // there is, and a hundred times quicker than the layer's filtered scaling, which held back the
  // first frame.
  ui::Image* small = (w % kArtMaxSide == 0 && h % kArtMaxSide == 0)
                         ? ShrinkByBlocks(art, w / kArtMaxSide, h / kArtMaxSide)
                         : ui::ScaleImage(art, kArtMaxSide, kArtMaxSide);
  // The source is deleted even when the reduction failed, so the caller holds only the returned
  // pointer and must not use the old one again.
  ui::DeleteImage(art);
  return small;
}

ui::Image* LoadAppArt() { return FitArtSize(LoadArtBitmap()); }

ui::Icon* MakeArtIcon(int size) {
  if (!g_appArt || size <= 0) return nullptr;
  ui::Image* square = ui::ScaleImage(g_appArt, size, size);
  if (!square) return nullptr;
  ui::Icon* icon = ui::MakeIcon(square, size);
  // The scaled square is only an intermediate and is deleted whether or not an icon came of it.
  ui::DeleteImage(square);
  return icon;
}

void DrawAppArt(ui::Dc* dc, int x, int size) {
  if (!dc || !g_appArt || size <= 0) return;
  ui::SetAntialias(dc, true);
  ui::DrawImageScaled(dc, g_appArt, ui::Rect{x, 8, x + size, 8 + size});
}
