// One simulation step, and one full playfield paint at the 49 px cell of a 1288 x 1200 client.
#include <benchmark/benchmark.h>

#include <cstring>

#include "app/cabinet/main_window.h"
#include "app/common/app_state.h"
#include "app/game/game.h"
#include "app/game/playfield.h"
#include "platform/os/os.h"
#include "platform/ui/dc.h"

namespace {

// A ball in play over a full wall; served again whenever it comes to rest, the wall refilled when
// the game would end, so every step does the whole work of a step in play.
void BM_StepGame(benchmark::State& st) {
  GameState s{};
  NewRunState(s, 49, 49);
  ApplyInputToState(s, INPUT_SERVE);
  s.right_held = true;
  g_simTime = 0;
  for (auto _ : st) {
    g_simTime += RUN_STEP_MS;
    StepGame(s);
    if (!s.served) ApplyInputToState(s, INPUT_SERVE);
    if (s.game_over) {
      NewRunState(s, 49, 49);
      ApplyInputToState(s, INPUT_SERVE);
    }
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_StepGame);

struct Fonts {
  Fonts() { CreateSharedObjects(); }
  ~Fonts() { DeleteSharedObjects(); }
};

// The whole frame as the window paints it into its kept client-sized bitmap: the background, then
// the painter.
void PaintFrames(benchmark::State& st, int appState) {
  Fonts fonts;
  g_appState = appState;
  NewRunState(g_gameState, 49, 49);
  g_gameState.level = 9;
  BuildLevel(g_gameState);  // two- and three-hit bricks: every brick colour is blended
  g_finalScore = 123456;
  const int w = 1256, h = 944;  // the playfield of a 1288 x 1200 client
  ui::Dc* dc = ui::CreateBitmapDc(w, h);
  for (auto _ : st) {
    ui::FillSolid(dc, ui::Rect{0, 0, w, h}, COLOR_BACKGROUND);
    PaintPlayfield(dc);
    benchmark::DoNotOptimize(ui::GetPixelAt(dc, 100, 100));
  }
  ui::DeleteBitmapDc(dc);
  g_appState = APP_IDLE;
}

void BM_PaintPlayfieldPlaying(benchmark::State& st) { PaintFrames(st, APP_PLAYING); }
void BM_PaintPlayfieldGameOver(benchmark::State& st) { PaintFrames(st, APP_GAME_OVER); }
BENCHMARK(BM_PaintPlayfieldPlaying)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintPlayfieldGameOver)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
