// The update check: the version read from small release pages, the version label, and the offer
// to open the page, against the release page's HTTPS stand-in; during a run the offer waits for the
// run's end (driven on the test clock).
#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <cstdint>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "app/cabinet/update_check.h"
#include "app/common/http_helpers.h"
#include "app/common/workers.h"
#include "tests/app/cabinet_fixture.h"
#include "tests/stand_ins/https_stand_in_fixture.h"

namespace {

TEST(ParseVersionThousandths, ReadsPointedAndWholeNumbersWithinRange) {
  struct Case {
    std::string text;
    int32_t expected;
  };
  const std::vector<Case> cases = {
      {"0.002", 2},
      {"2", 2},   // a whole number counts thousandths
      {" \t0.5\r\n", 500},
      {"1.2.3", 1200},
      {"+3", 3},
      {"007", 7},
      {"12abc", 12},
      {"0.0015", 2},   // rounded half away from zero
      {"0.0004", 0},
      {"2147483647", INT32_MAX},
      {"2147483.647", INT32_MAX},
      {"", -1},
      {" \x01 ", -1},
      {".", -1},
      {"abc", -1},
      {"-1", -1},
      {"-0.5", -1},
      {"\xC2\xA0" "0.5", -1},
      {"2147483648", -1},   // one past the int32 range
      {"2147483.6475", -1},
      {"3000000.0", -1},
      {"99999999999999999999999999", -1},
      {std::string(5000, '9'), -1},
      {std::string(400, '9') + ".5", -1},
      {"1e400.0", -1},
      {"inf.0", -1},
      {"nan.5", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseVersionThousandths(c.text), c.expected) << "'" << c.text << "'";
}

TEST(ParseLatestVersion, FindsTheNumberAfterTheRightVersionWord) {
  struct Case {
    const char* what;
    std::string page;
    int32_t expected;
  };
  const std::string filler(23987, 'x');   // with "Version 0.015" the page is 24,000 bytes
  const std::vector<Case> cases = {
      {"current build", "<p>Current build: Version 0.002</p>", 2},
      {"whole number", "<p>Version: 2</p>", 2},
      {"own build", "Version 1", 1},
      {"own build pointed", "Version 0.001", 1},
      {"nbsp", "Version&nbsp;0.003", 3},
      {"numeric nbsp", "Version&#160;0.003", 3},
      {"upper-case nbsp", "Version&NBSP;0.003", 3},
      {"mixed-case entity is no blank", "Version&Nbsp;0.003", -1},
      {"markup", "<b>Version</b>: 0.004", 4},
      {"markup and entity", "Version<b>&nbsp;</b>0.017", 17},
      {"tag around the number", "Version <span class=\"v\">0.013</span>", 13},
      {"inside a tag is dropped", "<a title=\"version 9\">Version 0.014</a>", 14},
      {"last version", "<h2>Version history</h2><p>...</p><p>Version 0.005</p>", 5},
      {"current build picks the first after it",
       "Version 0.009 <p>Current build is ready: version 0.006</p> version 0.007", 6},
      {"current build without a version after it", "Version 0.008 <p>Current build</p>", 8},
      {"case and equals sign", "CURRENT BUILD VERSION=0.010", 10},
      {"tab", "Version\t0.011", 11},
      {"line break is not skipped", "Version\n0.012", -1},
      {"second point ends the number", "version 1.2.3", 1200},
      {"no number", "Version: beta", -1},
      {"word at the end", "the version", -1},
      {"no version", "Nothing to see", -1},
      {"empty", "", -1},
      {"over-long digit run", "Version 99999999999999999999", -1},
      {"over-long pointed run", "Version " + std::string(400, '1') + ".5", -1},
      {"int32 maximum", "Version 2147483647", INT32_MAX},
      {"page of 24,000 bytes", "Version 0.015" + filler, 15},
      {"one byte more cuts the word", "Version 0.015" + filler + "x", -1},
      {"long page, version near its end", std::string(100000, 'y') + "Version 0.016", 16},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseLatestVersion(c.page), c.expected) << c.what;
}

TEST(FormatVersion, PrintsThreeDecimalsAndNegativeAsOwnBuild) {
  EXPECT_EQ(FormatVersion(1), L"0.001");
  EXPECT_EQ(FormatVersion(2), L"0.002");
  EXPECT_EQ(FormatVersion(1200), L"1.200");
  EXPECT_EQ(FormatVersion(0), L"0.000");
  EXPECT_EQ(FormatVersion(-1), L"0.001");
  EXPECT_EQ(FormatVersion(INT32_MAX), L"2147483.647");
}

// The colour of the label's text: the pixel farthest from the background, named by the nearest of the
// label's three colours.
const char* LabelColour(ui::Hwnd label) {
  int w = 0, h = 0;
  const std::vector<ui::Colour> px = ui::test::ReadWindowPixels(label, &w, &h);
  auto distance = [](ui::Colour a, ui::Colour b) {
    int d = 0;
    for (int shift : {0, 8, 16}) d += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
    return d;
  };
  ui::Colour ink = COLOR_BACKGROUND;
  for (ui::Colour c : px)
    if (distance(c, COLOR_BACKGROUND) > distance(ink, COLOR_BACKGROUND)) ink = c;
  const std::pair<const char*, ui::Colour> named[] = {{"muted", COLOR_MUTED}, {"accent", COLOR_ACCENT}, {"alert", COLOR_ALERT}};
  const char* best = "none";
  int bestDistance = INT_MAX;
  for (const auto& [name, colour] : named)
    if (distance(ink, colour) < bestDistance) {
      bestDistance = distance(ink, colour);
      best = name;
    }
  return best;
}

// The cabinet with the release page on the stand-in; the page opened by the shell is recorded.
class UpdateCheckTest : public CabinetTest {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(stand_in::Start(&why)) << why;
    stand_in::Reset();
    // The check of the cabinet's start finds this build: no update, nothing asked.
    stand_in::Script("GET", RELEASE_PAGE_URL, stand_in::Text(200, "<html><p>Version 0.001</p></html>"));
    os::SetShellOpenHook([this](const std::string& url) {
      opened_.push_back(url);
      return true;
    });
    boxesBefore_ = ui::test::ShownMessageBoxes().size();
    CabinetTest::SetUp();
    ASSERT_TRUE(PumpUntil([] { return g_latestVersion == 1; }));
  }
  void TearDown() override {
    CabinetTest::TearDown();
    os::SetShellOpenHook({});
    stand_in::Reset();
  }

  // Pumps (real time, a few seconds at most) until cond holds.
  template <typename Cond>
  bool PumpUntil(Cond cond) {
    for (int i = 0; i < 1000 && !cond(); ++i) {
      ui::test::PumpUntilIdle();
      os::SleepMs(5);
    }
    ui::test::PumpUntilIdle();
    return cond();
  }
  std::vector<std::wstring> NewBoxes() const {
    const auto all = ui::test::ShownMessageBoxes();
    return std::vector<std::wstring>(all.begin() + long(boxesBefore_), all.end());
  }
  void ServeRelease(const std::string& page) { stand_in::Script("GET", RELEASE_PAGE_URL, stand_in::Text(200, page)); }
  std::wstring Label() const { return ui::GetText(Control(IDC_VERSION)); }
  std::wstring UpdateLabel() const { return L"Update available, " + Utf8ToWide(RELEASE_PAGE_URL); }
  std::wstring Offer(const wchar_t* latest) const {
    return std::wstring(L"A newer V-Brikfall is available.\n\nThis build:  0.001\nLatest:      ") + latest +
           L"\n\nOpen " + Utf8ToWide(RELEASE_PAGE_URL) + L" to download it?";
  }

  std::vector<std::string> opened_;
  size_t boxesBefore_ = 0;
};

TEST_F(UpdateCheckTest, TheLabelReadsTheOutcomeOfTheCheck) {
  // The start's check found this build: the accent colour, no box.
  EXPECT_EQ(Label(), L"Version 0.001");
  EXPECT_STREQ(LabelColour(Control(IDC_VERSION)), "accent");
  EXPECT_TRUE(NewBoxes().empty());
  ASSERT_EQ(stand_in::RequestsTo("GET", RELEASE_PAGE_URL).size(), 1u);

  // A page that cannot be read: unknown again, muted, no box.
  stand_in::Script("GET", RELEASE_PAGE_URL, stand_in::Text(404, "<p>Version 0.009</p>"));
  StartUpdateCheck(main_);
  ASSERT_TRUE(PumpUntil([] { return g_latestVersion == -1; }));
  EXPECT_EQ(Label(), L"Version 0.001");
  EXPECT_STREQ(LabelColour(Control(IDC_VERSION)), "muted");
  EXPECT_FALSE(g_updateAvailable);
  EXPECT_TRUE(NewBoxes().empty());

  // 'Version: 2' is the build after this one.
  ui::test::AnswerMessageBoxes({ui::IDNO});
  ServeRelease("<p>Version: 2</p>");
  StartUpdateCheck(main_);
  ASSERT_TRUE(PumpUntil([] { return g_updateAvailable; }));
  EXPECT_EQ(g_latestVersion, 2);
  EXPECT_EQ(Label(), UpdateLabel());
  EXPECT_STREQ(LabelColour(Control(IDC_VERSION)), "alert");
  EXPECT_EQ(NewBoxes(), std::vector<std::wstring>{Offer(L"0.002")});
  EXPECT_TRUE(opened_.empty());   // No opens nothing
}

TEST_F(UpdateCheckTest, YesOpensTheReleasePageAndSoDoesAClickOnTheLabel) {
  ui::test::AnswerMessageBoxes({ui::IDYES});
  ServeRelease("<html><body><h1>V-Brikfall</h1><p>Current build: Version 0.002</p></body></html>");
  StartUpdateCheck(main_);
  ASSERT_TRUE(PumpUntil([this] { return !opened_.empty(); }));
  EXPECT_EQ(NewBoxes(), std::vector<std::wstring>{Offer(L"0.002")});
  EXPECT_EQ(opened_, std::vector<std::string>{RELEASE_PAGE_URL});
  ClickControl(IDC_VERSION);
  EXPECT_EQ(opened_, (std::vector<std::string>{RELEASE_PAGE_URL, RELEASE_PAGE_URL}));
}

// As at start-up: the offer arrives before the cabinet's buttons have painted, so they paint disabled
// under the box. Once it is answered every button is drawn as it was before, enabled.
TEST_F(UpdateCheckTest, AfterTheOfferTheButtonsAreDrawnEnabledAgain) {
  const int ids[] = {IDC_PLAY, IDC_CONNECT, IDC_UNBIND, IDC_WEEKLY_BOARD, IDC_HELP, IDC_REPORT, IDC_CLOSE};
  std::vector<std::vector<ui::Colour>> before;
  for (int id : ids) before.push_back(ui::test::ReadWindowPixels(Control(id)));
  for (int id : ids) ui::InvalidateWindow(Control(id), true);
  ui::test::AnswerMessageBoxes({ui::IDNO});
  ASSERT_TRUE(ui::Post(main_, WM_APP_UPDATE_RESULT, 2 + 1, 0));
  ui::test::PumpUntilIdle();
  ASSERT_EQ(NewBoxes(), std::vector<std::wstring>{Offer(L"0.002")});
  for (size_t i = 0; i < std::size(ids); ++i)
    EXPECT_EQ(ui::test::ReadWindowPixels(Control(ids[i])), before[i]) << "button " << ids[i];
}

TEST_F(UpdateCheckTest, DuringARunTheOfferWaitsForTheRunsEnd) {
  StartRun();
  ui::test::PumpUntilIdle();
  ASSERT_EQ(g_appState, APP_PLAYING);
  ServeRelease("<p>Current build: Version 0.003</p>");
  StartUpdateCheck(main_);
  ASSERT_TRUE(PumpUntil([] { return g_updateAvailable; }));
  // The label says so at once; no box takes the keys from the run.
  EXPECT_EQ(Label(), UpdateLabel());
  EXPECT_TRUE(NewBoxes().empty());
  ui::test::KeyDown(ui::KEY_SPACE);
  ui::test::KeyUp(ui::KEY_SPACE);
  ui::test::PumpFor(500);
  ASSERT_FALSE(g_tapeEvents.empty());
  EXPECT_EQ(g_tapeEvents.back().code, INPUT_SERVE);
  EXPECT_TRUE(g_gameState.served);
  EXPECT_TRUE(NewBoxes().empty());

  // The last ball goes into the floor; with the run over the question is asked.
  ui::test::AnswerMessageBoxes({ui::IDNO});
  g_gameState.lives = 1;
  g_gameState.ball_x = 3000;
  g_gameState.ball_y = 4630;
  g_gameState.ball_vx = 0;
  g_gameState.ball_vy = 8;
  ui::test::PumpFor(200);
  EXPECT_EQ(g_appState, APP_GAME_OVER);
  EXPECT_EQ(NewBoxes(), std::vector<std::wstring>{Offer(L"0.003")});
  EXPECT_TRUE(opened_.empty());
}

TEST_F(UpdateCheckTest, AnOfferDuringTheEntryPaymentWaitsForTheRunThatPaymentStarts) {
  SetBusy(true);
  ServeRelease("<p>Version 0.004</p>");
  StartUpdateCheck(main_);
  ASSERT_TRUE(PumpUntil([] { return g_updateAvailable; }));
  EXPECT_TRUE(NewBoxes().empty());
  // The entry is paid: the run starts, and the offer waits on.
  ui::Post(main_, WM_APP_PAY_RESULT, PAY_KIND_ENTRY, ui::LParam(reinterpret_cast<intptr_t>(new std::string("success"))));
  ui::test::PumpUntilIdle();
  ASSERT_EQ(g_appState, APP_PLAYING);
  EXPECT_TRUE(NewBoxes().empty());
  EndRun();
  ui::test::PumpUntilIdle();
  EXPECT_EQ(NewBoxes(), std::vector<std::wstring>{Offer(L"0.004")});
}

}  // namespace
