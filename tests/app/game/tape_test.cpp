// The tape's bytes, hex and hash, and the cap that always leaves room for the end mark.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/common/app_state.h"
#include "app/game/game.h"
#include "app/game/tape.h"
#include "tests/app/game_run_fixture.h"

namespace {

const char kExampleHex[] = "01032800280002000000000000000740060000ff";
const char kExampleHash[] = "cdf8cb981a51e34f5a201a0e10e144feee02ec12a9bea0a062523187b322977d";

}  // namespace

TEST(Tape, SerialisesHeaderAndEventsLittleEndian) {
  ResetTape(40, 40);
  EXPECT_EQ(TapeBytes(), (std::vector<uint8_t>{1, 3, 40, 0, 40, 0, 0, 0, 0, 0}));

  g_tapeEvents.push_back({0, INPUT_SERVE});
  g_tapeEvents.push_back({1600, TAPE_END});
  EXPECT_EQ(TapeHex(), kExampleHex);

  ResetTape(0x1234, 300);
  g_tapeEvents.push_back({0x0A0B0C10, INPUT_RIGHT_UP});
  std::vector<uint8_t> out{9, 9, 9};  // cleared first
  SerialiseTape(out);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 3, 0x34, 0x12, 0x2C, 0x01, 1, 0, 0, 0, 0x10, 0x0C, 0x0B, 0x0A, 10}));
  g_tapeEvents.clear();
}

TEST(Tape, HashIgnoresCaseAndSurroundingBlanks) {
  struct Case {
    std::string text;
    std::string hash;
  } cases[] = {
      {kExampleHex, kExampleHash},
      {"01032800280002000000000000000740060000FF", kExampleHash},
      {"  \r\n01032800280002000000000000000740060000fF\r\n\t ", kExampleHash},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"0103280028000200000000000000074006000ff", ""},   // odd length
      {"01032800280002000000000000000740060000fg", ""},  // not a digit
      {"0103280028000200 000000000000740060000ff", ""},  // a blank inside
      {"0x01", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TapeHash(c.text), c.hash) << "'" << c.text << "'";
}

TEST(Tape, TrimLowerTrimsControlBytesAndLowersOnlyAscii) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {" \t\r\nAbC\x01", "abc"},
      {"A B", "a b"},
      {"\x7f" "Z", "\x7f" "z"},
      {"\xc3\x89", "\xc3\x89"},  // bytes above 0x7F are kept as they are
      {"   ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimLower(c.in), c.out);
}

using TapeCap = GameRunTest;

TEST_F(TapeCap, TheInputThatFillsTheTapeEndsTheRunAndTheEndMarkFits) {
  StartRun();
  ApplyInputEvent(INPUT_SERVE);
  Tick(160);
  // Presses and releases, all before the next step; the last one takes the last input slot.
  for (size_t i = 1; i + 1 < TAPE_MAX_EVENTS; ++i) {
    ASSERT_EQ(g_appState, APP_PLAYING) << "ended early at " << i;
    ApplyInputEvent(i % 2 == 1 ? INPUT_LEFT_UP : INPUT_LEFT_DOWN);
  }
  EXPECT_EQ(g_appState, APP_GAME_OVER);
  EXPECT_TRUE(g_runFinished);
  EXPECT_TRUE(g_gameState.left_held);  // the last code, a press, acted
  EXPECT_EQ(g_gameState.lives, 3);
  ASSERT_EQ(g_tapeEvents.size(), TAPE_MAX_EVENTS);
  EXPECT_EQ(g_tapeEvents[TAPE_MAX_EVENTS - 2].code, INPUT_LEFT_DOWN);
  EXPECT_EQ(g_tapeEvents.back().code, TAPE_END);
  EXPECT_EQ(g_tapeEvents.back().time, 160u);

  // Nothing more acts or goes on the tape.
  ApplyInputEvent(INPUT_LEFT_UP);
  Tick(1000);
  EXPECT_TRUE(g_gameState.left_held);
  EXPECT_EQ(g_simTime, 160u);
  EXPECT_EQ(g_tapeEvents.size(), TAPE_MAX_EVENTS);

  const std::vector<uint8_t> bytes = TapeBytes();
  EXPECT_EQ(bytes.size(), 1000010u);
  EXPECT_EQ(TapeHex().size(), 2000020u);
  EXPECT_EQ(bytes[6] | bytes[7] << 8 | bytes[8] << 16 | bytes[9] << 24, 200000);
  EXPECT_EQ(bytes.back(), TAPE_END);
}

TEST(TapeLimits, EndMarkOnlyWhileNotFull) {
  ResetTape(32, 32);
  g_tapeEvents.assign(TAPE_MAX_EVENTS, TapeEvent{0, INPUT_LEFT_DOWN});
  EXPECT_FALSE(RecordTapeEnd(16));
  EXPECT_FALSE(RecordTapeInput(16, INPUT_LEFT_UP));
  EXPECT_EQ(g_tapeEvents.size(), TAPE_MAX_EVENTS);
  g_tapeEvents.clear();
}
