// Images: decoded pixels in straight ARGB, premultiplied Cairo copies for drawing, high-quality
// scaling and window icons.
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/ui/dc_state.h"
#include "platform/ui/image.h"
#include "platform/ui/image_decode.h"

namespace ui {

// Keeps each picture as straight ARGB pixels, the form callers read and write, and derives a
// premultiplied Cairo surface from them when one is needed. Drawing, scaling and icon making all
// go through that cached surface, which is refilled when the dirty flag is set. Scaling paints it
// into a temporary surface and converts the result back to straight alpha. Since even scaling may
// write the cache and the flag, one image must not be used by two threads at once.
struct Image {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;            // 0xAARRGGBB, straight alpha
  cairo_surface_t* drawable = nullptr;     // premultiplied copy, rebuilt after the pixels change
  bool dirty = true;
};

// Holds its own pixels, so the image it was made from may be deleted first.
struct Icon {
  int size = 0;
  std::vector<uint32_t> pixels;            // 0xAARRGGBB, straight alpha
};

namespace {

using decode::SizeAllowed;

// Adding 127 before the division rounds to nearest: 0x80FF0000 has a = 128 and red 255 * 128 =
// 32640, and (32640 + 127) / 255 gives 128, hence 0x80800000.
uint32_t Premultiplied(uint32_t argb) {
  uint32_t a = argb >> 24;
  if (a == 255) return argb;
  if (a == 0) return 0;
  uint32_t r = ((argb >> 16) & 0xFF) * a, g = ((argb >> 8) & 0xFF) * a, b = (argb & 0xFF) * a;
  r = (r + 127) / 255;
  g = (g + 127) / 255;
  b = (b + 127) / 255;
  return a << 24 | r << 16 | g << 8 | b;
}

// Zero alpha returns early because the colour is divided by alpha. The clamp stops a channel
// larger than its alpha from spilling into the next one: red 129 at alpha 128 would give 257,
// which needs a ninth bit.
uint32_t Straight(uint32_t argb) {
  uint32_t a = argb >> 24;
  if (a == 255) return argb;
  if (a == 0) return 0;
  uint32_t r = std::min<uint32_t>(255, (((argb >> 16) & 0xFF) * 255 + a / 2) / a);
  uint32_t g = std::min<uint32_t>(255, (((argb >> 8) & 0xFF) * 255 + a / 2) / a);
  uint32_t b = std::min<uint32_t>(255, ((argb & 0xFF) * 255 + a / 2) / a);
  return a << 24 | r << 16 | g << 8 | b;
}

// The surface stays owned by the image, so callers must not destroy it. After a failed creation
// the pointer is null again and the next call retries.
cairo_surface_t* DrawableOf(Image* image) {
  if (image->drawable && !image->dirty) return image->drawable;
  if (!image->drawable) {
    image->drawable = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image->width, image->height);
    if (cairo_surface_status(image->drawable) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(image->drawable);
      image->drawable = nullptr;
      return nullptr;
    }
  }
  // Cairo requires a flush before its pixels are touched directly, and the mark_dirty below before
  // it uses them again.
  cairo_surface_flush(image->drawable);
  unsigned char* data = cairo_image_surface_get_data(image->drawable);
  int stride = cairo_image_surface_get_stride(image->drawable);
  for (int y = 0; y < image->height; ++y) {
    // Stride counts bytes and is chosen by Cairo, so rows are located by it and not by width * 4.
    auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
    const uint32_t* src = image->pixels.data() + size_t(y) * size_t(image->width);
    for (int x = 0; x < image->width; ++x) row[x] = Premultiplied(src[x]);
  }
  cairo_surface_mark_dirty(image->drawable);
  image->dirty = false;
  return image->drawable;
}

// Paints the image scaled to fill (0, 0, w, h) of cr, high-quality, edges not faded.
void PaintScaled(cairo_t* cr, cairo_surface_t* src, int iw, int ih, double w, double h) {
  // The scale must precede the source, because Cairo fixes the pattern to the transform in force
  // when it is set. An image 100 wide painted to w = 50 gets the factor 0.5.
  cairo_scale(cr, w / iw, h / ih);
  cairo_set_source_surface(cr, src, 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_BEST);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_paint(cr);
}

// The image scaled into a new w x h pixel buffer (straight ARGB).
bool ScaledPixels(Image* image, int w, int h, std::vector<uint32_t>& out) {
  cairo_surface_t* src = DrawableOf(image);
  if (!src) return false;
  cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(dst) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(dst);
    return false;
  }
  cairo_t* cr = cairo_create(dst);
  PaintScaled(cr, src, image->width, image->height, w, h);
  cairo_destroy(cr);
  cairo_surface_flush(dst);
  const unsigned char* data = cairo_image_surface_get_data(dst);
  int stride = cairo_image_surface_get_stride(dst);
  // Resized only once painting is over, so out is untouched when false is returned.
  out.resize(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
    for (int x = 0; x < w; ++x) out[size_t(y) * size_t(w) + size_t(x)] = Straight(row[x]);
  }
  cairo_surface_destroy(dst);
  return true;
}

}  // namespace

Image* DecodeImage(const std::string& bytes, int maxSide) {
  decode::Pixels decoded;
  if (!decode::DecodePixels(bytes, decoded, maxSide)) return nullptr;
  Image* image = new Image;
  image->width = decoded.width;
  image->height = decoded.height;
  image->pixels = std::move(decoded.argb);
  return image;
}

Image* CreateImage(int width, int height) {
  if (!SizeAllowed(width, height)) return nullptr;
  Image* image = new Image;
  image->width = width;
  image->height = height;
  image->pixels.assign(size_t(width) * size_t(height), 0);
  return image;
}

void DeleteImage(Image* image) {
  if (!image) return;
  if (image->drawable) cairo_surface_destroy(image->drawable);
  delete image;
}

int ImageWidth(const Image* image) { return image ? image->width : 0; }
int ImageHeight(const Image* image) { return image ? image->height : 0; }

uint32_t* LockPixels(Image* image) {
  if (!image) return nullptr;
  image->dirty = true;
  return image->pixels.data();
}

void UnlockPixels(Image* image) {
  // Set again because a draw between lock and unlock would have cleared the flag and missed later
  // writes.
  if (image) image->dirty = true;
}

void DrawImageScaled(Dc* dc, Image* image, const Rect& dest) {
  if (!dc || !image || dest.Width() <= 0 || dest.Height() <= 0) return;
  cairo_surface_t* src = DrawableOf(image);
  if (!src) return;
  paint::SettlePending();
  cairo_t* cr = dc->cr;
  cairo_save(cr);
  // The padded source has no outer edge, so without this clip the paint would smear the border
  // pixels over the rest of the target.
  cairo_rectangle(cr, dest.left, dest.top, dest.Width(), dest.Height());
  cairo_clip(cr);
  cairo_translate(cr, dest.left, dest.top);
  PaintScaled(cr, src, image->width, image->height, dest.Width(), dest.Height());
  cairo_restore(cr);
}

Image* ScaleImage(Image* image, int width, int height) {
  if (!image || !SizeAllowed(width, height)) return nullptr;
  Image* out = new Image;
  out->width = width;
  out->height = height;
  if (!ScaledPixels(image, width, height, out->pixels)) {
    DeleteImage(out);
    return nullptr;
  }
  return out;
}

// Both axes are scaled separately, so a 64 x 32 image made into a size 32 icon is halved in width
// only and looks squeezed.
Icon* MakeIcon(Image* image, int size) {
  if (!image || !SizeAllowed(size, size)) return nullptr;
  Icon* icon = new Icon;
  icon->size = size;
  if (!ScaledPixels(image, size, size, icon->pixels)) {
    delete icon;
    return nullptr;
  }
  return icon;
}

void DestroyIconOf(Icon* icon) { delete icon; }
int IconSize(const Icon* icon) { return icon ? icon->size : 0; }
// The pointer is valid until the icon is destroyed.
const uint32_t* IconPixels(const Icon* icon) { return icon ? icon->pixels.data() : nullptr; }

}  // namespace ui
