// The game's rules on a bare GameState, and the run control on the globals with a driven clock.
#include <gtest/gtest.h>

#include <cstring>

#include "app/common/app_state.h"
#include "app/game/game.h"
#include "app/game/tape.h"
#include "app/records/score_book.h"
#include "app/records/ui_settings.h"
#include "platform/ui/ui_test.h"
#include "tests/app/cabinet_fixture.h"
#include "tests/app/game_run_fixture.h"

namespace {

GameState FreshState() {
  GameState s{};
  NewRunState(s, 40, 40);
  return s;
}

// One step of StepGame that is due (the virtual clock moved on by a step).
void Step(GameState& s) {
  g_simTime += RUN_STEP_MS;
  StepGame(s);
}

GameState StateWithOneBrick(int row, int col, uint8_t hits = 1) {
  GameState s = FreshState();
  std::memset(s.bricks, 0, sizeof s.bricks);
  s.bricks[row][col] = hits;
  s.bricks_left = 1;
  s.served = true;
  return s;
}

}  // namespace

TEST(GameRules, ServeVelocityByPaddleLivesAndLevel) {
  struct Case {
    int32_t paddleX, lives, level;
    int64_t score;
    int32_t vx, vy;
  } cases[] = {
      {1280, 3, 1, 0, +4, -8},       // centred: zero offset, 3 + 1 even
      {1280, 2, 1, 0, -4, -8},       // after a lost life: 2 + 1 odd
      {1280, 3, 2, 0, -4, -9},       // level 2: odd parity, faster
      {1280 - 47, 3, 1, 0, +4, -8},  // -47 / 48 truncates to 0, not -1
      {1280 + 47, 2, 1, 0, -4, -8},
      {1280 - 100, 3, 1, 0, -2, -8},  // -100 / 48 = -2 (floor would give -3)
      {1280 + 96, 3, 1, 0, +2, -8},
      {0, 3, 1, 0, -8, -8},          // -1280 / 48 = -26, clamped to -speed
      {2560, 3, 1, 0, +8, -8},       // the right end
      {0, 3, 1, 11000, -18, -18},    // speed 18 from the score
  };
  for (const Case& c : cases) {
    GameState s = FreshState();
    s.paddle_x = c.paddleX;
    s.lives = c.lives;
    s.level = c.level;
    s.score = c.score;
    const int32_t ballXBefore = s.ball_x, ballYBefore = s.ball_y;
    EXPECT_TRUE(ApplyInputToState(s, INPUT_SERVE));
    EXPECT_TRUE(s.served);
    EXPECT_EQ(s.ball_vx, c.vx) << "paddle " << c.paddleX << " lives " << c.lives << " level " << c.level;
    EXPECT_EQ(s.ball_vy, c.vy) << "paddle " << c.paddleX;
    EXPECT_EQ(s.ball_x, ballXBefore);  // the ball moves only at the next step
    EXPECT_EQ(s.ball_y, ballYBefore);
  }
}

TEST(GameRules, SecondServeWhileInPlayDoesNothing) {
  GameState s = FreshState();
  ASSERT_TRUE(ApplyInputToState(s, INPUT_SERVE));
  s.ball_vx = 11;
  EXPECT_FALSE(ApplyInputToState(s, INPUT_SERVE));
  EXPECT_EQ(s.ball_vx, 11);
}

TEST(GameRules, BallSpeedClamps) {
  struct Case {
    int32_t level;
    int64_t score;
    int32_t speed;
  } cases[] = {
      {1, 0, 8}, {1, 999, 8}, {1, 1000, 9}, {1, 11000, 18}, {11, 0, 18}, {12, 0, 18},
      {1, 9999, 17}, {-5, 0, 6}, {1, int64_t(1) << 50, 18},
  };
  for (const Case& c : cases) {
    GameState s = FreshState();
    s.level = c.level;
    s.score = c.score;
    EXPECT_EQ(BallSpeed(s), c.speed) << "level " << c.level << " score " << c.score;
  }
}

TEST(GameRules, PaddleBounceAcrossThePaddle) {
  // The paddle at 1280..2048, centre 1664; the ball falls into the bounce window with vx 0.
  struct Case {
    int32_t ballX;
    bool bounces;
    int32_t vx;
  } cases[] = {
      {1664, true, +3},       // dead centre
      {1663, true, -3},       // one unit left of centre
      {1665, true, +3},
      {1664 + 100, true, +2},   // 100 * 8 / 384 = 2.08
      {1664 - 100, true, -2},   // truncates toward zero
      {1280, true, -8},       // left edge: full speed
      {2048, true, +8},       // right edge
      {1280 - 36, true, -8},  // box just touching the left edge, clamped
      {2048 + 36, true, +8},
      {1280 - 37, false, 0},  // just past the edge: no bounce
      {2048 + 37, false, 0},
  };
  for (const Case& c : cases) {
    GameState s = FreshState();
    s.served = true;
    s.ball_x = c.ballX;
    s.ball_y = 4270;
    s.ball_vx = 0;
    s.ball_vy = 8;
    Step(s);
    if (c.bounces) {
      EXPECT_EQ(s.ball_vx, c.vx) << "ball x " << c.ballX;
      EXPECT_EQ(s.ball_vy, -8) << "ball x " << c.ballX;
      EXPECT_EQ(s.ball_y, BALL_BOUNCE_Y);
    } else {
      EXPECT_EQ(s.ball_vy, 8) << "ball x " << c.ballX;
      EXPECT_EQ(s.ball_y, 4278);
    }
  }
}

TEST(GameRules, BuildLevelCountsTiersAndHoles) {
  struct Case {
    int32_t level;
    int32_t bricks;
    uint8_t hitsRow0, hitsRow2, hitsRow4;
  } cases[] = {
      {1, 104, 1, 1, 1}, {3, 97, 1, 1, 1}, {4, 104, 1, 1, 1}, {5, 86, 2, 1, 1},
      {8, 104, 2, 1, 1}, {9, 97, 3, 2, 1}, {13, 104, 3, 2, 1}, {15, 79, 3, 2, 1}, {30, 79, 3, 2, 1},
  };
  for (const Case& c : cases) {
    GameState s = FreshState();
    s.level = c.level;
    BuildLevel(s);
    int32_t nonZero = 0;
    for (auto& row : s.bricks)
      for (uint8_t h : row) nonZero += h != 0;
    EXPECT_EQ(s.bricks_left, c.bricks) << "level " << c.level;
    EXPECT_EQ(nonZero, c.bricks) << "level " << c.level;
    EXPECT_EQ(s.bricks[0][0], c.hitsRow0) << "level " << c.level;
    EXPECT_EQ(s.bricks[1][12], c.hitsRow0) << "level " << c.level;
    EXPECT_EQ(s.bricks[2][0], c.hitsRow2) << "level " << c.level;
    EXPECT_EQ(s.bricks[3][1], c.hitsRow2) << "level " << c.level;
    EXPECT_EQ(s.bricks[4][5], c.hitsRow4) << "level " << c.level;
    EXPECT_EQ(s.bricks[7][0], 1) << "level " << c.level;
  }
  // Where the holes are: level 15 has both kinds.
  GameState s = FreshState();
  s.level = 15;
  BuildLevel(s);
  for (int c = 0; c < 13; ++c) {
    EXPECT_EQ(s.bricks[3][c] == 0, c % 2 == 0) << "row 3 col " << c;
    EXPECT_EQ(s.bricks[6][c] == 0, c >= 2 && c <= 10) << "row 6 col " << c;
    EXPECT_EQ(s.bricks[7][c] == 0, c >= 2 && c <= 10) << "row 7 col " << c;
    EXPECT_NE(s.bricks[5][c], 0) << "row 5 col " << c;
  }
}

TEST(GameRules, BrickHitPicksTheReflectionAxis) {
  // One brick at row 3, column 5: x 1280..1536, y 1024..1280.
  struct Case {
    const char* what;
    int32_t prevX, prevY, x, y;
    bool reflectX;
    int32_t newX, newY;
  } cases[] = {
      {"from the left side", 1234, 1150, 1250, 1150, true, 1244, 1150},
      {"from the right side", 1582, 1150, 1570, 1150, true, 1572, 1150},
      {"from below", 1400, 1320, 1400, 1310, false, 1400, 1316},
      {"from above", 1400, 984, 1400, 996, false, 1400, 988},
      {"corner, equal depths: vertical", 1234, 1320, 1250, 1310, false, 1250, 1316},
      {"corner, shallower in x", 1234, 1320, 1248, 1310, true, 1244, 1310},
      {"corner, shallower in y", 1234, 1320, 1250, 1312, false, 1250, 1316},
      {"both before, deeper in y", 1300, 1150, 1300, 1150, true, 1244, 1150},
  };
  for (const Case& c : cases) {
    GameState s = StateWithOneBrick(3, 5, 2);
    s.ball_x = c.x;
    s.ball_y = c.y;
    s.ball_vx = 10;
    s.ball_vy = -12;
    CollideBricks(s, c.prevX, c.prevY);
    EXPECT_EQ(s.bricks[3][5], 1) << c.what;
    EXPECT_EQ(s.ball_vx, c.reflectX ? -10 : 10) << c.what;
    EXPECT_EQ(s.ball_vy, c.reflectX ? -12 : 12) << c.what;
    EXPECT_EQ(s.ball_x, c.newX) << c.what;
    EXPECT_EQ(s.ball_y, c.newY) << c.what;
  }
}

TEST(GameRules, BrickHitNearTheSideWallsMovesTheBallToTheOtherSide) {
  // Reflecting x off column 0 would place the ball outside the field: it goes to the right side.
  GameState s = StateWithOneBrick(3, 0);
  s.ball_x = 100;
  s.ball_y = 1150;
  s.ball_vx = -16;
  s.ball_vy = -8;
  CollideBricks(s, 300, 1150);
  EXPECT_EQ(s.ball_x, 256 + 36);
  EXPECT_EQ(s.ball_vx, 16);

  s = StateWithOneBrick(3, 12);  // x 3072..3328
  s.ball_x = 3200;
  s.ball_y = 1150;
  s.ball_vx = 16;
  s.ball_vy = -8;
  CollideBricks(s, 3000, 1150);
  EXPECT_EQ(s.ball_x, 3072 - 36);
  EXPECT_EQ(s.ball_vx, -16);
}

TEST(GameRules, OverlappingTwoBricksHitsTheUpperThenTheLeft) {
  GameState s = FreshState();  // full wall, one hit each
  s.served = true;
  // Straddling rows 2 and 3 (boundary y 1024) within column 5.
  s.ball_x = 1408;
  s.ball_y = 1024;
  s.ball_vy = -8;
  CollideBricks(s, 1408, 1400);
  EXPECT_EQ(s.bricks[2][5], 0);
  EXPECT_EQ(s.bricks[3][5], 1);
  EXPECT_EQ(s.bricks_left, 103);

  s = FreshState();
  s.served = true;
  // Straddling columns 4 and 5 (boundary x 1280) within row 3.
  s.ball_x = 1280;
  s.ball_y = 1152;
  s.ball_vx = 8;
  CollideBricks(s, 1000, 1152);
  EXPECT_EQ(s.bricks[3][4], 0);
  EXPECT_EQ(s.bricks[3][5], 1);
}

TEST(GameRules, PointsByRowAndOnlyForTheLastHit) {
  const int64_t expected[8] = {200, 100, 50, 25, 10, 5, 2, 1};
  for (int row = 0; row < 8; ++row) {
    GameState s = StateWithOneBrick(row, 6, 2);
    s.score = 1000;
    const int32_t top = (row + 1) * 256, bottom = top + 256;
    for (int hit = 0; hit < 2; ++hit) {
      s.ball_x = 6 * 256 + 128;
      s.ball_y = bottom + 30;  // a little into the brick from below
      s.ball_vy = -8;
      CollideBricks(s, s.ball_x, bottom + 40);
      EXPECT_EQ(s.ball_vy, 8);
      EXPECT_EQ(s.ball_y, bottom + 36);
    }
    EXPECT_EQ(s.bricks[row][6], 0);
    EXPECT_EQ(s.score, 1000 + expected[row]) << "row " << row;
    EXPECT_EQ(s.bricks_left, 0);
  }
}

TEST(GameRules, PaddleSpeedAndClampsByLevel) {
  struct Case {
    int32_t level, startX;
    bool left, right;
    int32_t endX;
  } cases[] = {
      {8, 1280, true, false, 1160}, {9, 1280, true, false, 1112}, {8, 1280, false, true, 1400},
      {9, 1280, false, true, 1448}, {1, 50, true, false, 0},       {1, 2500, false, true, 2560},
      {1, 0, true, true, 120},      // the left move clamps first, then the right one moves
      {1, 2560, true, true, 2560},  // at the right end the two cancel
      {1, 1280, true, true, 1280},
  };
  for (const Case& c : cases) {
    GameState s = FreshState();
    s.level = c.level;
    s.paddle_x = c.startX;
    s.left_held = c.left;
    s.right_held = c.right;
    Step(s);
    EXPECT_EQ(s.paddle_x, c.endX) << "level " << c.level << " from " << c.startX;
    EXPECT_EQ(s.ball_x, c.endX + 384) << "the unserved ball rides on the paddle";
    EXPECT_EQ(s.ball_y, BALL_REST_Y);
  }
}

TEST(GameRules, WallsAndFloor) {
  GameState s = FreshState();
  s.served = true;
  s.ball_x = 40;
  s.ball_y = 3000;
  s.ball_vx = -10;
  s.ball_vy = 8;
  Step(s);
  EXPECT_EQ(s.ball_x, 36);
  EXPECT_EQ(s.ball_vx, 10);

  s.ball_x = 3290;
  s.ball_vx = 10;
  Step(s);
  EXPECT_EQ(s.ball_x, 3292);
  EXPECT_EQ(s.ball_vx, -10);

  std::memset(s.bricks, 0, sizeof s.bricks);
  s.bricks[7][12] = 1;  // far away, so the top wall is free
  s.bricks_left = 1;
  s.ball_x = 1000;
  s.ball_y = 40;
  s.ball_vy = -8;
  Step(s);
  EXPECT_EQ(s.ball_y, 36);
  EXPECT_EQ(s.ball_vy, 8);

  // Lost ball: a life less, back on the paddle.
  s.paddle_x = 0;
  s.ball_x = 3000;
  s.ball_y = 4640;
  s.ball_vx = 5;
  s.ball_vy = 8;
  s.lives = 2;
  Step(s);
  EXPECT_EQ(s.lives, 1);
  EXPECT_FALSE(s.served);
  EXPECT_FALSE(s.game_over);
  EXPECT_EQ(s.ball_x, 384);
  EXPECT_EQ(s.ball_y, BALL_REST_Y);
  EXPECT_EQ(s.ball_vx, 0);

  // The last life: game over, the ball stays, no further step changes anything.
  s.served = true;
  s.ball_x = 3000;
  s.ball_y = 4640;
  s.ball_vy = 8;
  Step(s);
  EXPECT_EQ(s.lives, 0);
  EXPECT_TRUE(s.game_over);
  EXPECT_EQ(s.ball_y, 4648);
  const GameState over = s;
  Step(s);
  EXPECT_TRUE(SameGame(over, s));
}

TEST(GameRules, ClearingTheWallStartsTheNextLevelAndKeepsScoreAndLives) {
  GameState s = StateWithOneBrick(7, 6);
  s.lives = 2;
  s.score = 990;
  s.paddle_x = 100;
  s.ball_x = 6 * 256 + 128;
  s.ball_y = 2304 + 40;
  s.ball_vx = 3;
  s.ball_vy = -10;
  Step(s);
  EXPECT_EQ(s.level, 2);
  EXPECT_EQ(s.bricks_left, 104);
  EXPECT_EQ(s.score, 991);
  EXPECT_EQ(s.lives, 2);
  EXPECT_FALSE(s.served);
  EXPECT_EQ(s.ball_x, 100 + 384);
  EXPECT_EQ(s.ball_y, BALL_REST_Y);
  EXPECT_EQ(s.ball_vx, 0);
  EXPECT_EQ(s.ball_vy, 0);
}

TEST(GameRules, StepIsSkippedWhenNotDuePausedOrOver) {
  GameState s = FreshState();
  s.left_held = true;
  g_simTime = 160;
  StepGame(s);
  EXPECT_EQ(s.paddle_x, 1160);
  StepGame(s);  // the clock has not moved: not due
  EXPECT_EQ(s.paddle_x, 1160);
  s.paused = true;
  Step(s);
  EXPECT_EQ(s.paddle_x, 1160);
  s.paused = false;
  Step(s);
  EXPECT_EQ(s.paddle_x, 1040);
}

// ---- run control on the globals

using GameRun = GameRunTest;

TEST_F(GameRun, StartRunSetsTheFreshRun) {
  g_tapeEvents.push_back({5, INPUT_SERVE});
  g_finalScore = 77;
  g_runFinished = true;
  g_scoreTxid = "ab";
  g_layoutCellWidth = 0;  // a value that is not positive locks 32
  g_layoutCellHeight = 49;
  StartRun();
  EXPECT_EQ(g_appState, APP_PLAYING);
  EXPECT_EQ(g_gameState.level, 1);
  EXPECT_EQ(g_gameState.lives, 3);
  EXPECT_EQ(g_gameState.bricks_left, 104);
  EXPECT_EQ(g_gameState.paddle_x, 1280);
  EXPECT_EQ(g_gameState.ball_x, 1664);
  EXPECT_EQ(g_gameState.ball_y, 4268);
  EXPECT_EQ(g_gameState.cell_width_px, 32);
  EXPECT_EQ(g_gameState.cell_height_px, 49);
  EXPECT_TRUE(g_tapeEvents.empty());
  EXPECT_EQ(g_tapeHeader.constant, 3);
  EXPECT_EQ(g_finalScore, 0);
  EXPECT_FALSE(g_runFinished);
  EXPECT_TRUE(g_scoreTxid.empty());
  EXPECT_EQ(g_simTime, 0u);
  EXPECT_EQ(g_runStartTick, 1000u);
}

TEST_F(GameRun, VirtualClockCatchesUpInWholeSteps) {
  StartRun();
  ApplyInputEvent(INPUT_SERVE);  // within the first 16 ms: stamped 0
  Tick(15);
  EXPECT_EQ(g_simTime, 0u);
  Tick(1);
  EXPECT_EQ(g_simTime, 16u);
  Tick(100);  // a stalled timer: six steps at once
  EXPECT_EQ(g_simTime, 112u);
  EXPECT_EQ(g_gameState.ball_y, 4268 - 7 * 8);
  ApplyInputEvent(INPUT_LEFT_DOWN);
  ApplyInputEvent(INPUT_LEFT_UP);  // before the next step: the same stamp
  os::AdvanceTestTicks(20);
  ApplyInputEvent(INPUT_RIGHT_DOWN);  // the due step runs first
  ASSERT_EQ(g_tapeEvents.size(), 4u);
  EXPECT_EQ(g_tapeEvents[0].time, 0u);
  EXPECT_EQ(g_tapeEvents[0].code, INPUT_SERVE);
  EXPECT_EQ(g_tapeEvents[1].time, 112u);
  EXPECT_EQ(g_tapeEvents[2].time, 112u);
  EXPECT_EQ(g_tapeEvents[3].time, 128u);
  EXPECT_EQ(g_tapeEvents[3].code, INPUT_RIGHT_DOWN);
}

TEST_F(GameRun, PauseTimeNeverCounts) {
  StartRun();
  Tick(160);
  EXPECT_EQ(g_simTime, 160u);
  BeginPause();
  EXPECT_TRUE(g_gameState.paused);
  Tick(10000);
  EXPECT_EQ(g_simTime, 160u);
  EndPause();
  EXPECT_FALSE(g_gameState.paused);
  Tick(0);
  EXPECT_EQ(g_simTime, 160u);
  Tick(16);
  EXPECT_EQ(g_simTime, 176u);
  // A second pause adds its length too.
  BeginPause();
  os::AdvanceTestTicks(333);
  EndPause();
  Tick(16);
  EXPECT_EQ(g_simTime, 192u);
}

TEST_F(GameRun, InputsThatDoNotActAreNotRecorded) {
  StartRun();
  BeginPause();
  ApplyInputEvent(INPUT_LEFT_DOWN);
  ApplyInputEvent(INPUT_SERVE);
  EXPECT_FALSE(g_gameState.left_held);
  EXPECT_FALSE(g_gameState.served);
  EXPECT_TRUE(g_tapeEvents.empty());
  EndPause();

  ApplyInputEvent(INPUT_SERVE);
  Tick(16);
  ApplyInputEvent(INPUT_SERVE);  // the ball is in play
  ApplyInputEvent(42);           // no such code
  ASSERT_EQ(g_tapeEvents.size(), 1u);
  EXPECT_EQ(g_tapeEvents[0].code, INPUT_SERVE);

  g_appState = APP_GAME_OVER;
  ApplyInputEvent(INPUT_LEFT_DOWN);
  EXPECT_FALSE(g_gameState.left_held);
  EXPECT_EQ(g_tapeEvents.size(), 1u);
}

TEST_F(GameRun, LosingTheLastBallEndsTheRunAtThatStep) {
  StartRun();
  g_gameState.lives = 1;
  g_gameState.paddle_x = 0;
  ApplyInputEvent(INPUT_SERVE);  // vx -8: the ball flies up the left side
  // Steer the ball straight into the floor far from the paddle.
  Tick(16);
  g_gameState.ball_x = 3000;
  g_gameState.ball_y = 4630;
  g_gameState.ball_vx = 0;
  g_gameState.ball_vy = 8;
  Tick(16);  // y 4638: the box still reaches into the field
  EXPECT_EQ(g_appState, APP_PLAYING);
  Tick(100);  // the step at 48 loses the ball; no step runs after it
  EXPECT_EQ(g_appState, APP_GAME_OVER);
  EXPECT_EQ(g_simTime, 48u);
  EXPECT_EQ(g_gameState.lives, 0);
  EXPECT_TRUE(g_runFinished);
  EXPECT_EQ(g_finalScore, g_gameState.score);
  ASSERT_FALSE(g_tapeEvents.empty());
  EXPECT_EQ(g_tapeEvents.back().code, TAPE_END);
  EXPECT_EQ(g_tapeEvents.back().time, 48u);
  // Later calls change nothing and write no second end mark.
  const size_t n = g_tapeEvents.size();
  Tick(1000);
  EndRun();
  ApplyInputEvent(INPUT_SERVE);
  EXPECT_EQ(g_tapeEvents.size(), n);
  EXPECT_EQ(g_simTime, 48u);
}

TEST_F(GameRun, AFinishedRunWithPointsIsEnteredInTheLocalScoreBook) {
  constexpr int64_t kWednesday = 1765981805;   // 17 December 2025, 14:30:05 UTC
  struct Restore {
    ~Restore() {
      SetScoreBookClock(nullptr);
      g_uiSettings = nlohmann::json::object();
    }
  } restore;
  SetScoreBookClock([] { return kWednesday; });
  g_uiSettings = nlohmann::json::object();
  std::string bytes;

  // No points: neither the book nor its file.
  PlayRunToItsEnd(0);
  ASSERT_EQ(g_appState, APP_GAME_OVER);
  EXPECT_EQ(g_uiSettings, nlohmann::json::object());
  EXPECT_FALSE(os::FileExists(UiSettingsPath()));

  PlayRunToItsEnd(1240);
  ASSERT_EQ(g_appState, APP_GAME_OVER);
  EXPECT_EQ(g_finalScore, 1240);
  const nlohmann::json entry = {{"game", "brikfall"}, {"pay_addr", ""}, {"paymail", ""}, {"score", 1240},
                                {"ts", kWednesday},   {"txid", ""},     {"week", 1765756800}};
  EXPECT_EQ(g_uiSettings["week_scores"], nlohmann::json::array({entry}));
  ASSERT_TRUE(os::ReadFile(UiSettingsPath(), bytes));
  EXPECT_EQ(nlohmann::json::parse(bytes, nullptr, false), g_uiSettings);

  // A later run without points leaves both as they are.
  const nlohmann::json book = g_uiSettings;
  const std::string file = bytes;
  PlayRunToItsEnd(0);
  ASSERT_EQ(g_appState, APP_GAME_OVER);
  EXPECT_EQ(g_uiSettings, book);
  ASSERT_TRUE(os::ReadFile(UiSettingsPath(), bytes));
  EXPECT_EQ(bytes, file);
}

TEST_F(GameRun, KeyRulesOfARun) {
  StartRun();
  // Holding Left: one press code however many repeats.
  RunKeyDown(ui::KEY_LEFT, false);
  RunKeyDown(ui::KEY_LEFT, true);
  RunKeyDown(ui::KEY_LEFT, true);
  RunKeyUp(ui::KEY_LEFT);
  RunKeyUp(ui::KEY_LEFT);  // a second release without a press: nothing
  // Space serves only without the repeat flag.
  RunKeyDown(ui::KEY_SPACE, true);
  EXPECT_FALSE(g_gameState.served);
  RunKeyDown(ui::KEY_SPACE, false);
  EXPECT_TRUE(g_gameState.served);
  ASSERT_EQ(g_tapeEvents.size(), 3u);
  EXPECT_EQ(g_tapeEvents[0].code, INPUT_LEFT_DOWN);
  EXPECT_EQ(g_tapeEvents[1].code, INPUT_LEFT_UP);
  EXPECT_EQ(g_tapeEvents[2].code, INPUT_SERVE);

  // P toggles on every message, repeats included; other keys do nothing while paused.
  EXPECT_TRUE(RunKeyDown('P', false));
  EXPECT_TRUE(g_gameState.paused);
  EXPECT_TRUE(RunKeyDown('P', true));
  EXPECT_FALSE(g_gameState.paused);
  EXPECT_TRUE(RunKeyDown('P', true));
  EXPECT_TRUE(g_gameState.paused);
  RunKeyDown(ui::KEY_RIGHT, false);
  RunKeyUp(ui::KEY_LEFT);
  EXPECT_FALSE(g_rightKeyDown);
  EXPECT_EQ(g_tapeEvents.size(), 3u);
}

// ---- the arrow keys' physical state, polled through the cabinet's run timer

using GameKeys = CabinetTest;

TEST_F(GameKeys, AReleaseLostToAFocusChangeReachesTheTape) {
  StartRun();
  ui::test::PumpUntilIdle();
  ASSERT_EQ(g_appState, APP_PLAYING);
  ui::test::KeyDown(ui::KEY_LEFT);
  ui::test::PumpUntilIdle();
  ASSERT_TRUE(g_gameState.left_held);
  // Another program takes the focus while Left is held: the window never sees the release.
  ui::test::SetAppFocus(false);
  ui::test::PumpFor(48, 16);
  EXPECT_FALSE(g_gameState.left_held);
  EXPECT_FALSE(g_leftKeyDown);
  ASSERT_FALSE(g_tapeEvents.empty());
  EXPECT_EQ(g_tapeEvents.back().code, INPUT_LEFT_UP);
}

TEST_F(GameKeys, AnArrowPressedDuringAPauseActsWhenThePauseEnds) {
  StartRun();
  ui::test::PumpUntilIdle();
  ui::test::KeyDown('P');
  ui::test::KeyDown(ui::KEY_RIGHT);
  ui::test::PumpUntilIdle();
  EXPECT_FALSE(g_gameState.right_held);
  EXPECT_TRUE(g_tapeEvents.empty());
  ui::test::KeyDown('P');
  ui::test::PumpUntilIdle();
  EXPECT_TRUE(g_gameState.right_held);
  ASSERT_EQ(g_tapeEvents.size(), 1u);
  EXPECT_EQ(g_tapeEvents[0].code, INPUT_RIGHT_DOWN);
}
