// The queue and loop: posting from threads, ordering, dead windows, paints, timers, destruction and
// the default procedure's close and cancel handling.
#include <csignal>
#include <thread>

#include "tests/platform/ui_fixture.h"

namespace uitest {
namespace {

using namespace ui;

// Drives the message queue through posts, invalidations, timers, keys, close requests and a
// signal, then reads the recorded messages to check what arrived and in what order. Most tests
// create a window, queue work and call PumpUntilIdle, which handles what is pending and returns;
// PumpFor also moves the test clock, so timer ticks can be compared exactly. Hooks act from inside
// message handling, where they post, quit or swallow a message. Clearing g_seen partway through a
// test cuts off the messages of window creation.
class UiMessageTest : public UiTest {};

// Each post carries its index in wp, so a lost, doubled or swapped message shows up as a wrong
// count or a mismatch.
TEST_F(UiMessageTest, PostsFromAnotherThreadArriveOnceAndInOrder) {
  Hwnd w = Top();
  constexpr int kCount = 2000;
  std::thread poster([w] {
    for (int i = 0; i < kCount; ++i) Post(w, WM_APP + 1, WParam(i), 0);
  });
  // Joined before pumping, so all 2000 posts are waiting in the queue at once.
  poster.join();
  ASSERT_TRUE(test::PumpUntilIdle());
  auto got = SeenOf(w, WM_APP + 1);
  ASSERT_EQ(got.size(), size_t(kCount));
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(got[size_t(i)].wp, WParam(i));
}

TEST_F(UiMessageTest, PostWakesABlockedLoopAndQuitEndsIt) {
  Hwnd w = Top();
  int received = 0;
  g_hooks[w] = [&](Msg m, WParam, LParam, LResult*) {
    // The message test comes first, so only WM_APP + 3 raises the count; the third one posts quit
    // code 7, which RunMessageLoop returns.
    if (m == WM_APP + 3 && ++received == 3) PostQuit(7);
    return false;
  };
  // Handles what creation left pending, so the loop below starts with nothing to do.
  ASSERT_TRUE(test::PumpUntilIdle());
  // The loop is waiting in SDL when these arrive: each post must wake it.
  std::thread poster([w] {
    for (int i = 0; i < 3; ++i) {
      // The pause gives the loop time to go back to waiting before the next post.
      os::SleepMs(5);
      Post(w, WM_APP + 3, 0, 0);
    }
  });
  int code = RunMessageLoop();
  // A std::thread that is still joinable when destroyed ends the process, so the join comes before
  // the checks.
  poster.join();
  EXPECT_EQ(code, 7);
  EXPECT_EQ(received, 3);
}

// The handler of the first message posts the second before it notes its own work. If Post called
// the handler directly, order would be {2, 1} and secondSawFirstDone would stay false.
TEST_F(UiMessageTest, PostNeverRunsTheHandlerAtOnce) {
  Hwnd w = Top();
  bool firstDone = false, secondSawFirstDone = false;
  std::vector<int> order;
  g_hooks[w] = [&](Msg m, WParam, LParam, LResult*) {
    if (m == WM_APP + 1) {
      EXPECT_TRUE(Post(w, WM_APP + 2, 0, 0));
      order.push_back(1);
      firstDone = true;
    } else if (m == WM_APP + 2) {
      order.push_back(2);
      secondSawFirstDone = firstDone;
    }
    return false;
  };
  ASSERT_TRUE(Post(w, WM_APP + 1, 0, 0));
  EXPECT_TRUE(order.empty());
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_TRUE(secondSawFirstDone);
}

TEST_F(UiMessageTest, APostToADestroyedWindowFailsAndQueuedOnesAreDropped) {
  Hwnd w = Top();
  // Accepted because the window is still alive; destroying it must then discard the message from
  // the queue.
  ASSERT_TRUE(Post(w, WM_APP + 1, 0, 0));
  DestroyWindowOf(w);
  EXPECT_FALSE(IsWindowAlive(w));
  EXPECT_FALSE(Post(w, WM_APP + 2, 0, 0));
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_TRUE(SeenOf(w, WM_APP + 1).empty());
  EXPECT_TRUE(SeenOf(w, WM_APP + 2).empty());
  // Handles are never reused.
  Hwnd next = Top();
  EXPECT_NE(next, w);
  // The old handle is still refused now that a newer window exists, so the post cannot reach that
  // one by mistake.
  EXPECT_FALSE(Post(w, WM_APP + 2, 0, 0));
}

TEST_F(UiMessageTest, InvalidationsMergeIntoOnePaintAfterPostedMessages) {
  Hwnd w = Top();
  ASSERT_TRUE(test::PumpUntilIdle());
  // Drops the messages of creation and the first paint, which would otherwise be counted below.
  g_seen.clear();
  InvalidateWindow(w, false);
  InvalidateWindow(w, true);
  InvalidateWindow(w, false);
  ASSERT_TRUE(Post(w, WM_APP + 1, 0, 0));
  SetTimerOn(w, 5, 1);
  // Makes the 1 ms timer due before pumping starts, so post, paint and timer are all ready
  // together and the order shows which goes first.
  os::AdvanceTestTicks(1);
  ASSERT_TRUE(test::PumpUntilIdle());
  std::vector<Msg> order;
  for (Msg m : MessagesOf(w))
    if (m == WM_APP + 1 || m == WM_PAINT || m == WM_TIMER) order.push_back(m);
  EXPECT_EQ(order, (std::vector<Msg>{WM_APP + 1, WM_PAINT, WM_TIMER}));
  EXPECT_EQ(SeenOf(w, WM_ERASEBKGND).size(), 1u);   // one of the merged invalidations asked to erase
}

TEST_F(UiMessageTest, TimerFiresAtItsPeriodAndStopsWhenKilled) {
  Hwnd w = Top();
  ASSERT_TRUE(test::PumpUntilIdle());
  uint64_t start = os::TickCount();
  ASSERT_TRUE(SetTimerOn(w, 41, 16));
  // Pumps 160 ms: ticks are due at 16, 32 and so on up to 160, and the one due exactly at the end
  // counts, which makes ten.
  ASSERT_TRUE(test::PumpFor(16 * 10));
  auto fired = SeenOf(w, WM_TIMER);
  ASSERT_EQ(fired.size(), 10u);
  for (size_t i = 0; i < fired.size(); ++i) {
    EXPECT_EQ(fired[i].wp, 41u);
    // Measured from the start and not from the previous tick, so a small delay that adds up would
    // be caught.
    EXPECT_EQ(fired[i].tick - start, 16 * (i + 1));
  }
  KillTimerOn(w, 41);
  ASSERT_TRUE(test::PumpFor(100));
  EXPECT_EQ(SeenOf(w, WM_TIMER).size(), 10u);
}

TEST_F(UiMessageTest, SettingAnExistingTimerResetsItsPeriod) {
  Hwnd w = Top();
  uint64_t start = os::TickCount();
  ASSERT_TRUE(SetTimerOn(w, 1, 16));
  ASSERT_TRUE(test::PumpFor(10));
  // Set again at 10 ms with a period of 30, the timer is due at 40 and 70. The old due time of 16
  // is dropped, and pumping ends at 70, just in time for the second tick.
  ASSERT_TRUE(SetTimerOn(w, 1, 30));
  ASSERT_TRUE(test::PumpFor(60));
  auto fired = SeenOf(w, WM_TIMER);
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[0].tick - start, 40u);
  EXPECT_EQ(fired[1].tick - start, 70u);
}

TEST_F(UiMessageTest, CreateRunsWmCreateInsideAndDestroyTakesPopupsAndChildrenFirst) {
  Hwnd insideCreate = 0;
  bool aliveInCreate = false;
  // The handle is unknown until creation returns, so a per-window hook could not see WM_CREATE;
  // this one keeps the first window that reports it.
  g_anyHook = [&](Hwnd w, Msg m, WParam, LParam, LResult*) {
    if (m == WM_CREATE && !insideCreate) {
      insideCreate = w;
      aliveInCreate = IsWindowAlive(w);
    }
    return false;
  };
  Hwnd main = Top();
  EXPECT_EQ(insideCreate, main);
  EXPECT_TRUE(aliveInCreate);
  g_anyHook = nullptr;
  Hwnd popup = Top(200, 100, main, WS_CAPTION | WS_SYSMENU);
  Hwnd child = Child(main, "test.Rec", 5, 0, 0, 50, 50);
  Hwnd grandchild = Child(popup, "test.Rec", 6, 0, 0, 10, 10);
  ASSERT_TRUE(popup && child && grandchild);
  g_seen.clear();
  DestroyWindowOf(main);
  std::vector<std::pair<Hwnd, Msg>> order;
  for (const Seen& s : g_seen)
    if (s.msg == WM_DESTROY || s.msg == WM_NCDESTROY) order.push_back({s.window, s.msg});
  // Depth first: a window's owned popups and children are gone before it gets WM_DESTROY, and its
  // own WM_NCDESTROY follows directly.
  std::vector<std::pair<Hwnd, Msg>> want = {
      {grandchild, WM_DESTROY}, {grandchild, WM_NCDESTROY}, {popup, WM_DESTROY}, {popup, WM_NCDESTROY},
      {child, WM_DESTROY},      {child, WM_NCDESTROY},      {main, WM_DESTROY},  {main, WM_NCDESTROY}};
  EXPECT_EQ(order, want);
  for (Hwnd h : {main, popup, child, grandchild}) EXPECT_FALSE(IsWindowAlive(h));
}

TEST_F(UiMessageTest, AltF4ArrivesAsAKeyMessageAndClosesOnlyThroughDefaultHandling) {
  for (bool passToDefault : {false, true}) {
    SCOPED_TRACE(passToDefault);
    g_seen.clear();
    Hwnd w = Top();
    // In the first pass the hook swallows WM_SYSKEYDOWN and no WM_CLOSE follows; in the second it
    // lets the key through and default handling closes the window.
    g_hooks[w] = [&](Msg m, WParam, LParam, LResult*) { return m == WM_SYSKEYDOWN && !passToDefault; };
    ASSERT_TRUE(test::PumpUntilIdle());
    test::KeyDown(KEY_ALT, false, true);
    test::KeyDown(KEY_F4, false, true);
    ASSERT_TRUE(test::PumpUntilIdle());
    auto keys = SeenOf(w, WM_SYSKEYDOWN);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1].wp, WParam(KEY_F4));
    EXPECT_TRUE(keys[1].lp & KEY_FLAG_ALT);
    EXPECT_EQ(SeenOf(w, WM_CLOSE).size(), passToDefault ? 1u : 0u);
    EXPECT_EQ(IsWindowAlive(w), !passToDefault);
    // Releases both keys so that the next pass starts with them up.
    test::KeyUp(KEY_F4, true);
    test::KeyUp(KEY_ALT, true);
    ASSERT_TRUE(test::PumpUntilIdle());
    // The window left by the first pass must go here, because its hook refers to that pass's
    // passToDefault.
    if (IsWindowAlive(w)) DestroyWindowOf(w);
  }
}

TEST_F(UiMessageTest, CloseRequestBecomesWmCloseUnlessTheWindowIsDisabled) {
  Hwnd w = Top();
  EnableWindowAs(w, false);
  test::RequestClose(w);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_TRUE(SeenOf(w, WM_CLOSE).empty());
  EnableWindowAs(w, true);
  test::RequestClose(w);
  ASSERT_TRUE(test::PumpUntilIdle());
  // One and not two: the request made while the window was disabled is dropped, not kept until it
  // is enabled.
  EXPECT_EQ(SeenOf(w, WM_CLOSE).size(), 1u);
  EXPECT_FALSE(IsWindowAlive(w));
}

TEST_F(UiMessageTest, TerminationSignalClosesEachOwnerlessTopLevelWindowOnce) {
  Hwnd main = Top();
  Hwnd popup = Top(200, 100, main, WS_CAPTION | WS_SYSMENU);
  Hwnd other = Top();
  EnableWindowAs(main, false);   // as under a modal box: a termination still closes it
  ASSERT_TRUE(test::PumpUntilIdle());
  // The default action of SIGTERM ends the process, so getting past this line already shows that
  // the signal is caught. The windows close during the pump that follows.
  ASSERT_EQ(std::raise(SIGTERM), 0);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(SeenOf(main, WM_CLOSE).size(), 1u);
  EXPECT_EQ(SeenOf(other, WM_CLOSE).size(), 1u);
  EXPECT_TRUE(SeenOf(popup, WM_CLOSE).empty());   // its owner takes it down
  EXPECT_FALSE(IsWindowAlive(main));
  EXPECT_FALSE(IsWindowAlive(popup));
  EXPECT_FALSE(IsWindowAlive(other));
}

TEST_F(UiMessageTest, EscapeInAnOwnedPopupSendsCancelToIt) {
  Hwnd main = Top();
  Hwnd popup = Top(200, 100, main, WS_CAPTION | WS_SYSMENU);
  // Showing the popup gave it the focus, which is why the Escape below goes to it.
  ASSERT_EQ(FocusedWindow(), popup);
  test::KeyDown(KEY_ESCAPE);
  ASSERT_TRUE(test::PumpUntilIdle());
  auto cmds = SeenOf(popup, WM_COMMAND);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(LowWord(cmds[0].wp), uint32_t(IDCANCEL));
  // The main window has no owner: Escape there is only a key.
  SetFocusTo(main);
  test::KeyDown(KEY_ESCAPE);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_TRUE(SeenOf(main, WM_COMMAND).empty());
  EXPECT_FALSE(SeenOf(main, WM_KEYDOWN).empty());
}

TEST_F(UiMessageTest, EraseFillsWithTheClassBackground) {
  Hwnd w = Top();
  // The colour is the class background that SetUp registers.
  EXPECT_EQ(test::PixelAt(w, 5, 5), Rgb(10, 20, 30));
}

}  // namespace
}  // namespace uitest
