// MIDI output on the FluidSynth synthesizer with a General MIDI soundfont.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

struct MidiOut;

// Opens the default synthesizer and loads its General MIDI soundfont; this takes a while (a quarter of
// a second for a 6 MB soundfont), so it belongs on a thread other than the UI's. Null when there is
// no sound device or no soundfont, with the reason in *why (when given). The sound libraries' own
// error reports are kept off stderr.
MidiOut* MidiOpen(std::string* why = nullptr);
// A short message: status in the low byte, then data 1 and data 2 (as the Parts pack them).
void MidiSend(MidiOut* out, uint32_t message);
void MidiReset(MidiOut* out);   // all notes off and controllers reset on every channel
void MidiClose(MidiOut* out);   // returns at once; the device is let go in the background

// Test mode: the next MidiOpen gives a recording device that keeps every message with its tick time.
struct MidiRecord {
  uint64_t tick = 0;
  uint32_t message = 0;
};
void MidiUseRecorder(bool on);
// Test mode: the soundfonts looked for instead of the system's (empty: the system's again).
void MidiUseSoundfonts(const std::vector<std::string>& paths);
std::vector<MidiRecord> MidiRecorded();   // messages of the recording device so far
void MidiClearRecorded();

}  // namespace ui
