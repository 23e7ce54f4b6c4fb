#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/cabinet/main_window.h"
#include "app/cabinet/startup.h"
#include "app/common/app_art.h"
#include "app/common/app_state.h"
#include "app/records/ui_settings.h"
#include "identity/encryption_keys.h"
#include "identity/identity_settings.h"
#include "platform/os/os.h"
#include "platform/ui/midi.h"
#include "platform/ui/ui_test.h"
#include "tests/app/cabinet_fixture.h"

extern char** environ;

namespace {

// Every file below the folder with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string bytes;
    if (entry.is_regular_file()) os::ReadFile(entry.path().string(), bytes);
    files[entry.path().string()] = bytes;
  }
  return files;
}

// Runs the program with the environment as it is now; its exit status, or -1 when it did not end
// by itself within a generous limit (it is then killed).
int RunProgram(const std::string& path) {
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) return -2;
  for (int i = 0; i < 3000; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    ui::test::PumpUntilIdle();   // the first instance answers while the second one waits
    os::SleepMs(10);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// Polls cond every 10 ms for up to about five seconds; whether it came true.
template <typename Cond>
bool WaitFor(Cond cond) {
  for (int i = 0; i < 500; ++i) {
    if (cond()) return true;
    os::SleepMs(10);
  }
  return cond();
}

}  // namespace

// The built program as the only instance, with a usable runtime folder and with one whose socket
// path is too long for an address: either way it starts headless (the unusable registry is no
// reason not to start; it says why on stderr and runs without the guard), and a termination
// request closes its main window through the normal shutdown, which saves the placement and ends
// with code 0.
TEST(ProgramRun, FirstInstanceClosesOnTerminationAndSavesItsPlacement) {
  struct Case {
    const char* what;
    size_t runtimeLength;   // 0: the temporary folder as it is
    bool guarded;
  };
  const Case cases[] = {{"a private runtime folder", 0, true},
                        {"a runtime folder too long for a socket path", 110, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dataHome = test_files::MakeTempDir("brikfall-program");
    const std::string top = test_files::MakeTempDir("brikfall-program-runtime");
    ASSERT_FALSE(dataHome.empty());
    ASSERT_FALSE(top.empty());
    std::string runtime = top;
    if (c.runtimeLength > 0) {
      runtime += "/";
      runtime += std::string(c.runtimeLength - runtime.size(), 'r');
      ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    }
    chmod(runtime.c_str(), 0700);
    const std::string errPath = top + "/stderr.txt";
    {
      test_files::ScopedEnv data("LOCALAPPDATA", dataHome);
      test_files::ScopedEnv run("XDG_RUNTIME_DIR", runtime);
      test_files::ScopedEnv driver("SDL_VIDEODRIVER", "offscreen");
      ASSERT_FALSE(os::RegistryFind(MAIN_WINDOW_CLASS));

      const std::string path = BRIKFALL_PROGRAM_PATH;
      pid_t pid = 0;
      char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
      posix_spawn_file_actions_destroy(&actions);
      ASSERT_EQ(spawned, 0);
      int status = 0;
      bool ended = false;
      auto reap = [&] {
        if (!ended && waitpid(pid, &status, WNOHANG) == pid) ended = true;
        return ended;
      };
      // The class is claimed before the layer starts; the first entry of the data home is made
      // only after it has started (and catches termination requests), by the settings load.
      const bool started = WaitFor([&] {
        return reap() ||
               ((!c.guarded || os::RegistryFind(MAIN_WINDOW_CLASS)) && !test_files::DirEntries(dataHome).empty());
      });
      EXPECT_TRUE(started && !ended) << "the program did not come up";
      if (!ended) {
        kill(pid, SIGTERM);
        if (!WaitFor(reap)) {
          kill(pid, SIGKILL);
          waitpid(pid, &status, 0);
          ADD_FAILURE() << "the program did not end after the termination request";
        }
      }
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_FALSE(os::RegistryFind(MAIN_WINDOW_CLASS));

      // The placement is saved by the main window's destruction: the window existed.
      std::string bytes;
      ASSERT_TRUE(os::ReadFile(UiSettingsPath(), bytes));   // the data folder of the environment set here
      const auto doc = nlohmann::json::parse(bytes, nullptr, false);
      ASSERT_TRUE(doc.is_object()) << bytes;
      EXPECT_EQ(doc.value("w", 0), 1320);

      // The unguarded start says why, on one line.
      const std::string err = test_files::FileText(errPath);
      const std::string notice = "V-Brikfall: starting without the single-instance check: ";
      const size_t at = err.find(notice);
      if (c.guarded) {
        EXPECT_EQ(at, std::string::npos) << err;
      } else {
        ASSERT_NE(at, std::string::npos) << err;
        const std::string line = err.substr(at, err.find('\n', at) - at);
        EXPECT_NE(line.find("longer than 107 bytes"), std::string::npos) << line;
      }
    }
    std::error_code ignored;
    std::filesystem::remove_all(dataHome, ignored);
    std::filesystem::remove_all(top, ignored);
  }
}

class StartupTest : public CabinetTest {
 protected:
  void SetUp() override {
    runtime_ = test_files::MakeTempDir("brikfall-runtime");
    ASSERT_FALSE(runtime_.empty());
    chmod(runtime_.c_str(), 0700);
    runtimeEnv_ = std::make_unique<test_files::ScopedEnv>("XDG_RUNTIME_DIR", runtime_);
    CabinetTest::SetUp();
  }
  void TearDown() override {
    os::RegistryRelease(MAIN_WINDOW_CLASS);
    CabinetTest::TearDown();
    runtimeEnv_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(runtime_, ignored);
  }
  std::string runtime_;
  std::unique_ptr<test_files::ScopedEnv> runtimeEnv_;
};

TEST_F(StartupTest, SecondStartRaisesTheFirstAndExits) {
  // This process is the first instance.
  ASSERT_FALSE(HandOverToOtherInstance());
  const std::string settings = UiSettingsPath();
  ASSERT_TRUE(os::WriteFileAtomic(settings, "{\n  \"max\": false,\n  \"music\": false\n}"));
  ui::ShowWindowAs(main_, ui::SHOW_MINIMIZED);
  ui::test::PumpUntilIdle();
  ASSERT_TRUE(ui::IsMinimized(main_));
  const auto before = Snapshot(dataHome_);

  EXPECT_EQ(RunProgram(BRIKFALL_PROGRAM_PATH), 0);
  for (int i = 0; i < 500 && ui::IsMinimized(main_); ++i) {
    ui::test::PumpUntilIdle();
    os::SleepMs(10);
  }
  EXPECT_FALSE(ui::IsMinimized(main_));
  EXPECT_EQ(ui::ForegroundWindow(), main_);
  // The second start read and wrote nothing of the data folder: no settings, no registration.
  EXPECT_EQ(Snapshot(dataHome_), before);
}

TEST_F(StartupTest, StartUpInstallsTheHookArtMusicAndTheOperatorsKey) {
  EXPECT_EQ(g_mainWindow.load(), main_);
  EXPECT_TRUE(ui::IsVisible(main_));
  EXPECT_NE(g_appArt, nullptr);
  EXPECT_NE(g_icon32, nullptr);
  EXPECT_NE(g_icon16, nullptr);
  EXPECT_NE(g_midiOut, nullptr);   // the recording device, opened by the music thread
  EXPECT_TRUE(g_musicRunning.load());
  EXPECT_EQ(ui::WindowRect(main_).Width(), 1320);
  // The operator's key file, missing before, written from the build setting.
  std::string keyFile;
  ASSERT_TRUE(os::ReadFile(EncryptionKeyFilePath(OPERATOR_HANDLE), keyFile));
  EXPECT_EQ(keyFile, std::string(OPERATOR_ENCRYPTION_PUBKEY) + "\n0\n");
}

// The cabinet starts inside the work area of smaller screens, fitted to it, on a first start and on
// the start after, with the placement the first one stored there; the Close button is on the screen.
TEST_F(StartupTest, OnSmallerScreensTheCabinetStartsInsideTheWorkArea) {
  struct Case {
    const char* what;
    ui::Rect screen, work;
    const char* stored;   // the settings file, "" for none
  } cases[] = {
      {"1920 x 1080, first start", {0, 0, 1920, 1080}, {0, 0, 1920, 1050}, ""},
      {"1366 x 768, first start", {0, 0, 1366, 768}, {0, 28, 1366, 768}, ""},
      {"1366 x 768, the start after", {0, 0, 1366, 768}, {0, 28, 1366, 768}, R"({"x": 0, "y": 28, "w": 1320, "h": 740})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::DestroyWindowOf(main_);
    ui::test::PumpUntilIdle();
    ASSERT_TRUE(SettleSoundThreads());
    std::error_code ignored;
    std::filesystem::remove(UiSettingsPath(), ignored);
    if (*c.stored) {
      ASSERT_TRUE(os::WriteFileAtomic(UiSettingsPath(), c.stored));
    }
    ui::test::SetScreen(c.screen, c.work);
    main_ = StartCabinet(ui::SHOW_NORMAL);
    ASSERT_NE(main_, 0u);
    ui::test::PumpUntilIdle();
    const ui::Rect r = ui::WindowRect(main_);
    EXPECT_GE(r.left, c.work.left);
    EXPECT_GE(r.top, c.work.top);
    EXPECT_LE(r.right, c.work.right);
    EXPECT_LE(r.bottom, c.work.bottom);
    EXPECT_EQ(r.Height(), std::min(1300, c.work.Height()));
    EXPECT_LE(PlaceOf(IDC_CLOSE).bottom, ui::ClientRect(main_).Height());
    EXPECT_GE(PlaceOf(IDC_PLAY).top, 0);
  }
}

namespace {

// What the shutdown's stop of the run timer saw: the window and timer, and how many MIDI messages
// had reached the device by then.
struct TimerStop {
  ui::Hwnd window = 0;
  uint32_t id = 0;
  size_t midiBefore = 0;
};
std::vector<TimerStop> g_timerStops;

void NoteTimerStop(ui::Hwnd window, uint32_t id) {
  g_timerStops.push_back({window, id, ui::MidiRecorded().size()});
  ui::KillTimerOn(window, id);
}

}  // namespace

TEST_F(StartupTest, ClosingRunsTheShutdownInOrder) {
  StartRun();
  ui::test::PumpUntilIdle();
  ASSERT_EQ(g_appState, APP_PLAYING);
  ui::MidiClearRecorded();
  g_timerStops.clear();
  g_stopRunTimer = NoteTimerStop;

  ClickControl(IDC_CLOSE);   // the quit message ends this pump
  g_stopRunTimer = ui::KillTimerOn;
  EXPECT_FALSE(ui::IsWindowAlive(main_));
  EXPECT_EQ(ui::test::QuitCode(), 0);

  // The run timer was stopped once, before any all-notes-off reached the device.
  ASSERT_EQ(g_timerStops.size(), 1u);
  EXPECT_EQ(g_timerStops[0].window, main_);
  EXPECT_EQ(g_timerStops[0].id, RUN_TIMER_ID);
  EXPECT_EQ(g_timerStops[0].midiBefore, 0u);

  // All notes off on channels 0, 1 and 2, in that order, reached the device before it closed.
  // (The reset that follows may silence every channel again.)
  std::vector<uint32_t> first;
  for (const ui::MidiRecord& r : ui::MidiRecorded())
    if (first.size() < 3) first.push_back(r.message);
  EXPECT_EQ(first, (std::vector<uint32_t>{0x7BB0, 0x7BB1, 0x7BB2}));
  EXPECT_EQ(g_midiOut, nullptr);
  EXPECT_FALSE(g_musicRunning.load());
  EXPECT_EQ(g_fontButton, nullptr);
  EXPECT_EQ(g_fontLarge, nullptr);
  EXPECT_EQ(g_backgroundBrush, nullptr);
  EXPECT_EQ(g_appArt, nullptr);
  EXPECT_EQ(g_icon32, nullptr);
  EXPECT_EQ(g_icon16, nullptr);

  // The placement was saved on the way out.
  std::string bytes;
  ASSERT_TRUE(os::ReadFile(UiSettingsPath(), bytes));
  const auto doc = nlohmann::json::parse(bytes, nullptr, false);
  ASSERT_TRUE(doc.is_object());
  EXPECT_EQ(doc.value("w", 0), 1320);
}
