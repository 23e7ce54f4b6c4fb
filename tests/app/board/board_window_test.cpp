// The weekly board window under the headless driver: hand-made board results posted as the board
// thread posts them, and the pixels of the window read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <fstream>
#include <string>
#include <vector>

#include "app/board/board_avatars.h"
#include "app/board/board_refresh.h"
#include "app/board/board_window.h"
#include "app/cabinet/main_window.h"
#include "app/common/app_state.h"
#include "app/common/look.h"
#include "app/common/owner_buttons.h"
#include "app/common/workers.h"
#include "app/game/game.h"
#include "platform/ui/dc.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test.h"
#include "tests/app/board_shot.h"
#include "tests/app/cabinet_fixture.h"
#include "tests/platform/image_samples.h"
#include "tests/stand_ins/kivo_stand_in.h"
#include "tests/support/temp_files.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/vd_kivo_wallet.h"
#include "wallet/wallet_settings.h"

namespace {

using board_shot::kFirstRowTop;
using board_shot::kFirstRowTopAfterBest;
using board_shot::kLabelledAvatarX;
using board_shot::kRowStep;
using board_shot::Shot;

BoardEntry Row(const std::string& handle, int64_t score) {
  BoardEntry e;
  e.handle = handle;
  e.score = score;
  return e;
}

int g_readerCalls = 0;
std::string g_readerAlias;
std::string CountingReader() {
  ++g_readerCalls;
  return g_readerAlias;
}

class BoardWindowTest : public CabinetTest {
 protected:
  void SetUp() override {
    CabinetTest::SetUp();
    savedReader_ = g_ownHandleReader;
    g_readerCalls = 0;
    g_readerAlias.clear();
    g_ownHandleReader = CountingReader;
  }
  void TearDown() override {
    CabinetTest::TearDown();
    g_ownHandleReader = savedReader_;
  }

  // Posts a result as the board thread does and lets the main window handle it.
  ui::Hwnd Deliver(std::vector<BoardEntry> rows, const BoardEntry* best = nullptr, std::string message = "",
                   std::map<std::string, std::string> avatars = {}) {
    auto* result = new BoardLoadResult;
    result->board = std::move(rows);
    if (best) {
      result->best = *best;
      result->hasBest = true;
    }
    result->message = std::move(message);
    for (const auto& [name, bytes] : avatars) result->avatars[name] = MakeAvatarDisc(bytes);
    EXPECT_TRUE(ui::Post(main_, WM_APP_BOARD_LOADED, 0, ui::LParam(reinterpret_cast<intptr_t>(result))));
    ui::test::PumpUntilIdle();
    EXPECT_NE(g_boardWindow, 0u);
    return g_boardWindow;
  }
  static Shot Capture(ui::Hwnd window) { return board_shot::Capture(window); }
  static int Right() { return ui::ClientRect(g_boardWindow).right; }
  // The score column of the row at top.
  static ui::Rect ScoreBox(int top) { return ui::Rect{Right() - 152, top, Right() - 36, top + 50}; }
  static ui::Rect AvatarBox(int x, int top) { return ui::Rect{x, top + 4, x + AVATAR_SIZE, top + 4 + AVATAR_SIZE}; }

  std::string (*savedReader_)() = nullptr;
};

TEST_F(BoardWindowTest, FirstRowStandsBelowTheBestEverWhenThereIsOne) {
  const BoardEntry best = Row("cy", 5000);
  const BoardEntry noPoints = Row("cy", 0);
  struct Case {
    const char* what;
    const BoardEntry* best;
    int firstTop;
  };
  const Case cases[] = {
      {"no best", nullptr, kFirstRowTop},
      {"a best of no points", &noPoints, kFirstRowTop},
      {"a best", &best, kFirstRowTopAfterBest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Shot s = Capture(Deliver({Row("ann", 900), Row("bob", 400), Row("dee", 300)}, c.best));
    const int top = c.firstTop;
    EXPECT_EQ(s.At(200, top - 1), COLOR_BACKGROUND);
    EXPECT_EQ(s.At(200, top), BOARD_GOLD) << "row 1's border is gold";
    EXPECT_EQ(s.At(20, top + 25), BOARD_GOLD);
    EXPECT_EQ(s.At(23, top + 25), COLOR_PANEL);
    for (int row = 1; row < 3; ++row) {
      EXPECT_EQ(s.At(200, top + row * kRowStep), BOARD_GREEN) << "row " << row + 1;
      EXPECT_EQ(s.At(20, top + row * kRowStep + 25), BOARD_GREEN) << "row " << row + 1;
    }
    // Row 1's score is gold, the others' green.
    EXPECT_GT(s.Count(ScoreBox(top), BOARD_GOLD), 0);
    EXPECT_EQ(s.Count(ScoreBox(top), COLOR_ACCENT), 0);
    for (int row = 1; row < 3; ++row) {
      EXPECT_GT(s.Count(ScoreBox(top + row * kRowStep), COLOR_ACCENT), 0) << "row " << row + 1;
      EXPECT_EQ(s.Count(ScoreBox(top + row * kRowStep), BOARD_GOLD), 0) << "row " << row + 1;
    }
    // The separator under the heading, 14 above the first row.
    EXPECT_EQ(s.At(200, top - 14), BOARD_GREEN);
    // Gold above the week's rows only with a best: its heading and its row.
    const int goldAbove = s.Count(ui::Rect{0, 0, s.width, top - 14}, BOARD_GOLD);
    if (c.firstTop == kFirstRowTop) {
      EXPECT_EQ(goldAbove, 0);
    } else {
      EXPECT_GT(s.Count(ui::Rect{28, 16, Right() - 28, 42}, BOARD_GOLD), 0) << "the heading";
      EXPECT_EQ(s.At(19, 46 + 25), BOARD_GOLD) << "the best row's border is 2 px";
      EXPECT_EQ(s.At(20, 46 + 25), BOARD_GOLD);
      EXPECT_EQ(s.At(26, 46 + 25), BlendColour(COLOR_PANEL, BOARD_GOLD, 28));
      EXPECT_GT(s.Count(ScoreBox(46), BOARD_GOLD), 0);
      EXPECT_EQ(s.At(200, 110), BOARD_GREEN);
    }
  }
}

TEST_F(BoardWindowTest, OwnRowsAreTintedAndTheBestRowStaysGold) {
  const BoardEntry best = Row("bob", 7000);
  const int bobTop = kFirstRowTopAfterBest + kRowStep;
  const ui::Colour ownFill = BlendColour(COLOR_PANEL, COLOR_ACCENT, 40);
  const ui::Colour bestFill = BlendColour(COLOR_PANEL, BOARD_GOLD, 28);
  ASSERT_EQ(ownFill, ui::Rgb(0x12, 0x33, 0x25));
  ASSERT_EQ(bestFill, ui::Rgb(0x24, 0x29, 0x17));

  // The alias is the part before the '@'.
  g_readerAlias = std::string("bob@") + SERVICE_DOMAIN;
  Shot s = Capture(Deliver({Row("ann", 900), Row("bob", 400), Row("bobby", 300)}, &best));
  EXPECT_EQ(s.At(23, kFirstRowTopAfterBest + 25), COLOR_PANEL);
  EXPECT_EQ(s.At(23, bobTop + 25), ownFill);
  EXPECT_EQ(s.At(23, bobTop + kRowStep + 25), COLOR_PANEL) << "a longer name is another player";
  EXPECT_EQ(s.At(26, 46 + 25), bestFill);

  // No wallet: nothing is tinted.
  g_readerAlias.clear();
  s = Capture(Deliver({Row("ann", 900), Row("bob", 400)}, &best));
  EXPECT_EQ(s.At(23, bobTop + 25), COLOR_PANEL);
}

TEST_F(BoardWindowTest, AliasIsReadWhenABoardIsInstalledAndAfterConnectOrUnbindNotPerPaint) {
  g_readerAlias = "ann";
  const ui::Hwnd board = Deliver({Row("ann", 900), Row("bob", 400)});
  EXPECT_EQ(g_readerCalls, 1);
  for (int i = 0; i < 3; ++i) {
    ui::InvalidateWindow(board, true);
    Capture(board);
  }
  EXPECT_EQ(g_readerCalls, 1) << "painting reads no wallet state";

  // After Unbind the row is no longer the player's.
  g_readerAlias.clear();
  ClickControl(IDC_UNBIND);
  EXPECT_EQ(g_readerCalls, 2);
  ui::InvalidateWindow(board, true);
  EXPECT_EQ(Capture(board).At(23, kFirstRowTop + 25), COLOR_PANEL);

  g_readerAlias = "ann";
  ASSERT_TRUE(ui::Post(main_, WM_APP_CONNECT_RESULT, 0, ui::LParam(reinterpret_cast<intptr_t>(new std::string("success")))));
  ui::test::PumpUntilIdle();
  EXPECT_EQ(g_readerCalls, 3);
  ui::InvalidateWindow(board, true);
  EXPECT_EQ(Capture(board).At(23, kFirstRowTop + 25), BlendColour(COLOR_PANEL, COLOR_ACCENT, 40));
}

// Binds the fixture wallet, published as "ann", to this instance.
void BindWalletNamedAnn() {
  const std::string id = KivoCreateWallet(DataFolder(), "abandon abandon abandon abandon abandon abandon abandon "
                                                        "abandon abandon abandon abandon about", "Ann");
  ASSERT_FALSE(id.empty());
  WriteBoundWalletId(id);
  const std::string file = BoundWalletFilePath();
  nlohmann::json wallet = nlohmann::json::parse(test_files::FileText(file));
  wallet["paymail"] = "ann";
  std::ofstream(file, std::ios::trunc) << wallet.dump();
  ASSERT_TRUE(IsWalletConnected());
}

// Holds the wallet lock on another thread, as a payment or a balance refresh does, until released.
class WalletLockHolder {
 public:
  WalletLockHolder() : thread_([this] {
      std::lock_guard<std::recursive_mutex> walletLock(g_walletMutex);
      std::unique_lock<std::mutex> l(m_);
      held_ = true;
      cv_.notify_all();
      cv_.wait_for(l, std::chrono::seconds(30), [this] { return done_; });
      released_ = true;
    }) {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [this] { return held_; });
  }
  ~WalletLockHolder() { Release(); }
  void Release() {
    {
      std::lock_guard<std::mutex> l(m_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  bool Released() const { return released_; }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false, done_ = false;
  std::atomic<bool> released_{false};
  std::thread thread_;
};

// The real reader: the alias of the wallet this instance is bound to, as the wallet file names it.
TEST_F(BoardWindowTest, RowsOfTheConnectedWalletsAliasAreTinted) {
  g_ownHandleReader = savedReader_;
  BindWalletNamedAnn();
  ASSERT_FALSE(HasFatalFailure());

  const ui::Hwnd board = Deliver({Row("bob", 900), Row("ann", 800)});
  const int annTop = kFirstRowTop + kRowStep;
  EXPECT_EQ(Capture(board).At(23, kFirstRowTop + 25), COLOR_PANEL);
  EXPECT_EQ(Capture(board).At(23, annTop + 25), BlendColour(COLOR_PANEL, COLOR_ACCENT, 40));

  ClickControl(IDC_UNBIND);
  ASSERT_FALSE(IsWalletConnected());
  ui::InvalidateWindow(board, true);
  EXPECT_EQ(Capture(board).At(23, annTop + 25), COLOR_PANEL);
}

// Names are told apart without regard to case: a chain row is named by its signer in lower case, while the
// wallet's alias keeps the capitals it was published with.
TEST_F(BoardWindowTest, TheOwnRowIsTintedWhateverTheCaseOfTheAlias) {
  g_readerAlias = "Ann@" SERVICE_DOMAIN;
  BoardEntry ann = Row("", 800);
  ann.signer = "ann";
  const ui::Hwnd board = Deliver({Row("bob", 900), ann});
  EXPECT_EQ(Capture(board).At(23, kFirstRowTop + 25), COLOR_PANEL);
  EXPECT_EQ(Capture(board).At(23, kFirstRowTop + kRowStep + 25), BlendColour(COLOR_PANEL, COLOR_ACCENT, 40));
}

// A payment holds the wallet lock through its broadcast: a board arriving meanwhile is installed at once,
// with the handle read before, and the UI thread never waits for the lock.
TEST_F(BoardWindowTest, ABoardArrivingDuringAPaymentDoesNotWaitForTheWalletLock) {
  g_ownHandleReader = savedReader_;
  BindWalletNamedAnn();
  ASSERT_FALSE(HasFatalFailure());
  Deliver({Row("ann", 800)});

  WalletLockHolder payment;
  const ui::Hwnd board = Deliver({Row("bob", 900), Row("ann", 800)});
  const bool installedWhileHeld = !payment.Released();
  payment.Release();
  EXPECT_TRUE(installedWhileHeld);
  EXPECT_EQ(Capture(board).At(23, kFirstRowTop + kRowStep + 25), BlendColour(COLOR_PANEL, COLOR_ACCENT, 40));
}

// The wallet was busy when its handle was first to be read (a balance refresh starting as the wallet
// connected): the read is tried again shortly, and the board repaints its own row once it succeeds.
TEST_F(BoardWindowTest, AHandleTheBusyWalletHeldBackIsReadOnceTheWalletIsFree) {
  g_ownHandleReader = savedReader_;
  BindWalletNamedAnn();
  ASSERT_FALSE(HasFatalFailure());
  const int annTop = kFirstRowTop + kRowStep;
  ui::Hwnd board = 0;
  {
    WalletLockHolder refresh;
    board = Deliver({Row("bob", 900), Row("ann", 800)});
    EXPECT_EQ(Capture(board).At(23, annTop + 25), COLOR_PANEL) << "nothing known yet";
  }
  ui::test::PumpFor(OWN_HANDLE_RETRY_MS);
  EXPECT_EQ(Capture(board).At(23, annTop + 25), BlendColour(COLOR_PANEL, COLOR_ACCENT, 40));
}

TEST_F(BoardWindowTest, AvatarsShowTheirImageElseTheInitialLetter) {
  const std::string red = image_samples::Uniform(50, 50, 0xFFFF0000u);
  // Rows: an image, a lower-case and an upper-case initial, and the image's name once more.
  const Shot s = Capture(Deliver({Row("cy", 900), Row("ann", 800), Row("Ann", 700), Row("cy", 600)}, nullptr, "",
                                 {{"cy", red}}));
  const auto centre = [](int top) { return ui::Point{kLabelledAvatarX + 19, top + 4 + 19}; };
  for (int row : {0, 3}) {
    const ui::Point c = centre(kFirstRowTop + row * kRowStep);
    EXPECT_EQ(s.At(c.x, c.y), ui::Rgb(255, 0, 0)) << "row " << row + 1 << " shares the image";
  }
  const int annTop = kFirstRowTop + kRowStep;
  const ui::Point a = centre(annTop);
  EXPECT_EQ(s.At(a.x - 14, a.y), AVATAR_DISC);
  EXPECT_GT(s.Count(AvatarBox(kLabelledAvatarX, annTop), AVATAR_LETTER), 0);
  // The ring lies on the disc's edge (smoothed, so its colour is only approached).
  for (const ui::Point p : {ui::Point{a.x - 19, a.y}, ui::Point{a.x + 18, a.y}, ui::Point{a.x, a.y - 19}}) {
    const ui::Colour c = s.At(p.x, p.y);
    EXPECT_NEAR(ui::RedOf(c), ui::RedOf(AVATAR_RING), 40) << p.x << "," << p.y;
    EXPECT_NEAR(ui::GreenOf(c), ui::GreenOf(AVATAR_RING), 40) << p.x << "," << p.y;
  }
  // "ann" shows the same capital as "Ann".
  const ui::Point b = centre(annTop + kRowStep);
  for (int dy = -15; dy <= 15; ++dy)
    for (int dx = -15; dx <= 15; ++dx)
      if (dx * dx + dy * dy <= 15 * 15) {
        ASSERT_EQ(s.At(a.x + dx, a.y + dy), s.At(b.x + dx, b.y + dy)) << dx << "," << dy;
      }
}

TEST_F(BoardWindowTest, LongNameEndsInAnEllipsisBeforeTheScoreColumn) {
  Capture(Deliver({Row(std::string(60, 'W'), 900)}));
  const Shot s = Capture(g_boardWindow);
  const int top = kFirstRowTop;
  const int left = kLabelledAvatarX + 52, limit = Right() - 160;
  auto lit = [&](int x, int y) { return s.At(x, y) != COLOR_PANEL; };
  int rightmost = -1, glyphTop = top + 50, glyphBottom = top;
  for (int x = left; x < limit + 8; ++x)
    for (int y = top + 3; y < top + 47; ++y)
      if (lit(x, y)) {
        rightmost = std::max(rightmost, x);
        if (x < left + 40) {
          glyphTop = std::min(glyphTop, y);
          glyphBottom = std::max(glyphBottom, y);
        }
      }
  ASSERT_GT(glyphBottom, glyphTop);
  EXPECT_LT(rightmost, limit) << "the name stays before its limit";
  EXPECT_GT(rightmost, limit - 30) << "the name runs up to its limit";
  // The text ends in dots on the baseline, not in the top of a letter.
  const int middle = (glyphTop + glyphBottom) / 2;
  for (int x = rightmost - 6; x <= rightmost; ++x)
    for (int y = top + 3; y <= middle; ++y) EXPECT_FALSE(lit(x, y)) << x << "," << y;
}

TEST_F(BoardWindowTest, EmptyBoardShowsItsMessage) {
  struct Case {
    std::string message;
    std::wstring shown;
  };
  const Case cases[] = {
      {"", L"No scores posted yet."},
      {"No scores for this week yet.", L"No scores for this week yet."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Shot s = Capture(Deliver({}, nullptr, c.message));
    int leftmost = s.width, rightmost = -1;
    for (int y = kFirstRowTop; y < kFirstRowTop + 40; ++y)
      for (int x = 0; x < s.width; ++x)
        if (s.At(x, y) != COLOR_BACKGROUND) {
          leftmost = std::min(leftmost, x);
          rightmost = std::max(rightmost, x);
        }
    ui::Dc* dc = ui::CreateBitmapDc(1, 1);
    ui::SelectFont(dc, g_fontButton);
    const int expected = ui::MeasureText(dc, c.shown).cx;
    ui::DeleteBitmapDc(dc);
    EXPECT_NEAR(leftmost, 28, 3);
    EXPECT_NEAR(rightmost + 1 - leftmost, expected, 4);
    EXPECT_GT(s.Count(ui::Rect{28, kFirstRowTop, s.width, kFirstRowTop + 40}, COLOR_MUTED), 0);
  }
}

TEST_F(BoardWindowTest, NextLoadReplacesTheWindowInItsPlaceAndCloseClosesIt) {
  const ui::Hwnd first = Deliver({Row("ann", 900)});
  const ui::Rect place = ui::WindowRect(first);
  EXPECT_EQ(place.Width(), BOARD_WINDOW_WIDTH);
  EXPECT_EQ(place.Height(), BOARD_WINDOW_HEIGHT);
  EXPECT_EQ(ui::GetText(first), L"Weekly top scores");

  const ui::Hwnd second = Deliver({Row("bob", 800)});
  EXPECT_NE(second, first);
  EXPECT_FALSE(ui::IsWindowAlive(first));
  EXPECT_EQ(ui::WindowRect(second).left, place.left);
  EXPECT_EQ(ui::WindowRect(second).top, place.top);

  const ui::Hwnd close = ui::ChildById(second, IDC_BOARD_CLOSE);
  ASSERT_NE(close, 0u);
  EXPECT_EQ(ui::GetText(close), L"Close");
  ui::test::Click(close, 10, 10);
  ui::test::PumpUntilIdle();
  EXPECT_FALSE(ui::IsWindowAlive(second));
  EXPECT_EQ(g_boardWindow, 0u);

  // A load ending after the window was closed brings it up again.
  EXPECT_TRUE(ui::IsWindowAlive(Deliver({Row("cy", 700)})));
}

// A full board: 20 rows below a best ever. On a tall screen the window grows to hold them all; on a
// 1920 x 1080 screen it is as high as the work area and scrolls by the wheel and the keys. Either
// way every row can be seen whole, and the Close button covers none of them.
TEST_F(BoardWindowTest, EveryRowOfAFullBoardCanBeSeenAndCloseCoversNone) {
  std::vector<BoardEntry> rows;
  for (int i = 0; i < 20; ++i) rows.push_back(Row("p" + std::to_string(i), 2000 - i));
  const BoardEntry best = Row("cy", 5000);
  struct Case {
    const char* what;
    ui::Rect screen;
    bool scrolls;
  } cases[] = {{"a tall screen", {0, 0, 2560, 1600}, false}, {"1920 x 1080", {0, 0, 1920, 1080}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::test::SetScreen(c.screen, c.screen);
    const ui::Hwnd board = Deliver(rows, &best);
    const ui::Rect outer = ui::WindowRect(board);
    EXPECT_EQ(outer.Width(), BOARD_WINDOW_WIDTH);
    EXPECT_LE(outer.Height(), c.screen.Height());
    EXPECT_GT(outer.Height(), BOARD_WINDOW_HEIGHT);
    const int clientHeight = ui::ClientRect(board).Height();
    ui::test::KeyDown(ui::KEY_HOME);
    ui::test::PumpUntilIdle();
    for (int i = 0; i < 20; ++i) {
      SCOPED_TRACE(i + 1);
      const int contentTop = kFirstRowTopAfterBest + i * kRowStep;
      // The wheel brings the row into view when it is below the window's end.
      for (int notch = 0; notch < 40 && contentTop + 50 - BoardScroll() > clientHeight; ++notch) {
        ui::test::MouseWheel(board, 200, 300, -1);
        ui::test::PumpUntilIdle();
      }
      const int top = contentTop - BoardScroll();
      ASSERT_GE(top, 0);
      ASSERT_LE(top + 50, clientHeight);
      const Shot s = Capture(board);
      const ui::Colour border = i == 0 ? BOARD_GOLD : BOARD_GREEN;
      EXPECT_EQ(s.At(200, top), border);
      EXPECT_EQ(s.At(20, top + 25), border);
      const ui::Rect close = ui::WindowRect(ui::ChildById(board, IDC_BOARD_CLOSE));
      EXPECT_FALSE(close.top < top + 50 && close.bottom > top) << "Close at " << close.top;
    }
    EXPECT_EQ(BoardScroll() > 0, c.scrolls);
    // The keys go back to the top and down to the end, where the Close button is whole.
    ui::test::KeyDown(ui::KEY_HOME);
    ui::test::PumpUntilIdle();
    EXPECT_EQ(BoardScroll(), 0);
    EXPECT_EQ(Capture(board).At(200, kFirstRowTopAfterBest), BOARD_GOLD);
    ui::test::KeyDown(ui::KEY_END);
    ui::test::PumpUntilIdle();
    const ui::Rect close = ui::WindowRect(ui::ChildById(board, IDC_BOARD_CLOSE));
    EXPECT_LE(close.bottom, clientHeight);
    EXPECT_GE(close.top, kFirstRowTopAfterBest + 20 * kRowStep - 4 - BoardScroll());
    ui::DestroyWindowOf(board);
    ui::test::PumpUntilIdle();
  }
}

int TapeCount(uint8_t code) {
  return int(std::count_if(g_tapeEvents.begin(), g_tapeEvents.end(), [code](const TapeEvent& e) { return e.code == code; }));
}

TEST_F(BoardWindowTest, ResultDuringARunLeavesTheGameWithTheKeys) {
  // Outside a run the window opens in front, as the player asked for it.
  EXPECT_EQ(ui::ForegroundWindow(), Deliver({Row("ann", 900)}));
  ui::BringToFront(main_);

  StartRun();
  ui::test::PumpUntilIdle();
  ASSERT_EQ(g_appState, APP_PLAYING);
  const ui::Hwnd board = Deliver({Row("ann", 900), Row("bob", 400)});
  EXPECT_TRUE(ui::IsVisible(board));
  EXPECT_EQ(ui::ForegroundWindow(), main_);
  EXPECT_EQ(ui::FocusedWindow(), main_);

  ui::test::KeyDown(ui::KEY_SPACE);
  ui::test::KeyUp(ui::KEY_SPACE);
  ui::test::KeyDown(ui::KEY_LEFT);
  ui::test::PumpFor(100, 16);
  ui::test::KeyUp(ui::KEY_LEFT);
  ui::test::KeyDown(ui::KEY_RIGHT);
  ui::test::PumpFor(100, 16);
  ui::test::KeyUp(ui::KEY_RIGHT);
  ui::test::PumpUntilIdle();
  EXPECT_EQ(TapeCount(INPUT_SERVE), 1);
  EXPECT_EQ(TapeCount(INPUT_LEFT_DOWN), 1);
  EXPECT_EQ(TapeCount(INPUT_RIGHT_DOWN), 1);
  EXPECT_TRUE(g_gameState.served);
  EXPECT_FALSE(g_gameState.paused);
  EXPECT_EQ(ui::FocusedWindow(), main_);
}

}  // namespace
