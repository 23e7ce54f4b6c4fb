// The cabinet started headless as the program starts it: a private data folder, the recording MIDI
// device, the tick count driven by the test, no board installed. Shared by the cabinet's, the
// workers' and the board's tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/board/board_window.h"
#include "app/cabinet/main_window.h"
#include "app/cabinet/startup.h"
#include "app/common/app_state.h"
#include "app/common/music.h"
#include "app/common/workers.h"
#include "app/game/game.h"
#include "app/game/tape.h"
#include "identity/paymail_registry.h"
#include "platform/os/os.h"
#include "platform/ui/midi.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test.h"
#include "tests/support/temp_files.h"

// Waits (real time, a few seconds at most) until every music and jingle thread sleeps on the driven
// tick count or has ended: what they send until the clock moves on has been sent.
inline bool SettleSoundThreads() {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (os::TestTickSleepers() != size_t(LiveSoundThreads())) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::yield();
  }
  return true;
}

class CabinetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dataHome_ = test_files::MakeTempDir("brikfall-cabinet");
    ASSERT_FALSE(dataHome_.empty());
    dataEnv_ = std::make_unique<test_files::ScopedEnv>("LOCALAPPDATA", dataHome_);
    g_userInfoFolder = dataHome_ + "/userinfo";   // the key files start-up writes stay in the test's folder
    ASSERT_TRUE(ui::StartUi());
    ResetGlobals();
    ui::MidiUseRecorder(useRecorder_);
    ui::MidiClearRecorded();
    os::SetTestTicks(10000);
    ui::test::SetAppFocus(true);
    main_ = StartCabinet(ui::SHOW_NORMAL);
    ASSERT_NE(main_, 0u);
    // The music thread has opened the device and sent what it sends before its first sleep.
    ASSERT_TRUE(SettleSoundThreads());
    ui::test::PumpUntilIdle();
  }

  void TearDown() override {
    // A balance thread still at work would write into the data folder once it is gone (or into the
    // user's own, once LOCALAPPDATA is back); the balance and pot results are taken before the window
    // goes, which would leave them unfreed in its queue.
    for (int i = 0; i < 3000 && (g_balanceThreadRunning.load() || RunningPotLookups() > 0); ++i) os::SleepMs(10);
    EXPECT_FALSE(g_balanceThreadRunning.load()) << "a balance thread outlived the test";
    EXPECT_EQ(RunningPotLookups(), 0) << "a pot lookup outlived the test";
    ui::test::PumpUntilIdle();
    if (main_ && ui::IsWindowAlive(main_)) ui::DestroyWindowOf(main_);
    ui::test::PumpUntilIdle();   // takes the quit message
    FinishCabinet();
    ui::MidiUseRecorder(false);
    os::ReleaseTestTicks();
    // The music and jingle threads wake on the real clock, find the music stopped and end, so none
    // plays into the next test.
    for (int i = 0; i < 500 && LiveSoundThreads() > 0; ++i) os::SleepMs(10);
    EXPECT_EQ(LiveSoundThreads(), 0);
    ResetGlobals();
    g_userInfoFolder = "userinfo";
    dataEnv_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dataHome_, ignored);
  }

  static void ResetGlobals() {
    g_appState = APP_IDLE;
    g_gameState = GameState{};
    g_runFinished = false;
    g_busy = false;
    g_entryTxid.clear();
    g_tapeEvents.clear();
    g_latestVersion = -1;
    g_updateAvailable = false;
    g_weeklyBoard.clear();
    g_bestEver = BoardEntry{};
    g_hasBestEver = false;
    g_boardMessage.clear();
    g_boardLoading = false;
    g_boardReloadPending = false;
  }

  ui::Hwnd Control(int id) const { return ui::ChildById(main_, id); }
  ui::Rect PlaceOf(int id) const { return ui::WindowRect(Control(id)); }
  std::wstring Status() const { return ui::GetText(Control(IDC_STATUS)); }
  void ClickControl(int id) {
    const ui::Rect r = ui::ClientRect(Control(id));
    ui::test::Click(Control(id), r.Width() / 2, r.Height() / 2);
    ui::test::PumpUntilIdle();
  }
  // Pumps until pred holds (a worker's post has been handled), waiting for worker threads in between;
  // false if it never does.
  template <typename Pred>
  bool PumpUntil(Pred pred) {
    for (int i = 0; i < 20000 && !pred(); ++i) {
      ui::test::PumpUntilIdle();
      if (!pred()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
  }
  // Resizes the main window so that its client area is w x h.
  void SetClientSize(int w, int h) {
    const ui::Size outer = ui::OuterSizeForClient(ui::WS_OVERLAPPEDWINDOW, w, h);
    const ui::Rect at = ui::WindowRect(main_);
    ui::MoveWindowTo(main_, at.left, at.top, outer.cx, outer.cy);
    ui::test::PumpUntilIdle();
  }

  bool useRecorder_ = true;   // the recording MIDI device; false: the synthesizer as the program opens it
  std::string dataHome_;
  std::unique_ptr<test_files::ScopedEnv> dataEnv_;
  ui::Hwnd main_ = 0;
};
