/*
 * Collects a run's inputs in g_tapeEvents and writes them with g_tapeHeader as bytes or hex.
 * ResetTape has to come first in a run, as it drops the previous events; inputs follow, then the
 * end mark. TapeHash works on the hex text it is given and not on the stored tape.
 */
#include "app/game/tape.h"

#include <openssl/sha.h>

#include "wallet/crypto/hex.h"

std::vector<TapeEvent> g_tapeEvents;
TapeHeader g_tapeHeader;

namespace {

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

void ResetTape(int32_t cellWidth, int32_t cellHeight) {
  g_tapeEvents.clear();
  g_tapeHeader = TapeHeader{};
  g_tapeHeader.cell_width = uint16_t(cellWidth);
  g_tapeHeader.cell_height = uint16_t(cellHeight);
}

// The last input is accepted at 199998 events; at 199999 only the end mark still fits.
bool TapeHasRoomForInput() { return g_tapeEvents.size() + 1 < TAPE_MAX_EVENTS; }

bool RecordTapeInput(uint32_t time, uint8_t code) {
  if (!TapeHasRoomForInput()) return false;
  g_tapeEvents.push_back(TapeEvent{time, code});
  return true;
}

bool RecordTapeEnd(uint32_t time) {
  if (g_tapeEvents.size() >= TAPE_MAX_EVENTS) return false;
  g_tapeEvents.push_back(TapeEvent{time, TAPE_END});
  return true;
}

void SerialiseTape(std::vector<uint8_t>& out) {
  out.clear();
  // Ten header bytes and five per event, so three events take 25 bytes.
  out.reserve(TAPE_HEADER_BYTES + TAPE_EVENT_BYTES * g_tapeEvents.size());
  out.push_back(TAPE_FORMAT_VERSION);
  out.push_back(g_tapeHeader.constant);
  PutU16(out, g_tapeHeader.cell_width);
  PutU16(out, g_tapeHeader.cell_height);
  // The count includes the end mark once it is recorded, and completes the header: 1 + 1 + 2 + 2 +
  // 4 = 10 bytes.
  PutU32(out, uint32_t(g_tapeEvents.size()));
  for (const TapeEvent& e : g_tapeEvents) {
    PutU32(out, e.time);
    out.push_back(e.code);
  }
}

std::vector<uint8_t> TapeBytes() {
  std::vector<uint8_t> bytes;
  SerialiseTape(bytes);
  return bytes;
}

std::string TapeHex() {
  const std::vector<uint8_t> bytes = TapeBytes();
  return BytesToHex(bytes.data(), bytes.size());
}

std::string TrimLower(std::string text) {
  // Bytes are compared as unsigned below, so those from 0x80 up are not taken for blanks.
  size_t begin = 0, end = text.size();
  while (begin < end && uint8_t(text[begin]) <= 0x20) ++begin;
  while (end > begin && uint8_t(text[end - 1]) <= 0x20) --end;
  text = text.substr(begin, end - begin);
  for (char& ch : text) {
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  }
  return text;
}

std::string TapeHash(const std::string& hex) {
  const std::string text = TrimLower(hex);
  // The strict reader answers an empty vector both for "" and for bad text; only "" is valid.
  const std::vector<uint8_t> bytes = HexToBytes(text);
  if (bytes.empty() && !text.empty()) return "";
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  return BytesToHex(digest, sizeof digest);
}
