// The trackbar: range and position clamping, keys, dragging the thumb, paging on the track, the
// WM_HSCROLL notifications the parent reads, and where the thumb and the ticks are drawn.
#include <utility>
#include <vector>

#include "platform/ui/dc.h"
#include "tests/platform/ui_fixture.h"

namespace uitest {
namespace {

using namespace ui;

using Note = std::pair<uint32_t, int>;   // notification code, position it carried

class UiTrackbarTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    main_ = Top(400, 200);
    track_ = Child(main_, kTrackbarClass, 1303, 20, 30, 260, 32, TBS_AUTOTICKS);
    ASSERT_NE(track_, 0u);
    SetTrackbarRange(track_, 0, 100);
    ASSERT_TRUE(test::PumpUntilIdle());
    g_seen.clear();
  }
  // What the parent was told since the last call, with the position each notification read.
  std::vector<Note> Notes() {
    std::vector<Note> out;
    for (const Seen& s : g_seen)
      if (s.window == main_ && s.msg == WM_HSCROLL) {
        EXPECT_EQ(Hwnd(s.lp), track_);
        out.emplace_back(LowWord(s.wp), int(int16_t(HighWord(s.wp))));
      }
    g_seen.clear();
    return out;
  }
  // The client x of the thumb's centre for a position of the 260 px control over 0..100.
  static int XOf(int pos) { return 8 + (2 * pos * 244 + 100) / 200; }
  void Press(int pos, int dx = 0) {
    test::MouseMove(track_, XOf(pos) + dx, 12);
    test::MouseDown(track_, XOf(pos) + dx, 12);
    ASSERT_TRUE(test::PumpUntilIdle());
  }
  Hwnd main_ = 0, track_ = 0;
};

TEST_F(UiTrackbarTest, RangeAndPositionAreClamped) {
  struct Case {
    int minimum, maximum, set;
    int wantMin, wantMax, wantPos;
  } cases[] = {
      {0, 100, 70, 0, 100, 70},       {0, 100, 150, 0, 100, 100},   {0, 100, -5, 0, 100, 0},
      {-50, 50, -60, -50, 50, -50},   {10, 5, 7, 10, 10, 10},       // a maximum below the minimum becomes it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " set " << c.set);
    SetTrackbarRange(track_, c.minimum, c.maximum);
    SetTrackbarPos(track_, c.set);
    EXPECT_EQ(Send(track_, TBM_GETRANGEMIN, 0, 0), c.wantMin);
    EXPECT_EQ(Send(track_, TBM_GETRANGEMAX, 0, 0), c.wantMax);
    EXPECT_EQ(TrackbarPos(track_), c.wantPos);
  }
  // A narrower range pulls the position in.
  SetTrackbarRange(track_, 0, 100);
  SetTrackbarPos(track_, 90);
  SetTrackbarRange(track_, 0, 40);
  EXPECT_EQ(TrackbarPos(track_), 40);
  // Setting the range or the position tells the parent nothing.
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_TRUE(Notes().empty());
}

TEST_F(UiTrackbarTest, KeysMoveByLinePageAndToTheEnds) {
  SetFocusTo(track_);
  ASSERT_EQ(FocusedWindow(), track_);
  struct Case {
    uint32_t key;
    int from, want;
    std::vector<Note> notes;   // through the key's release
  } cases[] = {
      {KEY_RIGHT, 50, 51, {{TB_LINEDOWN, 51}, {TB_ENDTRACK, 51}}},
      {KEY_DOWN, 50, 51, {{TB_LINEDOWN, 51}, {TB_ENDTRACK, 51}}},
      {KEY_LEFT, 50, 49, {{TB_LINEUP, 49}, {TB_ENDTRACK, 49}}},
      {KEY_UP, 50, 49, {{TB_LINEUP, 49}, {TB_ENDTRACK, 49}}},
      {KEY_NEXT, 50, 70, {{TB_PAGEDOWN, 70}, {TB_ENDTRACK, 70}}},   // a page is a fifth of the range
      {KEY_PRIOR, 50, 30, {{TB_PAGEUP, 30}, {TB_ENDTRACK, 30}}},
      {KEY_NEXT, 95, 100, {{TB_PAGEDOWN, 100}, {TB_ENDTRACK, 100}}},
      {KEY_HOME, 50, 0, {{TB_TOP, 0}, {TB_ENDTRACK, 0}}},
      {KEY_END, 50, 100, {{TB_BOTTOM, 100}, {TB_ENDTRACK, 100}}},
      {KEY_RIGHT, 100, 100, {{TB_ENDTRACK, 100}}},   // no change at the end: only the release is told
      {KEY_LEFT, 0, 0, {{TB_ENDTRACK, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " from " << c.from);
    SetTrackbarPos(track_, c.from);
    test::KeyDown(c.key);
    ASSERT_TRUE(test::PumpUntilIdle());
    EXPECT_EQ(TrackbarPos(track_), c.want);
    test::KeyUp(c.key);
    ASSERT_TRUE(test::PumpUntilIdle());
    EXPECT_EQ(Notes(), c.notes);
  }
  // A held arrow moves on every repeat; other keys go on to default handling.
  SetTrackbarPos(track_, 10);
  test::KeyDown(KEY_RIGHT);
  test::KeyDown(KEY_RIGHT, true);
  test::KeyDown(KEY_RIGHT, true);
  test::KeyDown(KEY_SPACE);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(TrackbarPos(track_), 13);
  EXPECT_EQ(Notes(), (std::vector<Note>{{TB_LINEDOWN, 11}, {TB_LINEDOWN, 12}, {TB_LINEDOWN, 13}}));
}

TEST_F(UiTrackbarTest, StepsFollowTheSetLineAndPageSizes) {
  SetFocusTo(track_);
  Send(track_, TBM_SETLINESIZE, 0, 5);
  EXPECT_EQ(Send(track_, TBM_SETPAGESIZE, 0, 25), 20);
  SetTrackbarRange(track_, 0, 1000);   // a set page size stays when the range changes
  SetTrackbarPos(track_, 100);
  for (uint32_t key : {KEY_RIGHT, KEY_NEXT, KEY_LEFT}) {
    test::KeyDown(key);
    test::KeyUp(key);
  }
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(TrackbarPos(track_), 125);
}

TEST_F(UiTrackbarTest, DraggingTheThumbTracksAndEndsWithItsPosition) {
  SetTrackbarPos(track_, 20);
  Press(20, 3);   // 3 px right of the thumb's centre: the grab keeps that offset
  EXPECT_EQ(FocusedWindow(), track_);
  EXPECT_EQ(CaptureWindow(), track_);
  EXPECT_TRUE(Notes().empty());   // pressing the thumb moves nothing
  test::MouseMove(track_, XOf(50) + 3, 14);
  test::MouseMove(track_, XOf(50) + 3, 40);   // off the control vertically: still dragging
  test::MouseMove(track_, 600, 14);           // far past the end
  test::MouseMove(track_, -300, 14);          // and before the start
  test::MouseMove(track_, XOf(75) + 3, 14);
  test::MouseUp(track_, XOf(75) + 3, 14);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(TrackbarPos(track_), 75);
  EXPECT_EQ(CaptureWindow(), 0u);
  EXPECT_EQ(Notes(), (std::vector<Note>{{TB_THUMBTRACK, 50}, {TB_THUMBTRACK, 100}, {TB_THUMBTRACK, 0},
                                        {TB_THUMBTRACK, 75}, {TB_THUMBPOSITION, 75}, {TB_ENDTRACK, 75}}));
  // After the release, moving the mouse moves nothing.
  test::MouseMove(track_, XOf(10), 14);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(TrackbarPos(track_), 75);
  EXPECT_TRUE(Notes().empty());
}

TEST_F(UiTrackbarTest, APressOnTheTrackPagesTowardIt) {
  SetTrackbarPos(track_, 50);
  Press(90);
  test::MouseUp(track_, XOf(90), 12);
  Press(5);
  test::MouseUp(track_, XOf(5), 12);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(TrackbarPos(track_), 50);
  EXPECT_EQ(Notes(), (std::vector<Note>{{TB_PAGEDOWN, 70}, {TB_ENDTRACK, 70}, {TB_PAGEUP, 50}, {TB_ENDTRACK, 50}}));
}

TEST_F(UiTrackbarTest, LosingTheCaptureMidDragEndsTheDragWhereItIs) {
  Hwnd other = Child(main_, "test.Rec", 9, 300, 100, 50, 50);
  SetTrackbarPos(track_, 0);
  Press(0);
  test::MouseMove(track_, XOf(30), 12);
  ASSERT_TRUE(test::PumpUntilIdle());
  SetCaptureTo(other);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(Notes(), (std::vector<Note>{{TB_THUMBTRACK, 30}, {TB_THUMBPOSITION, 30}, {TB_ENDTRACK, 30}}));
  // The release that follows is another window's.
  test::MouseMove(track_, XOf(60), 12);
  test::MouseUp(track_, XOf(60), 12);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(TrackbarPos(track_), 30);
  EXPECT_TRUE(Notes().empty());
}

TEST_F(UiTrackbarTest, ADisabledTrackbarTakesNoInput) {
  SetTrackbarPos(track_, 40);
  EnableWindowAs(track_, false);
  Press(40);
  test::MouseMove(track_, XOf(80), 12);
  test::MouseUp(track_, XOf(80), 12);
  Press(90);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(TrackbarPos(track_), 40);
  EXPECT_TRUE(Notes().empty());
}

// The columns of one row whose colour is c.
std::vector<int> ColumnsOf(const std::vector<Colour>& px, int width, int row, Colour c) {
  std::vector<int> out;
  for (int x = 0; x < width; ++x)
    if (px[size_t(row) * size_t(width) + size_t(x)] == c) out.push_back(x);
  return out;
}

TEST_F(UiTrackbarTest, DrawsTheThumbAtItsPositionOnTheParentsBackground) {
  Brush* back = CreateSolidBrush(Rgb(0x06, 0x0C, 0x0A));
  g_hooks[main_] = [back](Msg m, WParam, LParam, LResult* r) {
    if (m != WM_CTLCOLORSTATIC) return false;
    *r = reinterpret_cast<LResult>(back);
    return true;
  };
  const Colour border = Rgb(0x30, 0xA8, 0x70);
  for (int pos : {0, 50, 100}) {
    SCOPED_TRACE(pos);
    SetTrackbarPos(track_, pos);
    int w = 0, h = 0;
    const std::vector<Colour> px = test::ReadWindowPixels(track_, &w, &h);
    ASSERT_EQ(w, 260);
    EXPECT_EQ(px[0], BrushColour(back));
    // The thumb's two sides, in the border colour, stand around the position's x.
    const std::vector<int> sides = ColumnsOf(px, w, 12, border);
    ASSERT_EQ(sides.size(), 2u);
    EXPECT_NEAR((sides[0] + sides[1]) / 2.0, XOf(pos), 1.0);
    EXPECT_GE(sides[1] - sides[0], 8);
  }
  DestroyWindowOf(track_);
  DeleteBrush(back);
}

TEST_F(UiTrackbarTest, AutomaticTicksStayApart) {
  const Colour tick = Rgb(0x60, 0x8C, 0x74);
  // The row below the thumb with the most tick marks, counted as runs of the tick colour.
  auto ticks = [&] {
    int w = 0, h = 0;
    const std::vector<Colour> px = test::ReadWindowPixels(track_, &w, &h);
    size_t most = 0;
    for (int y = 0; y < h; ++y) {
      const std::vector<int> cols = ColumnsOf(px, w, y, tick);
      size_t runs = 0;
      for (size_t i = 0; i < cols.size(); ++i) runs += i == 0 || cols[i] != cols[i - 1] + 1;
      most = std::max(most, runs);
    }
    return most;
  };
  struct Case {
    int maximum;
    size_t want;
  } cases[] = {
      {10, 11},    // every value: 24 px apart
      {100, 21},   // every 5th: every value or every 2nd would be closer than 6 px
      {1000, 21},  // every 50th
  };
  for (const Case& c : cases) {
    SetTrackbarRange(track_, 0, c.maximum);
    EXPECT_EQ(ticks(), c.want) << c.maximum;
  }
  SetStyle(track_, StyleOf(track_) & ~TBS_AUTOTICKS);
  InvalidateWindow(track_, true);
  EXPECT_EQ(ticks(), 0u);
}

}  // namespace
}  // namespace uitest
