/*
 * Rebuilds a game from recorded bytes. ReplayTape checks the header and the length, then steps the
 * rules up to each event's stamp and applies its input. The first broken rule fills error and
 * stops, leaving state as far as it had got, and ReplayEndedRun counts such a replay as not ended.
 */
#include "app/game/tape_replay.h"

namespace {

// Little-endian and without a bounds check: the caller must have made sure that at + 3 lies inside
// b.
uint32_t ReadU32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

}  // namespace

Replay ReplayTape(const std::vector<uint8_t>& bytes) {
  Replay r;
  if (bytes.size() < TAPE_HEADER_BYTES || bytes[0] != TAPE_FORMAT_VERSION || bytes[1] != TAPE_HEADER_CONSTANT) {
    r.error = "bad header";
    return r;
  }
  const int32_t cellW = bytes[2] | bytes[3] << 8, cellH = bytes[4] | bytes[5] << 8;
  const uint64_t n = ReadU32(bytes, 6);
  if (n > TAPE_MAX_EVENTS || bytes.size() != TAPE_HEADER_BYTES + TAPE_EVENT_BYTES * n) {
    r.error = "length does not match the count";
    return r;
  }
  r.events = static_cast<size_t>(n);
  NewRunState(r.state, cellW, cellH);
  uint64_t now = 0;
  for (size_t i = 0; i < r.events; ++i) {
    const size_t at = TAPE_HEADER_BYTES + TAPE_EVENT_BYTES * i;
    const uint32_t time = ReadU32(bytes, at);
    const uint8_t code = bytes[at + 4];
    if (time < now) {
      r.error = "time goes back at event " + std::to_string(i);
      return r;
    }
    if (time > REPLAY_MAX_RUN_MS) {
      r.error = "run too long";
      return r;
    }
    // An event stamped 32 runs the steps at 16 and 32 before it acts; a second one stamped 32 runs
    // none.
    while (now < time) {
      if (r.state.game_over) {
        r.error = "events after the game was over";
        return r;
      }
      now += RUN_STEP_MS;
      StepGameAt(r.state, now);
    }
    if (code == TAPE_END) {
      if (i + 1 != r.events) r.error = "end mark before the last event";
      r.endTime = time;
      // Read before the next line forces game_over, or any tape with an end mark would look
      // finished by the rules.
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

bool ReplayEndedRun(const Replay& replay) {
  return replay.error.empty() && (replay.overAtEnd || replay.events == TAPE_MAX_EVENTS);
}
