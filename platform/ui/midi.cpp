// MIDI output: FluidSynth with a General MIDI soundfont, or the recording device of the tests.
#include <alsa/asoundlib.h>
#include <fluidsynth.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>

#include "platform/os/os.h"
#include "platform/ui/midi.h"
#include "platform/ui/start_marks.h"

namespace ui {

struct MidiOut {
  bool recorder = false;
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  fluid_audio_driver_t* driver = nullptr;
};

namespace {

std::atomic<bool> g_useRecorder{false};
std::mutex g_recordMutex;
std::vector<MidiRecord> g_recorded;
std::mutex g_soundfontMutex;
std::vector<std::string> g_testSoundfonts;   // guarded by g_soundfontMutex

void Record(uint32_t message) {
  std::lock_guard<std::mutex> hold(g_recordMutex);
  g_recorded.push_back(MidiRecord{os::TickCount(), message});
}

bool Readable(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FindSoundfont() {
  std::vector<std::string> paths;
  {
    std::lock_guard<std::mutex> hold(g_soundfontMutex);
    paths = g_testSoundfonts;
  }
  if (paths.empty()) paths = {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"};
  for (const std::string& p : paths) {
    if (Readable(p)) return p;
  }
  return "";
}

void QuietFluid(int, const char*, void*) {}
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// A machine without sound is normal for a game: the libraries' reports of a missing device, card or
// server would only alarm the player. The caller says once that the game runs silent.
void SilenceSoundLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
      fluid_set_log_function(level, QuietFluid, nullptr);
    snd_lib_error_set_handler(QuietAlsa);
  });
}

// FluidSynth loads a soundfont's samples with an OpenMP team as wide as the machine. On a busy
// machine that team crowds out the UI thread painting the first frame, and one thread loads the
// soundfont sooner. The team size is the calling thread's own setting, so nothing else changes;
// a FluidSynth without OpenMP has no such function.
void LoadSamplesOnThisThreadAlone() {
  using SetThreads = void (*)(int);
  if (auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"))) set(1);
}

MidiOut* Fail(const char* reason, std::string* why) {
  if (why) *why = reason;
  return nullptr;
}

void Free(MidiOut* out) {
  if (out->driver) delete_fluid_audio_driver(out->driver);
  if (out->synth) delete_fluid_synth(out->synth);
  if (out->settings) delete_fluid_settings(out->settings);
  delete out;
}

// The sound output: the audio driver of SDL's setting when it names one FluidSynth knows, else
// FluidSynth's own choice.
fluid_audio_driver_t* OpenDriver(fluid_settings_t* settings, fluid_synth_t* synth) {
  const char* sdl = std::getenv("SDL_AUDIODRIVER");
  std::string wanted = sdl ? sdl : "";
  if (wanted == "pulseaudio" || wanted == "pulse") wanted = "pulseaudio";
  else if (wanted != "alsa" && wanted != "pipewire" && wanted != "jack") wanted.clear();
  if (!wanted.empty()) fluid_settings_setstr(settings, "audio.driver", wanted.c_str());
  return new_fluid_audio_driver(settings, synth);
}

}  // namespace

MidiOut* MidiOpen(std::string* why) {
  if (g_useRecorder.load()) {
    MidiOut* out = new MidiOut;
    out->recorder = true;
    return out;
  }
  // SDL's "dummy" audio driver (the tests, CI) means there is no sound device.
  const char* sdl = std::getenv("SDL_AUDIODRIVER");
  if (sdl && (std::strcmp(sdl, "dummy") == 0 || std::strcmp(sdl, "disk") == 0))
    return Fail("no sound device (SDL_AUDIODRIVER is dummy)", why);
  std::string font = FindSoundfont();
  if (font.empty()) return Fail("no General MIDI soundfont in /usr/share/sounds/sf2", why);
  SilenceSoundLibraries();
  MidiOut* out = new MidiOut;
  out->settings = new_fluid_settings();
  out->synth = out->settings ? new_fluid_synth(out->settings) : nullptr;
  if (!out->synth) {
    Free(out);
    return Fail("the synthesizer could not be made", why);
  }
  // The device first: without one there is nothing to load the soundfont for.
  out->driver = OpenDriver(out->settings, out->synth);
  if (!out->driver) {
    Free(out);
    return Fail("no sound device", why);
  }
  LoadSamplesOnThisThreadAlone();
  if (fluid_synth_sfload(out->synth, font.c_str(), 1) == FLUID_FAILED) {
    Free(out);
    return Fail("the soundfont could not be loaded", why);
  }
  internal::NoteStartMark("synthesizer ready");
  return out;
}

void MidiSend(MidiOut* out, uint32_t message) {
  if (!out) return;
  if (out->recorder) {
    Record(message);
    return;
  }
  int status = int(message & 0xFF), d1 = int((message >> 8) & 0x7F), d2 = int((message >> 16) & 0x7F);
  int channel = status & 0x0F;
  fluid_synth_t* s = out->synth;
  switch (status & 0xF0) {
    case 0x80: fluid_synth_noteoff(s, channel, d1); break;
    case 0x90:
      if (d2 == 0) fluid_synth_noteoff(s, channel, d1);
      else fluid_synth_noteon(s, channel, d1, d2);
      break;
    case 0xA0: fluid_synth_key_pressure(s, channel, d1, d2); break;
    case 0xB0: fluid_synth_cc(s, channel, d1, d2); break;
    case 0xC0: fluid_synth_program_change(s, channel, d1); break;
    case 0xD0: fluid_synth_channel_pressure(s, channel, d1); break;
    case 0xE0: fluid_synth_pitch_bend(s, channel, d1 | (d2 << 7)); break;
    default: break;   // system messages are not passed on
  }
}

void MidiReset(MidiOut* out) {
  if (!out) return;
  // Every channel: controllers reset (121), then all notes off (123); the recorder keeps them too.
  for (uint32_t ch = 0; ch < 16; ++ch) {
    MidiSend(out, (0xB0 | ch) | (121u << 8));
    MidiSend(out, (0xB0 | ch) | (123u << 8));
  }
  if (!out->recorder) {
    for (int ch = 0; ch < 16; ++ch) fluid_synth_all_sounds_off(out->synth, ch);
  }
}

void MidiClose(MidiOut* out) {
  if (!out) return;
  if (!out->recorder) {
    // Letting go of the sound device can take a second or more (seen with PulseAudio): the
    // synthesizer, silent by now, is freed on a thread of its own so that the caller (a closing
    // window) does not wait. Without a thread to spare it is freed here.
    try {
      std::thread([out] { Free(out); }).detach();
      return;
    } catch (const std::system_error&) {
    }
  }
  Free(out);
}

void MidiUseRecorder(bool on) { g_useRecorder.store(on); }

void MidiUseSoundfonts(const std::vector<std::string>& paths) {
  std::lock_guard<std::mutex> hold(g_soundfontMutex);
  g_testSoundfonts = paths;
}

std::vector<MidiRecord> MidiRecorded() {
  std::lock_guard<std::mutex> hold(g_recordMutex);
  return g_recorded;
}

void MidiClearRecorded() {
  std::lock_guard<std::mutex> hold(g_recordMutex);
  g_recorded.clear();
}

}  // namespace ui
