// Window geometry and state: the minimum tracking size, WM_WINDOWPOSCHANGING, placement kept while
// maximised, outer sizes before mapping, texts and properties, showing without activation.
#include <algorithm>
#include <functional>

#include "tests/platform/ui_fixture.h"

namespace uitest {
namespace {

using namespace ui;

class UiWindowTest : public UiTest {};

TEST_F(UiWindowTest, TheMinimumTrackingSizeHoldsForProgramResizes) {
  // The hook changes the structures behind lp in place and returns false for every message. The
  // request of 300 x 200 ends as 600 x 400: the minimum alone would give a width of 500, so 600
  // shows that the position handler's change counts, while 400 shows that the minimum holds for
  // the height, which that handler leaves alone.
  g_anyHook = [](Hwnd, Msg m, WParam, LParam lp, LResult*) {
    if (m == WM_GETMINMAXINFO) reinterpret_cast<MinMaxInfo*>(lp)->min_track = Size{500, 400};
    if (m == WM_WINDOWPOSCHANGING) {
      auto* pos = reinterpret_cast<WindowPos*>(lp);
      if (pos->size_change && pos->cx < 600) pos->cx = 600;   // a handler may raise the proposal
    }
    return false;
  };
  Hwnd w = Top(800, 600);
  MoveWindowTo(w, 10, 20, 300, 200);
  Rect r = WindowRect(w);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.Width(), 600);
  EXPECT_EQ(r.Height(), 400);
  auto sizes = SeenOf(w, WM_SIZE);
  ASSERT_FALSE(sizes.empty());
  // The last WM_SIZE has to carry the final client width, not the 300 that was asked for.
  EXPECT_EQ(PointFromLParam(sizes.back().lp).x, ClientRect(w).Width());
}

TEST_F(UiWindowTest, PlacementKeepsTheNormalRectangleWhileMaximised) {
  Hwnd w = Top(640, 480);
  // These numbers differ from the creation size of 640 x 480, so the normal rectangle read back
  // below can only stem from this call.
  PlaceWindowQuietly(w, 30, 40, 700, 500);
  ShowWindowAs(w, SHOW_MAXIMIZED);
  ASSERT_TRUE(IsMaximized(w));
  Placement p;
  ASSERT_TRUE(GetPlacement(w, p));
  EXPECT_TRUE(p.maximized);
  EXPECT_EQ(p.normal.left, 30);
  EXPECT_EQ(p.normal.top, 40);
  EXPECT_EQ(p.normal.Width(), 700);
  EXPECT_EQ(p.normal.Height(), 500);
  Rect work = WorkAreaNear(w);
  EXPECT_EQ(WindowRect(w).Width(), work.Width());
  ShowWindowAs(w, SHOW_RESTORE);
  EXPECT_FALSE(IsMaximized(w));
  EXPECT_EQ(WindowRect(w).Width(), 700);
  // The client height equals the full placed height of 500, so no frame is taken off here.
  EXPECT_EQ(ClientRect(w).Height(), 500);
}

TEST_F(UiWindowTest, OuterSizeIsTheClientSizeBeforeTheWindowManagerReportsFrames) {
  Size s = OuterSizeForClient(WS_OVERLAPPEDWINDOW, 600, 640);
  EXPECT_EQ(s.cx, 600);
  EXPECT_EQ(s.cy, 640);
}

TEST_F(UiWindowTest, TextsPropertiesAndIds) {
  Hwnd w = Top();
  // The text holds an accented letter and a character beyond 16 bits, so a conversion that cuts
  // characters short fails the round trip.
  const std::wstring text = L"V-Brikfall \u00E9 \U0001F600";
  SetText(w, text);
  EXPECT_EQ(GetText(w), text);
  Hwnd c = Child(w, "test.Rec", 1016, 0, 0, 10, 10);
  EXPECT_EQ(ChildById(w, 1016), c);
  EXPECT_EQ(ParentOf(c), w);
  EXPECT_EQ(ControlId(c), 1016);
  // A property that was not set reads as 0, the same as one that was removed.
  EXPECT_EQ(GetProperty(c, "va.hot"), 0);
  EXPECT_TRUE(SetProperty(c, "va.hot", 1));
  EXPECT_EQ(GetProperty(c, "va.hot"), 1);
  RemoveProperty(c, "va.hot");
  EXPECT_EQ(GetProperty(c, "va.hot"), 0);
  DestroyWindowOf(c);
  EXPECT_EQ(ChildById(w, 1016), 0u);
  EXPECT_FALSE(SetProperty(c, "va.hot", 1));
}

TEST_F(UiWindowTest, HiddenAndMinimisedWindowsDoNotPaintUntilShown) {
  CreateParams p;
  p.class_name = "test.Rec";
  p.style = WS_OVERLAPPEDWINDOW;
  p.width = 200;
  p.height = 100;
  Hwnd w = CreateWindowOf(p);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_TRUE(SeenOf(w, WM_PAINT).empty());
  ShowWindowAs(w, SHOW_NORMAL);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(SeenOf(w, WM_PAINT).size(), 1u);
  ShowWindowAs(w, SHOW_MINIMIZED);
  // Invalidating while minimised must not add a paint: the count stays at 1 and reaches 2 only
  // after the restore.
  InvalidateWindow(w, true);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(SeenOf(w, WM_PAINT).size(), 1u);
  ShowWindowAs(w, SHOW_RESTORE);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(SeenOf(w, WM_PAINT).size(), 2u);
}

TEST_F(UiWindowTest, ShowingWithoutActivationLeavesTheFocusWhereItIs) {
  Hwnd main = Top();
  // Without this starting point the focus checks below would prove nothing.
  ASSERT_EQ(FocusedWindow(), main);
  CreateParams p;
  p.class_name = "test.Rec";
  p.style = WS_CAPTION | WS_SYSMENU;
  p.width = 200;
  p.height = 100;
  p.parent = main;
  Hwnd popup = CreateWindowOf(p);
  ShowWindowAs(popup, SHOW_NOACTIVATE);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_TRUE(IsVisible(popup));
  EXPECT_EQ(SeenOf(popup, WM_PAINT).size(), 1u);
  EXPECT_TRUE(SeenOf(popup, WM_ACTIVATE).empty());
  EXPECT_EQ(ForegroundWindow(), main);
  EXPECT_EQ(FocusedWindow(), main);
  // A real key press shows where input goes, beyond what the focus query reports.
  test::KeyDown(KEY_SPACE);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(SeenOf(main, WM_KEYDOWN).size(), 1u);
  EXPECT_TRUE(SeenOf(popup, WM_KEYDOWN).empty());
  // An ordinary show activates it.
  ShowWindowAs(popup, SHOW_NORMAL);
  EXPECT_EQ(ForegroundWindow(), popup);
}

// A window at the default position starts inside the work area of the screen (what a panel leaves),
// made to fit it when larger, even when its minimum tracking size is larger still.
TEST_F(UiWindowTest, TheDefaultPositionIsInsideTheWorkArea) {
  struct Case {
    const char* what;
    Rect screen, work;
    int w, h;
    uint32_t style;
  } cases[] = {
      {"1920 x 1080, a panel below: the cabinet", {0, 0, 1920, 1080}, {0, 0, 1920, 1050}, 1320, 1300, WS_OVERLAPPEDWINDOW},
      {"1920 x 1080: a popup keeps its size", {0, 0, 1920, 1080}, {0, 0, 1920, 1050}, 760, 868, WS_CAPTION | WS_SYSMENU},
      {"1366 x 768, a panel above: the cabinet", {0, 0, 1366, 768}, {0, 28, 1366, 768}, 1320, 1300, WS_OVERLAPPEDWINDOW},
      {"1366 x 768: a popup taller than the work area", {0, 0, 1366, 768}, {0, 28, 1366, 768}, 760, 868,
       WS_CAPTION | WS_SYSMENU},
  };
  Size least;   // the cabinet's minimum, none for the popups
  g_anyHook = [&](Hwnd, Msg m, WParam, LParam lp, LResult*) {
    if (m == WM_GETMINMAXINFO) reinterpret_cast<MinMaxInfo*>(lp)->min_track = least;
    return false;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    least = c.style & WS_THICKFRAME ? Size{1200, 1040} : Size{1, 1};
    test::SetScreen(c.screen, c.work);
    CreateParams p;
    p.class_name = "test.Rec";
    p.style = c.style;
    p.x = kDefaultPosition;
    p.y = kDefaultPosition;
    p.width = c.w;
    p.height = c.h;
    Hwnd w = CreateWindowOf(p);
    ShowWindowAs(w, SHOW_NORMAL);
    ASSERT_TRUE(test::PumpUntilIdle());
    const Rect r = WindowRect(w);
    EXPECT_GE(r.left, c.work.left);
    EXPECT_GE(r.top, c.work.top);
    EXPECT_LE(r.right, c.work.right);
    EXPECT_LE(r.bottom, c.work.bottom);
    EXPECT_EQ(r.Width(), std::min(c.w, c.work.Width()));
    EXPECT_EQ(r.Height(), std::min(c.h, c.work.Height()));
    EXPECT_EQ(ClientRect(w).Height(), r.Height());   // no frame in the test mode
    // The minimum never keeps it larger than the work area.
    MoveWindowTo(w, r.left, r.top, 400, 300);
    EXPECT_EQ(WindowRect(w).Height(), std::min(least.cy == 1 ? 300 : 1040, c.work.Height()));
    DestroyWindowOf(w);
  }
}

// What the window manager is told: an owned window is transient for its owner; a window without a
// sizing border or the boxes offers no resizing, minimising or maximising.
TEST_F(UiWindowTest, OwnedWindowsAreTransientAndFixedSizedOnesSaySo) {
  Hwnd main = Top();
  Hwnd popup = Top(300, 200, main, WS_CAPTION | WS_SYSMENU);
  Hwnd sizedPopup = Top(300, 200, main, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME);
  struct Case {
    Hwnd window;
    Hwnd transientFor;
    bool resizable, minimizable, maximizable;
  } cases[] = {{main, 0, true, true, true}, {popup, main, false, false, false}, {sizedPopup, main, true, false, false}};
  for (const Case& c : cases) {
    const test::WindowManagerHints h = test::HintsOf(c.window);
    EXPECT_EQ(h.transientFor, c.transientFor) << c.window;
    EXPECT_EQ(h.resizable, c.resizable) << c.window;
    EXPECT_EQ(h.minimizable, c.minimizable) << c.window;
    EXPECT_EQ(h.maximizable, c.maximizable) << c.window;
  }
}

// When an owned popup or a message box closes, the keyboard focus is asked back for the owner from
// the window system (no window manager does it) and keys reach the owner.
TEST_F(UiWindowTest, ClosingAPopupOrAMessageBoxGivesTheFocusBackToTheOwner) {
  Hwnd main = Top();
  const std::function<void()> closes[] = {
      [&] { DestroyWindowOf(Top(300, 200, main, WS_CAPTION | WS_SYSMENU)); },
      [&] { ShowWindowAs(Top(300, 200, main, WS_CAPTION | WS_SYSMENU), SHOW_HIDE); },
      [&] {
        test::AnswerMessageBoxes({IDOK});
        ShowMessageBox(main, L"Not enough funds.", L"V-Brikfall", MB_OK);
      },
  };
  int i = 0;
  for (const auto& close : closes) {
    SCOPED_TRACE(i++);
    Hwnd other = Top(200, 100);   // the system focus was elsewhere
    SetFocusTo(other);
    SetFocusTo(main);
    ASSERT_TRUE(test::PumpUntilIdle());
    close();
    ASSERT_TRUE(test::PumpUntilIdle());
    EXPECT_EQ(test::SystemFocusAsked(), main);
    EXPECT_EQ(FocusedWindow(), main);
    const size_t keys = SeenOf(main, WM_KEYDOWN).size();
    test::KeyDown(KEY_SPACE);
    ASSERT_TRUE(test::PumpUntilIdle());
    EXPECT_EQ(SeenOf(main, WM_KEYDOWN).size(), keys + 1);
    DestroyWindowOf(other);
  }
}

}  // namespace
}  // namespace uitest
