// One full repaint of a large playfield-like frame through the painting layer: fills, bricks with
// bevels, large text and one block copy to the window's surface.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/ui/dc.h"

namespace {

using namespace ui;

// Draws one scene from back to front on an off-screen surface, then copies it whole to a second
// surface that plays the window. The surfaces and fonts live for the entire run, while the two
// pens are made and deleted in each timed frame, so their cost is part of the measurement. The
// pen, font and text colour are state of the surface, so the drawing calls depend on the selection
// made before them.
constexpr int kWidth = 1320, kHeight = 1300;
constexpr int kCell = 70;

// The pen position carries over between calls: the light strokes go up the left side and along the
// top, and the dark ones continue from the corner where those ended. The dark pen is still
// selected on return.
void Bevel(Dc* dc, const Rect& r, Pen* light, Pen* dark) {
  SelectPen(dc, light);
  MoveToPoint(dc, r.left, r.bottom - 1);
  LineToPoint(dc, r.left, r.top);
  LineToPoint(dc, r.right - 1, r.top);
  SelectPen(dc, dark);
  LineToPoint(dc, r.right - 1, r.bottom - 1);
  LineToPoint(dc, r.left, r.bottom - 1);
}

void BM_FullRepaint(benchmark::State& state) {
  Dc* window = CreateBitmapDc(kWidth, kHeight);
  Dc* frame = CreateBitmapDc(kWidth, kHeight);
  Font* huge = CreateFontOf("Segoe UI", 72, 900, QUALITY_CLEARTYPE);
  Font* large = CreateFontOf("Segoe UI", 40, 700, QUALITY_CLEARTYPE);
  Font* title = CreateFontOf("Georgia", 28, 700, QUALITY_CLEARTYPE);
  const Colour layers[] = {Rgb(2, 8, 6),   Rgb(8, 28, 20),  Rgb(140, 228, 188), Rgb(48, 168, 112),
                           Rgb(72, 196, 148), Rgb(48, 168, 112), Rgb(16, 64, 48),  Rgb(2, 8, 6)};
  const int grow[] = {10, 9, 8, 7, 5, 3, 2, 1};
  const Rect field{18, 14, 18 + 13 * kCell, 14 + 18 * kCell};
  int frameNo = 0;
  for (auto _ : state) {
    // Objects are made and freed within each frame, as the painters do.
    Pen* light = CreateSolidPen(1, Rgb(200, 244, 220));
    Pen* dark = CreateSolidPen(1, Rgb(8, 28, 20));
    FillSolid(frame, Rect{0, 0, kWidth, kHeight}, Rgb(6, 12, 10));
    // Widest first, so each smaller fill covers the middle of the one before and leaves a ring:
    // growing by 10 then 9 leaves 1 pixel, by 7 then 5 leaves 2.
    for (int i = 0; i < 8; ++i) {
      FillSolid(frame, Rect{field.left - grow[i], field.top - grow[i], field.right + grow[i], field.bottom + grow[i]},
                layers[i]);
    }
    FillSolid(frame, field, Rgb(4, 10, 8));
    Bevel(frame, Rect{field.left - 8, field.top - 8, field.right + 8, field.bottom + 8}, light, dark);
    Bevel(frame, Rect{field.left - 1, field.top - 1, field.right + 1, field.bottom + 1}, light, dark);
    for (int i = 0; i < 120; ++i) {
      int row = i / 13, col = i % 13;
      // Row + 1 keeps the top row of cells empty. Brick 0 spans 19 to 87 by 85 to 153, one pixel
      // inside its cell of 18 to 88 by 84 to 154.
      Rect brick{19 + kCell * col, 15 + kCell * (row + 1), 17 + kCell * (col + 1), 13 + kCell * (row + 2)};
      FillSolid(frame, brick, Rgb(196, 108 + row * 8, 40));
      Bevel(frame, brick, light, dark);
    }
    SetTransparentText(frame, true);
    Rect band{field.left + 24, 400, field.right - 24, 490};
    SelectFont(frame, huge);
    // The first nine passes shift the dark text by -1 to 1 both ways; the red one comes last to
    // lie on top.
    for (int i = 0; i < 10; ++i) {
      Rect r{band.left + i % 3 - 1, band.top + i / 3 - 1, band.right + i % 3 - 1, band.bottom + i / 3 - 1};
      SetTextColour(frame, i == 9 ? Rgb(255, 36, 36) : Rgb(20, 0, 0));
      DrawTextIn(frame, L"GAME OVER", r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    SelectFont(frame, large);
    const std::wstring score = L"Score  " + std::to_wstring(1000 + frameNo % 7);
    for (int i = 0; i < 10; ++i) {
      Rect r{band.left + i % 3 - 1, 500 + i / 3 - 1, band.right + i % 3 - 1, 556 + i / 3 - 1};
      SetTextColour(frame, Rgb(220, 240, 228));
      DrawTextIn(frame, i < 5 ? score : std::wstring(L"Click  Record score"), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    SelectFont(frame, title);
    for (int i = 0; i < 10; ++i) {
      Rect r{field.right + 44, 26 + 36 * i, field.right + 248, 62 + 36 * i};
      SetTextColour(frame, Rgb(56, 212, 140));
      DrawTextIn(frame, i % 2 ? L"THIS RUN" : L"INSERT 5000 SATS", r, DT_LEFT | DT_SINGLELINE);
    }
    // Bevel left the dark pen selected, so the frame lets go of it before both pens are deleted.
    SelectPen(frame, nullptr);
    DeletePen(light);
    DeletePen(dark);
    CopyBlock(window, 0, 0, kWidth, kHeight, frame, 0, 0);
    benchmark::DoNotOptimize(GetPixelAt(window, 100, 100));
    ++frameNo;
  }
  SelectFont(frame, nullptr);
  DeleteFont(huge);
  DeleteFont(large);
  DeleteFont(title);
  DeleteBitmapDc(frame);
  DeleteBitmapDc(window);
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
