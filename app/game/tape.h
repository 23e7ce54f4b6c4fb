// The run tape: every input that acted on a run, stamped with the run's virtual clock, plus a
// header with the playfield's pixel cell size. It travels with the score record as hex and hash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint8_t TAPE_FORMAT_VERSION = 0x01;
constexpr uint8_t TAPE_HEADER_CONSTANT = 3;
constexpr uint8_t TAPE_END = 0xFF;                 // the end mark, appended by EndRun
constexpr size_t TAPE_MAX_EVENTS = 200000;         // the end mark included
constexpr size_t TAPE_HEADER_BYTES = 10;
constexpr size_t TAPE_EVENT_BYTES = 5;

struct TapeEvent {
  uint32_t time = 0;   // virtual ms when applied: the last step already taken
  uint8_t code = 0;    // an input code or TAPE_END
};

struct TapeHeader {
  uint8_t constant = TAPE_HEADER_CONSTANT;
  uint16_t cell_width = 0;    // pixels
  uint16_t cell_height = 0;
};

extern std::vector<TapeEvent> g_tapeEvents;   // the current run, in order of application
extern TapeHeader g_tapeHeader;

// Empties the tape and sets its header for a new run (cell sizes cut to 16 bits).
void ResetTape(int32_t cellWidth, int32_t cellHeight);
// True while an input may still go on the tape (one slot always stays free for the end mark).
bool TapeHasRoomForInput();
// Appends an input event when there is room for it and still one slot for the end mark; false
// (nothing appended) otherwise.
bool RecordTapeInput(uint32_t time, uint8_t code);
// Appends the end mark when the tape is not full; false otherwise.
bool RecordTapeEnd(uint32_t time);

// Clears out and writes the tape bytes of g_tapeHeader and g_tapeEvents (little-endian).
void SerialiseTape(std::vector<uint8_t>& out);
// The tape bytes as SerialiseTape writes them.
std::vector<uint8_t> TapeBytes();
// The tape bytes as lower-case hex, high nibble first.
std::string TapeHex();
// SHA-256 (64 lower-case hex digits) of the bytes that the hex text spells after TrimLower;
// "" when it is not an even number of hex digits.
std::string TapeHash(const std::string& hex);
// Drops every byte <= 0x20 at both ends, then lower-cases A-Z.
std::string TrimLower(std::string text);
