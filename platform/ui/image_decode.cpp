// Decoding of images from outside (avatars come from any web server). Each accepted format is picked
// by its signature and handed to its own decoder only after the size its header declares was read
// and allowed, so that a tiny hostile file cannot make a decoder allocate gigabytes. Nothing goes
// through SDL_image: its guessing reaches loaders for a dozen other formats which allocate before
// any check, its GIF loader does not survive hostile bytes, and its PNG and JPEG loaders give no hold
// on the work a file asks for. PNG goes to libpng, JPEG to libjpeg, GIF to giflib and WebP to
// libwebp, each reading the header first.
#include "platform/ui/image_decode.h"

#include <cstdio>   // before jpeglib.h, which names FILE without including it

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstring>

namespace ui::decode {

namespace {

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

// ---- JPEG

// libjpeg reports errors through error_exit, which must not return: it jumps back to the decode.
struct JpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf back;
};

[[noreturn]] void JpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->back, 1); }

// A warning means damaged data (libjpeg would go on with grey blocks): refused like any malformed file.
void JpegMessage(j_common_ptr cinfo, int level) {
  if (level < 0) JpegFail(cinfo);
}

// Called while the scans are read: a progressive file can hold hundreds of them, each a pass over
// the whole picture, which is where a small file makes the decoder work for seconds.
void JpegProgress(j_common_ptr cinfo) {
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans) JpegFail(cinfo);
}

// Memory libjpeg may take for one picture: a progressive file of the largest size keeps every
// coefficient of the picture, 6 MB for 1,024 x 1,024 in colour.
constexpr long kJpegMemoryLimit = 64L << 20;

struct JpegJob {
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  jpeg_progress_mgr progress;
  const std::string* bytes;
  int64_t width, height;   // as the header walk read them
  Pixels* out;
};

// Everything between setjmp and the jump lives in job, so no local is left stale by the jump.
bool RunJpeg(JpegJob& job) {
  if (setjmp(job.errors.back)) return false;
  jpeg_create_decompress(&job.cinfo);
  job.cinfo.mem->max_memory_to_use = kJpegMemoryLimit;
  job.cinfo.progress = &job.progress;
  jpeg_mem_src(&job.cinfo, reinterpret_cast<const unsigned char*>(job.bytes->data()),
               static_cast<unsigned long>(job.bytes->size()));
  if (jpeg_read_header(&job.cinfo, TRUE) != JPEG_HEADER_OK) return false;
  // A library that read another size than the header walk did is not trusted with the picture.
  if (job.cinfo.image_width != job.width || job.cinfo.image_height != job.height) return false;
  job.cinfo.out_color_space = kArgbInMemory == ArgbBytes::kBgra ? JCS_EXT_BGRA : JCS_EXT_ARGB;
  if (!jpeg_start_decompress(&job.cinfo)) return false;
  if (job.cinfo.output_width != job.width || job.cinfo.output_height != job.height ||
      job.cinfo.output_components != 4)
    return false;
  job.out->width = int(job.width);
  job.out->height = int(job.height);
  job.out->argb.assign(size_t(job.width) * size_t(job.height), 0);
  while (job.cinfo.output_scanline < job.cinfo.output_height) {
    uint32_t* line = job.out->argb.data() + size_t(job.cinfo.output_scanline) * size_t(job.width);
    JSAMPROW row = reinterpret_cast<JSAMPROW>(line);
    if (jpeg_read_scanlines(&job.cinfo, &row, 1) != 1) return false;
  }
  return jpeg_finish_decompress(&job.cinfo) != 0;
}

bool DecodeJpeg(const std::string& bytes, Pixels& out, int maxSide) {
  int64_t w = 0, h = 0;
  if (!JpegSize(bytes, w, h) || !SizeAllowed(w, h, maxSide) || bytes.size() > size_t(LONG_MAX)) return false;
  JpegJob job{};
  job.cinfo.err = jpeg_std_error(&job.errors.mgr);
  job.errors.mgr.error_exit = JpegFail;
  job.errors.mgr.emit_message = JpegMessage;
  job.progress.progress_monitor = JpegProgress;
  job.bytes = &bytes;
  job.width = w;
  job.height = h;
  job.out = &out;
  const bool ok = RunJpeg(job);
  jpeg_destroy_decompress(&job.cinfo);
  return ok;
}

// ---- PNG

// Ancillary chunks that do not change the pixels drawn here: skipped unread (only their checksums
// are taken), so that hundreds of compressed text chunks cost no inflating and no memory.
const png_byte kPngChunksSkipped[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
constexpr int kPngChunksSkippedCount = int(sizeof kPngChunksSkipped / 5);
// Chunks of other kinds kept at most, and the largest one read whole.
constexpr png_uint_32 kPngChunkCacheMax = 32;
constexpr png_alloc_size_t kPngChunkMallocMax = 256 * 1024;

struct PngSource {
  const unsigned char* data;
  size_t size, at;
};

// Reads fail at the end of the bytes. (A reader that lets reads past the end go unnoticed meets a
// chunk that claims more bytes than the file holds again and again, for ever.)
void PngRead(png_structp png, png_bytep out, size_t n) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (n > src->size - src->at) png_error(png, "read past the end");
  std::memcpy(out, src->data + src->at, n);
  src->at += n;
}

[[noreturn]] void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarn(png_structp, png_const_charp) {}

struct PngJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngSource src{};
  int maxSide = 0;
  Pixels* out = nullptr;
  std::vector<png_bytep> rows;
};

// Everything between setjmp and the jump lives in job, so no local is left stale by the jump.
bool RunPng(PngJob& job) {
  if (setjmp(png_jmpbuf(job.png))) return false;
  png_set_read_fn(job.png, &job.src, PngRead);
  png_set_user_limits(job.png, png_uint_32(job.maxSide), png_uint_32(job.maxSide));
  png_set_chunk_cache_max(job.png, kPngChunkCacheMax);
  png_set_chunk_malloc_max(job.png, kPngChunkMallocMax);
  png_set_keep_unknown_chunks(job.png, PNG_HANDLE_CHUNK_NEVER, kPngChunksSkipped, kPngChunksSkippedCount);
  png_read_info(job.png, job.info);
  const png_uint_32 w = png_get_image_width(job.png, job.info), h = png_get_image_height(job.png, job.info);
  if (!SizeAllowed(w, h, job.maxSide)) return false;
  // Whatever the colour type and depth: 8-bit straight alpha, in the byte order of 0xAARRGGBB.
  png_set_expand(job.png);
  png_set_strip_16(job.png);
  png_set_gray_to_rgb(job.png);
  if (kArgbInMemory == ArgbBytes::kBgra) {
    png_set_bgr(job.png);
    png_set_filler(job.png, 0xFF, PNG_FILLER_AFTER);
  } else {
    png_set_swap_alpha(job.png);
    png_set_filler(job.png, 0xFF, PNG_FILLER_BEFORE);
  }
  png_set_interlace_handling(job.png);
  png_read_update_info(job.png, job.info);
  if (png_get_rowbytes(job.png, job.info) != size_t(w) * 4) return false;
  job.out->width = int(w);
  job.out->height = int(h);
  job.out->argb.assign(size_t(w) * size_t(h), 0);
  job.rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y)
    job.rows[y] = reinterpret_cast<png_bytep>(job.out->argb.data() + size_t(y) * size_t(w));
  png_read_image(job.png, job.rows.data());
  png_read_end(job.png, nullptr);
  return true;
}

bool DecodePng(const std::string& bytes, Pixels& out, int maxSide) {
  // The header comes first; libpng checks that only for the chunks it reads, not for those skipped.
  if (!HasAt(bytes, 12, "IHDR", 4)) return false;
  PngJob job;
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngWarn);
  if (!job.png) return false;
  job.info = png_create_info_struct(job.png);
  job.src = {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
  job.maxSide = maxSide;
  job.out = &out;
  const bool ok = job.info && RunPng(job);
  png_destroy_read_struct(&job.png, &job.info, nullptr);
  return ok;
}

// ---- WebP and GIF

bool DecodeWebp(const std::string& bytes, Pixels& out, int maxSide) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK) return false;
  // An animation needs the demuxer; like a file that does not decode, it gets no picture.
  if (features.has_animation || !SizeAllowed(features.width, features.height, maxSide)) return false;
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
bool DecodeFirstGifFrame(GifFileType* gif, Pixels& out, int maxSide) {
  if (!SizeAllowed(gif->SWidth, gif->SHeight, maxSide)) return false;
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
  if (!SizeAllowed(frame.Width, frame.Height, maxSide)) return false;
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

bool DecodeGif(const std::string& bytes, Pixels& out, int maxSide) {
  GifSource src{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&src, ReadGif, &error);
  if (!gif) return false;
  const bool ok = DecodeFirstGifFrame(gif, out, maxSide);
  DGifCloseFile(gif, &error);
  return ok;
}

}  // namespace

bool DecodePixels(const std::string& bytes, Pixels& out, int maxSide) {
  bool ok = false;
  switch (FormatOf(bytes)) {
    case Format::kPng:
      ok = DecodePng(bytes, out, maxSide);
      break;
    case Format::kJpeg:
      ok = DecodeJpeg(bytes, out, maxSide);
      break;
    case Format::kGif:
      ok = DecodeGif(bytes, out, maxSide);
      break;
    case Format::kWebp:
      ok = DecodeWebp(bytes, out, maxSide);
      break;
    case Format::kNone:
      break;
  }
  if (!ok) out = Pixels{};
  return ok;
}

}  // namespace ui::decode
