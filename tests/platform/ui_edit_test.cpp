// The multi-line edit control: typing through text input, line breaks as "\r\n", the limit in
// UTF-16 units, caret moves, selection by keys and mouse, the clipboard, wrapping, scrolling, and
// the colours the parent gives it.
#include <string>
#include <utility>
#include <vector>

#include "platform/os/utf8.h"
#include "platform/ui/dc.h"
#include "tests/platform/ui_fixture.h"

namespace uitest {
namespace {

using namespace ui;

constexpr Colour kBack = Rgb(0x0C, 0x16, 0x12);
constexpr Colour kInk = Rgb(0xE0, 0xF0, 0xE8);
constexpr int kW = 552, kH = 148;

class UiEditTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    main_ = Top(600, 640);
    font_ = CreateFontOf("Segoe UI", 18, 400, QUALITY_ANTIALIASED);
    brush_ = CreateSolidBrush(kBack);
    g_hooks[main_] = [this](Msg m, WParam wp, LParam, LResult* r) {
      if (m != WM_CTLCOLOREDIT || !colours_) return false;
      SetTextColour(reinterpret_cast<Dc*>(wp), kInk);
      *r = reinterpret_cast<LResult>(brush_);
      return true;
    };
    edit_ = Child(main_, kEditClass, 1401, 24, 402, kW, kH,
                  WS_EX_CLIENTEDGE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN);
    ASSERT_NE(edit_, 0u);
    SetWindowFont(edit_, font_);
    SetFocusTo(edit_);
    ASSERT_TRUE(test::PumpUntilIdle());
    g_seen.clear();
  }
  void TearDown() override {
    UiTest::TearDown();
    DeleteFont(font_);
    DeleteBrush(brush_);
  }

  void Type(const std::string& utf8) {
    test::TypeText(utf8);
    ASSERT_TRUE(test::PumpUntilIdle());
  }
  // A key pressed and released, with the modifier keys held around it.
  void Press(uint32_t key, std::vector<uint32_t> held = {}) {
    for (uint32_t k : held) test::KeyDown(k);
    test::KeyDown(key);
    test::KeyUp(key);
    for (uint32_t k : held) test::KeyUp(k);
    ASSERT_TRUE(test::PumpUntilIdle());
  }
  std::pair<uint32_t, uint32_t> Sel() {
    uint32_t start = 0, end = 0;
    Send(edit_, EM_GETSEL, reinterpret_cast<WParam>(&start), reinterpret_cast<LParam>(&end));
    return {start, end};
  }
  void Caret(size_t at) { Send(edit_, EM_SETSEL, at, LParam(at)); }
  Point PosOf(size_t index) { return PointFromLParam(Send(edit_, EM_POSFROMCHAR, index, 0)); }
  int64_t Lines() { return Send(edit_, EM_GETLINECOUNT, 0, 0); }
  int64_t FirstVisible() { return Send(edit_, EM_GETFIRSTVISIBLELINE, 0, 0); }
  int64_t CaretLine() { return Send(edit_, EM_LINEFROMCHAR, WParam(-1), 0); }
  int64_t LineStart(int64_t line) { return Send(edit_, EM_LINEINDEX, WParam(line), 0); }
  size_t ChangesTold() {
    size_t n = 0;
    for (const Seen& s : SeenOf(main_, WM_COMMAND))
      n += LowWord(s.wp) == 1401 && HighWord(s.wp) == EN_CHANGE && Hwnd(s.lp) == edit_;
    return n;
  }

  Hwnd main_ = 0, edit_ = 0;
  Font* font_ = nullptr;
  Brush* brush_ = nullptr;
  bool colours_ = true;
};

TEST_F(UiEditTest, TypedTextAndEnterMakeTheTextWithCrLfLineBreaks) {
  EXPECT_TRUE(test::TextInputActive());   // the focused control takes text input
  Type("Hello");
  Press(KEY_RETURN);
  Type("w\xC3\xB6rld \xF0\x9F\x98\x80");   // o umlaut, an emoji
  const std::wstring want = L"Hello\r\nw\u00F6rld \U0001F600";
  EXPECT_EQ(GetText(edit_), want);
  EXPECT_EQ(os::Utf16Length(GetText(edit_)), 15u);   // the line break counts 2, the emoji 2
  EXPECT_EQ(Sel(), std::make_pair(uint32_t(want.size()), uint32_t(want.size())));
  EXPECT_EQ(ChangesTold(), 13u);   // one change per character typed, one for Enter
  // Control characters other than Tab and the line break are not text.
  test::KeyDown(KEY_ESCAPE);
  test::KeyUp(KEY_ESCAPE);
  Type("\x01\x7F");
  EXPECT_EQ(GetText(edit_), want);

  // Focus elsewhere stops text input.
  SetFocusTo(main_);
  EXPECT_FALSE(test::TextInputActive());
  SetFocusTo(edit_);
  EXPECT_TRUE(test::TextInputActive());
}

TEST_F(UiEditTest, EditingKeysTreatALineBreakAndAClusterAsOne) {
  struct Case {
    const char* what;
    std::wstring text;
    size_t caret;
    uint32_t key;
    std::wstring want;
    size_t wantCaret;
  } cases[] = {
      {"Backspace joins lines", L"ab\r\ncd", 4, KEY_BACK, L"abcd", 2},
      {"Delete joins lines", L"ab\r\ncd", 2, KEY_DELETE, L"abcd", 2},
      {"Left steps over the line break", L"ab\r\ncd", 4, KEY_LEFT, L"ab\r\ncd", 2},
      {"Right steps over the line break", L"ab\r\ncd", 2, KEY_RIGHT, L"ab\r\ncd", 4},
      {"Backspace takes the emoji whole", L"a\U0001F600b", 2, KEY_BACK, L"ab", 1},
      {"Delete takes a letter with its mark", L"ae\u0301b", 1, KEY_DELETE, L"ab", 1},
      {"Right steps over a letter with its mark", L"ae\u0301b", 1, KEY_RIGHT, L"ae\u0301b", 3},
      {"Backspace at the start does nothing", L"ab", 0, KEY_BACK, L"ab", 0},
      {"Delete at the end does nothing", L"ab", 2, KEY_DELETE, L"ab", 2},
      {"Backspace on an empty line", L"a\r\n\r\nb", 3, KEY_BACK, L"a\r\nb", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetText(edit_, c.text);
    Caret(c.caret);
    Press(c.key);
    EXPECT_EQ(GetText(edit_), c.want);
    EXPECT_EQ(Sel(), std::make_pair(uint32_t(c.wantCaret), uint32_t(c.wantCaret)));
  }
  // The caret never stands inside a line break.
  SetText(edit_, L"ab\r\ncd");
  Caret(3);
  EXPECT_EQ(Sel(), std::make_pair(2u, 2u));
  // Lone line breaks set from outside become "\r\n".
  SetText(edit_, L"a\nb\rc\r\nd");
  EXPECT_EQ(GetText(edit_), L"a\r\nb\r\nc\r\nd");
  EXPECT_EQ(ChangesTold(), 5u);   // one per case that changed the text; setting it tells nothing
}

TEST_F(UiEditTest, TheLimitRefusesWholeCharactersAndCutsAPaste) {
  EXPECT_EQ(Send(edit_, EM_GETLIMITTEXT, 0, 0), 2000);
  SetText(edit_, std::wstring(1999, L'a'));
  Caret(1999);
  Type("\xF0\x9F\x98\x80");   // two units: one too many, so none of it goes in
  EXPECT_EQ(GetText(edit_), std::wstring(1999, L'a'));
  Press(KEY_RETURN);          // "\r\n" is two units too
  EXPECT_EQ(GetText(edit_), std::wstring(1999, L'a'));
  Type("bc");                 // b fits, c does not
  EXPECT_EQ(GetText(edit_), std::wstring(1999, L'a') + L"b");
  // Replacing one unit with two does not fit; replacing two does.
  Send(edit_, EM_SETSEL, 0, 1);
  Type("\xF0\x9F\x98\x80");
  EXPECT_EQ(os::Utf16Length(GetText(edit_)), 2000u);
  EXPECT_EQ(GetText(edit_)[0], L'a');
  Send(edit_, EM_SETSEL, 0, 2);
  Type("\xF0\x9F\x98\x80");
  EXPECT_EQ(GetText(edit_).substr(0, 2), L"\U0001F600a");
  EXPECT_EQ(os::Utf16Length(GetText(edit_)), 2000u);

  // A paste takes what fits, between characters and never half a line break.
  Send(edit_, EM_LIMITTEXT, 10, 0);
  EXPECT_EQ(Send(edit_, EM_GETLIMITTEXT, 0, 0), 10);
  struct Case {
    std::wstring text;
    std::string clipboard;
    std::wstring want;
  } cases[] = {
      {L"1234567", "xy\xF0\x9F\x98\x80z", L"1234567xy"},   // the emoji would be the 11th unit
      {L"1234567", "x\ny", L"1234567x\r\n"},
      {L"12345678", "x\ny", L"12345678x"},
      {L"1234567890", "x", L"1234567890"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clipboard);
    SetText(edit_, c.text);
    Caret(c.text.size());
    test::SetClipboardText(c.clipboard);
    Press('V', {KEY_CONTROL});
    EXPECT_EQ(GetText(edit_), c.want);
  }
  // Text set from outside is not limited; what is typed then is refused, deleting still works.
  SetText(edit_, std::wstring(12, L'a'));
  EXPECT_EQ(GetText(edit_).size(), 12u);
  Caret(12);
  Type("b");
  Press(KEY_BACK);
  EXPECT_EQ(GetText(edit_), std::wstring(11, L'a'));
}

TEST_F(UiEditTest, SelectionByKeysAndMouseGoesThroughTheClipboard) {
  const std::wstring text = L"Hello w\u00F6rld\r\nsecond \U0001F600 line";
  SetText(edit_, text);
  // Shift with End and Home selects along the line; Ctrl+C copies with this platform's line breaks.
  Press(KEY_END, {KEY_SHIFT});
  EXPECT_EQ(Sel(), std::make_pair(0u, 11u));
  Press('C', {KEY_CONTROL});
  EXPECT_EQ(test::ClipboardText(), "Hello w\xC3\xB6rld");
  Press(KEY_DOWN, {KEY_SHIFT});
  Press(KEY_LEFT, {KEY_SHIFT});
  Press(KEY_LEFT, {KEY_SHIFT});
  Press(KEY_HOME, {KEY_SHIFT});
  EXPECT_EQ(Sel(), std::make_pair(0u, 13u));
  Press('C', {KEY_CONTROL});
  EXPECT_EQ(test::ClipboardText(), "Hello w\xC3\xB6rld\n");
  Press(KEY_RIGHT);   // an arrow without Shift ends the selection at its side
  EXPECT_EQ(Sel(), std::make_pair(13u, 13u));

  // Ctrl+A, cut, paste back: the round trip gives the text with its "\r\n".
  Press('A', {KEY_CONTROL});
  EXPECT_EQ(Sel(), std::make_pair(0u, uint32_t(text.size())));
  Press('X', {KEY_CONTROL});
  EXPECT_EQ(GetText(edit_), L"");
  EXPECT_EQ(test::ClipboardText(), "Hello w\xC3\xB6rld\nsecond \xF0\x9F\x98\x80 line");
  Press('V', {KEY_CONTROL});
  Press('V', {KEY_CONTROL});
  EXPECT_EQ(GetText(edit_), text + text);
  // Typing over a selection replaces it.
  Press('A', {KEY_CONTROL});
  Type("new");
  EXPECT_EQ(GetText(edit_), L"new");

  // Press and drag selects; Shift with a click extends from the anchor.
  SetText(edit_, text);
  const Point a = PosOf(0), b = PosOf(5), c = PosOf(15);
  test::MouseMove(edit_, a.x + 1, a.y + 6);
  test::MouseDown(edit_, a.x + 1, a.y + 6);
  test::MouseMove(edit_, b.x + 1, b.y + 6);
  test::MouseUp(edit_, b.x + 1, b.y + 6);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(Sel(), std::make_pair(0u, 5u));
  EXPECT_EQ(CaptureWindow(), 0u);
  Press('C', {KEY_CONTROL});
  EXPECT_EQ(test::ClipboardText(), "Hello");
  test::KeyDown(KEY_SHIFT);
  test::Click(edit_, c.x + 1, c.y + 6);
  test::KeyUp(KEY_SHIFT);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(Sel(), std::make_pair(0u, 15u));
  // A plain click puts the caret there; copying nothing leaves the clipboard as it was.
  test::Click(edit_, b.x + 1, b.y + 6);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(Sel(), std::make_pair(5u, 5u));
  Press('C', {KEY_CONTROL});
  EXPECT_EQ(test::ClipboardText(), "Hello");
}

TEST_F(UiEditTest, LinesWrapAtWordsWithinTheWidthAndHomeEndKeepToTheLine) {
  std::wstring text;
  for (int i = 0; i < 30; ++i) text += L"word" + std::to_wstring(10 + i) + L" ";
  SetText(edit_, text);
  ASSERT_GT(Lines(), 2);
  // Each line after the first starts a word, and no character passes the text's right side.
  const int right = kW - 2 - 17;   // inside the edge, left of the scroll bar
  for (int64_t line = 1; line < Lines(); ++line) {
    const int64_t start = LineStart(line);
    ASSERT_GT(start, 0);
    EXPECT_EQ(text[size_t(start) - 1], L' ') << line;
    EXPECT_EQ(text[size_t(start)], L'w') << line;
  }
  for (size_t i = 0; i < text.size(); ++i) EXPECT_LT(PosOf(i).x, right) << i;
  // A word wider than the box breaks inside it.
  SetText(edit_, std::wstring(300, L'm'));
  EXPECT_GT(Lines(), 1);

  // Home and End keep to the line shown; Up and Down go between lines at the same x.
  SetText(edit_, text);
  Caret(size_t(LineStart(1)) + 2);
  Press(KEY_END);
  EXPECT_EQ(CaretLine(), 1);   // after the line's last blank, still on that line
  EXPECT_EQ(Sel().first, uint32_t(LineStart(2)));
  Press(KEY_HOME);
  EXPECT_EQ(Sel().first, uint32_t(LineStart(1)));
  Press(KEY_DOWN);
  EXPECT_EQ(CaretLine(), 2);
  EXPECT_EQ(Sel().first, uint32_t(LineStart(2)));
  Press(KEY_UP);
  Press(KEY_UP);
  EXPECT_EQ(CaretLine(), 0);
  Press(KEY_UP);   // nothing above the first line
  EXPECT_EQ(Sel().first, 0u);

  // A narrower box, or a larger font, wraps the same text into more lines.
  const int64_t wide = Lines();
  MoveWindowTo(edit_, 24, 402, kW / 2, kH);
  const int64_t narrow = Lines();
  EXPECT_GT(narrow, wide);
  Font* large = CreateFontOf("Segoe UI", 30, 400);
  SetWindowFont(edit_, large);
  EXPECT_GT(Lines(), narrow);
  SetWindowFont(edit_, font_);
  DeleteFont(large);
}

TEST_F(UiEditTest, TheViewFollowsTheCaretAndScrollsByWheelAndBar) {
  const int bottom = kH - 2;   // inside the edge
  for (int i = 0; i < 12; ++i) {
    Type("line " + std::to_string(i));
    Press(KEY_RETURN);
    // The caret's line stays whole in view while the text outgrows the box.
    const Point at = PosOf(Sel().first);
    const int lineH = PosOf(Sel().first).y - PosOf(size_t(LineStart(CaretLine() - 1))).y;
    EXPECT_GE(at.y, 2) << i;
    EXPECT_LE(at.y + lineH, bottom) << i;
  }
  const int64_t scrolled = FirstVisible();
  EXPECT_GT(scrolled, 0);
  EXPECT_EQ(Lines(), 13);

  Press(KEY_HOME, {KEY_CONTROL});
  EXPECT_EQ(FirstVisible(), 0);
  EXPECT_EQ(Sel().first, 0u);
  // The wheel scrolls three lines a notch, up to where the last line is the lowest shown; the caret
  // stays where it is.
  test::MouseWheel(edit_, 100, 60, -1);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(FirstVisible(), 3);
  test::MouseWheel(edit_, 100, 60, -10);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(FirstVisible(), scrolled);
  EXPECT_EQ(Sel().first, 0u);
  test::MouseWheel(edit_, 100, 60, 1);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(FirstVisible(), scrolled - 3);
  // The bar's arrows scroll a line, its track a page.
  const int barX = kW - 2 - 8;
  test::Click(edit_, barX, 6);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(FirstVisible(), scrolled - 4);
  test::Click(edit_, barX, kH - 6);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(FirstVisible(), scrolled - 3);
  test::Click(edit_, barX, kH - 22);   // the track just above the lower arrow, below the thumb
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(FirstVisible(), scrolled);
  // Dragging the thumb, now at the track's foot, to the top scrolls to the first line.
  test::MouseMove(edit_, barX, kH - 22);
  test::MouseDown(edit_, barX, kH - 22);
  test::MouseMove(edit_, barX, 60);
  test::MouseMove(edit_, barX, -40);
  test::MouseUp(edit_, barX, -40);
  ASSERT_TRUE(test::PumpUntilIdle());
  EXPECT_EQ(FirstVisible(), 0);
  EXPECT_EQ(Sel().first, 0u);
  // Page Down moves the caret and the view a page of whole lines; Page Up comes back.
  const int lineH = PosOf(size_t(LineStart(1))).y - PosOf(0).y;
  Press(KEY_NEXT);
  EXPECT_EQ(CaretLine(), (kH - 4 - 2) / lineH);
  EXPECT_GT(FirstVisible(), 0);
  Press(KEY_PRIOR);
  EXPECT_EQ(CaretLine(), 0);
  EXPECT_EQ(FirstVisible(), 0);
  // Deleting the text brings the view back to the top.
  Press('A', {KEY_CONTROL});
  Press(KEY_DELETE);
  EXPECT_EQ(FirstVisible(), 0);
  EXPECT_EQ(Lines(), 1);
}

// The pixel closest to c among the pixels of a region, and how far it is (the largest channel gap).
int NearestGap(const std::vector<Colour>& px, int width, const Rect& region, Colour c) {
  int best = 256;
  for (int y = region.top; y < region.bottom; ++y)
    for (int x = region.left; x < region.right; ++x) {
      const Colour p = px[size_t(y) * size_t(width) + size_t(x)];
      const int gap = std::max({std::abs(RedOf(p) - RedOf(c)), std::abs(GreenOf(p) - GreenOf(c)),
                                std::abs(BlueOf(p) - BlueOf(c))});
      best = std::min(best, gap);
    }
  return best;
}

int Luma(Colour c) { return RedOf(c) * 3 + GreenOf(c) * 6 + BlueOf(c); }

TEST_F(UiEditTest, PaintsInTheParentsColoursInsideASunkenEdge) {
  struct Case {
    bool answered;
    Colour back, ink;
  } cases[] = {{true, kBack, kInk}, {false, Rgb(0xFF, 0xFF, 0xFF), Rgb(0, 0, 0)}};
  SetText(edit_, L"HHHH EEEE");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answered ? "the parent's colours" : "no answer");
    colours_ = c.answered;
    SetFocusTo(main_);   // no caret
    InvalidateWindow(edit_, true);
    int w = 0, h = 0;
    std::vector<Colour> px = test::ReadWindowPixels(edit_, &w, &h);
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    auto at = [&](int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; };
    EXPECT_EQ(at(2, 2), c.back);
    EXPECT_EQ(at(300, 100), c.back);
    const Rect firstLine{2, 2, 200, 28};
    EXPECT_LE(NearestGap(px, w, firstLine, c.ink), 40);   // the glyphs' cores
    // The sunken edge: darker than the background at the top and left, lighter at the bottom and
    // right, except where the background is white already.
    for (Point p : {Point{0, 50}, Point{1, 50}, Point{300, 0}, Point{300, 1}}) EXPECT_LT(Luma(at(p.x, p.y)), Luma(c.back));
    for (Point p : {Point{kW - 1, 50}, Point{300, kH - 1}}) EXPECT_GE(Luma(at(p.x, p.y)), Luma(c.back));
    // The bar stands apart from the text's background.
    EXPECT_NE(at(kW - 2 - 4, 60), c.back);

    // Selected, the text shows inverted: the selection in the text colour.
    SetFocusTo(edit_);
    Press('A', {KEY_CONTROL});
    px = test::ReadWindowPixels(edit_, &w, &h);
    const Point start = PosOf(0), blank = PosOf(4);
    EXPECT_EQ(at(blank.x + 1, blank.y + 1), c.ink);
    EXPECT_LE(NearestGap(px, w, Rect{start.x, start.y, blank.x, blank.y + 16}, c.back), 40);   // the glyphs
  }
}

TEST_F(UiEditTest, ReadsBackTextInAnyScript) {
  const std::string typed =
      "Gr\xC3\xBC\xC3\x9F" "e \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 "   // German, Russian
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E "                                      // Japanese
      "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 "                                  // Arabic
      "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89 \xF0\x9D\x84\x9E";                         // emoji, a musical clef
  Type(typed);
  const std::wstring want = os::DecodeUtf8(typed);
  EXPECT_EQ(GetText(edit_), want);
  EXPECT_EQ(os::EncodeUtf8(GetText(edit_)), typed);
  EXPECT_EQ(os::Utf16Length(GetText(edit_)), want.size() + 3);   // three characters above U+FFFF
  EXPECT_EQ(Sel().first, uint32_t(want.size()));
  // Set text comes back as it went in.
  const std::wstring set = L"\U0001F600\r\n\u05E9\u05DC\u05D5\u05DD \u00E9t\u00E9";
  SetText(edit_, set);
  EXPECT_EQ(GetText(edit_), set);
}

}  // namespace
}  // namespace uitest
