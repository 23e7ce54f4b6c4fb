// The help window opened from the cabinet: its section boxes, bevels and key table at fixed pixels,
// one window at a time, and the three ways it closes.
#include <gtest/gtest.h>

#include <vector>

#include "app/cabinet/main_window.h"
#include "app/common/look.h"
#include "app/common/owner_buttons.h"
#include "app/popups/help_window.h"
#include "app/popups/section_box.h"
#include "platform/ui/dc.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test.h"
#include "tests/app/cabinet_fixture.h"

namespace {

constexpr ui::Colour kBoxFill = ui::Rgb(0x0A, 0x16, 0x12);

struct Spot {
  const char* what;
  int x, y;
  ui::Colour want;
};

class HelpWindowTest : public CabinetTest {
 protected:
  ui::Hwnd OpenHelp() {
    ClickControl(IDC_HELP);
    return g_helpWindow;
  }
  // Pixels that differ from the colour inside a rectangle of the window.
  static int Differing(const std::vector<ui::Colour>& px, int width, const ui::Rect& r, ui::Colour c) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += px[size_t(y) * size_t(width) + size_t(x)] != c;
    return n;
  }
};

TEST_F(HelpWindowTest, OpensOnceFromTheCabinet) {
  const ui::Hwnd help = OpenHelp();
  ASSERT_NE(help, 0u);
  EXPECT_EQ(ui::ClassOf(help), HELP_WINDOW_CLASS);
  EXPECT_EQ(ui::GetText(help), L"V-Brikfall - Help");
  EXPECT_EQ(ui::ParentOf(help), main_);
  EXPECT_EQ(ui::WindowRect(help).Width(), 760);
  EXPECT_EQ(ui::WindowRect(help).Height(), 868);
  const ui::Hwnd close = ui::ChildById(help, IDC_HELP_CLOSE);
  ASSERT_NE(close, 0u);
  EXPECT_EQ(ui::GetText(close), L"Close");
  const ui::Rect at = ui::WindowRect(close);
  EXPECT_EQ(at.left, 584);
  EXPECT_EQ(at.top, 772);
  EXPECT_EQ(at.Width(), 120);
  EXPECT_EQ(at.Height(), 36);
  // Asked again, the open window comes to the front instead of a second one.
  ui::BringToFront(main_);
  ui::test::PumpUntilIdle();
  EXPECT_EQ(OpenHelp(), help);
  EXPECT_EQ(ui::ForegroundWindow(), help);
}

TEST_F(HelpWindowTest, PaintsTheBandTheSectionBoxesAndTheKeyTable) {
  const ui::Hwnd help = OpenHelp();
  ASSERT_NE(help, 0u);
  int w = 0, h = 0;
  const std::vector<ui::Colour> px = ui::test::ReadWindowPixels(help, &w, &h);
  ASSERT_GE(h, 808);
  const int r = w - 24;   // the boxes' right edge
  const Spot spots[] = {
      {"band", 8, 4, COLOR_HEADER},
      {"below the band", 8, 80, COLOR_BACKGROUND},
      // The Controls box, (24, 88) to (W - 24, 282): the outer bevel, then the inner one swapped.
      {"outer top left", 24, 88, ui::Rgb(0x60, 0xC4, 0x8C)},
      {"outer bottom left", 24, 281, ui::Rgb(0x60, 0xC4, 0x8C)},
      {"outer top right", r - 1, 88, ui::Rgb(0x02, 0x06, 0x06)},
      {"outer bottom right", r - 1, 281, ui::Rgb(0x02, 0x06, 0x06)},
      {"outer bottom", 200, 281, ui::Rgb(0x02, 0x06, 0x06)},
      {"inner top left", 25, 89, ui::Rgb(0xA0, 0xE4, 0xC4)},
      {"inner bottom right", r - 2, 280, ui::Rgb(0x10, 0x30, 0x24)},
      {"inner right", r - 2, 200, ui::Rgb(0x10, 0x30, 0x24)},
      {"top shine", 300, 90, BlendColour(kBoxFill, ui::Rgb(0x60, 0xC4, 0x8C), 50)},
      {"fill", 30, 200, kBoxFill},
      {"foot", 300, 279, ui::Rgb(0x06, 0x0E, 0x0C)},
      {"rule", 300, 132, BlendColour(ui::Rgb(0x30, 0xA8, 0x70), ui::Rgb(0x0C, 0x16, 0x12), 90)},
      {"before the rule", 39, 132, kBoxFill},
      {"after the rule", r - 16, 132, kBoxFill},
      // Key caps from x 44 to 194, at y 145, 177 and 209, 26 high.
      {"first cap top left", 44, 145, ui::Rgb(0x50, 0xB0, 0x8C)},
      {"first cap bottom right", 193, 170, ui::Rgb(0x02, 0x08, 0x08)},
      {"first cap inside", 46, 147, ui::Rgb(0x0E, 0x24, 0x1C)},
      {"between the caps", 100, 173, kBoxFill},
      {"second cap top left", 44, 177, ui::Rgb(0x50, 0xB0, 0x8C)},
      {"third cap bottom left", 44, 234, ui::Rgb(0x50, 0xB0, 0x8C)},
      {"third cap bottom right", 193, 234, ui::Rgb(0x02, 0x08, 0x08)},
      {"below the third cap", 100, 236, kBoxFill},
      // The other two boxes: y 298 to 512 and 528 to 756.
      {"run box top left", 24, 298, ui::Rgb(0x60, 0xC4, 0x8C)},
      {"run box bottom right", r - 1, 511, ui::Rgb(0x02, 0x06, 0x06)},
      {"between the boxes", 300, 520, COLOR_BACKGROUND},
      {"pot box top left", 24, 528, ui::Rgb(0x60, 0xC4, 0x8C)},
      {"pot box bottom right", r - 1, 755, ui::Rgb(0x02, 0x06, 0x06)},
      {"left margin", 12, 400, COLOR_BACKGROUND},
  };
  for (const Spot& s : spots)
    EXPECT_EQ(px[size_t(s.y) * size_t(w) + size_t(s.x)], s.want) << s.what << " at " << s.x << "," << s.y;

  // Texts, without depending on the glyphs: the titles, the caps' keys and meanings and the
  // sections' lines put ink where they belong.
  const struct {
    const char* what;
    ui::Rect area;
    ui::Colour ground;
  } inked[] = {
      {"Controls title", {42, 102, 300, 128}, kBoxFill},
      {"first key", {46, 147, 192, 169}, ui::Rgb(0x0E, 0x24, 0x1C)},
      {"first meaning", {210, 145, 500, 171}, kBoxFill},
      {"third meaning", {210, 209, 500, 235}, kBoxFill},
      {"first line of the run", {44, 355, 400, 379}, kBoxFill},
      {"last line of the pot", {44, 585 + 6 * 24, 600, 750}, kBoxFill},
      {"program name", {84, 16, 300, 52}, COLOR_HEADER},
  };
  for (const auto& t : inked) EXPECT_GT(Differing(px, w, t.area, t.ground), 20) << t.what;
  // The run's six lines end above the box's foot.
  EXPECT_EQ(Differing(px, w, {44, 355 + 6 * 24, r - 2, 508}, kBoxFill), 0);
  // Close is drawn as an owner-drawn button.
  EXPECT_NE(px[size_t(790) * size_t(w) + 590], COLOR_BACKGROUND);
}

TEST(SectionBoxTest, BevelPaintsEachFramePixelOnceInItsColour) {
  ui::Dc* dc = ui::CreateBitmapDc(12, 10);
  ASSERT_NE(dc, nullptr);
  const ui::Colour light = ui::Rgb(200, 0, 0), dark = ui::Rgb(0, 0, 200);
  for (bool swapped : {false, true}) {
    SCOPED_TRACE(swapped);
    ui::FillSolid(dc, {0, 0, 12, 10}, 0);
    DrawBevel(dc, {2, 2, 10, 8}, light, dark, swapped);
    const std::vector<ui::Colour> px = ui::ReadDcPixels(dc);
    auto at = [&](int x, int y) { return px[size_t(y) * 12 + size_t(x)]; };
    const ui::Colour l = swapped ? dark : light, d = swapped ? light : dark;
    for (int y = 2; y < 8; ++y) {
      EXPECT_EQ(at(2, y), l) << "left " << y;
      EXPECT_EQ(at(9, y), d) << "right " << y;
    }
    for (int x = 3; x < 9; ++x) {
      EXPECT_EQ(at(x, 2), l) << "top " << x;
      EXPECT_EQ(at(x, 7), d) << "bottom " << x;
    }
    // Inside and outside untouched.
    EXPECT_EQ(at(5, 5), 0u);
    EXPECT_EQ(at(1, 1), 0u);
    EXPECT_EQ(at(10, 8), 0u);
  }
  ui::DeleteBitmapDc(dc);
}

TEST_F(HelpWindowTest, CloseButtonEscapeAndTheCloseBoxCloseIt) {
  for (const char* way : {"button", "escape", "close box"}) {
    SCOPED_TRACE(way);
    const ui::Hwnd help = OpenHelp();
    ASSERT_NE(help, 0u);
    const std::string how = way;
    if (how == "button") {
      const ui::Hwnd close = ui::ChildById(help, IDC_HELP_CLOSE);
      ui::test::Click(close, 10, 10);
    } else if (how == "escape") {
      ui::test::KeyDown(ui::KEY_ESCAPE);
    } else {
      ui::test::RequestClose(help);
    }
    ui::test::PumpUntilIdle();
    EXPECT_FALSE(ui::IsWindowAlive(help));
    EXPECT_EQ(g_helpWindow, 0u);
    EXPECT_TRUE(ui::IsWindowAlive(main_));
  }
}

}  // namespace
