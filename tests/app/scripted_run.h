// A run played through the keys as a player would: each ball served and the paddle steered away from it with
// the arrow keys, on the run's 16 ms clock, until the last life is lost. Short, so that a record and a report
// fit the coins of a small wallet. For the road tests.
#pragma once

#include <gtest/gtest.h>

#include "app/common/app_state.h"
#include "app/game/game.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test.h"

inline void PlayScriptedRun() {
  for (int tick = 0; g_appState == APP_PLAYING; ++tick) {
    ASSERT_LT(tick, 100000) << "the run does not end";
    const GameState& s = g_gameState;
    if (!s.served) {
      ui::test::KeyDown(ui::KEY_SPACE);
      ui::test::KeyUp(ui::KEY_SPACE);
    }
    const bool goLeft = s.ball_x > FIELD_WIDTH / 2;
    if (goLeft != s.left_held) goLeft ? ui::test::KeyDown(ui::KEY_LEFT) : ui::test::KeyUp(ui::KEY_LEFT);
    if (goLeft == s.right_held) goLeft ? ui::test::KeyUp(ui::KEY_RIGHT) : ui::test::KeyDown(ui::KEY_RIGHT);
    ui::test::PumpFor(RUN_STEP_MS, RUN_STEP_MS);
  }
  ui::test::KeyUp(ui::KEY_LEFT);
  ui::test::KeyUp(ui::KEY_RIGHT);
  ui::test::PumpUntilIdle();
}
