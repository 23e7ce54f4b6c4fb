// Speed of the board's avatars where they meet hostile pictures: each of four small bombs made into a disc
// on the board thread (refused or decoded), the largest pictures still taken, and the UI thread's part of a
// load's avatars (installing its ready discs).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/board/board_avatars.h"
#include "app/common/app_state.h"
#include "platform/ui/image.h"
#include "tests/platform/image_bombs.h"
#include "tests/platform/image_samples.h"

namespace {

struct Picture {
  const char* name;
  std::string bytes;
};

const std::vector<Picture>& Pictures() {
  static const std::vector<Picture> pictures = {
      {"jpeg_694_scans_512_grey", image_bombs::ManyScanJpeg(512, 1)},
      {"png_200_text_chunks", image_bombs::TextBombPng(image_samples::Uniform(64, 64, 0xFF3060C0u))},
      {"png_8192_square_blank", image_bombs::HugeBlankPng()},
      {"gif_16384_x_4096_screen", image_bombs::WideScreenGif()},
      // The largest still decoded: 1,024 square, a colour JPEG at the scan limit and a PNG.
      {"jpeg_64_scans_1024_colour", image_bombs::ManyScanJpeg(AVATAR_MAX_SIDE, 3, size_t(ui::kMaxJpegScans))},
      {"png_1024_square", image_samples::Uniform(AVATAR_MAX_SIDE, AVATAR_MAX_SIDE, 0xFF3060C0u)},
  };
  return pictures;
}

void BM_AvatarDisc(benchmark::State& state) {
  const Picture& p = Pictures()[size_t(state.range(0))];
  state.SetLabel(p.name);
  bool made = false;
  for (auto _ : state) {
    AvatarImage disc = MakeAvatarDisc(p.bytes);
    made = disc != nullptr;
    benchmark::DoNotOptimize(disc.get());
  }
  state.counters["file_kb"] = double(p.bytes.size()) / 1024.0;
  state.counters["decoded"] = made ? 1 : 0;
}
BENCHMARK(BM_AvatarDisc)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// The UI thread's whole work on a load's avatars: 21 ready discs put in place of the last load's.
void BM_InstallAvatarDiscs(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    AvatarImages discs;
    for (int i = 0; i < 21; ++i)
      discs["player" + std::to_string(i)] = AvatarImage(ui::CreateImage(AVATAR_SIZE, AVATAR_SIZE));
    state.ResumeTiming();
    InstallAvatarImages(std::move(discs));
  }
  FreeAvatarImages();
}
BENCHMARK(BM_InstallAvatarDiscs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
