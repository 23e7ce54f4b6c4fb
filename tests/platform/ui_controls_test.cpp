// Owner-drawn buttons (clicks, draw states, subclassing), static texts (colours, notify) and the
// painting order of children in the shared backing store.
#include "platform/ui/dc.h"
#include "tests/platform/ui_fixture.h"

namespace uitest {
namespace {

using namespace ui;

// Sets up a top window with one owner-drawn button and answers the button's draw requests from a
// hook on the parent. Every WM_DRAWITEM leaves its state in states_ and paints the button green,
// so a test can drive the mouse, pump the queue and then check what the button asked for, which
// clicks the parent was told of, or which pixels were painted. SetUp pumps once, so the messages
// of creation are handled before a test begins.
class UiControlsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    main_ = Top(400, 300);
    button_ = Child(main_, kButtonClass, 1005, 20, 20, 100, 30, BS_OWNERDRAW, L"Play");
    g_hooks[main_] = [this](Msg m, WParam, LParam lp, LResult* r) {
      if (m != WM_DRAWITEM) return false;
      const DrawItem* item = reinterpret_cast<const DrawItem*>(lp);
      states_.push_back(item->state);
      FillSolid(item->dc, item->rc, Rgb(0, 200, 0));
      *r = 1;
      return true;
    };
    ASSERT_TRUE(test::PumpUntilIdle());
  }
  size_t Clicks() {
    size_t n = 0;
    // Counts only notifications that match in all three parts: the control id in the low word, the
    // code in the high word and the button's handle in lp. The count covers what g_seen holds
    // since it was last cleared.
    for (const Seen& s : SeenOf(main_, WM_COMMAND))
      if (LowWord(s.wp) == 1005 && HighWord(s.wp) == BN_CLICKED && Hwnd(s.lp) == button_) ++n;
    return n;
  }
  Hwnd main_ = 0, button_ = 0;
  std::vector<uint32_t> states_;
};

TEST_F(UiControlsTest, AClickIsAReleaseInsideAfterThePressOnTheButton) {
  struct Case {
    const char* name;
    Point down;   // in the button's client coordinates
    // Also in the button's coordinates. The button is 100 wide, so x = 150 is outside it but still
    // over the main window.
    Point up;
    size_t clicks;
  } cases[] = {
      {"inside", {10, 10}, {20, 12}, 1},
      {"released outside", {10, 10}, {150, 10}, 0},
      {"pressed outside", {150, 10}, {10, 10}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the messages of the previous case, whose click would otherwise be counted again.
    g_seen.clear();
    test::MouseMove(button_, c.down.x, c.down.y);
    test::MouseDown(button_, c.down.x, c.down.y);
    test::MouseMove(button_, c.up.x, c.up.y);
    test::MouseUp(button_, c.up.x, c.up.y);
    ASSERT_TRUE(test::PumpUntilIdle());
    EXPECT_EQ(Clicks(), c.clicks);
    // Checked for every case, because a capture left behind after a release outside would keep
    // sending the mouse to the button.
    EXPECT_EQ(CaptureWindow(), 0u);
  }
}

TEST_F(UiControlsTest, DrawItemStatesFollowHoverPressAndEnable) {
  // Gives the state of the newest drawing caused by the step just made. The list is cleared first,
  // and no drawing at all gives 0xFFFFFFFF, because 0 is a real state and a missing repaint must
  // not pass for it.
  auto last = [&] {
    states_.clear();
    test::PumpUntilIdle();
    return states_.empty() ? 0xFFFFFFFFu : states_.back();
  };
  test::MouseMove(button_, 5, 5);
  EXPECT_EQ(last(), uint32_t(ODS_HOTLIGHT));
  test::MouseDown(button_, 5, 5);
  EXPECT_EQ(last(), uint32_t(ODS_HOTLIGHT | ODS_SELECTED));
  test::MouseMove(button_, 300, 5);   // still captured, pointer outside: not pressed-looking
  EXPECT_EQ(last(), 0u);
  test::MouseMove(button_, 6, 6);
  EXPECT_EQ(last(), uint32_t(ODS_HOTLIGHT | ODS_SELECTED));
  test::MouseUp(button_, 6, 6);
  EXPECT_EQ(last(), uint32_t(ODS_HOTLIGHT));
  test::MouseMove(main_, 300, 200);
  EXPECT_EQ(last(), 0u);
  EnableWindowAs(button_, false);
  EXPECT_EQ(last(), uint32_t(ODS_DISABLED));
  // (25, 25) in the main window is (5, 5) in the button, so the green painted by the hook has
  // reached the window.
  EXPECT_EQ(test::PixelAt(main_, 25, 25), Rgb(0, 200, 0));
}

TEST_F(UiControlsTest, AQueuedClickToANowDisabledButtonIsDropped) {
  // The disable is posted first, so it runs before the click is taken from the event queue.
  g_hooks[main_] = [this](Msg m, WParam, LParam, LResult*) {
    if (m == WM_APP + 1) EnableWindowAs(button_, false);
    return false;
  };
  // Posted ahead of the click, and nothing is pumped in between; the order of these two lines is
  // what the test depends on.
  Post(main_, WM_APP + 1, 0, 0);
  test::Click(button_, 10, 10);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(Clicks(), 0u);
  // The press must not reach the button at all; checking only for a missing click would let a
  // swallowed release pass.
  EXPECT_TRUE(SeenOf(button_, WM_LBUTTONDOWN).empty());
}

// The subclass procedure is a plain function and cannot capture anything, so the procedure it
// forwards to and the record of what it saw are globals.
WndProc g_buttonOriginal = nullptr;
std::vector<Msg> g_subclassSaw;

LResult SubclassProc(Hwnd w, Msg m, WParam wp, LParam lp) {
  if (m == WM_LBUTTONDOWN || m == WM_LBUTTONUP || m == WM_MOUSEMOVE) g_subclassSaw.push_back(m);
  // Moves end here and are not passed on, so the button's own procedure has to make a click from
  // the press and the release alone.
  if (m == WM_MOUSEMOVE) {
    SetProperty(w, "va.hot", 1);
    return 0;
  }
  if (m == WM_SETCURSOR) {
    SetCursorShape(CURSOR_HAND);
    return 1;
  }
  // Everything else goes on to the original procedure, the press and release included; without
  // this call the button would send no BN_CLICKED.
  return CallProcedure(g_buttonOriginal, w, m, wp, lp);
}

TEST_F(UiControlsTest, ASubclassSeesMouseMessagesFirstAndTheClickStillWorks) {
  // The list is global, so it is emptied before the subclass goes in.
  g_subclassSaw.clear();
  g_buttonOriginal = SetWindowProcedure(button_, SubclassProc);
  ASSERT_NE(g_buttonOriginal, nullptr);
  test::Click(button_, 10, 10);
  ASSERT_TRUE(test::PumpUntilIdle());
  // The list must match exactly: one move, one press, one release, in that order. A message
  // delivered twice would fail here too.
  EXPECT_EQ(g_subclassSaw, (std::vector<Msg>{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP}));
  EXPECT_EQ(GetProperty(button_, "va.hot"), 1);
  EXPECT_EQ(test::CurrentCursor(), CURSOR_HAND);
  EXPECT_EQ(Clicks(), 1u);
}

TEST_F(UiControlsTest, StaticTextUsesTheParentsColoursAndReportsClicksOnlyWithNotify) {
  Brush* back = CreateSolidBrush(Rgb(200, 0, 0));
  Hwnd plain = Child(main_, kStaticClass, 1007, 20, 100, 200, 24, 0, L"Status line");
  Hwnd notify = Child(main_, kStaticClass, 1016, 20, 140, 200, 24, SS_NOTIFY, L"v1.000");
  g_hooks[main_] = [&](Msg m, WParam wp, LParam, LResult* r) {
    if (m != WM_CTLCOLORSTATIC) return false;
    // For this message wp carries the DC the static will draw with, so the colour is set on it
    // directly, while the background brush goes back through the result.
    SetTextColour(reinterpret_cast<Dc*>(wp), Rgb(255, 255, 255));
    *r = reinterpret_cast<LResult>(back);
    return true;
  };
  Font* font = CreateFontOf("Segoe UI", 16, 400, QUALITY_ANTIALIASED);
  SetWindowFont(plain, font);
  EXPECT_EQ(WindowFont(plain), font);
  int w = 0, h = 0;
  std::vector<Colour> px = test::ReadWindowPixels(plain, &w, &h);
  ASSERT_EQ(w, 200);
  ASSERT_EQ(h, 24);
  // The bottom right corner, far from the text, shows that the brush covers the whole control.
  EXPECT_EQ(px[size_t(h - 1) * size_t(w) + size_t(w - 1)], Rgb(200, 0, 0));   // brush fills the rest
  // The text is drawn at the left, in the parent's text colour.
  int bright = 0, brightRight = 0;
  // The background (200, 0, 0) has no green, so a green value above 150 can come only from the
  // white text. Counting the halves apart shows that the text sits at the left: some pixels before
  // x = 100, none after.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (GreenOf(px[size_t(y) * size_t(w) + size_t(x)]) > 150) (x < 100 ? bright : brightRight)++;
  EXPECT_GT(bright, 20);
  EXPECT_EQ(brightRight, 0);

  test::Click(plain, 5, 5);
  test::Click(notify, 5, 5);
  ASSERT_TRUE(test::PumpUntilIdle());
  std::vector<WParam> cmds;
  for (const Seen& s : SeenOf(main_, WM_COMMAND)) cmds.push_back(s.wp);
  // Both statics were clicked, but only the one with SS_NOTIFY, 1016, may appear, and just once.
  EXPECT_EQ(cmds, (std::vector<WParam>{MakeWParam(1016, STN_CLICKED)}));
  // The window goes first because it still uses the font.
  DestroyWindowOf(plain);
  DeleteFont(font);
  DeleteBrush(back);
}

// Children paint after their parent: a parent that paints over its whole client area does not hide
// them, unless clipping already keeps the parent off them.
TEST_F(UiControlsTest, ChildrenStayOnTopOfTheirParentsPainting) {
  for (uint32_t clip : {0u, uint32_t(WS_CLIPCHILDREN)}) {
    SCOPED_TRACE(clip);
    Hwnd parent = Child(main_, "test.Rec", 1, 0, 100, 200, 100, clip);
    Hwnd child = Child(parent, "test.Rec", 2, 50, 20, 40, 40, WS_CLIPSIBLINGS);
    Hwnd sibling = Child(parent, "test.Rec", 3, 70, 20, 40, 40);   // above the child, overlapping it
    // Makes a paint handler for one colour that fills the whole client area, with no regard for
    // the windows above it. Keeping them visible is then up to the painting order and the
    // clipping.
    auto painter = [](Colour c) {
      return [c](Hwnd w, Msg m) {
        if (m != WM_PAINT) return false;
        PaintInfo info;
        Dc* dc = BeginPaintOf(w, info);
        FillSolid(dc, ClientRect(w), c);
        EndPaintOf(w, info);
        return true;
      };
    };
    auto red = painter(Rgb(255, 0, 0)), blue = painter(Rgb(0, 0, 255)), white = painter(Rgb(255, 255, 255));
    g_hooks[parent] = [&](Msg m, WParam, LParam, LResult*) { return red(parent, m); };
    g_hooks[child] = [&](Msg m, WParam, LParam, LResult*) { return blue(child, m); };
    g_hooks[sibling] = [&](Msg m, WParam, LParam, LResult*) { return white(sibling, m); };
    ASSERT_TRUE(test::PumpUntilIdle());
    // Only the parent and the child are invalidated. The sibling is not, and must still show where
    // the child overlaps it.
    InvalidateWindow(parent, false);
    InvalidateWindow(child, false);   // the child must not paint over the sibling above it
    Rect inMain{0, 100, 200, 200};
    auto at = [&](int x, int y) { return test::PixelAt(main_, inMain.left + x, inMain.top + y); };
    // In the parent's coordinates the child covers x 50 to 89 and the sibling 70 to 109. So x = 5
    // is parent only, 55 child only, 75 the overlap, where the sibling wins, and 105 sibling only.
    EXPECT_EQ(at(5, 5), Rgb(255, 0, 0));
    EXPECT_EQ(at(55, 25), Rgb(0, 0, 255));
    EXPECT_EQ(at(75, 25), Rgb(255, 255, 255));
    EXPECT_EQ(at(105, 25), Rgb(255, 255, 255));
    // Destroyed within the round, since the hooks refer to locals that end with it; the children
    // go with their parent.
    DestroyWindowOf(parent);
  }
}

}  // namespace
}  // namespace uitest
