// Music and sound effects on the recording MIDI device of the test mode: the tune as the cabinet's
// music thread plays it on the test clock, the game-over jingle, the switches and volumes, a
// machine without sound, threads that cannot be started.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "app/common/app_state.h"
#include "app/common/music.h"
#include "app/common/threads.h"
#include "app/records/ui_settings.h"
#include "tests/app/cabinet_fixture.h"

extern char** environ;

namespace {

struct Sent {
  uint64_t tick;
  uint32_t message;
  bool operator==(const Sent& o) const { return tick == o.tick && message == o.message; }
};

std::ostream& operator<<(std::ostream& out, const Sent& s) {
  char text[48];
  std::snprintf(text, sizeof text, "%llu:%06X", static_cast<unsigned long long>(s.tick), s.message);
  return out << text;
}

constexpr uint64_t kStart = 10000;   // the fixture's first tick

uint32_t Cc(uint32_t ch, uint32_t controller, uint32_t value) { return MidiPack(0xB0 + ch, controller, value); }
uint32_t On(uint32_t ch, uint32_t note, uint32_t velocity) { return MidiPack(0x90 + ch, note, velocity); }
uint32_t Off(uint32_t ch, uint32_t note) { return MidiPack(0x80 + ch, note, 0); }
uint32_t Program(uint32_t ch, uint32_t program) { return MidiPack(0xC0 + ch, program, 0); }

// What the device received, optionally only the messages of one channel.
std::vector<Sent> Received(int channel = -1) {
  std::vector<Sent> out;
  for (const ui::MidiRecord& r : ui::MidiRecorded())
    if (channel < 0 || int(r.message & 0x0F) == channel) out.push_back({r.tick, r.message});
  return out;
}

bool IsNoteOn(uint32_t message) { return (message & 0xF0) == 0x90 && ((message >> 16) & 0x7F) != 0; }

// Moves the test clock ms forward a millisecond at a time, letting the sound threads catch up after
// each, so that every message carries the tick it was sent at.
void PlayFor(uint64_t ms) {
  for (uint64_t i = 0; i < ms; ++i) {
    os::AdvanceTestTicks(1);
    ASSERT_TRUE(SettleSoundThreads()) << "at " << os::TickCount();
  }
}

// The cabinet as the program starts it, with the recording device.
using MusicTest = CabinetTest;

TEST_F(MusicTest, TheTuneOpensWithItsProgramsAndPlaysItsFirstStepsEvery236Ms) {
  // The first eight steps of the tune (melody, bass), each two units of 118 ms.
  const uint32_t steps[8][2] = {{69, 45}, {72, 45}, {76, 45}, {72, 45}, {74, 41}, {76, 41}, {81, 41}, {76, 41}};
  const uint32_t volume = 88;   // the default 70 %
  std::vector<Sent> expected = {
      {kStart, Program(0, 80)},     {kStart, Program(2, 38)},     {kStart, Cc(0, 7, volume)},
      {kStart, Cc(2, 7, volume)},   {kStart, Cc(0, 7, volume)},   {kStart, Cc(2, 7, volume)},
  };
  for (int i = 0; i < 8; ++i) {
    const uint64_t at = kStart + 236u * i;
    if (i > 0) {
      expected.push_back({at, Off(0, steps[i - 1][0])});
      expected.push_back({at, Off(2, steps[i - 1][1])});
    }
    expected.push_back({at, Cc(0, 7, volume)});
    expected.push_back({at, Cc(2, 7, volume)});
    expected.push_back({at, On(0, steps[i][0], 100)});
    expected.push_back({at, On(2, steps[i][1], 86)});
  }
  PlayFor(236 * 7 + 235);
  EXPECT_EQ(Received(), expected);
}

TEST(MusicTune, HasTheShapeAndTheQuotedRowsOfTheTune) {
  int melodyNotes = 0, shortSteps = 0, longSteps = 0, units = 0;
  for (size_t i = 0; i < MUSIC_TUNE_STEPS; ++i) {
    const int melody = MUSIC_TUNE[i * 3], bass = MUSIC_TUNE[i * 3 + 1], duration = MUSIC_TUNE[i * 3 + 2];
    SCOPED_TRACE(i);
    EXPECT_GE(bass, 33);
    EXPECT_LE(bass, 48);
    if (melody != 0) {
      ++melodyNotes;
      EXPECT_GE(melody, 45);
      EXPECT_LE(melody, 88);
    }
    shortSteps += duration == 2;
    longSteps += duration == 4;
    units += duration;
  }
  EXPECT_EQ(melodyNotes, 123);
  EXPECT_EQ(shortSteps, 120);
  EXPECT_EQ(longSteps, 8);
  EXPECT_EQ(units * int(MUSIC_UNIT_MS), 32096);
  const std::vector<uint8_t> first(MUSIC_TUNE, MUSIC_TUNE + 24);
  EXPECT_EQ(first, (std::vector<uint8_t>{69, 45, 2, 72, 45, 2, 76, 45, 2, 72, 45, 2, 74, 41, 2, 76, 41, 2, 81, 41,
                                         2, 76, 41, 2}));
  const std::vector<uint8_t> last(MUSIC_TUNE + 375, MUSIC_TUNE + 384);
  EXPECT_EQ(last, (std::vector<uint8_t>{69, 45, 4, 57, 33, 4, 45, 45, 4}));
}

TEST(MidiVolume, PercentIsScaledTruncatedAndClamped) {
  const std::vector<std::pair<int32_t, int32_t>> cases = {
      {70, 88}, {85, 107}, {100, 127}, {0, 0}, {1, 1}, {99, 125}, {-5, 0}, {250, 127}, {INT_MAX, 127}, {INT_MIN, 0}};
  for (const auto& [percent, value] : cases) EXPECT_EQ(MidiVolumeValue(percent), value) << percent;
}

TEST_F(MusicTest, AVolumeChangeIsSentAsChannelVolumeAtTheNextStep) {
  ui::MidiClearRecorded();
  for (const auto& [percent, value] : std::vector<std::pair<int32_t, uint32_t>>{{85, 107}, {100, 127}, {0, 0}}) {
    g_musicVolume = percent;
    PlayFor(236);
    std::vector<uint32_t> volumes;
    for (const Sent& s : Received())
      if (s.tick == os::TickCount() && (s.message & 0xFFF0) == 0x07B0) volumes.push_back(s.message);
    EXPECT_EQ(volumes, (std::vector<uint32_t>{Cc(0, 7, value), Cc(2, 7, value)})) << percent;
  }
  // The settings window's change goes out at once.
  ui::MidiClearRecorded();
  MidiSetChannelVolume(2, 85);
  EXPECT_EQ(Received(), (std::vector<Sent>{{os::TickCount(), Cc(2, 7, 107)}}));
}

TEST_F(MusicTest, MusicOffSilencesChannelsZeroToTwoEvery80MsAndOnRestartsTheTune) {
  PlayFor(236);   // the second step sounds
  g_musicOn = false;
  ui::MidiClearRecorded();
  PlayFor(236 + 80 * 3 - 1);
  const uint64_t off = kStart + 472;   // the second step's end
  std::vector<Sent> expected = {{off, Off(0, 72)}, {off, Off(2, 45)}};
  for (uint64_t at = off; at < off + 240; at += 80)
    for (uint32_t ch = 0; ch < 3; ++ch) expected.push_back({at, Cc(ch, 123, 0)});
  EXPECT_EQ(Received(), expected);

  // On again: the tune starts from its first step.
  g_musicOn = true;
  ui::MidiClearRecorded();
  PlayFor(1);
  std::vector<uint32_t> notes;
  for (const Sent& s : Received())
    if (IsNoteOn(s.message)) notes.push_back(s.message);
  EXPECT_EQ(notes, (std::vector<uint32_t>{On(0, 69, 100), On(2, 45, 86)}));
  EXPECT_EQ(Received().front().tick, off + 240);
}

TEST_F(MusicTest, TheGameOverJinglePlaysItsFourNotesOnChannelOne) {
  PlayFor(100);
  ui::MidiClearRecorded();
  StartRun();
  EndRun();
  ASSERT_TRUE(SettleSoundThreads());
  EXPECT_EQ(LiveSoundThreads(), 2);
  const uint64_t t = os::TickCount();
  PlayFor(500);
  const std::vector<Sent> expected = {
      {t, Cc(1, 7, 107)},   {t, Program(1, 81)},       {t, On(1, 72, 112)},       {t + 90, Off(1, 72)},
      {t + 90, On(1, 67, 112)}, {t + 180, Off(1, 67)}, {t + 180, On(1, 64, 112)}, {t + 270, Off(1, 64)},
      {t + 270, On(1, 57, 112)}, {t + 430, Off(1, 57)},
  };
  EXPECT_EQ(Received(1), expected);
  EXPECT_EQ(LiveSoundThreads(), 1);   // the jingle's thread has ended; the music plays on
}

TEST_F(MusicTest, EffectsSwitchedOffDuringTheJingleEndTheCurrentNoteAndPlayNoMore) {
  StartRun();
  EndRun();
  ASSERT_TRUE(SettleSoundThreads());
  const uint64_t t = os::TickCount();
  PlayFor(10);
  g_sfxOn = false;
  PlayFor(490);
  std::vector<Sent> notes;
  for (const Sent& s : Received(1))
    if ((s.message & 0xE0) == 0x80) notes.push_back(s);
  EXPECT_EQ(notes, (std::vector<Sent>{{t, On(1, 72, 112)}, {t + 90, Off(1, 72)}}));
  EXPECT_EQ(LiveSoundThreads(), 1);
}

TEST_F(MusicTest, WithBothSwitchesOffNoNoteIsPlayed) {
  g_musicOn = false;
  g_sfxOn = false;
  PlayFor(236);   // the step that sounded ends
  ui::MidiClearRecorded();
  StartRun();
  EndRun();   // no jingle thread starts
  EXPECT_EQ(LiveSoundThreads(), 1);
  PlayFor(800);
  const std::vector<Sent> sent = Received();
  EXPECT_EQ(sent.size(), 30u);   // all notes off on three channels, ten times
  for (const Sent& s : sent) EXPECT_EQ(s.message & 0xFFFFF0, Cc(0, 123, 0)) << s;
}

// A thread that cannot be started leaves the program running: the game over of a paid run without
// its jingle, the cabinet without its music and its update check.
TEST_F(MusicTest, AJingleWithoutAThreadIsSkippedAndTheRunEndsAsUsual) {
  struct Restore {
    ~Restore() { FailThreadStartsForTest(false); }
  } restore;
  StartRun();
  ui::MidiClearRecorded();
  FailThreadStartsForTest(true);
  EndRun();
  EXPECT_EQ(g_appState, APP_GAME_OVER);
  EXPECT_TRUE(g_runFinished);
  EXPECT_TRUE(ui::IsEnabled(Control(IDC_RECORD_SCORE)));
  EXPECT_EQ(Status(), L"Game over. Record this score on-chain (1 sat).");
  EXPECT_EQ(LiveSoundThreads(), 1);
  EXPECT_TRUE(Received(1).empty());
}

class NoThreadsTest : public CabinetTest {
 protected:
  void SetUp() override {
    FailThreadStartsForTest(true);
    CabinetTest::SetUp();
  }
  void TearDown() override {
    FailThreadStartsForTest(false);
    CabinetTest::TearDown();
  }
};

TEST_F(NoThreadsTest, TheCabinetComesUpSilentAndWithoutAnUpdateCheck) {
  EXPECT_TRUE(ui::IsVisible(main_));
  EXPECT_EQ(LiveSoundThreads(), 0);
  EXPECT_EQ(g_midiOut, nullptr);
  os::AdvanceTestTicks(1000);
  ui::test::PumpUntilIdle();
  EXPECT_TRUE(ui::MidiRecorded().empty());
  EXPECT_EQ(ui::GetText(Control(IDC_VERSION)), L"Version 0.001");
  EXPECT_EQ(g_latestVersion, -1);
}

// The synthesizer as the program opens it, on a machine without a soundfont and without a device.
class NoSoundTest : public CabinetTest {
 protected:
  NoSoundTest() { useRecorder_ = false; }
  void SetUp() override {
    ASSERT_TRUE(os::WriteFileAtomic(alsaConfig_, ""));   // ALSA knows no device
    ui::MidiUseSoundfonts({"/nonexistent/brikfall/none.sf2"});
    unsetenv("SDL_AUDIODRIVER");
    CabinetTest::SetUp();
  }
  void TearDown() override {
    CabinetTest::TearDown();
    ui::MidiUseSoundfonts({});
    os::RemoveFile(alsaConfig_);
  }
  std::string alsaConfig_ = "/tmp/brikfall-no-alsa-" + std::to_string(getpid()) + ".conf";
  test_files::ScopedEnv audio_{"SDL_AUDIODRIVER"};
  test_files::ScopedEnv alsa_{"ALSA_CONFIG_PATH", alsaConfig_};
};

TEST_F(NoSoundTest, WithoutASoundfontTheGameRunsSilentAndNothingBreaks) {
  EXPECT_EQ(g_midiOut, nullptr);
  EXPECT_EQ(LiveSoundThreads(), 1);   // the music thread keeps its time with nothing to play on
  PlayFor(600);
  StartRun();
  EndRun();
  EXPECT_EQ(LiveSoundThreads(), 1);   // no jingle without a device
  MidiSetChannelVolume(0, 50);
  PlayFor(300);
  EXPECT_EQ(g_appState, APP_GAME_OVER);
}

// Runs the built program without a sound device until it has said so, then ends it; its stderr.
std::string StderrOfASilentStart(const std::string& alsaConfig) {
  const std::string dataHome = test_files::MakeTempDir("brikfall-silent");
  const std::string runtime = test_files::MakeTempDir("brikfall-silent-run");
  const std::string errPath = dataHome + "/stderr.txt";
  std::string err;
  {
    test_files::ScopedEnv data("LOCALAPPDATA", dataHome + "/data");
    test_files::ScopedEnv run("XDG_RUNTIME_DIR", runtime);
    test_files::ScopedEnv video("SDL_VIDEODRIVER", "offscreen");
    test_files::ScopedEnv alsa("ALSA_CONFIG_PATH", alsaConfig);
    test_files::ScopedEnv audio("SDL_AUDIODRIVER");
    unsetenv("SDL_AUDIODRIVER");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string path = BRIKFALL_PROGRAM_PATH;
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return "<not started>";
    for (int i = 0; i < 1000 && test_files::FileText(errPath).find("silent") == std::string::npos; ++i)
      os::SleepMs(10);
    kill(pid, SIGTERM);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) os::SleepMs(10);
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    err = test_files::FileText(errPath);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dataHome, ignored);
  std::filesystem::remove_all(runtime, ignored);
  return err;
}

TEST(ProgramSound, WithoutASoundDeviceTheProgramSaysOnceThatItRunsSilent) {
  const std::string alsaConfig = "/tmp/brikfall-no-alsa-" + std::to_string(getpid()) + ".conf";
  ASSERT_TRUE(os::WriteFileAtomic(alsaConfig, ""));
  const std::string err = StderrOfASilentStart(alsaConfig);
  os::RemoveFile(alsaConfig);
  // Neither ALSA's nor the synthesizer's own reports: one line of ours.
  EXPECT_EQ(err, "V-Brikfall: no sound device; the game runs silent.\n");
}

}  // namespace
