/*
 * Plays the looping tune and the jingles on detached threads, all through the one output
 * g_midiOut. The music thread opens that output and then walks MUSIC_TUNE, while each jingle gets
 * a short thread and a channel of its own. Both send through MidiShortMessage, which locks
 * g_midiMutex for one message at a time, so code holding that mutex must not call a sending
 * function. The on and running flags are read between notes, so a stop waits for the note in
 * progress.
 */
#include "app/common/music.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "app/common/app_state.h"
#include "app/common/threads.h"
#include "app/records/ui_settings.h"
#include "platform/os/os.h"
#include "platform/ui/midi.h"

// An A-minor tune in sixteen bars of eight steps; one pass lasts 272 units (32,096 ms).
const uint8_t MUSIC_TUNE[MUSIC_TUNE_STEPS * 3] = {
    69, 45, 2, 72, 45, 2, 76, 45, 2, 72, 45, 2, 74, 41, 2, 76, 41, 2, 81, 41, 2, 76, 41, 2,
    79, 48, 2, 76, 48, 2, 72, 48, 2, 76, 48, 2, 74, 43, 2, 71, 43, 2, 67, 43, 2, 71, 43, 2,
    69, 45, 2, 72, 45, 2, 76, 45, 2, 81, 45, 2, 84, 41, 2, 81, 41, 2, 77, 41, 2, 74, 41, 2,
    76, 40, 2, 74, 40, 2, 72, 40, 2, 71, 40, 2, 72, 40, 2, 71, 40, 2, 68, 40, 2, 69, 45, 4,
    81, 41, 2, 0, 41, 2, 79, 41, 2, 77, 41, 2, 76, 48, 2, 77, 48, 2, 79, 48, 2, 81, 48, 2,
    82, 43, 2, 81, 43, 2, 79, 43, 2, 77, 43, 2, 76, 48, 2, 74, 48, 2, 72, 48, 2, 0, 48, 2,
    76, 41, 2, 77, 41, 2, 79, 41, 2, 84, 41, 2, 83, 43, 2, 79, 43, 2, 76, 43, 2, 74, 43, 2,
    72, 45, 2, 74, 45, 2, 76, 45, 2, 79, 45, 2, 76, 40, 2, 72, 40, 2, 71, 40, 2, 69, 45, 4,
    69, 45, 2, 72, 45, 2, 76, 45, 2, 72, 45, 2, 74, 41, 2, 76, 41, 2, 81, 41, 2, 76, 41, 2,
    79, 48, 2, 76, 48, 2, 72, 48, 2, 76, 48, 2, 74, 43, 2, 71, 43, 2, 67, 43, 2, 0, 43, 4,
    64, 38, 2, 67, 38, 2, 69, 38, 2, 72, 38, 2, 74, 43, 2, 72, 43, 2, 69, 43, 2, 67, 43, 2,
    65, 41, 2, 64, 41, 2, 62, 41, 2, 64, 41, 2, 60, 40, 2, 62, 40, 2, 64, 40, 2, 57, 45, 4,
    57, 33, 2, 60, 33, 2, 64, 33, 2, 69, 33, 2, 0, 41, 2, 69, 41, 2, 72, 41, 2, 76, 41, 2,
    74, 43, 2, 72, 43, 2, 71, 43, 2, 72, 43, 2, 74, 48, 2, 76, 48, 2, 79, 48, 2, 76, 48, 4,
    77, 38, 2, 76, 38, 2, 74, 38, 2, 72, 38, 2, 71, 40, 2, 0, 40, 2, 68, 40, 2, 71, 40, 2,
    72, 45, 2, 76, 45, 2, 74, 43, 2, 71, 40, 2, 72, 40, 2, 69, 45, 4, 57, 33, 4, 45, 45, 4,
};

namespace {

constexpr uint32_t kMelodyChannel = 0, kJingleChannel = 1, kBassChannel = 2;
constexpr uint32_t kMelodyProgram = 80, kJingleProgram = 81, kBassProgram = 38;
constexpr uint32_t kMelodyVelocity = 100, kJingleVelocity = 112, kBassVelocity = 86;
constexpr uint32_t kIdleSilenceMs = 80;

// Raised by StartSoundThread and lowered as the last act of MusicThread and JingleThread, so at 0
// every started body has finished its MIDI work.
std::atomic<int> g_liveSoundThreads{0};

// The channel is added without a mask, so it must be 0 to 15: 0x90 + 2 gives status 0x92, a note
// on for the bass.
void NoteOn(uint32_t channel, uint32_t note, uint32_t velocity) {
  MidiShortMessage(MidiPack(0x90 + channel, note, velocity));
}
void NoteOff(uint32_t channel, uint32_t note) { MidiShortMessage(MidiPack(0x80 + channel, note, 0)); }

void SilenceChannels() {
  for (uint32_t channel = 0; channel < 3; ++channel) MidiShortMessage(MidiAllNotesOff(channel));
}

void SetTuneVolume() {
  const int32_t percent = g_musicVolume.load();
  MidiSetChannelVolume(kMelodyChannel, percent);
  MidiSetChannelVolume(kBassChannel, percent);
}

// Said once per process: a machine without sound is no fault, but the player may wonder.
void SaySilent(const std::string& why) {
  static std::once_flag once;
  std::call_once(once, [&why] { std::fprintf(stderr, "V-Brikfall: %s; the game runs silent.\n", why.c_str()); });
}

void MusicThread() {
  std::string why;
  ui::MidiOut* out = ui::MidiOpen(&why);
  bool kept = false;
  {
    std::lock_guard<std::mutex> guard(g_midiMutex);
    // The window may have closed while the synthesizer was loading: then it is not kept.
    if (out && g_musicRunning.load() && !g_midiOut) {
      g_midiOut = out;
      kept = true;
    }
  }
  if (!out) SaySilent(why);
  else if (!kept) ui::MidiClose(out);
  // The lock is released by now, because the loop's sends take g_midiMutex themselves and would
  // deadlock. Without an output the loop still runs and its messages are dropped.
  PlayMusicLoop();
  g_liveSoundThreads.fetch_sub(1);
}

// The arrays come by value because the thread can outlive the caller's. The volume is read once,
// so a later change of g_sfxVolume does not reach a jingle already playing.
void JingleThread(std::array<int32_t, 4> notes, std::array<int32_t, 4> durations) {
  MidiSetChannelVolume(kJingleChannel, g_sfxVolume.load());
  MidiProgramChange(kJingleChannel, kJingleProgram);
  for (size_t i = 0; i < notes.size(); ++i) {
    if (!g_musicRunning.load() || !g_sfxOn.load()) break;
    // Keeps the note within a MIDI data byte: 200 becomes 72.
    const uint32_t note = uint32_t(notes[i]) & 127;
    NoteOn(kJingleChannel, note, kJingleVelocity);
    os::SleepTicks(uint32_t(std::max(durations[i], 0)));
    NoteOff(kJingleChannel, note);
  }
  g_liveSoundThreads.fetch_sub(1);
}

// Counts the thread before it exists, so a test never misses one that has yet to run.
bool StartSoundThread(std::function<void()> body) {
  g_liveSoundThreads.fetch_add(1);
  if (StartDetachedThread(std::move(body))) return true;
  g_liveSoundThreads.fetch_sub(1);
  return false;
}

}  // namespace

// Widened to 64 bits so that a large percent cannot overflow before the clamp: 50 gives 6350 / 100
// = 63, 150 gives 190 and so 127, and -5 gives 0.
int32_t MidiVolumeValue(int32_t percent) { return int32_t(std::clamp<int64_t>(int64_t(percent) * 127 / 100, 0, 127)); }

void MidiShortMessage(uint32_t message) {
  std::lock_guard<std::mutex> guard(g_midiMutex);
  if (g_midiOut) ui::MidiSend(g_midiOut, message);
}

void MidiSetChannelVolume(uint32_t channel, int32_t percent) {
  MidiShortMessage(MidiPack(0xB0 + (channel & 0x0F), 7, uint32_t(MidiVolumeValue(percent))));
}

void MidiProgramChange(uint32_t channel, uint32_t program) {
  MidiShortMessage(MidiPack(0xC0 + (channel & 0x0F), program & 127, 0));
}

void StartMusicThread() {
  if (!StartSoundThread(MusicThread)) SaySilent("no thread for the music");
}

void PlayMusicLoop() {
  MidiProgramChange(kMelodyChannel, kMelodyProgram);
  MidiProgramChange(kBassChannel, kBassProgram);
  SetTuneVolume();
  while (g_musicRunning.load()) {
    if (!g_musicOn.load()) {
      // Idle: silence every channel (jingle notes included) now and then.
      SilenceChannels();
      os::SleepTicks(kIdleSilenceMs);
      continue;
    }
    SetTuneVolume();
    // Turning the music off breaks out to the outer loop, which idles; the tune later starts again
    // from its first step.
    for (size_t step = 0; step < MUSIC_TUNE_STEPS; ++step) {
      if (!g_musicRunning.load()) return;
      if (!g_musicOn.load()) break;
      // Sent again at each step, so a new volume is picked up after at most one step, 4 * 118 =
      // 472 ms for the longest.
      SetTuneVolume();
      // Step 1 reads entries 3 to 5, which are 72, 45 and 2: both notes sound together for 2 * 118
      // = 236 ms.
      const uint32_t melody = MUSIC_TUNE[step * 3], bass = MUSIC_TUNE[step * 3 + 1];
      const uint32_t units = MUSIC_TUNE[step * 3 + 2];
      if (melody) NoteOn(kMelodyChannel, melody, kMelodyVelocity);
      if (bass) NoteOn(kBassChannel, bass, kBassVelocity);
      os::SleepTicks(units * MUSIC_UNIT_MS);
      if (melody) NoteOff(kMelodyChannel, melody);
      if (bass) NoteOff(kBassChannel, bass);
    }
  }
  SilenceChannels();
}

void PlayJingle(const int32_t notes[4], const int32_t durations[4]) {
  if (!g_sfxOn.load() || !notes || !durations) return;
  {
    // Only to skip the thread when there is no device; the thread's sends check again.
    std::lock_guard<std::mutex> guard(g_midiMutex);
    if (!g_midiOut) return;
  }
  // Copied here, so the caller's arrays need to live only until this call returns; each must hold
  // four values.
  std::array<int32_t, 4> n{}, d{};
  std::copy(notes, notes + 4, n.begin());
  std::copy(durations, durations + 4, d.begin());
  StartSoundThread([n, d] { JingleThread(n, d); });
}

int LiveSoundThreads() { return g_liveSoundThreads.load(); }
