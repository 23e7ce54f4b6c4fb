/*
 * Turns the art resource into a picture, and the shared g_appArt into icons and painted squares.
 * Loading runs as one chain: the bytes are decoded, near-black pixels turn transparent, and a
 * picture that is too large is scaled. MakeArtIcon and DrawAppArt only read g_appArt and do
 * nothing while it is null.
 */
#include "app/app_art.h"

#include <string>

#include "app/app_state.h"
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
    // The test is strict on each channel: (37, 37, 37) is cleared, (38, 0, 0) stays. Only the
    // alpha byte is zeroed.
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

// Takes over art: a picture that fits comes back as it is; a larger one is deleted even when
// scaling gives null, which is then returned.
ui::Image* FitArtSize(ui::Image* art) {
  if (!art) return nullptr;
  if (ui::ImageWidth(art) <= kArtMaxSide && ui::ImageHeight(art) <= kArtMaxSide) return art;
  ui::Image* small = ui::ScaleImage(art, kArtMaxSide, kArtMaxSide);
  ui::DeleteImage(art);
  return small;
}

ui::Image* LoadAppArt() { return FitArtSize(LoadArtBitmap()); }

ui::Icon* MakeArtIcon(int size) {
  if (!g_appArt || size <= 0) return nullptr;
  ui::Image* square = ui::ScaleImage(g_appArt, size, size);
  if (!square) return nullptr;
  ui::Icon* icon = ui::MakeIcon(square, size);
  ui::DeleteImage(square);
  return icon;
}

void DrawAppArt(ui::Dc* dc, int x, int size) {
  if (!dc || !g_appArt || size <= 0) return;
  ui::SetAntialias(dc, true);
  ui::DrawImageScaled(dc, g_appArt, ui::Rect{x, 8, x + size, 8 + size});
}
