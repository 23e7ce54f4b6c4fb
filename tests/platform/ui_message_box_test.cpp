// Message boxes: modal over a disabled owner, timers firing in their nested loop, answers from the
// test queue, Cancel/No when closed otherwise, and clicks queued before the box dropped.
#include <algorithm>

#include "tests/platform/ui_fixture.h"

namespace uitest {
namespace {

using namespace ui;

class UiMessageBoxTest : public UiTest {};

TEST_F(UiMessageBoxTest, AQueuedAnswerIsReturnedWhileTimersKeepFiring) {
  Hwnd main = Top();
  ASSERT_TRUE(test::PumpUntilIdle());
  std::vector<bool> ownerEnabledAtTick;
  g_hooks[main] = [&](Msg m, WParam, LParam, LResult*) {
    if (m == WM_TIMER) ownerEnabledAtTick.push_back(IsEnabled(main));
    return false;
  };
  ASSERT_TRUE(SetTimerOn(main, 41, 16));
  test::HoldMessageBoxesFor(100);
  test::AnswerMessageBoxes({IDYES});
  int answer = ShowMessageBox(main, L"Record the score?\nIt costs 1 sat.", L"V-Brikfall", MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(answer, IDYES);
  EXPECT_EQ(ownerEnabledAtTick, std::vector<bool>(6, false));   // 16 ms ticks within 100 ms, owner disabled
  EXPECT_TRUE(IsEnabled(main));
  ASSERT_EQ(test::ShownMessageBoxes().size(), 1u);
  EXPECT_EQ(test::ShownMessageBoxes()[0], L"Record the score?\nIt costs 1 sat.");
}

TEST_F(UiMessageBoxTest, ABoxClosedOtherwiseAnswersCancelOrNo) {
  Hwnd main = Top();
  struct Case {
    uint32_t flags;
    int want;
  } cases[] = {{MB_OK, IDCANCEL}, {MB_OKCANCEL, IDCANCEL}, {MB_YESNO, IDNO}};
  for (const Case& c : cases) {
    EXPECT_EQ(ShowMessageBox(main, L"text", L"caption", c.flags | MB_ICONWARNING), c.want) << c.flags;
  }
  // Answers are taken in order, one per box.
  test::AnswerMessageBoxes({IDOK, IDNO});
  EXPECT_EQ(ShowMessageBox(main, L"a", L"c", MB_OKCANCEL), IDOK);
  EXPECT_EQ(ShowMessageBox(main, L"b", L"c", MB_YESNO), IDNO);
  EXPECT_EQ(ShowMessageBox(main, L"c", L"c", MB_YESNO), IDNO);
}

TEST_F(UiMessageBoxTest, ClicksQueuedBeforeTheBoxOpenedAreDropped) {
  Hwnd main = Top();
  Hwnd button = Child(main, kButtonClass, 1005, 20, 20, 100, 30, BS_OWNERDRAW, L"Play");
  ASSERT_TRUE(test::PumpUntilIdle());
  int answer = 0;
  g_hooks[main] = [&](Msg m, WParam, LParam, LResult*) {
    if (m == WM_APP + 1) answer = ShowMessageBox(main, L"Busy", L"V-Brikfall", MB_OK);
    return false;
  };
  // The post is taken before the click's events: the box opens with the click still queued.
  Post(main, WM_APP + 1, 0, 0);
  test::Click(button, 10, 10);
  test::AnswerMessageBoxes({IDOK});
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(answer, IDOK);
  EXPECT_TRUE(SeenOf(main, WM_COMMAND).empty());
  EXPECT_TRUE(IsEnabled(main));
}

TEST_F(UiMessageBoxTest, AQuitDuringTheBoxEndsItAndStillReachesTheOuterLoop) {
  Hwnd main = Top();
  g_hooks[main] = [&](Msg m, WParam, LParam, LResult*) {
    if (m == WM_TIMER) PostQuit(3);
    return false;
  };
  SetTimerOn(main, 1, 10);
  test::HoldMessageBoxesFor(50);
  test::AnswerMessageBoxes({IDOK});
  EXPECT_EQ(ShowMessageBox(main, L"x", L"c", MB_OKCANCEL), IDCANCEL);
  EXPECT_FALSE(test::PumpUntilIdle());
  EXPECT_EQ(test::QuitCode(), 3);
}

// The box opens before the owner's first paint, as the start-up update box does: the owner's button
// paints while the owner is disabled. Once the box is gone the button is drawn enabled again.
TEST_F(UiMessageBoxTest, TheBoxsEndRepaintsTheOwnersButtonsInTheirStateNow) {
  CreateParams p;
  p.class_name = "test.Rec";
  p.style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  p.width = 400;
  p.height = 300;
  Hwnd main = CreateWindowOf(p);
  Hwnd button = Child(main, kButtonClass, 1005, 20, 20, 160, 40, 0, L"PLAY PLAY");
  ShowWindowAs(main, SHOW_NORMAL);
  auto textPixels = [&](Colour c) {
    int w = 0, h = 0;
    std::vector<Colour> px = test::ReadWindowPixels(button, &w, &h);
    return std::count(px.begin(), px.end(), c);
  };
  const Colour enabledText = Rgb(0xFF, 0xFF, 0xFF), disabledText = Rgb(0x90, 0x90, 0x90);
  size_t whileOpen = 0;
  g_hooks[main] = [&](Msg m, WParam, LParam, LResult*) {
    if (m == WM_TIMER) whileOpen = size_t(textPixels(disabledText));
    return false;
  };
  SetTimerOn(main, 1, 10);
  test::HoldMessageBoxesFor(30);
  test::AnswerMessageBoxes({IDOK});
  EXPECT_EQ(ShowMessageBox(main, L"A newer build is out.", L"Update", MB_OK), IDOK);
  KillTimerOn(main, 1);
  EXPECT_GT(whileOpen, 0u);   // drawn disabled while the box ran
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_GT(textPixels(enabledText), 0);
  EXPECT_EQ(textPixels(disabledText), 0);
}

}  // namespace
}  // namespace uitest
