// Inside the image code only: bytes from outside to straight ARGB pixels, shared by image.cpp and
// image_decode.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/image.h"

namespace ui::decode {

inline bool SizeAllowed(int64_t w, int64_t h, int64_t maxSide = kMaxImageSide) {
  return w > 0 && h > 0 && w <= maxSide && h <= maxSide && w <= kMaxImageSide && h <= kMaxImageSide &&
         w * h <= kMaxImagePixels;
}

struct Pixels {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;   // 0xAARRGGBB, straight alpha, rows of width values
};

// PNG, JPEG, GIF (its first frame) or WebP (a still picture), told apart by their signatures; false
// for anything else, for a malformed file and for one that declares a size SizeAllowed refuses with maxSide.
bool DecodePixels(const std::string& bytes, Pixels& out, int maxSide = kMaxImageSide);

}  // namespace ui::decode
