// Helpers of the painting tests: reading an off-screen DC back.
#pragma once

#include <vector>

#include "platform/ui/dc.h"

namespace paint_test {

struct Pixels {
  int width = 0, height = 0;
  std::vector<ui::Colour> px;
  ui::Colour At(int x, int y) const { return px[size_t(y) * size_t(width) + size_t(x)]; }
};

inline Pixels Read(ui::Dc* dc) {
  ui::Size s = ui::DcSize(dc);
  return Pixels{s.cx, s.cy, ui::ReadDcPixels(dc)};
}

// The bounding box of pixels that differ from the background; empty when none do.
inline ui::Rect PaintedBox(const Pixels& p, ui::Colour background) {
  ui::Rect box{p.width, p.height, 0, 0};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.At(x, y) != background) {
        if (x < box.left) box.left = x;
        if (y < box.top) box.top = y;
        if (x + 1 > box.right) box.right = x + 1;
        if (y + 1 > box.bottom) box.bottom = y + 1;
      }
  if (box.right <= box.left) return ui::Rect{};
  return box;
}

inline int CountOf(const Pixels& p, ui::Colour colour) {
  int n = 0;
  for (ui::Colour c : p.px) n += c == colour;
  return n;
}

}  // namespace paint_test
