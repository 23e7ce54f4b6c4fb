#include <gtest/gtest.h>

#include <vector>

#include "app/cabinet/main_window.h"
#include "app/common/app_art.h"
#include "app/common/app_state.h"
#include "app/common/look.h"
#include "app/common/owner_buttons.h"
#include "app/game/game.h"
#include "platform/ui/image.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test.h"
#include "tests/app/cabinet_fixture.h"

TEST(BlendColourTest, Vectors) {
  struct Case {
    ui::Colour a, b;
    uint32_t t;
    ui::Colour want;
  } cases[] = {
      {ui::Rgb(0, 0, 0), ui::Rgb(255, 255, 255), 128, ui::Rgb(0x80, 0x80, 0x80)},
      {ui::Rgb(255, 255, 255), ui::Rgb(0, 0, 0), 1, ui::Rgb(0xFE, 0xFE, 0xFE)},
      {ui::Rgb(0x14, 0x64, 0x48), ui::Rgb(0x38, 0xD4, 0x8C), 0, ui::Rgb(0x14, 0x64, 0x48)},
      {ui::Rgb(0x14, 0x64, 0x48), ui::Rgb(0x38, 0xD4, 0x8C), 255, ui::Rgb(0x38, 0xD4, 0x8C)},
      // Channels stay apart: red only moves red.
      {ui::Rgb(0, 0x40, 0x80), ui::Rgb(255, 0x40, 0x80), 51, ui::Rgb(51, 0x40, 0x80)},
      // Past 255 the result is clamped, never wrapped.
      {ui::Rgb(0, 0, 0), ui::Rgb(255, 255, 255), 300, ui::Rgb(255, 255, 255)},
      {ui::Rgb(255, 255, 255), ui::Rgb(0, 0, 0), 300, ui::Rgb(0, 0, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(BlendColour(c.a, c.b, c.t), c.want) << std::hex << c.a << " " << c.b << " " << c.t;
}

TEST(AppArtTest, NearBlackBecomesTransparent) {
  ui::Image* image = ui::CreateImage(4, 1);
  ASSERT_NE(image, nullptr);
  uint32_t* px = ui::LockPixels(image);
  px[0] = 0xFF252525;   // all below 38
  px[1] = 0xFF260000;   // red 38: kept
  px[2] = 0x80000025;   // half transparent, dark: cleared
  px[3] = 0xFF30A870;
  ui::UnlockPixels(image);
  ClearNearBlack(image);
  px = ui::LockPixels(image);
  EXPECT_EQ(px[0] >> 24, 0u);
  EXPECT_EQ(px[1], 0xFF260000u);
  EXPECT_EQ(px[2] >> 24, 0u);
  EXPECT_EQ(px[3], 0xFF30A870u);
  ui::UnlockPixels(image);
  ui::DeleteImage(image);
}

TEST(AppArtTest, ArtIsFittedTo128) {
  struct Case {
    int w, h;
    int wantW, wantH;
    bool same;
  } cases[] = {{100, 100, 100, 100, true}, {128, 128, 128, 128, true}, {129, 10, 128, 128, false}, {1024, 1024, 128, 128, false}};
  for (const Case& c : cases) {
    ui::Image* art = ui::CreateImage(c.w, c.h);
    ASSERT_NE(art, nullptr);
    ui::Image* fitted = FitArtSize(art);
    ASSERT_NE(fitted, nullptr);
    EXPECT_EQ(fitted == art, c.same) << c.w << "x" << c.h;
    EXPECT_EQ(ui::ImageWidth(fitted), c.wantW);
    EXPECT_EQ(ui::ImageHeight(fitted), c.wantH);
    ui::DeleteImage(fitted);
  }
  EXPECT_EQ(FitArtSize(nullptr), nullptr);
}

// The 1024 px art is reduced by block means: a uniform block keeps its colour, a block half clear
// keeps the colour of its opaque half at half its alpha.
TEST(AppArtTest, BlockReductionAveragesByAlpha) {
  ui::Image* big = ui::CreateImage(1024, 1024);
  ASSERT_NE(big, nullptr);
  uint32_t* px = ui::LockPixels(big);
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 1024; ++x) {
      uint32_t& p = px[size_t(y) * 1024 + size_t(x)];
      if (x < 8 && y < 8) p = 0xFF30A870;                         // block (0, 0): one colour
      else if (x >= 8 && x < 16 && y < 8) p = (x < 12) ? 0xFFC83214 : 0x000000FF;   // half clear
      else if (x >= 16 && x < 24 && y < 8) p = ((x + y) % 2) ? 0xFF000000 : 0xFFFFFFFF;  // checkered
    }
  ui::UnlockPixels(big);
  ui::Image* small = FitArtSize(big);
  ASSERT_NE(small, nullptr);
  ASSERT_EQ(ui::ImageWidth(small), 128);
  ASSERT_EQ(ui::ImageHeight(small), 128);
  px = ui::LockPixels(small);
  EXPECT_EQ(px[0], 0xFF30A870u);
  EXPECT_EQ(px[1], 0x80C83214u);
  EXPECT_EQ(px[2], 0xFF808080u);
  EXPECT_EQ(px[3] >> 24, 0u);   // a clear block stays clear
  ui::UnlockPixels(small);
  ui::DeleteImage(small);
  EXPECT_EQ(ShrinkByBlocks(nullptr, 8, 8), nullptr);
}

TEST(AppArtTest, EmbeddedArtLoads) {
  ui::Image* big = LoadArtBitmap();
  ASSERT_NE(big, nullptr) << "the program was built without its art";
  EXPECT_EQ(ui::ImageWidth(big), 1024);
  EXPECT_EQ(ui::ImageHeight(big), 1024);
  const uint32_t* px = ui::LockPixels(big);
  EXPECT_EQ(px[0] >> 24, 0u);                    // the ground is transparent
  EXPECT_EQ(px[512 * 1024 + 512] >> 24, 0xFFu);  // the tile is opaque
  ui::UnlockPixels(big);
  ui::DeleteImage(big);
  ui::Image* art = LoadAppArt();
  ASSERT_NE(art, nullptr);
  EXPECT_EQ(ui::ImageWidth(art), 128);
  ui::DeleteImage(art);
}

namespace {

// A parent that records the commands its buttons send.
std::vector<int> g_commands;
ui::LResult RecordingParentProc(ui::Hwnd window, ui::Msg msg, ui::WParam wp, ui::LParam lp) {
  if (msg == ui::WM_COMMAND) {
    g_commands.push_back(int(ui::LowWord(wp)));
    return 0;
  }
  if (msg == ui::WM_DRAWITEM) {
    PaintOwnerButton(reinterpret_cast<const ui::DrawItem*>(lp));
    return 1;
  }
  return ui::DefaultProcedure(window, msg, wp, lp);
}

// The face colour of row i of a button of height h.
ui::Colour FaceRow(ui::Colour top, ui::Colour bottom, int i, int h) {
  return BlendColour(top, bottom, uint32_t(i * 255 / (h - 1)));
}

}  // namespace

class OwnerButtonTest : public CabinetTest {};

TEST_F(OwnerButtonTest, OnlyAReleaseInsideClicks) {
  ui::WindowClass cls;
  cls.name = "BrikfallButtonTestParent";
  cls.proc = RecordingParentProc;
  ui::RegisterWindowClass(cls);
  ui::CreateParams p;
  p.class_name = cls.name;
  p.style = ui::WS_OVERLAPPEDWINDOW;
  p.x = 0;
  p.y = 0;
  p.width = 400;
  p.height = 300;
  const ui::Hwnd parent = ui::CreateWindowOf(p);
  ASSERT_NE(parent, 0u);
  ui::ShowWindowAs(parent, ui::SHOW_NORMAL);
  const ui::Hwnd button = CreateOwnerButton(parent, L"Go", 77, 100, 100, 120, 34);
  ASSERT_NE(button, 0u);
  ui::test::PumpUntilIdle();

  struct Case {
    const char* what;
    ui::Point down, up;   // parent client coordinates
    size_t commands;
  } cases[] = {
      {"press and release inside", {150, 110}, {160, 120}, 1},
      {"press inside, release outside", {150, 110}, {300, 250}, 0},
      {"press outside, release inside", {20, 20}, {150, 110}, 0},
  };
  for (const Case& c : cases) {
    g_commands.clear();
    ui::test::MouseMove(parent, c.down.x, c.down.y);
    ui::test::MouseDown(parent, c.down.x, c.down.y);
    ui::test::MouseMove(parent, c.up.x, c.up.y);
    ui::test::MouseUp(parent, c.up.x, c.up.y);
    ui::test::PumpUntilIdle();
    EXPECT_EQ(g_commands.size(), c.commands) << c.what;
    if (!g_commands.empty()) {
      EXPECT_EQ(g_commands[0], 77) << c.what;
    }
  }
  // Hot while the mouse is over the button, not after it left.
  ui::test::MouseMove(parent, 150, 110);
  ui::test::PumpUntilIdle();
  EXPECT_NE(ui::GetProperty(button, HOT_PROPERTY), 0);
  ui::test::MouseMove(parent, 20, 20);
  ui::test::PumpUntilIdle();
  EXPECT_EQ(ui::GetProperty(button, HOT_PROPERTY), 0);
  ui::DestroyWindowOf(parent);
  ui::test::PumpUntilIdle();
}

TEST_F(OwnerButtonTest, FacesOfEnabledAndDisabledButtons) {
  ui::test::MouseMove(main_, 1000, 1000);   // nothing hot
  ui::test::PumpUntilIdle();
  struct Case {
    int id;
    bool enabled;
    ui::Colour surroundings;
  } cases[] = {
      {IDC_RECORD_SCORE, false, COLOR_BACKGROUND},   // disabled at creation
      {IDC_WEEKLY_BOARD, true, COLOR_BACKGROUND},
      {IDC_PLAY, false, COLOR_HEADER},                // in the header band
      {IDC_PLAY, true, COLOR_HEADER},
  };
  for (const Case& c : cases) {
    ui::EnableWindowAs(Control(c.id), c.enabled);
    ui::InvalidateWindow(Control(c.id), false);
    const ui::Rect r = PlaceOf(c.id);
    ui::Colour top = BUTTON_FACE_TOP, bottom = BUTTON_FACE_BOTTOM;
    if (!c.enabled) {
      top = BlendColour(top, c.surroundings, 120);
      bottom = BlendColour(bottom, c.surroundings, 120);
    }
    // Left of the text, clear of the border and the rounded corners.
    for (int i = 4; i < r.Height() - 4; ++i)
      ASSERT_EQ(ui::test::PixelAt(main_, r.left + 5, r.top + i), FaceRow(top, bottom, i, r.Height()))
          << "button " << c.id << (c.enabled ? " enabled" : " disabled") << " row " << i;
  }
  // The corner outside the rounding shows the surroundings.
  EXPECT_EQ(ui::test::PixelAt(main_, PlaceOf(IDC_PLAY).left, PlaceOf(IDC_PLAY).top), COLOR_HEADER);
  EXPECT_EQ(ui::test::PixelAt(main_, PlaceOf(IDC_HELP).left, PlaceOf(IDC_HELP).top), COLOR_BACKGROUND);
}

TEST_F(OwnerButtonTest, RecordScoreFlashesAfterGameOver) {
  ui::test::MouseMove(main_, 1000, 1000);
  ui::test::PumpUntilIdle();
  const ui::Rect r = PlaceOf(IDC_RECORD_SCORE);
  const int row = r.Height() / 2;
  const ui::Colour normal = FaceRow(BUTTON_FACE_TOP, BUTTON_FACE_BOTTOM, row, r.Height());
  const ui::Colour flash = FaceRow(BlendColour(COLOR_ACCENT, FLASH_LIGHT, 80), BlendColour(BUTTON_FACE_BOTTOM, COLOR_ACCENT, 80),
                                   row, r.Height());
  auto face = [&] { return ui::test::PixelAt(main_, r.left + 5, r.top + row); };

  // After game over the run timer repaints the button; its face follows the 280 ms phases.
  g_appState = APP_GAME_OVER;
  g_runFinished = true;
  ui::EnableWindowAs(Control(IDC_RECORD_SCORE), true);
  os::SetTestTicks(280 * 100 + 10);   // an even phase
  ui::SetTimerOn(main_, RUN_TIMER_ID, RUN_TIMER_PERIOD_MS);
  ui::test::PumpFor(32, 16);
  EXPECT_EQ(face(), normal);
  ui::test::PumpFor(280, 16);   // odd phase
  EXPECT_EQ(face(), flash);
  ui::test::PumpFor(280, 16);   // even again
  EXPECT_EQ(face(), normal);
  ui::test::PumpFor(280, 16);
  EXPECT_EQ(face(), flash);

  // Once recorded, or while a new run plays, the face is steady in the odd phases too.
  struct Case {
    int state;
    bool finished;
  } cases[] = {{APP_SCORE_RECORDED, false}, {APP_GAME_OVER, false}, {APP_PLAYING, false}};
  for (const Case& c : cases) {
    g_appState = c.state;
    g_runFinished = c.finished;
    ui::InvalidateWindow(Control(IDC_RECORD_SCORE), false);
    EXPECT_EQ(face(), normal) << c.state;
  }
  g_appState = APP_IDLE;
}
