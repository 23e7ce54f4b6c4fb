// Helpers of the image tests: a minimal PNG writer (RGBA, stored deflate blocks), so that a test
// knows every pixel, and its chunk writer for hand-made headers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace image_samples {

// The mask 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
// is applied only when a 1 is shifted out, without a branch.
inline uint32_t Crc32(const std::string& s) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

inline void PutBe32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += char((v >> s) & 0xFF);
}

// The length counts data alone, while the CRC covers type and data. The type must have at least
// four characters, since exactly four are read.
inline void Chunk(std::string& png, const char* type, const std::string& data) {
  PutBe32(png, uint32_t(data.size()));
  std::string body = std::string(type, 4) + data;
  png += body;
  PutBe32(png, Crc32(body));
}

// pixels: 0xAARRGGBB, straight alpha
inline std::string MakePng(int w, int h, const std::vector<uint32_t>& pixels) {
  std::string raw;
  for (int y = 0; y < h; ++y) {
    raw += '\0';
    for (int x = 0; x < w; ++x) {
      uint32_t p = pixels[size_t(y * w + x)];
      raw += char((p >> 16) & 0xFF);
      raw += char((p >> 8) & 0xFF);
      raw += char(p & 0xFF);
      raw += char(p >> 24);
    }
  }
  std::string z = "\x78\x01";
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  // A stored block holds at most 65535 bytes because its length field has 16 bits: 70000 bytes
  // become blocks of 65535 and 4465. The test for off == 0 still writes one final block when there
  // are no pixels.
  for (size_t off = 0; off < raw.size() || off == 0; off += 65535) {
    size_t n = std::min<size_t>(65535, raw.size() - off);
    bool last = off + n >= raw.size();
    z += char(last ? 1 : 0);
    z += char(n & 0xFF);
    z += char(n >> 8);
    z += char(~n & 0xFF);
    z += char((~n >> 8) & 0xFF);
    z += raw.substr(off, n);
    if (last) break;
  }
  PutBe32(z, (b << 16) | a);
  std::string ihdr;
  PutBe32(ihdr, uint32_t(w));
  PutBe32(ihdr, uint32_t(h));
  // The explicit length keeps the zero bytes, at which a plain literal would end.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1a\n";
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", "");
  return png;
}

inline std::string Uniform(int w, int h, uint32_t argb) {
  return MakePng(w, h, std::vector<uint32_t>(size_t(w * h), argb));
}

}  // namespace image_samples
