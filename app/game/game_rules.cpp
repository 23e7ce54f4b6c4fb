/*
 * Advances a run one fixed step at a time and applies input codes to it, in integer arithmetic on
 * the GameState passed in. A step moves the paddle, then the ball, then settles field edges,
 * bricks, paddle and floor in that order, each working on the position the one before it left. A
 * ball at rest or a cleared wall ends the step early. Input codes only set the held flags or
 * launch the ball, so the movement they cause begins with the next step.
 */
#include "app/game/game_rules.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

const int32_t POINTS_BY_ROW[WALL_ROWS] = {200, 100, 50, 25, 10, 5, 2, 1};

uint64_t g_simTime = 0;

namespace {

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

int32_t PaddleSpeed(const GameState& s) { return s.level >= 9 ? 168 : 120; }

void BallOnPaddle(GameState& s) {
  s.served = false;
  s.ball_x = s.paddle_x + s.paddle_width / 2;
  s.ball_y = BALL_REST_Y;
  s.ball_vx = 0;
  s.ball_vy = 0;
}

}  // namespace

int32_t BallSpeed(const GameState& s) {
  // Computed in 64 bits so a huge score cannot overflow before the clamp.
  int64_t speed = int64_t(s.level) + 7 + s.score / 1000;
  // A new run starts at 1 + 7 + 0 = 8; level 3 with 4500 points gives 3 + 7 + 4 = 14.
  return int32_t(std::min<int64_t>(std::max<int64_t>(speed, 6), 18));
}

void BuildLevel(GameState& s) {
  std::memset(s.bricks, 0, sizeof s.bricks);
  // Levels 1-4 are tier 0, 5-8 tier 1, 9-12 tier 2. The top two rows so take 1, 2 and then 3 hits
  // at most, and the two below them take 2 from level 9.
  const int32_t tier = (s.level - 1) / 4;
  const bool rowThreeHoles = s.level % 3 == 0;
  const bool bottomHoles = s.level % 5 == 0;
  int32_t count = 0;
  for (int32_t r = 0; r < WALL_ROWS; ++r) {
    uint8_t hits = 1;
    if (r <= 1) hits = uint8_t(std::min(tier + 1, 3));
    else if (r <= 3) hits = tier >= 2 ? 2 : 1;
    for (int32_t c = 0; c < WALL_COLS; ++c) {
      if (rowThreeHoles && r == 3 && c % 2 == 0) continue;
      // Leaves columns 0, 1, 11 and 12 in the two lowest rows. Level 15 has both kinds of hole and
      // starts with 104 - 7 - 18 = 79 bricks.
      if (bottomHoles && r >= 6 && c >= 2 && c <= 10) continue;
      s.bricks[r][c] = hits;
      ++count;
    }
  }
  s.bricks_left = count;
}

void NewRunState(GameState& s, int32_t cellWidthPx, int32_t cellHeightPx) {
  s = GameState{};
  s.level = 1;
  s.lives = START_LIVES;
  s.score = 0;
  s.paddle_width = PADDLE_WIDTH;
  s.paddle_x = PADDLE_START_X;
  BuildLevel(s);
  // Reads paddle_x and paddle_width, so both must be set before this call.
  BallOnPaddle(s);
  s.cell_width_px = cellWidthPx > 0 ? cellWidthPx : 32;
  s.cell_height_px = cellHeightPx > 0 ? cellHeightPx : 32;
}

void CollideBricks(GameState& s, int32_t previousX, int32_t previousY) {
  const int32_t x = s.ball_x, y = s.ball_y;
  if (y + BALL_HALF <= WALL_TOP || y - BALL_HALF >= WALL_BOTTOM) return;

  const int32_t c0 = Clamp((x - BALL_HALF) / CELL_UNITS, 0, WALL_COLS - 1);
  // The 1 taken off keeps a ball that merely touches a cell edge out of the next column: at x =
  // 220 its right side is 256, and 255 / 256 is column 0.
  const int32_t c1 = Clamp((x + BALL_HALF - 1) / CELL_UNITS, 0, WALL_COLS - 1);
  const int32_t r0 = Clamp((y - BALL_HALF - CELL_UNITS) / CELL_UNITS, 0, WALL_ROWS - 1);
  const int32_t r1 = Clamp((y + BALL_HALF - 1 - CELL_UNITS) / CELL_UNITS, 0, WALL_ROWS - 1);

  int32_t hitRow = -1, hitCol = -1;
  for (int32_t r = r0; r <= r1 && hitRow < 0; ++r) {
    for (int32_t c = c0; c <= c1; ++c) {
      if (s.bricks[r][c] == 0) continue;
      const int32_t left = c * CELL_UNITS, right = left + CELL_UNITS;
      const int32_t top = (r + 1) * CELL_UNITS, bottom = top + CELL_UNITS;
      if (x + BALL_HALF > left && x - BALL_HALF < right && y + BALL_HALF > top && y - BALL_HALF < bottom) {
        hitRow = r;
        hitCol = c;
        break;
      }
    }
  }
  if (hitRow < 0) return;

  const int32_t left = hitCol * CELL_UNITS, right = left + CELL_UNITS;
  const int32_t top = (hitRow + 1) * CELL_UNITS, bottom = top + CELL_UNITS;
  // The axis that did not overlap before the move is the one the ball came in along. Rising from y
  // = 2350 to 2330 under row 7 (bottom 2304), it overlapped in x but not in y, so vy turns round.
  // When both or neither overlapped, the shallower penetration decides, and a tie turns vy.
  const bool xBefore = previousX + BALL_HALF > left && previousX - BALL_HALF < right;
  const bool yBefore = previousY + BALL_HALF > top && previousY - BALL_HALF < bottom;
  bool reflectX;
  if (yBefore && !xBefore) {
    reflectX = true;
  } else if (xBefore && !yBefore) {
    reflectX = false;
  } else {
    const int32_t dx = std::min(right - x, x - left) + BALL_HALF;
    const int32_t dy = std::min(bottom - y, y - top) + BALL_HALF;
    reflectX = dx < dy;
  }

  uint8_t& hits = s.bricks[hitRow][hitCol];
  --hits;
  if (hits == 0) {
    s.score += POINTS_BY_ROW[hitRow];
    --s.bricks_left;
  }

  if (reflectX) {
    s.ball_vx = -s.ball_vx;
    // Sets the ball flush against the face nearer its centre, so it no longer overlaps this brick.
    // If that place is outside the field, it goes to the other face and is sent away from the
    // edge: column 0 gives -36, which becomes 292.
    s.ball_x = x >= left + CELL_UNITS / 2 ? right + BALL_HALF : left - BALL_HALF;
    if (s.ball_x < BALL_MIN_X) {
      s.ball_x = right + BALL_HALF;
      s.ball_vx = std::abs(s.ball_vx);
    } else if (s.ball_x > BALL_MAX_X) {
      s.ball_x = left - BALL_HALF;
      s.ball_vx = -std::abs(s.ball_vx);
    }
  } else {
    s.ball_vy = -s.ball_vy;
    s.ball_y = y >= top + CELL_UNITS / 2 ? bottom + BALL_HALF : top - BALL_HALF;
    if (s.ball_y < BALL_MIN_Y) {
      s.ball_y = bottom + BALL_HALF;
      s.ball_vy = std::abs(s.ball_vy);
    }
  }
}

void StepGame(GameState& s) { StepGameAt(s, g_simTime); }

void StepGameAt(GameState& s, uint64_t now) {
  if (s.paused || s.game_over) return;
  if (s.last_step_time != 0 && now < s.last_step_time + RUN_STEP_MS) return;
  s.last_step_time = now;

  const int32_t speed = PaddleSpeed(s);
  const int32_t maxX = FIELD_WIDTH - s.paddle_width;
  if (s.left_held) s.paddle_x = Clamp(s.paddle_x - speed, 0, maxX);
  if (s.right_held) s.paddle_x = Clamp(s.paddle_x + speed, 0, maxX);

  if (!s.served) {
    BallOnPaddle(s);
    return;
  }

  const int32_t prevX = s.ball_x, prevY = s.ball_y;
  s.ball_x += s.ball_vx;
  s.ball_y += s.ball_vy;

  if (s.ball_x < BALL_MIN_X) {
    s.ball_x = BALL_MIN_X;
    s.ball_vx = std::abs(s.ball_vx);
  } else if (s.ball_x > BALL_MAX_X) {
    s.ball_x = BALL_MAX_X;
    s.ball_vx = -std::abs(s.ball_vx);
  }
  if (s.ball_y < BALL_MIN_Y) {
    s.ball_y = BALL_MIN_Y;
    s.ball_vy = std::abs(s.ball_vy);
  }

  CollideBricks(s, prevX, prevY);

  // A cleared wall costs no life. The return keeps the paddle and floor tests off the ball that
  // was just put back on the paddle.
  if (s.bricks_left <= 0) {
    s.level += 1;
    BuildLevel(s);
    BallOnPaddle(s);
    return;
  }

  if (s.ball_vy > 0 && s.ball_y + BALL_HALF >= PADDLE_TOP && s.ball_y - BALL_HALF <= PADDLE_TOP + PADDLE_HEIGHT &&
      s.ball_x + BALL_HALF >= s.paddle_x && s.ball_x - BALL_HALF <= s.paddle_x + s.paddle_width) {
    const int32_t half = s.paddle_width / 2;
    const int32_t offset = s.ball_x - half - s.paddle_x;
    const int32_t ballSpeed = BallSpeed(s);
    // The further from the paddle's middle, the flatter the bounce: offset 192 at speed 8 gives
    // 192 * 8 / 384 = 4. Small offsets round to 0 and get 3 either way, so the ball never leaves
    // straight up.
    int32_t vx = Clamp(offset * ballSpeed / std::max(half, 1), -ballSpeed, ballSpeed);
    if (vx == 0) vx = offset < 0 ? -3 : 3;
    s.ball_vx = vx;
    s.ball_vy = -ballSpeed;
    s.ball_y = BALL_BOUNCE_Y;
  }

  if (s.ball_y - BALL_HALF > FIELD_HEIGHT) {
    if (s.lives > 0) s.lives -= 1;
    s.served = false;
    if (s.lives > 0) BallOnPaddle(s);
    else s.game_over = true;
  }
}

bool ApplyInputToState(GameState& s, uint8_t code) {
  switch (code) {
    case INPUT_LEFT_DOWN: s.left_held = true; return true;
    case INPUT_LEFT_UP: s.left_held = false; return true;
    case INPUT_RIGHT_DOWN: s.right_held = true; return true;
    case INPUT_RIGHT_UP: s.right_held = false; return true;
    case INPUT_SERVE: {
      if (s.served) return false;
      s.served = true;
      const int32_t speed = BallSpeed(s);
      // The serve leans to the side of the field the paddle is on. From the starting place this is
      // 0, and 3 lives + level 1 is even, so vx becomes 4.
      int32_t vx = Clamp((s.paddle_x + s.paddle_width / 2 - FIELD_WIDTH / 2) / 48, -speed, speed);
      if (vx == 0) vx = (s.lives + s.level) % 2 == 0 ? 4 : -4;
      s.ball_vx = vx;
      s.ball_vy = -speed;
      return true;
    }
    default: return false;
  }
}
