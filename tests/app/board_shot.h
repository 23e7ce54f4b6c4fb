// The board window read back under the headless driver: its client pixels, where its rows stand, and
// the pixels saved as a PNG file. For the board window's tests and the road test.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "platform/ui/ui_test.h"
#include "tests/platform/image_samples.h"

namespace board_shot {

constexpr int kFirstRowTop = 96;          // without a best ever
constexpr int kFirstRowTopAfterBest = 204;
constexpr int kRowStep = 54;
constexpr int kLabelledAvatarX = 68;

struct Shot {
  int width = 0, height = 0;
  std::vector<ui::Colour> px;
  ui::Colour At(int x, int y) const { return px[size_t(y) * size_t(width) + size_t(x)]; }
  int Count(const ui::Rect& r, ui::Colour c) const {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += At(x, y) == c;
    return n;
  }
};

inline Shot Capture(ui::Hwnd window) {
  Shot s;
  s.px = ui::test::ReadWindowPixels(window, &s.width, &s.height);
  return s;
}

// Writes the shot as an opaque PNG; false when the file cannot be written.
inline bool SavePng(const Shot& s, const std::string& path) {
  std::vector<uint32_t> argb;
  argb.reserve(s.px.size());
  for (ui::Colour c : s.px)
    argb.push_back(0xFF000000u | uint32_t(ui::RedOf(c)) << 16 | uint32_t(ui::GreenOf(c)) << 8 | uint32_t(ui::BlueOf(c)));
  const std::string png = image_samples::MakePng(s.width, s.height, argb);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(png.data(), std::streamsize(png.size()));
  return bool(out.flush());
}

}  // namespace board_shot
