// Decoding bytes from outside: PNG, JPEG, GIF and WebP decode to their pixels; other formats,
// malformed files, headers that declare a huge size and small files that ask for hours of work are
// refused without a crash and without a large allocation.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <webp/encode.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/image.h"
#include "tests/platform/image_bombs.h"
#include "tests/platform/image_samples.h"

#if defined(__SANITIZE_ADDRESS__)
// Feeds byte strings built in memory to DecodeImage and checks for either a null result or the
// expected pixels. Files to be refused go through DecodeWatched, which clears the global counters,
// lets the allocator hooks record during one decode and returns what they saw;
// ExpectRefusedCheaply then bounds those figures. Valid files come from Samples, and ExpectPixels
// compares them pixel by pixel. The counters are shared by the whole process, so watched decodes
// must run one at a time. Without AddressSanitizer the memory bounds are skipped and only the
// results are checked.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                          void (*free_hook)(const volatile void*));
extern "C" int __sanitizer_get_ownership(const volatile void* p);
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

using namespace ui;
using namespace std::string_literals;
using image_samples::Chunk;
using image_samples::MakePng;
using image_samples::PutBe32;

namespace {

// ---- the largest single allocation, and the peak of the memory held, while a decode runs (seen
// through ASan's hooks)

std::atomic<bool> g_watching{false};
std::atomic<size_t> g_largest{0};
// Signed, because a block allocated before the watch and freed during it is subtracted without
// having been added, which can take g_held below zero.
std::atomic<int64_t> g_held{0}, g_peakHeld{0};   // bytes, from the start of the decode

// A failed exchange reloads seen with the current peak, so the loop ends once the value is stored
// or another thread has stored one at least as large. With 100 stored and 300 offered, a
// concurrent 500 ends the loop and stays.
void RaiseTo(std::atomic<size_t>& peak, size_t value) {
  size_t seen = peak.load(std::memory_order_relaxed);
  while (value > seen && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

// Runs inside the allocator, so it must not allocate; it touches atomics only.
[[maybe_unused]] void OnMalloc(const volatile void*, size_t size) {
  if (!g_watching.load(std::memory_order_relaxed)) return;
  RaiseTo(g_largest, size);
  // fetch_add returns the total from before the addition, so size is added once more: with 100
  // held and 50 requested it returns 100, and held is 150.
  const int64_t held = g_held.fetch_add(int64_t(size), std::memory_order_relaxed) + int64_t(size);
  int64_t seen = g_peakHeld.load(std::memory_order_relaxed);
  while (held > seen && !g_peakHeld.compare_exchange_weak(seen, held, std::memory_order_relaxed)) {
  }
}
[[maybe_unused]] void OnFree(const volatile void* p) {
#if defined(__SANITIZE_ADDRESS__)
  // The size may only be asked of a block that the sanitizer's allocator owns, so the ownership
  // test has to come first.
  if (!g_watching.load(std::memory_order_relaxed) || !__sanitizer_get_ownership(p)) return;
  g_held.fetch_sub(int64_t(__sanitizer_get_allocated_size(p)), std::memory_order_relaxed);
#else
  (void)p;
#endif
}

bool AllocationsWatched() {
#if defined(__SANITIZE_ADDRESS__)
  // The static makes the installation happen once, on the first call. Installing the pair again
  // would count each allocation twice. A result of 0 means the hooks were not taken, and callers
  // then skip the memory bounds.
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  return installed;
#else
  return false;
#endif
}

struct Watched {
  Image* image = nullptr;
  size_t largest = 0;      // bytes
  int64_t peakGrowth = 0;  // bytes held at the peak, more than at the start
};

// The caller owns the returned image and must delete it. If the decode succeeds, the image's own
// memory is still held at the end and so is part of peakGrowth.
Watched DecodeWatched(const std::string& bytes, int maxSide = kMaxImageSide) {
  // Called for its side effect: the hooks must be in place before the decode starts. The counters
  // are cleared next, while watching is still off, so nothing from outside the decode is counted.
  AllocationsWatched();
  g_largest = 0;
  g_held = 0;
  g_peakHeld = 0;
  g_watching = true;
  Image* image = DecodeImage(bytes, maxSide);
  g_watching = false;
  return {image, g_largest.load(), g_peakHeld.load()};
}

// ---- building bytes

std::string Hex(const std::string& hex) {
  std::string out;
  // Takes two digits per byte, so "ffd8" gives 0xFF and 0xD8. An odd digit at the end is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
  return out;
}

// Writes the low 16 bits and ignores the rest, which lets PutLe24 and PutLe32 pass their whole
// value. 30000 is 0x7530 and is written as 30 75.
void PutLe16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void PutLe24(std::string& s, uint32_t v) {
  PutLe16(s, v);
  s += char((v >> 16) & 0xFF);
}
void PutLe32(std::string& s, uint32_t v) {
  PutLe16(s, v);
  PutLe16(s, v >> 16);
}
void PutBe16(std::string& s, uint32_t v) {
  s += char((v >> 8) & 0xFF);
  s += char(v & 0xFF);
}

// The size field holds the length without padding, while odd data gets a zero byte to keep the
// next chunk on an even offset. Five bytes of data give a size of 5 and a chunk of 8 + 5 + 1 = 14
// bytes. The tag must have at least four characters.
std::string RiffChunk(const char* tag, const std::string& data) {
  std::string s(tag, 4);
  PutLe32(s, uint32_t(data.size()));
  s += data;
  if (data.size() % 2) s += '\0';
  return s;
}

std::string Riff(const std::string& chunks) {
  std::string s = "RIFF";
  // Counts the WEBP tag and the chunks, but not the RIFF tag or the size field itself. One chunk
  // with 10 bytes of data takes 18 bytes, so the size is 22.
  PutLe32(s, uint32_t(4 + chunks.size()));
  return s + "WEBP" + chunks;
}

std::string PngDeclaring(uint32_t w, uint32_t h) {
  std::string ihdr;
  PutBe32(ihdr, w);
  PutBe32(ihdr, h);
  // The s suffix keeps the three zero bytes; as a plain literal the text would end at the first of
  // them and the header would be too short.
  ihdr += "\x08\x06\x00\x00\x00"s;
  std::string png = "\x89PNG\r\n\x1a\n";
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", Hex("789c63000000010001"));
  Chunk(png, "IEND", "");
  return png;
}

// A baseline frame header (three components) declaring w x h.
std::string JpegFrameHeader(uint32_t w, uint32_t h) {
  std::string s = "\xFF\xC0\x00\x11\x08"s;
  // Height comes before width in a JPEG frame header. The length 0x0011 counts from its own two
  // bytes on: 2 + 1 + 4 for the sides + 10 for the components = 17.
  PutBe16(s, h);
  PutBe16(s, w);
  return s + "\x03\x01\x11\x00\x02\x11\x01\x03\x11\x01"s;
}

// ---- files of formats that are never decoded, each declaring gigabytes of pixels

std::string Pnm() { return "P6\n30000 30000\n255\n" + std::string(32, '\0'); }

std::string Qoi() {
  std::string s = "qoif";
  // 19999 x 19999 is 399,960,001 pixels, about 1.6 GB at four bytes each, declared by a file of a
  // few dozen bytes.
  PutBe32(s, 19999);
  PutBe32(s, 19999);
  return s + "\x04\x00"s + std::string(7, '\0') + "\x01";
}

std::string Svg() {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30000\" height=\"30000\">"
         "<rect width=\"1\" height=\"1\"/></svg>";
}

std::string Tiff() {
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  const Entry entries[] = {{256, 4, 30000}, {257, 4, 30000}, {258, 3, 8},     {259, 3, 1}, {262, 3, 1},
                           {273, 4, 8},     {277, 3, 1},     {278, 4, 30000}, {279, 4, 1}};
  std::string s = "II*\0"s;
  // The directory starts at offset 8, right behind this eight-byte header.
  PutLe32(s, 8);
  // The number of directory entries; it must change together with the array above, whose tags stay
  // in ascending order.
  PutLe16(s, 9);
  for (const Entry& e : entries) {
    PutLe16(s, e.tag);
    PutLe16(s, e.type);
    PutLe32(s, 1);
    // Each value field is four bytes wide. Type 3 is a 16-bit value placed in the first two of
    // them and padded with zeros; type 4 fills the field.
    if (e.type == 3) {
      PutLe16(s, e.value);
      PutLe16(s, 0);
    } else {
      PutLe32(s, e.value);
    }
  }
  PutLe32(s, 0);
  return s + std::string(16, '\0');
}

std::string Xcf() {
  std::string s = "gimp xcf file\0"s;
  PutBe32(s, 30000);
  PutBe32(s, 30000);
  return s + std::string(32, '\0');
}

std::string Pcx() {
  std::string s = "\x0A\x05\x01\x08"s;
  PutLe16(s, 0);
  PutLe16(s, 0);
  // These are the last column and row, counted from 0, so 29999 means a side of 30000.
  PutLe16(s, 29999);
  PutLe16(s, 29999);
  // Pads up to offset 65, where the number of planes belongs. The bytes per line follow at 66, and
  // the second resize completes the 128-byte header.
  s.resize(65, '\0');
  s += '\x03';
  PutLe16(s, 30000);
  s.resize(128, '\0');
  return s + std::string(16, '\0');
}

std::string Lbm() {
  std::string bmhd;
  PutBe16(bmhd, 30000);
  PutBe16(bmhd, 30000);
  bmhd += std::string(4, '\0') + "\x18\x00\x00\x00"s + std::string(2, '\0') + "\x01\x01"s;
  PutBe16(bmhd, 30000);
  PutBe16(bmhd, 30000);
  std::string body = "ILBM";
  body += "BMHD";
  PutBe32(body, uint32_t(bmhd.size()));
  body += bmhd + "BODY"s;
  PutBe32(body, 4);
  body += std::string(4, '\0');
  std::string s = "FORM";
  // Written last because it needs the finished body: 4 for ILBM, 8 + 20 for BMHD and 8 + 4 for
  // BODY make 44.
  PutBe32(s, uint32_t(body.size()));
  return s + body;
}

std::string Ico() {
  std::string s = "\x00\x00\x01\x00\x01\x00"s + "\x00\x00\x00\x00"s;
  PutLe16(s, 1);
  PutLe16(s, 32);
  PutLe32(s, 40);
  // The offset of the bitmap: 6 bytes of file header and 16 of this one directory entry.
  PutLe32(s, 22);
  PutLe32(s, 40);
  PutLe32(s, 30000);
  PutLe32(s, 60000);   // twice the height: colour and mask
  PutLe16(s, 1);
  PutLe16(s, 32);
  return s + std::string(40, '\0');
}

std::string Bmp() {
  std::string s = "BM";
  PutLe32(s, 0);
  PutLe32(s, 0);
  // The offset of the pixels: 14 bytes of file header and 40 of bitmap header.
  PutLe32(s, 54);
  PutLe32(s, 40);
  PutLe32(s, 30000);
  PutLe32(s, 30000);
  PutLe16(s, 1);
  PutLe16(s, 24);
  // 30 bytes are written so far. The first 24 zeros complete the 54 bytes of headers, and the
  // other 16 stand as pixel data.
  return s + std::string(40, '\0');
}

struct Hostile {
  const char* what;
  std::string bytes;
};

// 16 MiB, the bound for both the largest block and the peak. It is four times what 1024 x 1024
// pixels take at four bytes each, and far below the 3.6 GB of 30000 x 30000.
constexpr size_t kSmallAllocation = size_t(16) << 20;

// Uses EXPECT throughout, so one failing case does not hide the later ones. The image is deleted
// even though null is expected, so that an unexpected success does not leak; DeleteImage must
// therefore accept null.
void ExpectRefusedCheaply(const std::vector<Hostile>& cases, int maxSide = kMaxImageSide) {
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.what);
    Watched got = DecodeWatched(c.bytes, maxSide);
    EXPECT_EQ(got.image, nullptr);
    DeleteImage(got.image);
    if (AllocationsWatched()) {
      EXPECT_LT(got.largest, kSmallAllocation);
      EXPECT_LT(got.peakGrowth, int64_t(kSmallAllocation));
    }
  }
}

TEST(ImageDecode, FilesOfOtherFormatsAreNeverDecoded) {
  ExpectRefusedCheaply({
      {"PNM", Pnm()},
      {"QOI", Qoi()},
      {"SVG", Svg()},
      {"TIFF", Tiff()},
      {"XCF", Xcf()},
      {"PCX", Pcx()},
      {"LBM", Lbm()},
      {"ICO", Ico()},
      {"BMP", Bmp()},
  });
}

TEST(ImageDecode, HostileGifsAreRefusedWithoutCrashing) {
  std::string crashesLibraryLoader =
      Hex("474946383961020002000000002c00000000006102000000800000000000009b9b009b009b9b");
  crashesLibraryLoader.resize(153, '\0');
  ExpectRefusedCheaply({
      {"GIF that broke the image library's own loader", crashesLibraryLoader},
      {"GIF frame of 65535 x 65535 on a 2 x 2 screen",
       Hex("47494638396102000200800000000000ffffff2c00000000ffffffff0002024401003b")},
  });
}

TEST(ImageDecode, HugeDeclaredSizesAreRefusedBeforeDecoding) {
  std::string gifScreen = "GIF89a";
  PutLe16(gifScreen, 60000);
  PutLe16(gifScreen, 60000);
  gifScreen += Hex("800000000000ffffff2c00000000010001000002024401003b");

  std::string vp8x;
  PutLe32(vp8x, 0);
  // A VP8X header stores each side of the canvas minus one, so 59999 declares 60000.
  PutLe24(vp8x, 59999);
  PutLe24(vp8x, 59999);

  // The two WebP sizes at the end are the largest their bitstreams can express in 14 bits: lossy
  // stores the side itself, up to 16383, and lossless stores the side minus one, up to 16384.
  ExpectRefusedCheaply({
      {"PNG header of 60000 x 60000", PngDeclaring(60000, 60000)},
      {"JPEG frame header of 60000 x 60000", "\xFF\xD8"s + JpegFrameHeader(60000, 60000) + "\xFF\xD9"s},
      // libjpeg steps over the stray byte and would find the frame header all the same.
      {"JPEG frame header of 60000 x 60000 behind a stray byte",
       "\xFF\xD8"s + Hex("ffe000104a46494600010100000100010000") + "\x00"s + JpegFrameHeader(60000, 60000) +
           "\xFF\xD9"s},
      {"GIF screen of 60000 x 60000", gifScreen},
      {"WebP canvas of 60000 x 60000", Riff(RiffChunk("VP8X", vp8x))},
      {"lossy WebP of 16383 x 16383", Riff(RiffChunk("VP8 ", Hex("3000009d012aff3fff3f") + std::string(10, '\0')))},
      {"lossless WebP of 16384 x 16384", Riff(RiffChunk("VP8L", Hex("2fffffff0f000000")))},
  });
}

// ---- valid small files of each accepted format

struct Sample {
  const char* what;
  std::string bytes;
  int width, height;
  std::vector<uint32_t> argb;   // expected, straight alpha; colour is free under zero alpha
  int tolerance;                // per channel, for the lossy formats
};

void ExpectPixels(const Sample& s) {
  SCOPED_TRACE(s.what);
  Image* img = DecodeImage(s.bytes);
  ASSERT_NE(img, nullptr);
  // The size checks stop the function before the loop, which indexes the pixels as rows without
  // gaps and would otherwise read the wrong places.
  ASSERT_EQ(ImageWidth(img), s.width);
  ASSERT_EQ(ImageHeight(img), s.height);
  const uint32_t* p = LockPixels(img);
  for (size_t i = 0; i < s.argb.size(); ++i) {
    const uint32_t want = s.argb[i];
    // Alpha must match exactly, even for lossy samples; the tolerance applies to colour only.
    EXPECT_EQ(p[i] >> 24, want >> 24) << "pixel " << i;
    if (want >> 24 == 0) continue;
    for (int shift : {16, 8, 0}) {
      EXPECT_NEAR(int((p[i] >> shift) & 0xFF), int((want >> shift) & 0xFF), s.tolerance)
          << "pixel " << i << " shift " << shift;
    }
  }
  UnlockPixels(img);
  DeleteImage(img);
}

// 16 x 8, made by cjpeg (quality 100, no subsampling): the left 8 x 8 block (200, 40, 30), the right
// one (20, 90, 230).
const char kTwoBlocksJpeg[] =
    "ffd8ffe000104a46494600010100000100010000ffdb0043000101010101010101010101010101010101010101010101"
    "0101010101010101010101010101010101010101010101010101010101010101010101010101010101ffdb0043010101"
    "010101010101010101010101010101010101010101010101010101010101010101010101010101010101010101010101"
    "0101010101010101010101010101ffc00011080008001003011100021101031101ffc400150001010000000000000000"
    "0000000000000509ffc40014100100000000000000000000000000000000ffc400150101010000000000000000000000"
    "0000000a09ffc40014110100000000000000000000000000000000ffda000c03010002110311003f0096e9fe5103ce40"
    "01dfffd9";

// The write callback for giflib, which keeps the string's address in UserData. Returning n reports
// that all bytes were taken; a smaller number would count as a failed write.
int AppendToString(GifFileType* gif, const GifByteType* data, int n) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size_t(n));
  return n;
}

// The interlace flag and storedRows must agree. The flag only marks the file as interlaced, and
// MakeGif writes the rows in exactly the order listed here.
struct GifFrame {
  int left, top, width, height;
  bool interlace;
  std::vector<GifColorType> local;    // none: the global map
  std::vector<GifPixelType> indices;  // rows top to bottom
  std::vector<int> storedRows;        // the order the rows are written in
  int transparent;                    // -1: none
};

// The order of calls is that of the file: version, screen, control extension, frame header, rows.
// The extension applies to the frame after it, so it cannot come later. A colour map needs a power
// of two as its size, or GifMakeMapObject returns null.
std::string MakeGif(int screenW, int screenH, std::vector<GifColorType> global, GifFrame f) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, AppendToString, &error);
  EGifSetGifVersion(gif, true);
  ColorMapObject* globalMap = global.empty() ? nullptr : GifMakeMapObject(int(global.size()), global.data());
  ColorMapObject* localMap = f.local.empty() ? nullptr : GifMakeMapObject(int(f.local.size()), f.local.data());
  EXPECT_EQ(EGifPutScreenDesc(gif, screenW, screenH, 8, 0, globalMap), GIF_OK);
  if (f.transparent >= 0) {
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, f.transparent};
    GifByteType ext[4];
    EGifGCBToExtension(&control, ext);
    EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext), GIF_OK);
  }
  EXPECT_EQ(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, localMap), GIF_OK);
  // Row y starts at y * width in indices, so in a frame 5 wide, stored row 8 starts at 40.
  for (int y : f.storedRows) EXPECT_EQ(EGifPutLine(gif, &f.indices[size_t(y * f.width)], f.width), GIF_OK);
  // Closing writes the trailer byte into out, so the string is complete only after this call.
  // OffsetGif relies on that byte being the last one.
  EGifCloseFile(gif, &error);
  // giflib copies the maps it is given, so the ones made here still have to be freed.
  GifFreeMapObject(globalMap);
  GifFreeMapObject(localMap);
  return out;
}

// An interlaced 5 x 10 frame over the whole screen, its own colour map, index 3 transparent.
Sample InterlacedGif() {
  const std::vector<GifColorType> colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  // Index 3 is white in the colour map but expected as 0, because the frame declares it
  // transparent.
  const uint32_t argb[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0};
  // The rows follow the four interlace passes: 0 and 8, then 4, then 2 and 6, then the odd ones.
  // With a height of 10 each pass has at least one row.
  GifFrame f{0, 0, 5, 10, true, colours, {}, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}, 3};
  std::vector<uint32_t> want;
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 5; ++x) {
      // The pattern shifts by one from row to row, so a row put back in a neighbour's place gives
      // wrong colours.
      f.indices.push_back(GifPixelType((x + y) % 4));
      want.push_back(argb[(x + y) % 4]);
    }
  }
  return {"interlaced GIF", MakeGif(5, 10, {}, f), 5, 10, want, 0};
}

// A 3 x 2 frame at (4, 3) of a 6 x 4 screen, global colours: only its top-left 2 x 1 is on the
// screen. A second frame follows whose header declares 60000 x 60000: it is never read.
Sample OffsetGif() {
  const std::vector<GifColorType> colours = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  GifFrame f{4, 3, 3, 2, false, {}, {1, 2, 3, 1, 1, 1}, {0, 1}, -1};
  std::string bytes = MakeGif(6, 4, colours, f);
  bytes.pop_back();   // the trailer
  std::string second = "\x2C\x00\x00\x00\x00"s;
  PutLe16(second, 60000);
  PutLe16(second, 60000);
  // \xFF announces the 255 data bytes that follow, \x00 ends the data and \x3B puts back the
  // trailer removed above.
  bytes += second + "\x00\x08\xFF"s + std::string(255, '\x55') + "\x00\x3B"s;
  std::vector<uint32_t> want(24, 0);
  // Row 3, column 4 of a screen 6 wide is pixel 22 and takes index 1, red; pixel 23 takes index 2,
  // green. The frame's third column would be column 6, past the last column 5. Pixels that no
  // frame covers stay transparent.
  want[3 * 6 + 4] = 0xFFFF0000;
  want[3 * 6 + 5] = 0xFF00FF00;
  return {"GIF frame partly off its screen", bytes, 6, 4, want, 0};
}

enum class WebpKind { kLossless, kLossy, kLossyWithAlpha };

// Turns each 0xAARRGGBB value into the bytes R, G, B, A that libwebp reads: 0x400AC81E becomes 0A
// C8 1E 40.
std::string MakeWebp(WebpKind kind, int w, int h, const std::vector<uint32_t>& argb) {
  std::string rgba;
  for (uint32_t p : argb) {
    rgba += char((p >> 16) & 0xFF);
    rgba += char((p >> 8) & 0xFF);
    rgba += char(p & 0xFF);
    rgba += char(p >> 24);
  }
  const auto* in = reinterpret_cast<const uint8_t*>(rgba.data());
  uint8_t* out = nullptr;
  size_t n = 0;
  switch (kind) {
    case WebpKind::kLossless: n = WebPEncodeLosslessRGBA(in, w, h, w * 4, &out); break;
    case WebpKind::kLossyWithAlpha: n = WebPEncodeRGBA(in, w, h, w * 4, 100, &out); break;
    case WebpKind::kLossy: {
      std::string rgb;
      // Drops each fourth byte, the alpha, because WebPEncodeRGB reads three bytes per pixel with
      // a stride of w * 3.
      for (size_t i = 0; i < rgba.size(); i += 4) rgb += rgba.substr(i, 3);
      n = WebPEncodeRGB(reinterpret_cast<const uint8_t*>(rgb.data()), w, h, w * 3, 100, &out);
      break;
    }
  }
  // The bytes are copied before WebPFree releases the encoder's buffer.
  std::string bytes(reinterpret_cast<const char*>(out), n);
  WebPFree(out);
  return bytes;
}

// Other tests refer to these samples by position: 3 is the offset GIF, and 4, 5 and 6 are the WebP
// kinds. Add new samples at the end or adjust those indices.
std::vector<Sample> Samples() {
  std::vector<uint32_t> jpeg;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) jpeg.push_back(x < 8 ? 0xFFC8281E : 0xFF145AE6);
  // Low alpha with distinct colours exposes a detour through premultiplied pixels: in 0x01020304
  // the red 2 times 1/255 rounds to 0 and could not be recovered.
  const std::vector<uint32_t> varied = {0xFF102030, 0x400AC81E, 0x00FFFFFF, 0x80FF0000, 0xFFFFFFFF,
                                        0x01020304, 0xC0808080, 0xFF000000, 0x7F00FF00, 0xFF0000FF,
                                        0x20E0E0E0, 0xFFABCDEF, 0x00000000, 0xFE123456, 0x10101010};
  // A single colour over the whole image keeps the lossy encoder's error within the small
  // tolerance.
  const std::vector<uint32_t> green(256, 0xFF1EA05A), halfGreen(256, 0x801EA05A);
  std::vector<unsigned char> rgb;
  for (uint32_t p : jpeg)
    for (int shift : {16, 8, 0}) rgb.push_back((unsigned char)((p >> shift) & 0xFF));
  return {
      {"PNG", MakePng(5, 3, varied), 5, 3, varied, 0},
      {"baseline JPEG", Hex(kTwoBlocksJpeg), 16, 8, jpeg, 3},
      InterlacedGif(),
      OffsetGif(),
      {"lossless WebP", MakeWebp(WebpKind::kLossless, 5, 3, varied), 5, 3, varied, 0},
      {"lossy WebP", MakeWebp(WebpKind::kLossy, 16, 16, green), 16, 16, green, 4},
      {"lossy WebP with alpha", MakeWebp(WebpKind::kLossyWithAlpha, 16, 16, halfGreen), 16, 16, halfGreen, 4},
      // Ten scans, as encoders make them: well within the scan limit.
      {"progressive JPEG", image_bombs::MakeJpeg(16, 8, 3, rgb, {}), 16, 8, jpeg, 3},
  };
}

TEST(ImageDecode, EachAcceptedFormatDecodesToItsPixels) {
  const std::vector<Sample> samples = Samples();
  // Each WebP header kind is reached: a plain lossless one, a plain lossy one, an extended one.
  EXPECT_EQ(samples[4].bytes.substr(12, 4), "VP8L");
  // Offset 12 lies behind the RIFF tag, the size and the WEBP tag, four bytes each, so this is the
  // first chunk's tag. The space is part of it.
  EXPECT_EQ(samples[5].bytes.substr(12, 4), "VP8 ");
  EXPECT_EQ(samples[6].bytes.substr(12, 4), "VP8X");
  for (const Sample& s : samples) ExpectPixels(s);
}

TEST(ImageDecode, MalformedFilesOfAcceptedFormatsAreRefused) {
  std::vector<Hostile> cases;
  const std::vector<Sample> samples = Samples();
  for (size_t i = 0; i < samples.size(); ++i) {
    if (i == 3) continue;   // the offset GIF's first half holds the whole of its first frame
    cases.push_back({samples[i].what, samples[i].bytes.substr(0, samples[i].bytes.size() / 2)});
  }

  const std::string png = MakePng(2, 2, std::vector<uint32_t>(4, 0xFF000000));
  std::string pngTextFirst = png.substr(0, 8);
  // The chunk itself is well formed; only its place between signature and header is wrong.
  Chunk(pngTextFirst, "tEXt", "a\0b"s);
  pngTextFirst += png.substr(8);
  cases.push_back({"PNG whose first chunk is not its header", pngTextFirst});
  // A reader that lets reads past the end go unnoticed meets this chunk's header again and again.
  std::string pngRunsPastEnd = png.substr(0, 33);
  // The first 33 bytes are the signature, 8, and the complete header chunk, 4 + 4 + 13 + 4. The
  // length written here claims 134,217,730 bytes, but only two follow the tag.
  PutBe32(pngRunsPastEnd, 0x08000002);
  pngRunsPastEnd += "tRNS\x00\x80"s;
  cases.push_back({"PNG whose chunk claims more bytes than the file holds", pngRunsPastEnd});
  cases.push_back({"JPEG whose picture data comes before any frame header",
                   Hex("ffd8ffda000c03010002110311003f00") + std::string(16, '\x55') + Hex("ffd9")});
  cases.push_back({"GIF with no frame", Hex("47494638396101000100800000000000ffffff3b")});
  cases.push_back({"GIF with no colour map", Hex("474946383961010001000000002c00000000010001000002024401003b")});
  std::string animated;
  PutLe32(animated, 0x02);   // animation
  // Zero means a side of 1, so the canvas is 1 x 1 and its size gives no reason to refuse the
  // file.
  PutLe24(animated, 0);
  PutLe24(animated, 0);
  cases.push_back({"animated WebP", Riff(RiffChunk("VP8X", animated) + RiffChunk("ANIM", std::string(6, '\0')))});
  ExpectRefusedCheaply(cases);
}

// ---- small files that ask a decoder for seconds of work or hundreds of megabytes

// A caller's own limit on the size it takes (the board's avatars take at most this).
constexpr int kCallerSide = 1024;

TEST(ImageDecode, SmallFilesAskingForHugeWorkAreRefusedCheaply) {
  // A side of 512 is within the caller's 1024, so the number of scans has to be the reason for
  // refusal. The other two files exceed that side.
  const std::string manyScans = image_bombs::ManyScanJpeg(512, 1);
  ExpectRefusedCheaply({{"JPEG of 694 scans", manyScans},
                        {"PNG of 8192 x 8192", image_bombs::HugeBlankPng()},
                        {"GIF screen of 16384 x 4096", image_bombs::WideScreenGif()}},
                       kCallerSide);
  // The scan limit holds whatever size a caller takes.
  ExpectRefusedCheaply({{"JPEG of 694 scans, no size limit of the caller", manyScans}});
}

TEST(ImageDecode, JpegsOfUpToTheScanLimitDecode) {
  // The limit is inclusive: exactly kMaxJpegScans scans decode, and one more is refused.
  Image* atLimit = DecodeImage(image_bombs::ManyScanJpeg(64, 1, size_t(kMaxJpegScans)));
  ASSERT_NE(atLimit, nullptr);
  EXPECT_EQ(ImageWidth(atLimit), 64);
  DeleteImage(atLimit);
  Image* overLimit = DecodeImage(image_bombs::ManyScanJpeg(64, 1, size_t(kMaxJpegScans) + 1));
  EXPECT_EQ(overLimit, nullptr);
  DeleteImage(overLimit);
}

TEST(ImageDecode, CallersLimitOfTheSideIsTheLargestDecoded) {
  // 1025 x 1 is a tiny picture, so its refusal shows that the side is judged and not the area.
  // Exactly 1024 is accepted below.
  const std::vector<uint32_t> row(kCallerSide + 1, 0xFF204060);
  Image* wide = DecodeImage(MakePng(kCallerSide + 1, 1, row), kCallerSide);
  EXPECT_EQ(wide, nullptr);
  DeleteImage(wide);
  Image* fits = DecodeImage(image_samples::Uniform(kCallerSide, 2, 0xFF204060), kCallerSide);
  ASSERT_NE(fits, nullptr);
  EXPECT_EQ(ImageWidth(fits), kCallerSide);
  DeleteImage(fits);
}

TEST(ImageDecode, TextChunksAreSkippedUnread) {
  const std::vector<uint32_t> pixels = {0xFF102030, 0x80FF0000, 0x00000000, 0xFFFFFFFF};
  Watched got = DecodeWatched(image_bombs::TextBombPng(MakePng(2, 2, pixels)), kCallerSide);
  ASSERT_NE(got.image, nullptr);
  const uint32_t* p = LockPixels(got.image);
  // Unlike ExpectPixels this compares all bits, including the colour of the fully transparent
  // pixel, which is zero in the input.
  EXPECT_EQ(std::vector<uint32_t>(p, p + 4), pixels);
  UnlockPixels(got.image);
  DeleteImage(got.image);
  if (AllocationsWatched()) {
    EXPECT_LT(got.peakGrowth, int64_t(kSmallAllocation));
  }
}

}  // namespace
