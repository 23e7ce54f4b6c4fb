// Keyboard and mouse on the real event path: repeat flags, the tracked key state, routing to the
// capture or the enabled window under the pointer, mouse-leave tracking, cursors and focus.
#include "tests/platform/ui_fixture.h"

namespace uitest {
namespace {

using namespace ui;

class UiInputTest : public UiTest {};

TEST_F(UiInputTest, AHeldKeyGivesOneKeyDownThenRepeats) {
  Hwnd w = Top();
  // The second press comes without SDL's repeat mark: the tracked state still knows the key is down.
  test::KeyDown(KEY_LEFT);
  test::KeyDown(KEY_LEFT, false);
  test::KeyDown(KEY_LEFT, true);
  ASSERT_TRUE(test::PumpUntilIdle());
  auto downs = SeenOf(w, WM_KEYDOWN);
  ASSERT_EQ(downs.size(), 3u);
  EXPECT_FALSE(downs[0].lp & KEY_FLAG_REPEAT);
  EXPECT_TRUE(downs[1].lp & KEY_FLAG_REPEAT);
  EXPECT_TRUE(downs[2].lp & KEY_FLAG_REPEAT);
  EXPECT_TRUE(IsKeyDown(KEY_LEFT));
  test::KeyUp(KEY_LEFT);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(SeenOf(w, WM_KEYUP).size(), 1u);
  EXPECT_FALSE(IsKeyDown(KEY_LEFT));
  test::KeyDown(KEY_LEFT);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_FALSE(SeenOf(w, WM_KEYDOWN).back().lp & KEY_FLAG_REPEAT);
}

TEST_F(UiInputTest, KeysReadUpWhileTheProgramHasNoFocus) {
  Hwnd w = Top();
  test::KeyDown(KEY_RIGHT);
  ASSERT_TRUE(test::PumpUntilIdle());
  ASSERT_TRUE(IsKeyDown(KEY_RIGHT));
  test::SetAppFocus(false);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_FALSE(IsKeyDown(KEY_RIGHT));
  EXPECT_EQ(FocusedWindow(), 0u);
  EXPECT_EQ(ForegroundWindow(), 0u);
  // Keys meanwhile reach no window.
  size_t before = SeenOf(w, WM_KEYDOWN).size();
  test::KeyDown(KEY_SPACE);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(SeenOf(w, WM_KEYDOWN).size(), before);
  // The key-up was missed while away: back in focus the key still reads up.
  test::SetAppFocus(true);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(FocusedWindow(), w);
  EXPECT_FALSE(IsKeyDown(KEY_RIGHT));
}

TEST_F(UiInputTest, TextInputAndControlKeysBecomeCharacters) {
  Hwnd w = Top();
  test::TypeText("a\xC3\xA9\xF0\x9F\x98\x80");   // a, e acute, an emoji
  test::KeyDown(KEY_RETURN);
  ASSERT_TRUE(test::PumpUntilIdle());
  std::vector<WParam> chars;
  for (const Seen& s : SeenOf(w, WM_CHAR)) chars.push_back(s.wp);
  EXPECT_EQ(chars, (std::vector<WParam>{'a', 0xE9, 0x1F600, '\r'}));
}

TEST_F(UiInputTest, MouseGoesToTheEnabledWindowUnderThePointOrTheCapture) {
  Hwnd w = Top();
  Hwnd a = Child(w, "test.Rec", 1, 10, 10, 50, 50);
  Hwnd b = Child(w, "test.Rec", 2, 100, 10, 50, 50);
  ASSERT_TRUE(test::PumpUntilIdle());
  test::MouseDown(a, 5, 6);
  ASSERT_TRUE(test::PumpUntilIdle());
  auto downs = SeenOf(a, WM_LBUTTONDOWN);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(PointFromLParam(downs[0].lp).x, 5);
  EXPECT_EQ(PointFromLParam(downs[0].lp).y, 6);

  // Captured: a move over b goes to a, in a's coordinates.
  SetCaptureTo(a);
  test::MouseMove(b, 1, 1);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_TRUE(SeenOf(b, WM_MOUSEMOVE).empty());
  ASSERT_FALSE(SeenOf(a, WM_MOUSEMOVE).empty());
  EXPECT_EQ(PointFromLParam(SeenOf(a, WM_MOUSEMOVE).back().lp).x, 91);
  ReleaseCaptureNow();

  // A disabled child gets nothing; the click falls to its parent.
  EnableWindowAs(b, false);
  test::Click(b, 3, 3);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_TRUE(SeenOf(b, WM_LBUTTONDOWN).empty());
  EXPECT_EQ(SeenOf(w, WM_LBUTTONDOWN).size(), 1u);
  EXPECT_EQ(WindowAtPoint(ClientToScreen(a, Point{1, 1})), a);
}

TEST_F(UiInputTest, TrackMouseLeaveGivesOneLeave) {
  Hwnd w = Top();
  Hwnd a = Child(w, "test.Rec", 1, 10, 10, 50, 50);
  g_hooks[a] = [&](Msg m, WParam, LParam, LResult*) {
    if (m == WM_MOUSEMOVE) TrackMouseLeave(a);
    return false;
  };
  test::MouseMove(a, 5, 5);
  test::MouseMove(a, 6, 6);
  test::MouseMove(w, 200, 200);
  test::MouseMove(w, 210, 200);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(SeenOf(a, WM_MOUSELEAVE).size(), 1u);
}

TEST_F(UiInputTest, TheParentChoosesTheCursorFirstElseTheClassCursor) {
  WindowClass hand;
  hand.name = "test.Hand";
  hand.proc = RecordingProc;
  hand.cursor = CURSOR_HAND;
  ASSERT_TRUE(RegisterWindowClass(hand));
  Hwnd w = Top();
  Hwnd plain = Child(w, "test.Rec", 1, 10, 10, 50, 50);
  Hwnd chosen = Child(w, "test.Rec", 2, 100, 10, 50, 50);
  Hwnd handed = Child(w, "test.Hand", 3, 200, 10, 50, 50);
  g_hooks[w] = [&](Msg m, WParam wp, LParam, LResult* r) {
    if (m != WM_SETCURSOR || Hwnd(wp) != chosen) return false;
    SetCursorShape(CURSOR_IBEAM);
    *r = 1;
    return true;
  };
  struct Case {
    Hwnd over;
    Cursor want;
  } cases[] = {{chosen, CURSOR_IBEAM}, {plain, CURSOR_ARROW}, {handed, CURSOR_HAND}, {w, CURSOR_ARROW}};
  for (const Case& c : cases) {
    test::MouseMove(c.over, c.over == w ? 300 : 2, c.over == w ? 200 : 2);
    ASSERT_TRUE(test::PumpUntilIdle());
    EXPECT_EQ(test::CurrentCursor(), c.want) << c.over;
  }
}

TEST_F(UiInputTest, ButtonsNeverTakeTheFocus) {
  Hwnd w = Top();
  Hwnd button = Child(w, kButtonClass, 7, 10, 10, 80, 30, BS_OWNERDRAW, L"Go");
  Hwnd other = Child(w, "test.Rec", 8, 100, 10, 80, 30);
  SetFocusTo(other);
  EXPECT_EQ(FocusedWindow(), other);
  SetFocusTo(button);
  EXPECT_EQ(FocusedWindow(), other);
  test::Click(button, 5, 5);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(FocusedWindow(), other);
  // Disabling the focused window moves the focus to its top-level window.
  EnableWindowAs(other, false);
  EXPECT_EQ(FocusedWindow(), w);
}

}  // namespace
}  // namespace uitest
