// The replay test's replayer: a run re-simulated from its tape bytes with the game's rules alone (no run
// control, no window), as anyone holding the tape could.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/game_rules.h"
#include "app/tape.h"

struct Replay {
  std::string error;  // "" when the tape replayed cleanly
  GameState state{};
  uint32_t endTime = 0;
  size_t events = 0;
  bool overAtEnd = false;  // the game was over by the rules when the end mark came
};

inline uint32_t ReadU32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Re-simulates a run from its tape bytes: each event applied after the step at its stamp, on the
// 16 ms clock, up to the end mark.
inline Replay ReplayTape(const std::vector<uint8_t>& bytes) {
  Replay r;
  if (bytes.size() < 10 || bytes[0] != 1 || bytes[1] != 3) {
    r.error = "bad header";
    return r;
  }
  const int32_t cellW = bytes[2] | bytes[3] << 8, cellH = bytes[4] | bytes[5] << 8;
  const size_t n = ReadU32(bytes, 6);
  if (bytes.size() != 10 + 5 * n) {
    r.error = "length does not match the count";
    return r;
  }
  r.events = n;
  NewRunState(r.state, cellW, cellH);
  g_simTime = 0;
  uint64_t now = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t time = ReadU32(bytes, 10 + 5 * i);
    const uint8_t code = bytes[10 + 5 * i + 4];
    if (time < now) {
      r.error = "time goes back at event " + std::to_string(i);
      return r;
    }
    while (now < time) {
      if (r.state.game_over) {
        r.error = "events after the game was over";
        return r;
      }
      now += RUN_STEP_MS;
      g_simTime = now;
      StepGame(r.state);
    }
    if (code == TAPE_END) {
      if (i + 1 != n) r.error = "end mark before the last event";
      r.endTime = time;
      r.overAtEnd = r.state.game_over;
      r.state.game_over = true;  // the end mark ends the run, also when the tape is full
      return r;
    }
    if (r.state.game_over || !ApplyInputToState(r.state, code)) {
      r.error = "event " + std::to_string(i) + " could not have acted";
      return r;
    }
  }
  r.error = "no end mark";
  return r;
}
