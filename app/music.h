// Music and sound effects on the MIDI output g_midiOut (guarded by g_midiMutex).
#pragma once

#include <cstdint>

// A packed short message: status | data1 << 8 | data2 << 16.
constexpr uint32_t MidiPack(uint32_t status, uint32_t data1, uint32_t data2) {
  return (status & 0xFF) | ((data1 & 0xFF) << 8) | ((data2 & 0xFF) << 16);
}
// Control change All Notes Off on a channel.
constexpr uint32_t MidiAllNotesOff(uint32_t channel) { return MidiPack(0xB0 + (channel & 0x0F), 123, 0); }

// Sends the message under g_midiMutex when g_midiOut is open; otherwise nothing.
void MidiShortMessage(uint32_t message);
// The channel volume (percent * 127 / 100, clamped to 0..127), sent as above.
void MidiSetChannelVolume(uint32_t channel, int32_t percent);
// A program change (program & 127), sent as above.
void MidiProgramChange(uint32_t channel, uint32_t program);

// The music thread's body; runs until g_musicRunning is false.
void PlayMusicLoop();
// Plays the four notes of a jingle on a thread of its own when effects are on and MIDI is open.
void PlayJingle(const int32_t notes[4], const int32_t durations[4]);
