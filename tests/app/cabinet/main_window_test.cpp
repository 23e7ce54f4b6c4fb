#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/cabinet/main_window.h"
#include "app/common/app_state.h"
#include "app/common/workers.h"
#include "app/game/game.h"
#include "app/game/tape.h"
#include "app/popups/help_window.h"
#include "app/popups/settings_window.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test.h"
#include "tests/app/cabinet_fixture.h"
#include "wallet/store/status_hook.h"

namespace {

struct Place {
  int id;
  int x, y, w, h;
};

bool SamePlace(const ui::Rect& r, const Place& p) {
  return r.left == p.x && r.top == p.y && r.Width() == p.w && r.Height() == p.h;
}

}  // namespace

TEST_F(CabinetTest, CreatesEveryControlWithItsText) {
  const std::vector<std::pair<int, std::wstring>> texts = {
      {IDC_CONNECT, L"Connect"},
      {IDC_UNBIND, L"Unbind"},
      {IDC_WALLET_LINE, L"Wallet: not connected"},
      {IDC_BALANCE_LINE, L"Kivo balance:  -"},
      {IDC_PLAY, L"Play  5000 sats"},
      {IDC_RECORD_SCORE, L"Record score"},
      {IDC_STATUS, L"Connect Kivo, then Play."},
      {IDC_TITLE, L"V-Brikfall"},
      {IDC_ARCADE_LABEL, L"Veldo Arcade"},
      // "-" until the window's first pot lookup answers; nothing serves the pot address here.
      {IDC_POT_LINE,
       g_potShownSeq < g_potLookupSeq ? L"Current weekly pot:  -" : L"Current weekly pot:  (lookup miss)"},
      {IDC_WEEKLY_BOARD, L"Weekly top scores"},
      {IDC_HELP, L"Help"},
      {IDC_CLOSE, L"Close"},
      {IDC_SETTINGS, L""},
      {IDC_VERSION, L"Version 0.001"},
      {IDC_REPORT, L"Report"},
  };
  for (const auto& t : texts) {
    ASSERT_NE(Control(t.first), 0u) << t.first;
    EXPECT_EQ(ui::GetText(Control(t.first)), t.second) << t.first;
  }
  EXPECT_FALSE(ui::IsEnabled(Control(IDC_RECORD_SCORE)));
  EXPECT_TRUE(ui::IsEnabled(Control(IDC_PLAY)));
  EXPECT_TRUE(ui::StyleOf(Control(IDC_VERSION)) & ui::SS_NOTIFY);
  EXPECT_TRUE(ui::StyleOf(Control(IDC_PLAY)) & ui::BS_OWNERDRAW);
  EXPECT_EQ(ui::WindowFont(Control(IDC_TITLE)), g_fontTitle);
  EXPECT_EQ(ui::WindowFont(Control(IDC_STATUS)), g_fontLabel);
  EXPECT_EQ(ui::ClassOf(g_playfieldWindow), PLAYFIELD_CLASS);
}

TEST_F(CabinetTest, LayoutAt1288x1200) {
  SetClientSize(1288, 1200);
  ASSERT_EQ(ui::ClientRect(main_).Width(), 1288);
  ASSERT_EQ(ui::ClientRect(main_).Height(), 1200);
  EXPECT_EQ(g_layoutCellWidth, 49);
  EXPECT_EQ(g_layoutCellHeight, 49);
  const Place places[] = {
      {IDC_SETTINGS, 376, 20, 44, 38},       {IDC_UNBIND, 704, 22, 100, 34},
      {IDC_CONNECT, 586, 22, 110, 34},       {IDC_PLAY, 428, 22, 150, 34},
      {IDC_TITLE, 96, 14, 264, 36},          {IDC_ARCADE_LABEL, 96, 50, 220, 20},
      {IDC_POT_LINE, 16, 116, 1256, 22},     {IDC_RECORD_SCORE, 16, 140, 140, 34},
      {IDC_WEEKLY_BOARD, 164, 140, 170, 34}, {IDC_HELP, 342, 140, 90, 34},
      {IDC_REPORT, 440, 140, 90, 34},        {IDC_CLOSE, 589, 1150, 110, 34},
      {IDC_VERSION, 16, 1158, 565, 20},      {IDC_STATUS, 16, 1126, 1256, 20},   // the label up to Close - 8
  };
  for (const Place& p : places) {
    const ui::Rect r = PlaceOf(p.id);
    EXPECT_TRUE(SamePlace(r, p)) << p.id << " at " << r.left << "," << r.top << " " << r.Width() << "x" << r.Height();
  }
  EXPECT_TRUE(SamePlace(ui::WindowRect(g_playfieldWindow), {0, 16, 178, 1256, 944}));

  // The wallet line fits its text; the balance line follows it.
  const ui::Rect wallet = PlaceOf(IDC_WALLET_LINE);
  const ui::Rect balance = PlaceOf(IDC_BALANCE_LINE);
  EXPECT_EQ(wallet.left, 16);
  EXPECT_EQ(wallet.top, 92);
  EXPECT_GE(wallet.Width(), 80);
  EXPECT_TRUE(SamePlace(balance, {0, wallet.Width() + 36, 92, 360, 22}));
  ui::SetText(Control(IDC_WALLET_LINE), L"Wallet: a-rather-long-paymail-name@brikfall.test");
  FitWalletLine();
  EXPECT_GT(PlaceOf(IDC_WALLET_LINE).Width(), wallet.Width());
  EXPECT_EQ(PlaceOf(IDC_BALANCE_LINE).left, PlaceOf(IDC_WALLET_LINE).Width() + 36);
}

TEST_F(CabinetTest, RunLockedCellKeepsThePlayfieldLarge) {
  SetClientSize(1288, 1200);
  g_appState = APP_PLAYING;
  g_gameState.cell_width_px = 60;
  g_gameState.cell_height_px = 60;
  LayoutMainWindow();
  const ui::Rect field = ui::WindowRect(g_playfieldWindow);
  EXPECT_EQ(field.Width(), 1256);           // wider than 13 x 60 + 290 already
  EXPECT_EQ(field.Height(), 18 * 60 + 66);  // raised from 944
  // The cell size still follows the client area, not the enlarged playfield.
  EXPECT_EQ(g_layoutCellWidth, 49);
}

TEST_F(CabinetTest, MinimumOuterSize) {
  struct Case {
    int state;
    int cellW, cellH;
    int clientW, clientH;   // the client the minimum is made from
  } cases[] = {
      {APP_IDLE, 60, 60, 13 * 18 + 322, 18 * 18 + 322},        // no run: 18 px cells
      {APP_PLAYING, 60, 60, 13 * 60 + 322, 18 * 60 + 322},     // locked at 60
      {APP_GAME_OVER, 60, 70, 13 * 60 + 322, 18 * 70 + 322},   // width and height by their own cell side
      {APP_PLAYING, 0, 60, 13 * 18 + 322, 18 * 18 + 322},      // not locked
      {APP_PLAYING, 10, 10, 13 * 18 + 322, 18 * 18 + 322},     // each side at least 18
  };
  for (const Case& c : cases) {
    g_appState = c.state;
    g_gameState.cell_width_px = c.cellW;
    g_gameState.cell_height_px = c.cellH;
    ui::Size want = ui::OuterSizeForClient(ui::WS_OVERLAPPEDWINDOW, c.clientW, c.clientH);
    want.cx = std::max(want.cx, 1200);
    want.cy = std::max(want.cy, 1040);
    ui::MinMaxInfo info{};
    ui::Send(main_, ui::WM_GETMINMAXINFO, 0, ui::LParam(reinterpret_cast<intptr_t>(&info)));
    EXPECT_EQ(info.min_track.cx, want.cx) << c.state << " " << c.cellW;
    EXPECT_EQ(info.min_track.cy, want.cy) << c.state << " " << c.cellW;
  }
}

TEST_F(CabinetTest, ProposedSizesAreRaisedOnlyDuringARun) {
  g_gameState.cell_width_px = 60;
  g_gameState.cell_height_px = 60;
  const ui::Size locked = ui::OuterSizeForClient(ui::WS_OVERLAPPEDWINDOW, 13 * 60 + 322, 18 * 60 + 322);
  struct Case {
    int state;
    int cx, cy;
    bool sizeChange;
    int wantCx, wantCy;
  } cases[] = {
      {APP_PLAYING, 1000, 800, true, std::max(locked.cx, 1200), locked.cy},
      {APP_PLAYING, 150, 800, true, 150, 800},    // below 160 x 120: left alone
      {APP_PLAYING, 1000, 800, false, 1000, 800},  // a move only
  };
  for (const Case& c : cases) {
    g_appState = c.state;
    ui::WindowPos pos{0, 0, c.cx, c.cy, c.sizeChange, !c.sizeChange};
    ui::Send(main_, ui::WM_WINDOWPOSCHANGING, 0, ui::LParam(reinterpret_cast<intptr_t>(&pos)));
    EXPECT_EQ(pos.cx, c.wantCx) << c.cx << "x" << c.cy;
    EXPECT_EQ(pos.cy, c.wantCy) << c.cx << "x" << c.cy;
  }

  // A real resize below the minimum, idle and locked.
  g_appState = APP_IDLE;
  ui::MoveWindowTo(main_, 0, 0, 1000, 800);
  ui::test::PumpUntilIdle();
  EXPECT_GE(ui::WindowRect(main_).Width(), 1200);
  EXPECT_GE(ui::WindowRect(main_).Height(), 1040);
  g_appState = APP_PLAYING;
  ui::MoveWindowTo(main_, 0, 0, 1000, 800);
  ui::test::PumpUntilIdle();
  EXPECT_GE(ui::WindowRect(main_).Width(), 1200);
  EXPECT_GE(ui::WindowRect(main_).Height(), locked.cy);
}

TEST_F(CabinetTest, SetBusyTogglesExactlyTheWalletActions) {
  const int walletActions[] = {IDC_CONNECT, IDC_UNBIND, IDC_PLAY, IDC_RECORD_SCORE, IDC_WEEKLY_BOARD, IDC_REPORT};
  const int others[] = {IDC_SETTINGS, IDC_HELP, IDC_CLOSE};
  struct Case {
    int state;
    bool busy;
    bool recordEnabled;
  } cases[] = {
      {APP_IDLE, true, false},
      {APP_IDLE, false, true},
      {APP_GAME_OVER, false, true},
      {APP_SCORE_RECORDED, false, false},
      {APP_SCORE_RECORDED, true, false},
  };
  for (const Case& c : cases) {
    g_appState = c.state;
    SetBusy(c.busy);
    EXPECT_EQ(g_busy, c.busy);
    for (int id : walletActions) {
      const bool want = id == IDC_RECORD_SCORE ? c.recordEnabled : !c.busy;
      EXPECT_EQ(ui::IsEnabled(Control(id)), want) << "state " << c.state << " busy " << c.busy << " id " << id;
    }
    for (int id : others) EXPECT_TRUE(ui::IsEnabled(Control(id))) << id;
  }
}

TEST_F(CabinetTest, ButtonsAnswerWithTheirStatusLines) {
  struct Case {
    int state;
    int button;
    const wchar_t* status;
  } cases[] = {
      {APP_IDLE, IDC_PLAY, L"Connect a Kivo wallet first."},
      {APP_IDLE, IDC_RECORD_SCORE, L"Play a full run first."},
      {APP_GAME_OVER, IDC_RECORD_SCORE, L"Missing enter txid."},
      // The handler's own text is followed by the engine's line.
      {APP_IDLE, IDC_UNBIND, L"This app is no longer connected to a Kivo wallet.\n"},
      {APP_PLAYING, IDC_UNBIND, L"Finish or close the run before unbinding."},
      {APP_PLAYING, IDC_PLAY, L"Finish this run first."},
  };
  for (const Case& c : cases) {
    g_appState = c.state;
    ui::EnableWindowAs(Control(c.button), true);
    SetStatusText(L"-");
    ClickControl(c.button);
    EXPECT_EQ(Status(), c.status) << c.button << " in state " << c.state;
  }
  g_appState = APP_IDLE;
  SetBusy(true);
  ui::EnableWindowAs(Control(IDC_PLAY), true);
  ClickControl(IDC_PLAY);
  EXPECT_EQ(Status(), L"Already working...");
}

TEST_F(CabinetTest, PopupButtonsPauseARun) {
  StartRun();
  ui::test::PumpUntilIdle();
  ASSERT_EQ(g_appState, APP_PLAYING);
  for (int button : {IDC_HELP, IDC_SETTINGS}) {
    SCOPED_TRACE(button);
    ClickControl(button);
    const ui::Hwnd popup = button == IDC_HELP ? g_helpWindow : g_settingsWindow;
    ASSERT_NE(popup, 0u);
    EXPECT_TRUE(g_gameState.paused);
    EXPECT_EQ(Status(), L"Paused.");
    // Only the P key ends the pause; the run timer leaves a paused run alone, also once the
    // window is closed.
    const uint64_t simTime = g_simTime;
    ui::test::PumpFor(200, 16);
    ui::test::RequestClose(popup);
    ui::test::PumpFor(200, 16);
    EXPECT_FALSE(ui::IsWindowAlive(popup));
    EXPECT_TRUE(g_gameState.paused);
    EXPECT_EQ(g_simTime, simTime);
    ui::test::KeyDown('P');
    ui::test::KeyUp('P');
    ui::test::PumpUntilIdle();
    EXPECT_FALSE(g_gameState.paused);
    EXPECT_EQ(Status(), L"Back.");
  }
}

TEST_F(CabinetTest, KeysDuringARun) {
  StartRun();
  ui::test::PumpUntilIdle();
  ASSERT_EQ(g_appState, APP_PLAYING);
  auto count = [](uint8_t code) {
    int n = 0;
    for (const TapeEvent& e : g_tapeEvents) n += e.code == code;
    return n;
  };
  // Auto-repeat of a held arrow gives one press.
  ui::test::KeyDown(ui::KEY_LEFT);
  for (int i = 0; i < 5; ++i) ui::test::KeyDown(ui::KEY_LEFT, true);
  ui::test::PumpUntilIdle();
  EXPECT_EQ(count(INPUT_LEFT_DOWN), 1);
  ui::test::KeyUp(ui::KEY_LEFT);
  ui::test::PumpUntilIdle();
  EXPECT_EQ(count(INPUT_LEFT_UP), 1);

  // P toggles on every message, repeats included.
  ui::test::KeyDown('P');
  ui::test::PumpUntilIdle();
  EXPECT_TRUE(g_gameState.paused);
  EXPECT_EQ(Status(), L"Paused.");
  ui::test::KeyDown('P', true);
  ui::test::PumpUntilIdle();
  EXPECT_FALSE(g_gameState.paused);
  EXPECT_EQ(Status(), L"Back.");

  // System keys are consumed during a run: Alt+F4 does not close the window.
  ui::test::KeyDown(ui::KEY_F4, false, true);
  ui::test::KeyUp(ui::KEY_F4, true);
  ui::test::PumpUntilIdle();
  EXPECT_TRUE(ui::IsWindowAlive(main_));
}

TEST_F(CabinetTest, EngineStatusLinesReachTheStatusLine) {
  {
    std::lock_guard<std::mutex> guard(g_hookMutex);
    ASSERT_EQ(g_statusLineHook, &PostStatusText);
  }
  std::thread worker([] {
    EmitStatusLine("");   // nothing is posted for an empty line
    EmitStatusLine("Kivo approved \xE2\x9C\x93");
  });
  worker.join();
  ui::test::PumpUntilIdle();
  EXPECT_EQ(Status(), L"Kivo approved \u2713");
}

TEST_F(CabinetTest, PlacePopupBesideStaysInTheWorkArea) {
  ui::test::SetScreen(ui::Rect{0, 0, 1024, 768}, ui::Rect{0, 0, 1024, 768});   // no room beside a 1200 px window
  const ui::Rect work = ui::WorkAreaNear(main_);
  ui::WindowClass cls;
  cls.name = "BrikfallTestPopup";
  cls.proc = ui::DefaultProcedure;
  ui::RegisterWindowClass(cls);
  ui::CreateParams p;
  p.class_name = cls.name;
  p.style = ui::WS_CAPTION;
  p.x = ui::kDefaultPosition;
  p.y = ui::kDefaultPosition;
  p.width = 300;
  p.height = 200;
  p.parent = main_;
  const ui::Hwnd popup = ui::CreateWindowOf(p);
  ASSERT_NE(popup, 0u);

  struct Case {
    const char* what;
    int mainLeft, mainTop;   // relative to the work area's left and top
    int h;
    bool right;              // placed on the right of the main window
    bool clampLeft, clampTop;
  } cases[] = {
      {"room on the right", 300 - 1200, 10, 200, true, false, false},
      {"no room on the right", work.Width() - 100, 10, 200, false, false, false},
      {"too tall and no room on either side", 0, 10, work.Height() + 100, false, true, true},
  };
  for (const Case& c : cases) {
    ui::MoveWindowTo(main_, work.left + c.mainLeft, work.top + c.mainTop, 1200, 1040);
    ui::test::PumpUntilIdle();
    const ui::Rect main = ui::WindowRect(main_);
    PlacePopupBeside(popup, 300, c.h);
    const ui::Rect r = ui::WindowRect(popup);
    const int wantX = c.clampLeft ? work.left : (c.right ? main.right + 8 : main.left - 300 - 8);
    const int wantY = c.clampTop ? work.top : main.top;
    EXPECT_EQ(r.left, wantX) << c.what;
    EXPECT_EQ(r.top, wantY) << c.what;
    EXPECT_EQ(r.Width(), 300) << c.what;
    EXPECT_EQ(r.Height(), c.h) << c.what;
  }
  ui::DestroyWindowOf(popup);
}
