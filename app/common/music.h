// Music and sound effects on the MIDI output g_midiOut (guarded by g_midiMutex): the looping
// two-voice tune on channels 0 and 2, the game-over jingle on channel 1.
#pragma once

#include <cstddef>
#include <cstdint>

// A packed short message: status | data1 << 8 | data2 << 16.
constexpr uint32_t MidiPack(uint32_t status, uint32_t data1, uint32_t data2) {
  return (status & 0xFF) | ((data1 & 0xFF) << 8) | ((data2 & 0xFF) << 16);
}
// Control change All Notes Off on a channel.
constexpr uint32_t MidiAllNotesOff(uint32_t channel) { return MidiPack(0xB0 + (channel & 0x0F), 123, 0); }

// The tune: steps of (melody note, bass note, duration in units of MUSIC_UNIT_MS); a note of 0 rests.
constexpr size_t MUSIC_TUNE_STEPS = 128;
constexpr uint32_t MUSIC_UNIT_MS = 118;
extern const uint8_t MUSIC_TUNE[MUSIC_TUNE_STEPS * 3];

// The channel volume value of a percentage: percent * 127 / 100, truncated, clamped to 0..127.
int32_t MidiVolumeValue(int32_t percent);

// Sends the message under g_midiMutex when g_midiOut is open; otherwise nothing.
void MidiShortMessage(uint32_t message);
// The channel volume of percent, sent as above.
void MidiSetChannelVolume(uint32_t channel, int32_t percent);
// A program change (program & 127), sent as above.
void MidiProgramChange(uint32_t channel, uint32_t program);

// Starts the music thread: it opens the synthesizer (which takes a while, so the window does not
// wait for it), then plays PlayMusicLoop. The caller has set g_musicRunning. Without a thread, or
// without a synthesizer, the game runs silent.
void StartMusicThread();
// The music thread's loop; runs until g_musicRunning is false. Silent while g_midiOut is closed.
void PlayMusicLoop();
// Plays the four notes of a jingle on a thread of its own when effects are on and MIDI is open;
// without a thread the jingle is skipped.
void PlayJingle(const int32_t notes[4], const int32_t durations[4]);

// Tests: how many music and jingle threads have been started and not yet ended.
int LiveSoundThreads();
