// The program's start: from starting the built program to its first frame on screen, and to its
// synthesizer being ready (the music starts then), read from the layer's start marks on stderr.
// With DISPLAY set the program draws on that display (as a player sees it); otherwise headless.
// The sound is whatever this machine has (SDL_AUDIODRIVER and the rest as in the environment).
// Beside it, in this process: the pieces of the start that run on the UI thread before the window.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/common/app_art.h"
#include "app/common/app_state.h"
#include "platform/ui/image.h"
#include "platform/ui/midi.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// One start of the program: the times of its marks in ms from the spawn (negative when a mark did not
// come within ten seconds).
struct StartTimes {
  double firstFrame = -1;
  double synthesizer = -1;
};

StartTimes StartOnce() {
  StartTimes times;
  char folder[] = "/tmp/brikfall-start.XXXXXX";
  if (!mkdtemp(folder)) return times;
  const std::string home = folder;
  std::vector<std::string> env = {"LOCALAPPDATA=" + home + "/data", "XDG_RUNTIME_DIR=" + home,
                                  "BRIKFALL_START_MARKS=1"};
  const char* display = std::getenv("DISPLAY");
  env.push_back(display && *display ? "SDL_VIDEODRIVER=x11" : "SDL_VIDEODRIVER=offscreen");
  auto setHere = [](const std::string& entry) {
    for (const char* own : {"LOCALAPPDATA=", "XDG_RUNTIME_DIR=", "BRIKFALL_START_MARKS=", "SDL_VIDEODRIVER="})
      if (entry.rfind(own, 0) == 0) return true;
    return false;
  };
  for (char** e = environ; *e; ++e)
    if (!setHere(*e)) env.push_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);

  int pipeFds[2];
  if (pipe(pipeFds) != 0) return times;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  const std::string path = BRIKFALL_PROGRAM_PATH;
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  const Clock::time_point t0 = Clock::now();
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned == 0) {
    std::string seen;
    while ((times.firstFrame < 0 || times.synthesizer < 0) && MsSince(t0) < 10000) {
      pollfd p{pipeFds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      const ssize_t n = read(pipeFds[0], buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, size_t(n));
      if (times.firstFrame < 0 && seen.find("mark: first frame\n") != std::string::npos) times.firstFrame = MsSince(t0);
      if (times.synthesizer < 0 && seen.find("mark: synthesizer ready\n") != std::string::npos)
        times.synthesizer = MsSince(t0);
      // Without sound the program says so instead of the mark.
      if (times.synthesizer < 0 && seen.find("runs silent") != std::string::npos) times.synthesizer = 0;
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  close(pipeFds[0]);
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return times;
}

void BM_ProgramStart(benchmark::State& st) {
  double synthesizer = 0;
  int withSound = 0;
  for (auto _ : st) {
    const StartTimes t = StartOnce();
    if (t.firstFrame < 0) {
      st.SkipWithError("no first frame within ten seconds");
      return;
    }
    st.SetIterationTime(t.firstFrame / 1000.0);
    if (t.synthesizer > 0) {
      synthesizer += t.synthesizer;
      ++withSound;
    }
  }
  // The synthesizer's ready time: mean over the starts that had sound (0 when none had).
  st.counters["synth_ready_ms"] = withSound ? synthesizer / withSound : 0;
}
BENCHMARK(BM_ProgramStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The app art decoded, fitted and made into both icons, as the start does before the window.
void BM_AppArtAndIcons(benchmark::State& st) {
  for (auto _ : st) {
    ui::Image* art = LoadAppArt();
    g_appArt = art;
    ui::Icon* big = MakeArtIcon(32);
    ui::Icon* small = MakeArtIcon(16);
    g_appArt = nullptr;
    ui::DestroyIconOf(big);
    ui::DestroyIconOf(small);
    ui::DeleteImage(art);
  }
}
BENCHMARK(BM_AppArtAndIcons)->Unit(benchmark::kMillisecond);

// What the music thread does before the tune starts: open the synthesizer and load its soundfont.
void BM_OpenSynthesizer(benchmark::State& st) {
  for (auto _ : st) {
    std::string why;
    ui::MidiOut* out = ui::MidiOpen(&why);
    if (!out) {
      st.SkipWithError(("no synthesizer here: " + why).c_str());
      return;
    }
    ui::MidiClose(out);
  }
}
BENCHMARK(BM_OpenSynthesizer)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
