// The tape carries the run: a run played live through the key rules (with a jittering timer, a
// stall and a pause) is simulated again from its tape bytes alone and ends in the same state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

// The replayer first: it must build on the rules and the tape alone.
#include "app/game/tape_replay.h"

#include "app/game/game.h"
#include "app/game/tape.h"
#include "platform/ui/ui.h"
#include "tests/app/game_run_fixture.h"

namespace {

// A small deterministic generator for the script's choices.
struct Dice {
  uint32_t s;
  uint32_t Next(uint32_t range) {
    s = s * 1664525u + 1013904223u;
    return (s >> 8) % range;
  }
};

enum class Aim { kCatch, kDodge };

// Plays the live run to its end like a player at the keys: each timer tick after 1 to 40 ms,
// the paddle steered toward a target by pressing and releasing the arrows, Space when the ball
// rests (and now and then while it is in play). catchUntilLevel: catch the ball until that level
// is reached, then dodge it.
void PlayLive(uint32_t seed, int32_t catchUntilLevel) {
  Dice dice{seed};
  int32_t aim = 0;
  bool wasDescending = false;
  for (int tick = 0; g_appState == APP_PLAYING; ++tick) {
    ASSERT_LT(tick, 2000000) << "the run does not end";
    os::AdvanceTestTicks(1 + dice.Next(40));
    if (tick == 500) os::AdvanceTestTicks(700);  // a stalled timer
    if (tick == 900) {                            // a pause, with a key pressed meanwhile
      RunKeyDown('P', false);
      os::AdvanceTestTicks(5000);
      RunKeyDown(ui::KEY_LEFT, false);
      RunKeyDown('P', false);
    }
    AdvanceSimulation();
    if (g_appState != APP_PLAYING) break;

    const GameState& s = g_gameState;
    const bool descending = s.ball_vy > 0;
    if (descending && !wasDescending) aim = int32_t(dice.Next(601)) - 300;  // a new angle for each return
    wasDescending = descending;

    const Aim mode = s.level < catchUntilLevel ? Aim::kCatch : Aim::kDodge;
    const int32_t centre = s.paddle_x + s.paddle_width / 2;
    int32_t target = s.ball_x - aim;
    if (mode == Aim::kDodge) target = s.ball_x > FIELD_WIDTH / 2 ? 0 : FIELD_WIDTH;
    const bool wantLeft = centre > target + 65, wantRight = centre < target - 65;
    if (wantLeft && !g_leftKeyDown) RunKeyDown(ui::KEY_LEFT, false);
    if (wantLeft && dice.Next(3) == 0) RunKeyDown(ui::KEY_LEFT, true);  // auto-repeat: no new code
    if (!wantLeft && g_leftKeyDown) RunKeyUp(ui::KEY_LEFT);
    if (wantRight != g_rightKeyDown) {
      if (wantRight) RunKeyDown(ui::KEY_RIGHT, false);
      else RunKeyUp(ui::KEY_RIGHT);
    }
    if (!s.served && dice.Next(4) == 0) RunKeyDown(ui::KEY_SPACE, false);
    if (s.served && dice.Next(200) == 0) RunKeyDown(ui::KEY_SPACE, false);  // ignored, not taped
  }
}

void ExpectReplayMatchesLive() {
  const std::vector<uint8_t> bytes = TapeBytes();
  const Replay r = ReplayTape(bytes);
  ASSERT_EQ(r.error, "");
  // Only a full tape ends a run whose game is not over by the rules.
  EXPECT_EQ(r.overAtEnd, r.events < TAPE_MAX_EVENTS);
  EXPECT_TRUE(SameGame(r.state, g_gameState));
  EXPECT_EQ(r.endTime, g_simTime);
  EXPECT_EQ(r.state.score, g_finalScore);
  EXPECT_EQ(r.state.cell_width_px, g_gameState.cell_width_px);
}

}  // namespace

using ReplayRun = GameRunTest;

TEST_F(ReplayRun, RunsThatClearWallsReplayFromTheirTape) {
  for (uint32_t seed : {1u, 77u}) {
    StartRun();
    PlayLive(seed, 3);
    ASSERT_EQ(g_appState, APP_GAME_OVER);
    EXPECT_GE(g_gameState.level, 3) << "seed " << seed;
    EXPECT_EQ(g_gameState.lives, 0);
    EXPECT_GE(g_finalScore, 104 * 2);
    ExpectReplayMatchesLive();
  }
}

TEST_F(ReplayRun, ARunThatLosesAllLivesReplaysFromItsTape) {
  StartRun();
  PlayLive(5, 1);
  ASSERT_EQ(g_appState, APP_GAME_OVER);
  EXPECT_EQ(g_gameState.level, 1);
  EXPECT_EQ(g_gameState.lives, 0);
  EXPECT_TRUE(g_gameState.game_over);
  ExpectReplayMatchesLive();
}

TEST_F(ReplayRun, ReplayNoticesATamperedTape) {
  StartRun();
  PlayLive(9, 2);
  std::vector<uint8_t> bytes = TapeBytes();
  const Replay honest = ReplayTape(bytes);
  ASSERT_EQ(honest.error, "");
  // Move the first serve one step later: the run that follows is a different one.
  ASSERT_EQ(bytes[14], INPUT_SERVE);
  bytes[10] = uint8_t(bytes[10] + 16);
  const Replay moved = ReplayTape(bytes);
  EXPECT_FALSE(moved.error.empty() && SameGame(moved.state, honest.state));
}

TEST_F(ReplayRun, ARunEndedByAFullTapeReplays) {
  StartRun();
  ApplyInputEvent(INPUT_SERVE);
  for (size_t i = 1; g_appState == APP_PLAYING; ++i) {
    if (i % 4000 == 0) Tick(16);
    ApplyInputEvent(i % 2 == 1 ? INPUT_RIGHT_DOWN : INPUT_RIGHT_UP);
  }
  ASSERT_EQ(g_tapeEvents.size(), TAPE_MAX_EVENTS);
  ExpectReplayMatchesLive();
}

TEST(ReplayLimits, ATapeStampedPastTheLongestRunIsRefusedUnplayed) {
  // Header, then one event: the end mark a day and a step after the start, the ball never served.
  std::vector<uint8_t> bytes = {TAPE_FORMAT_VERSION, TAPE_HEADER_CONSTANT, 40, 0, 40, 0, 1, 0, 0, 0};
  const uint32_t late = REPLAY_MAX_RUN_MS + 16;
  for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(late >> (8 * i)));
  bytes.push_back(TAPE_END);
  const Replay r = ReplayTape(bytes);
  EXPECT_EQ(r.error, "run too long");
  EXPECT_EQ(r.state.last_step_time, 0u) << "not a step was taken";
  EXPECT_FALSE(ReplayEndedRun(r));
}
