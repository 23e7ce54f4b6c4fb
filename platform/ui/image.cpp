// Images: decoding with SDL_image into straight ARGB, premultiplied Cairo copies for drawing,
// high-quality scaling and window icons.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

#include "platform/ui/dc_state.h"
#include "platform/ui/image.h"

namespace ui {

struct Image {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;            // 0xAARRGGBB, straight alpha
  cairo_surface_t* drawable = nullptr;     // premultiplied copy, rebuilt after the pixels change
  bool dirty = true;
};

struct Icon {
  int size = 0;
  std::vector<uint32_t> pixels;            // 0xAARRGGBB, straight alpha
};

namespace {

std::mutex g_decodeMutex;

bool SizeAllowed(int64_t w, int64_t h) {
  return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxImagePixels;
}

uint32_t Be16(const unsigned char* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Be32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t Le16(const unsigned char* p) { return uint32_t(p[1]) << 8 | p[0]; }
uint32_t Le24(const unsigned char* p) { return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
uint32_t Le32(const unsigned char* p) { return uint32_t(p[3]) << 24 | Le24(p); }

// The size a header declares, so that a hostile image is refused before its pixels are allocated.
// False when the format's header is not recognised (the decoded size is checked afterwards).
bool DeclaredSize(const std::string& bytes, int64_t& w, int64_t& h) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  if (n >= 24 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
    w = Be32(p + 16);
    h = Be32(p + 20);
    return true;
  }
  if (n >= 10 && bytes.compare(0, 4, "GIF8") == 0) {
    w = Le16(p + 6);
    h = Le16(p + 8);
    return true;
  }
  if (n >= 26 && p[0] == 'B' && p[1] == 'M') {
    if (Le32(p + 14) == 12) {
      w = Le16(p + 18);
      h = Le16(p + 20);
    } else {
      w = int32_t(Le32(p + 18));
      h = int64_t(int32_t(Le32(p + 22)));
      if (h < 0) h = -h;
    }
    return true;
  }
  if (n >= 30 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 8, "WEBPVP8X") == 0) {
    w = int64_t(Le24(p + 24)) + 1;
    h = int64_t(Le24(p + 27)) + 1;
    return true;
  }
  if (n >= 4 && p[0] == 0xFF && p[1] == 0xD8) {
    size_t i = 2;
    while (i + 4 <= n) {
      if (p[i] != 0xFF) return false;
      unsigned m = p[i + 1];
      if (m == 0xFF) {
        ++i;
        continue;
      }
      if (m == 0x01 || (m >= 0xD0 && m <= 0xD9)) {
        i += 2;
        continue;
      }
      if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
        if (i + 9 > n) return false;
        h = Be16(p + i + 5);
        w = Be16(p + i + 7);
        return true;
      }
      i += 2 + Be16(p + i + 2);
    }
  }
  return false;
}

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

uint32_t Straight(uint32_t argb) {
  uint32_t a = argb >> 24;
  if (a == 255) return argb;
  if (a == 0) return 0;
  uint32_t r = std::min<uint32_t>(255, (((argb >> 16) & 0xFF) * 255 + a / 2) / a);
  uint32_t g = std::min<uint32_t>(255, (((argb >> 8) & 0xFF) * 255 + a / 2) / a);
  uint32_t b = std::min<uint32_t>(255, ((argb & 0xFF) * 255 + a / 2) / a);
  return a << 24 | r << 16 | g << 8 | b;
}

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
  cairo_surface_flush(image->drawable);
  unsigned char* data = cairo_image_surface_get_data(image->drawable);
  int stride = cairo_image_surface_get_stride(image->drawable);
  for (int y = 0; y < image->height; ++y) {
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
  out.resize(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
    for (int x = 0; x < w; ++x) out[size_t(y) * size_t(w) + size_t(x)] = Straight(row[x]);
  }
  cairo_surface_destroy(dst);
  return true;
}

}  // namespace

Image* DecodeImage(const std::string& bytes) {
  if (bytes.size() < 8 || bytes.size() > size_t(INT_MAX)) return nullptr;
  int64_t dw = 0, dh = 0;
  if (DeclaredSize(bytes, dw, dh) && !SizeAllowed(dw, dh)) return nullptr;
  std::lock_guard<std::mutex> hold(g_decodeMutex);
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
  if (!rw) return nullptr;
  SDL_Surface* decoded = IMG_Load_RW(rw, 1);
  if (!decoded) return nullptr;
  if (!SizeAllowed(decoded->w, decoded->h)) {
    SDL_FreeSurface(decoded);
    return nullptr;
  }
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(decoded);
  if (!argb) return nullptr;
  Image* image = new Image;
  image->width = argb->w;
  image->height = argb->h;
  image->pixels.resize(size_t(argb->w) * size_t(argb->h));
  SDL_LockSurface(argb);
  for (int y = 0; y < argb->h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const unsigned char*>(argb->pixels) +
                                                        size_t(y) * size_t(argb->pitch));
    std::copy(row, row + argb->w, image->pixels.begin() + ptrdiff_t(size_t(y) * size_t(argb->w)));
  }
  SDL_UnlockSurface(argb);
  SDL_FreeSurface(argb);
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
  if (image) image->dirty = true;
}

void DrawImageScaled(Dc* dc, Image* image, const Rect& dest) {
  if (!dc || !image || dest.Width() <= 0 || dest.Height() <= 0) return;
  cairo_surface_t* src = DrawableOf(image);
  if (!src) return;
  paint::SettlePending();
  cairo_t* cr = dc->cr;
  cairo_save(cr);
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
const uint32_t* IconPixels(const Icon* icon) { return icon ? icon->pixels.data() : nullptr; }

}  // namespace ui
