// A run with no main window: the tick count driven by the test, the score book written into a
// private data folder. Shared by the game, tape and replay tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/common/app_state.h"
#include "app/game/game.h"
#include "app/game/tape.h"
#include "platform/os/os.h"
#include "tests/support/temp_files.h"

// Field by field: a copy of a struct does not promise its padding bytes.
inline ::testing::AssertionResult SameGame(const GameState& a, const GameState& b) {
  for (int r = 0; r < WALL_ROWS; ++r)
    for (int c = 0; c < WALL_COLS; ++c)
      if (a.bricks[r][c] != b.bricks[r][c])
        return ::testing::AssertionFailure() << "brick " << r << "," << c << ": " << int(a.bricks[r][c])
                                             << " vs " << int(b.bricks[r][c]);
#define BRIKFALL_SAME_FIELD(f) \
  if (a.f != b.f) return ::testing::AssertionFailure() << #f ": " << a.f << " vs " << b.f;
  BRIKFALL_SAME_FIELD(level)
  BRIKFALL_SAME_FIELD(lives)
  BRIKFALL_SAME_FIELD(bricks_left)
  BRIKFALL_SAME_FIELD(score)
  BRIKFALL_SAME_FIELD(paddle_x)
  BRIKFALL_SAME_FIELD(paddle_width)
  BRIKFALL_SAME_FIELD(ball_x)
  BRIKFALL_SAME_FIELD(ball_y)
  BRIKFALL_SAME_FIELD(ball_vx)
  BRIKFALL_SAME_FIELD(ball_vy)
  BRIKFALL_SAME_FIELD(served)
  BRIKFALL_SAME_FIELD(left_held)
  BRIKFALL_SAME_FIELD(right_held)
  BRIKFALL_SAME_FIELD(game_over)
  BRIKFALL_SAME_FIELD(last_step_time)
#undef BRIKFALL_SAME_FIELD
  return ::testing::AssertionSuccess();
}

// Plays a run with one ball left and the given points to its end: the ball is sent into the floor. The tick
// count must be driven.
inline void PlayRunToItsEnd(int64_t points) {
  StartRun();
  g_gameState.lives = 1;
  g_gameState.paddle_x = 0;
  ApplyInputEvent(INPUT_SERVE);
  os::AdvanceTestTicks(16);
  AdvanceSimulation();
  g_gameState.score = points;
  g_gameState.ball_x = 3000;
  g_gameState.ball_y = 4630;
  g_gameState.ball_vx = 0;
  g_gameState.ball_vy = 8;
  os::AdvanceTestTicks(100);
  AdvanceSimulation();
}

class GameRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dataHome_ = test_files::MakeTempDir("brikfall-game");
    ASSERT_FALSE(dataHome_.empty());
    dataEnv_ = std::make_unique<test_files::ScopedEnv>("LOCALAPPDATA", dataHome_);
    savedMainWindow_ = g_mainWindow;
    g_mainWindow = 0;
    g_layoutCellWidth = 40;
    g_layoutCellHeight = 40;
    os::SetTestTicks(1000);
  }

  void TearDown() override {
    os::ReleaseTestTicks();
    g_mainWindow = savedMainWindow_;
    g_appState = APP_IDLE;
    g_gameState = GameState{};
    g_tapeEvents.clear();
    dataEnv_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dataHome_, ignored);
  }

  // Moves the clock on by ms and lets the simulation catch up, as a timer tick does.
  static void Tick(uint64_t ms) {
    os::AdvanceTestTicks(ms);
    AdvanceSimulation();
  }

 private:
  std::string dataHome_;
  std::unique_ptr<test_files::ScopedEnv> dataEnv_;
  ui::Hwnd savedMainWindow_ = 0;
};
