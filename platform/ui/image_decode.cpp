// Decoding of images from outside (avatars come from any web server). Each accepted format is picked
// by its signature and handed to its own decoder only after the size its header declares was read
// and allowed, so that a tiny hostile file cannot make a decoder allocate gigabytes. Nothing goes
// through SDL_image's guessing: that reaches loaders for a dozen other formats which allocate before
// any check, and its own GIF loader does not survive hostile bytes. PNG goes to libpng, GIF to
// giflib and WebP to libwebp, each reading the header first; JPEG to SDL_image's libjpeg loader.
#include "platform/ui/image_decode.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gif_lib.h>
#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

namespace ui::decode {

namespace {

std::mutex g_sdlImageMutex;   // SDL_image's loaders share its init state

uint32_t Be16(const unsigned char* p) { return uint32_t(p[0]) << 8 | p[1]; }

bool HasAt(const std::string& bytes, size_t at, const char* text, size_t n) {
  return bytes.size() >= at + n && std::memcmp(bytes.data() + at, text, n) == 0;
}

// The bytes of a 0xAARRGGBB pixel as they lie in memory.
enum class ArgbBytes { kBgra, kArgb };
constexpr ArgbBytes kArgbInMemory =
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ArgbBytes::kBgra : ArgbBytes::kArgb;

enum class Format { kNone, kPng, kJpeg, kGif, kWebp };

Format FormatOf(const std::string& bytes) {
  if (HasAt(bytes, 0, "\x89PNG\r\n\x1a\n", 8)) return Format::kPng;
  if (HasAt(bytes, 0, "\xFF\xD8\xFF", 3)) return Format::kJpeg;
  if (HasAt(bytes, 0, "GIF87a", 6) || HasAt(bytes, 0, "GIF89a", 6)) return Format::kGif;
  if (HasAt(bytes, 0, "RIFF", 4) && HasAt(bytes, 8, "WEBP", 4)) return Format::kWebp;
  return Format::kNone;
}

bool IsFrameHeader(unsigned marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The size in the first frame header (SOFn), reached by walking the marker segments from the start.
// libjpeg skips stray bytes between segments; this walk refuses them, so that both always reach the
// same header.
bool JpegSize(const std::string& bytes, int64_t& w, int64_t& h) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 2;
  while (i + 4 <= n) {
    if (p[i] != 0xFF) return false;
    const unsigned marker = p[i + 1];
    if (marker == 0xFF) {   // fill byte
      ++i;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {   // no length field
      i += 2;
      continue;
    }
    // Picture data, an end or a second start before any frame header: nothing to decode.
    if (marker == 0x00 || marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return false;
    const size_t length = Be16(p + i + 2);
    if (length < 2) return false;
    if (IsFrameHeader(marker)) {
      if (length < 8 || i + 9 > n) return false;
      h = Be16(p + i + 5);
      w = Be16(p + i + 7);
      return true;
    }
    i += 2 + length;
  }
  return false;
}

bool FromSurface(SDL_Surface* decoded, Pixels& out) {
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0);
  if (!argb) return false;
  out.width = argb->w;
  out.height = argb->h;
  out.argb.resize(size_t(argb->w) * size_t(argb->h));
  SDL_LockSurface(argb);
  for (int y = 0; y < argb->h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const unsigned char*>(argb->pixels) +
                                                        size_t(y) * size_t(argb->pitch));
    std::copy(row, row + argb->w, out.argb.begin() + ptrdiff_t(size_t(y) * size_t(argb->w)));
  }
  SDL_UnlockSurface(argb);
  SDL_FreeSurface(argb);
  return true;
}

// SDL_image's JPEG loader (libjpeg), once the declared size was allowed.
bool DecodeJpeg(const std::string& bytes, Pixels& out) {
  int64_t w = 0, h = 0;
  if (!JpegSize(bytes, w, h) || !SizeAllowed(w, h) || bytes.size() > size_t(INT_MAX)) return false;
  std::lock_guard<std::mutex> hold(g_sdlImageMutex);
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
  if (!rw) return false;
  SDL_Surface* decoded = IMG_LoadJPG_RW(rw);
  SDL_RWclose(rw);
  if (!decoded) return false;
  // A loader that read another size than the header walk did is not trusted with the result.
  const bool ok = decoded->w == w && decoded->h == h && FromSurface(decoded, out);
  SDL_FreeSurface(decoded);
  return ok;
}

// libpng's own reader from memory, which fails at the end of the bytes. (SDL_image's PNG loader
// lets reads past the end go unnoticed: a chunk that claims more bytes than the file holds makes it
// loop for ever.) libpng reads the header before any pixel is allocated.
bool DecodePng(const std::string& bytes, Pixels& out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  if (!SizeAllowed(image.width, image.height)) {
    png_image_free(&image);
    return false;
  }
  image.format = kArgbInMemory == ArgbBytes::kBgra ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
  out.width = int(image.width);
  out.height = int(image.height);
  out.argb.assign(size_t(out.width) * size_t(out.height), 0);
  const bool ok = png_image_finish_read(&image, nullptr, out.argb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

bool DecodeWebp(const std::string& bytes, Pixels& out) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK) return false;
  // An animation needs the demuxer; like a file that does not decode, it gets no picture.
  if (features.has_animation || !SizeAllowed(features.width, features.height)) return false;
  out.width = features.width;
  out.height = features.height;
  out.argb.assign(size_t(out.width) * size_t(out.height), 0);
  auto* dst = reinterpret_cast<uint8_t*>(out.argb.data());
  const size_t size = out.argb.size() * 4;
  const int stride = out.width * 4;
  const auto into = kArgbInMemory == ArgbBytes::kBgra ? WebPDecodeBGRAInto : WebPDecodeARGBInto;
  return into(data, bytes.size(), dst, size, stride) != nullptr;
}

struct GifSource {
  const unsigned char* data;
  size_t size, at;
};

int ReadGif(GifFileType* gif, GifByteType* out, int want) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  const size_t n = std::min(size_t(std::max(want, 0)), src->size - src->at);
  std::memcpy(out, src->data + src->at, n);
  src->at += n;
  return int(n);
}

// Row k of an interlaced frame of the given height, in the order the rows are stored.
int InterlacedRow(int k, int height) {
  static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    const int rows = height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (k < rows) return kStart[pass] + k * kStep[pass];
    k -= rows;
  }
  return height;
}

// The first frame on the logical screen, as a still picture shows it: the frame clipped to the
// screen, the rest of the screen transparent. Later frames are never read.
bool DecodeFirstGifFrame(GifFileType* gif, Pixels& out) {
  if (!SizeAllowed(gif->SWidth, gif->SHeight)) return false;
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
    if (type == IMAGE_DESC_RECORD_TYPE) break;
    if (type != EXTENSION_RECORD_TYPE) return false;   // the end, with no frame
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
    GraphicsControlBlock control;
    if (code == GRAPHICS_EXT_FUNC_CODE && block && DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
      transparent = control.TransparentColor;
    while (block)
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
  }
  if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
  const GifImageDesc& frame = gif->Image;
  if (!SizeAllowed(frame.Width, frame.Height)) return false;
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (!map || !map->Colors) return false;

  out.width = gif->SWidth;
  out.height = gif->SHeight;
  out.argb.assign(size_t(out.width) * size_t(out.height), 0);
  std::vector<GifPixelType> line(size_t(frame.Width));
  for (int k = 0; k < frame.Height; ++k) {
    if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return false;
    const int y = frame.Top + (frame.Interlace ? InterlacedRow(k, frame.Height) : k);
    if (y >= out.height) continue;
    uint32_t* row = out.argb.data() + size_t(y) * size_t(out.width);
    const int visible = std::min(frame.Width, out.width - std::min(frame.Left, out.width));
    for (int x = 0; x < visible; ++x) {
      const int index = line[size_t(x)];
      if (index == transparent || index >= map->ColorCount) continue;
      const GifColorType& c = map->Colors[index];
      row[frame.Left + x] = 0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
    }
  }
  return true;
}

bool DecodeGif(const std::string& bytes, Pixels& out) {
  GifSource src{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&src, ReadGif, &error);
  if (!gif) return false;
  const bool ok = DecodeFirstGifFrame(gif, out);
  DGifCloseFile(gif, &error);
  return ok;
}

}  // namespace

bool DecodePixels(const std::string& bytes, Pixels& out) {
  bool ok = false;
  switch (FormatOf(bytes)) {
    case Format::kPng:
      ok = DecodePng(bytes, out);
      break;
    case Format::kJpeg:
      ok = DecodeJpeg(bytes, out);
      break;
    case Format::kGif:
      ok = DecodeGif(bytes, out);
      break;
    case Format::kWebp:
      ok = DecodeWebp(bytes, out);
      break;
    case Format::kNone:
      break;
  }
  if (!ok) out = Pixels{};
  return ok;
}

}  // namespace ui::decode
