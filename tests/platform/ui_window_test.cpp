// Window geometry and state: the minimum tracking size, WM_WINDOWPOSCHANGING, placement kept while
// maximised, outer sizes before mapping, texts and properties, showing without activation.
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

}  // namespace
}  // namespace uitest
