#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_art.h"
#include "app/app_state.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "app/ui_settings.h"
#include "cabinet_fixture.h"
#include "platform/os/os.h"
#include "platform/ui/midi.h"
#include "platform/ui/ui_test.h"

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

}  // namespace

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

TEST_F(StartupTest, StartUpInstallsTheHookArtAndMusic) {
  EXPECT_EQ(g_mainWindow.load(), main_);
  EXPECT_TRUE(ui::IsVisible(main_));
  EXPECT_NE(g_appArt, nullptr);
  EXPECT_NE(g_icon32, nullptr);
  EXPECT_NE(g_icon16, nullptr);
  EXPECT_NE(g_midiOut, nullptr);   // the recording device
  EXPECT_TRUE(g_musicRunning.load());
  EXPECT_EQ(ui::WindowRect(main_).Width(), 1320);
}

TEST_F(StartupTest, ClosingRunsTheShutdownInOrder) {
  StartRun();
  ui::test::PumpUntilIdle();
  ASSERT_EQ(g_appState, APP_PLAYING);
  ui::MidiClearRecorded();

  ClickControl(IDC_CLOSE);   // the quit message ends this pump
  EXPECT_FALSE(ui::IsWindowAlive(main_));
  EXPECT_EQ(ui::test::QuitCode(), 0);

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
