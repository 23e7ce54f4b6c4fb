// The game's rules: a deterministic simulation in integer field units, in steps of 16 ms of a virtual
// clock, changed only by the input codes below. Nothing here knows of windows, tick counts or the tape,
// so a run follows from its tape events and these rules alone.
#pragma once

#include <cstdint>

// ---- field geometry (field units; x to the right, y downwards, origin at the field's top-left)
constexpr int32_t FIELD_COLS = 13;
constexpr int32_t FIELD_ROWS = 18;
constexpr int32_t CELL_UNITS = 256;
constexpr int32_t FIELD_WIDTH = FIELD_COLS * CELL_UNITS;    // 3328
constexpr int32_t FIELD_HEIGHT = FIELD_ROWS * CELL_UNITS;   // 4608
constexpr int32_t WALL_ROWS = 8;                           // brick row r sits in field row r + 1
constexpr int32_t WALL_COLS = 13;
constexpr int32_t WALL_TOP = CELL_UNITS;                              // 256
constexpr int32_t WALL_BOTTOM = (WALL_ROWS + 1) * CELL_UNITS;         // 2304
constexpr int32_t BALL_HALF = 36;
constexpr int32_t PADDLE_WIDTH = 768;
constexpr int32_t PADDLE_START_X = 1280;
constexpr int32_t PADDLE_TOP = 4312;
constexpr int32_t PADDLE_HEIGHT = 40;
constexpr int32_t BALL_REST_Y = 4268;
constexpr int32_t BALL_BOUNCE_Y = 4274;
constexpr int32_t BALL_MIN_X = BALL_HALF;                    // 36
constexpr int32_t BALL_MAX_X = FIELD_WIDTH - BALL_HALF;      // 3292
constexpr int32_t BALL_MIN_Y = BALL_HALF;                    // 36
constexpr uint64_t RUN_STEP_MS = 16;
constexpr int32_t START_LIVES = 3;

// Input codes; the same values are the tape's event codes.
enum InputCode : uint8_t {
  INPUT_LEFT_DOWN = 1,
  INPUT_RIGHT_DOWN = 2,
  INPUT_SERVE = 7,
  INPUT_LEFT_UP = 9,
  INPUT_RIGHT_UP = 10,
};

// Points for a destroyed brick by wall row, row 0 at the top.
extern const int32_t POINTS_BY_ROW[WALL_ROWS];

struct GameState {
  uint8_t bricks[WALL_ROWS][WALL_COLS];   // hits left per brick, 0 = none; row 0 at the top
  int32_t level;
  int32_t lives;                          // never below 0
  int32_t bricks_left;                    // non-zero cells of bricks
  int64_t score;
  int32_t paddle_x;                       // left edge
  int32_t paddle_width;
  int32_t ball_x, ball_y;                 // centre
  int32_t ball_vx, ball_vy;               // units per step; vy < 0 moves up
  bool served;                            // the ball is in play
  bool left_held, right_held;             // as the input codes set them
  bool paused;                            // set and cleared by the main window
  bool game_over;
  uint64_t last_step_time;                // virtual ms of the last step taken
  int32_t cell_width_px, cell_height_px;  // the playfield's pixel cell size, locked for the run
};

// The virtual clock in ms: the time of the last step, a multiple of 16. The run control moves it on;
// StepGame reads it to tell whether a step is due.
extern uint64_t g_simTime;

// One 16 ms physics step on the state: due once g_simTime is 16 ms past the state's last step (or before
// the first step); nothing when paused, over or not due.
void StepGame(GameState& state);
// The same step on a clock of the caller's (a replay on another thread than the run's).
void StepGameAt(GameState& state, uint64_t now);
// The ball against the wall for one step, given the ball's position before the move; at most one brick.
void CollideBricks(GameState& state, int32_t previousX, int32_t previousY);
// Fills the wall for the state's level (hit tiers and holes) and counts its bricks.
void BuildLevel(GameState& state);
// The ball's speed in units per step: clamp(level + 7 + score / 1000, 6, 18).
int32_t BallSpeed(const GameState& state);
// The state of a new run at level 1: full wall, ball on the centred paddle, the cell size locked
// (32 for a value that is not positive).
void NewRunState(GameState& state, int32_t cellWidthPx, int32_t cellHeightPx);
// What one input code does to the state (held flags, the serve); false when the code does nothing
// and so must not be recorded (a serve while the ball is in play, an unknown code).
bool ApplyInputToState(GameState& state, uint8_t code);
