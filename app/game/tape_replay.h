// A run re-simulated from its tape bytes with the game's rules alone (no run control, no window, no shared
// clock), as anyone holding the tape could: the board judges score records with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/game/game_rules.h"
#include "app/game/tape.h"

// Virtual time a replayed run may last at most (24 hours): a tape stamped later is refused unplayed, so a
// hostile tape costs a bounded number of steps.
constexpr uint32_t REPLAY_MAX_RUN_MS = 24u * 3600u * 1000u;

struct Replay {
  std::string error;       // "" when the tape replayed cleanly
  GameState state{};
  uint32_t endTime = 0;    // the end mark's stamp
  size_t events = 0;
  bool overAtEnd = false;  // the game was over by the rules when the end mark came
};

// Each event applied after the steps up to its stamp, on the 16 ms clock, up to the end mark. The tape must
// be the format's bytes exactly: every event one that could have acted, stamps that never go back, the end
// mark last.
Replay ReplayTape(const std::vector<uint8_t>& bytes);

// Whether the replay reached the end of a run: the game over by the rules, or the tape full (the input that
// took its last slot ended the run).
bool ReplayEndedRun(const Replay& replay);
