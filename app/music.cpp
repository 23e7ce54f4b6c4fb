#include "app/music.h"

#include <algorithm>
#include <mutex>

#include "app/app_state.h"
#include "platform/ui/midi.h"

// The lock spans both the check and the send. The mutex is not recursive, so a caller must not
// already hold it.
void MidiShortMessage(uint32_t message) {
  std::lock_guard<std::mutex> guard(g_midiMutex);
  if (g_midiOut) ui::MidiSend(g_midiOut, message);
}

void MidiSetChannelVolume(uint32_t channel, int32_t percent) {
  const int32_t value = std::clamp(percent * 127 / 100, 0, 127);
  MidiShortMessage(MidiPack(0xB0 + (channel & 0x0F), 7, uint32_t(value)));
}

void MidiProgramChange(uint32_t channel, uint32_t program) {
  MidiShortMessage(MidiPack(0xC0 + (channel & 0x0F), program & 127, 0));
}

// The tune and the jingle are not part of this build yet: the music thread ends at once and
// no jingle sounds.
void PlayMusicLoop() {}
void PlayJingle(const int32_t*, const int32_t*) {}
