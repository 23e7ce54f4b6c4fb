// MIDI output: the recording device keeps every message in order with its tick time; without a
// sound device the synthesizer does not open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/os/os.h"
#include "platform/ui/midi.h"
#include "tests/support/temp_files.h"

using namespace ui;

namespace {

// Switches MidiOpen between a recorder, whose messages are read back with their ticks, and the
// synthesizer, which must return null and give a reason when it cannot open. The switch is global,
// so each test sets it before opening.
TEST(MidiRecorder, KeepsMessagesInOrderWithTheirTicks) {
  MidiUseRecorder(true);
  MidiClearRecorded();
  MidiOut* out = MidiOpen();
  ASSERT_NE(out, nullptr);
  os::SetTestTicks(5000);
  // Status sits in the low byte, then the two data bytes: note 69 at velocity 100 packs to
  // 0x644590.
  const uint32_t noteOn = 0x90 | (69u << 8) | (100u << 16);
  const uint32_t program = 0xC0 | (80u << 8);
  const uint32_t noteOff = 0x80 | (69u << 8);
  MidiSend(out, program);
  MidiSend(out, noteOn);
  os::AdvanceTestTicks(236);
  MidiSend(out, noteOff);
  os::ReleaseTestTicks();
  auto rec = MidiRecorded();
  ASSERT_EQ(rec.size(), 3u);
  EXPECT_EQ(rec[0].message, program);
  EXPECT_EQ(rec[1].message, noteOn);
  EXPECT_EQ(rec[2].message, noteOff);
  EXPECT_EQ(rec[0].tick, 5000u);
  // 5000 + 236, read after the test clock is released, so the tick must be stored at send time.
  EXPECT_EQ(rec[2].tick, 5236u);

  // A reset silences every channel; closing keeps what was recorded.
  MidiReset(out);
  MidiClose(out);
  rec = MidiRecorded();
  // Three sent messages plus two per channel from the reset; the loop looks only for controller
  // 123, all notes off.
  ASSERT_EQ(rec.size(), 3u + 32u);
  for (uint32_t ch = 0; ch < 16; ++ch) {
    bool allOff = false;
    for (const MidiRecord& r : rec) allOff |= r.message == ((0xB0 | ch) | (123u << 8));
    EXPECT_TRUE(allOff) << ch;
  }
  MidiClearRecorded();
  EXPECT_TRUE(MidiRecorded().empty());
  MidiUseRecorder(false);
}

TEST(MidiSynth, WithoutASoundDeviceOpensNothingAndSendsAreHarmless) {
  const test_files::ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
  MidiUseRecorder(false);
  std::string why;
  MidiOut* out = MidiOpen(&why);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(why, "no sound device (SDL_AUDIODRIVER is dummy)");
  // The handle is null here, so all three calls must accept it.
  MidiSend(out, 0x90 | (60u << 8) | (100u << 16));
  MidiReset(out);
  MidiClose(out);
}

TEST(MidiSynth, WithoutASoundfontOpensNothingAndSaysWhy) {
  const test_files::ScopedEnv audio("SDL_AUDIODRIVER", "alsa");
  MidiUseRecorder(false);
  MidiUseSoundfonts({"/nonexistent/brikfall/none.sf2"});
  std::string why;
  EXPECT_EQ(MidiOpen(&why), nullptr);
  // Empties the list so the path doesn't carry over into later tests.
  MidiUseSoundfonts({});
  EXPECT_EQ(why, "no General MIDI soundfont in /usr/share/sounds/sf2");
}

}  // namespace
