// Draws the app art, a 1024 x 1024 RGBA PNG: a cabinet tile with a brick wall, the paddle and the
// sat, on a transparent ground (the program also turns near-black pixels transparent when it
// loads the art). Usage: make_art [output.png] (default resources/app_art.png).
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 1024;
constexpr int kSub = 4;   // sub-samples per axis for anti-aliasing

struct Rgba {
  double r, g, b, a;
};

Rgba Hex(uint32_t rgb) { return {double((rgb >> 16) & 0xFF), double((rgb >> 8) & 0xFF), double(rgb & 0xFF), 255}; }

Rgba Mix(const Rgba& a, const Rgba& b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Signed distance to a rounded rectangle (negative inside).
double RoundRect(double x, double y, double left, double top, double right, double bottom, double radius) {
  const double cx = (left + right) / 2, cy = (top + bottom) / 2;
  const double hx = (right - left) / 2 - radius, hy = (bottom - top) / 2 - radius;
  const double qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

double Circle(double x, double y, double cx, double cy, double radius) { return std::hypot(x - cx, y - cy) - radius; }

// The colour of one sample point; black (transparent in the program) outside the tile.
Rgba Sample(double x, double y) {
  const double tile = RoundRect(x, y, 64, 64, 960, 960, 150);
  if (tile > 0) return {0, 0, 0, 0};
  Rgba c;
  // Border ring, then the panel with a vertical gradient.
  if (tile > -34) return Mix(Hex(0x38D48C), Hex(0x30A870), (y - 64) / 896);
  c = Mix(Hex(0x1C7A56), Hex(0x0E3F2C), (y - 64) / 896);
  if (tile > -50) c = Mix(c, Hex(0xA0E4C4), 0.35);   // inner bevel

  // The wall: four rows of five bricks, warm at the top.
  static const uint32_t kRows[4] = {0xF0C040, 0xE88A34, 0x38D48C, 0x4CB4D8};
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 5; ++col) {
      const double left = 168 + col * 140, top = 200 + row * 86;
      if (RoundRect(x, y, left, top, left + 124, top + 68, 14) <= 0) {
        Rgba brick = Hex(kRows[row]);
        if (y < top + 16) brick = Mix(brick, Hex(0xFFFFFF), 0.30);   // lit top edge
        return brick;
      }
    }
  }
  // The paddle.
  if (RoundRect(x, y, 352, 800, 672, 844, 22) <= 0) return y < 812 ? Hex(0xFFFFFF) : Hex(0xE6FFF4);
  // The sat: a gold coin with a darker rim and a lighter centre mark.
  const double ball = Circle(x, y, 560, 640, 62);
  if (ball <= 0) {
    if (ball > -12) return Hex(0xC08A20);
    if (Circle(x, y, 544, 624, 18) <= 0) return Hex(0xFFF4C8);
    return Hex(0xFFD050);
  }
  // A short trail behind the sat.
  for (int k = 1; k <= 3; ++k) {
    if (Circle(x, y, 560 - k * 58, 640 + k * 52, 40 - k * 8) <= 0) return Mix(c, Hex(0xFFD050), 0.55 - k * 0.12);
  }
  return c;
}

void PutU32(std::string& out, uint32_t v) {
  out.push_back(char(v >> 24));
  out.push_back(char(v >> 16));
  out.push_back(char(v >> 8));
  out.push_back(char(v));
}

void Chunk(std::string& png, const char* type, const std::string& data) {
  PutU32(png, uint32_t(data.size()));
  std::string body = std::string(type, 4) + data;
  png += body;
  PutU32(png, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "resources/app_art.png";
  // Scanlines with filter byte 0, RGBA 8 bits per channel.
  std::string raw;
  raw.reserve(size_t(kSide) * (kSide * 4 + 1));
  for (int y = 0; y < kSide; ++y) {
    raw.push_back('\0');
    for (int x = 0; x < kSide; ++x) {
      Rgba sum{0, 0, 0, 0};
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          const Rgba s = Sample(x + (sx + 0.5) / kSub, y + (sy + 0.5) / kSub);
          const double w = s.a / 255;   // straight alpha out: colours weighted by coverage
          sum = {sum.r + s.r * w, sum.g + s.g * w, sum.b + s.b * w, sum.a + s.a};
        }
      }
      const double n = kSub * kSub;
      const double cover = sum.a / 255;
      auto channel = [cover](double v) { return char(cover > 0 ? std::lround(std::min(255.0, v / cover)) : 0); };
      raw.push_back(channel(sum.r));
      raw.push_back(channel(sum.g));
      raw.push_back(channel(sum.b));
      raw.push_back(char(std::lround(sum.a / n)));
    }
  }
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                uLong(raw.size()), 9) != Z_OK) {
    std::fprintf(stderr, "make_art: compression failed\n");
    return 1;
  }
  packed.resize(packedSize);

  std::string header;
  PutU32(header, kSide);
  PutU32(header, kSide);
  header += std::string("\x08\x06\x00\x00\x00", 5);   // 8 bits, RGBA, deflate, no filter set, no interlace
  std::string png("\x89PNG\r\n\x1a\n", 8);
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", "");

  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "make_art: cannot write %s\n", path.c_str());
    return 1;
  }
  const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "make_art: cannot write %s\n", path.c_str());
    return 1;
  }
  std::printf("%s: %zu bytes\n", path.c_str(), png.size());
  return 0;
}
