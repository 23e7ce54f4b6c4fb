// Worker results as the main window applies them: each message and payload against the status
// line, the cabinet's state, the buttons and the follow-ups; posting from many threads; payloads
// that find no window.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_settings.h"
#include "app/board/board_building.h"
#include "app/board/board_refresh.h"
#include "app/board/board_window.h"
#include "app/cabinet/main_window.h"
#include "app/cabinet/wallet_line.h"
#include "app/common/app_state.h"
#include "app/common/workers.h"
#include "app/game/game.h"
#include "app/records/score_book.h"
#include "app/records/ui_settings.h"
#include "platform/ui/image.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test.h"
#include "tests/app/cabinet_fixture.h"
#include "tests/app/kivo_process.h"
#include "tests/app/status_recorder.h"
#include "tests/stand_ins/https_stand_in_fixture.h"
#include "tests/stand_ins/kivo_stand_in.h"
#include "tests/stand_ins/stand_in_chain.h"
#include "tests/support/fixture_wallet_keys.h"
#include "wallet/vd_kivo_wallet.h"

namespace {

// A txid is 64 hex digits. The pay cases cut this one to 63 digits or lengthen it to test where a
// txid begins and ends.
const std::string kTxid = "3f2a9c0d4b5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f8";
const std::string kTxidUpper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
const std::string kNotConnected =
    "error: Kivo wallet not connected. Create or Restore in Kivo, then Connect in the app.";
const std::string kTimedOut = "error: Kivo did not approve in time. Open Kivo and try Connect again.";
const char kMnemonic[] =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// Widens byte by byte, so it holds only for ASCII. The expected text of the non-ASCII pay case is
// therefore written as a wide literal instead.
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Packs a heap pointer into the message parameter, or 0 for null. The type is lost on the way, so
// the payload must be of the type that the message's handler expects.
ui::LParam Payload(void* p) { return ui::LParam(reinterpret_cast<intptr_t>(p)); }

class WorkersTest : public CabinetTest {
 protected:
  // These globals outlive a single test and the window's creation, so they are reset after the
  // base set-up. A pot of -1 stands for no known pot, since 0 is a valid one.
  void SetUp() override {
    CabinetTest::SetUp();
    g_scoreTxid.clear();
    g_finalScore = 0;
    g_potSats = -1;
    g_potError.clear();
  }

  // The payload must come from new or be null: after a successful post it belongs to the window,
  // and no test deletes it. The ASSERT leaves only this helper, so a failed post is reported but
  // the calling test goes on.
  void PostAndPump(ui::Msg msg, ui::WParam wp, void* payload) {
    ASSERT_TRUE(ui::Post(main_, msg, wp, Payload(payload)));
    ui::test::PumpUntilIdle();
  }
  bool Enabled(int id) const { return ui::IsEnabled(Control(id)); }
};

// ---- payments

struct PayCase {
  // One pay result with the state before it and all that must hold after it.
  const char* name;
  ui::WParam kind;
  int stateBefore;
  // False posts a null pointer in place of a string; the result text is then unused.
  bool payload;
  std::string result;
  std::wstring status;
  int stateAfter;
  bool playEnabled;
  bool recordEnabled;
  // The loop presets this to "e". An expected "e" therefore means the result left it alone, while
  // an empty one means a successful entry without a txid overwrote it.
  std::string entryTxid;   // g_entryTxid afterwards
  std::string scoreTxid;   // g_scoreTxid afterwards
  bool boardRefreshed;
};

// Each row sets up its own state, so rows can be added or moved freely. The kind decides what a
// success does; a failure of whatever kind shows its text and leaves the state as it was.
TEST_F(WorkersTest, PayResultsApplyByKind) {
  const std::string hexIn = "success: sent " + kTxidUpper + " ok";
  // The run of 63 digits is ended by the dash, so the search has to go on to the full txid behind
  // it rather than give up at the first run or join the two.
  const std::string shortRunFirst = "success: " + kTxid.substr(0, 63) + "-" + kTxid;
  // 64 digits and six more make a run of 70; the txid taken is its first 64.
  const std::string longRun = "success: " + kTxid + "abcdef";
  const PayCase cases[] = {
      {"score with txid", PAY_KIND_SCORE, APP_GAME_OVER, true, "success: " + kTxid, L"Score recorded. " + Wide(kTxid),
       APP_SCORE_RECORDED, true, false, "e", kTxid, true},
      {"score without txid", PAY_KIND_SCORE, APP_GAME_OVER, true, "success", L"Score recorded. ", APP_SCORE_RECORDED,
       true, false, "e", "", true},
      {"txid in either case inside text", PAY_KIND_SCORE, APP_GAME_OVER, true, hexIn,
       L"Score recorded. " + Wide(kTxidUpper), APP_SCORE_RECORDED, true, false, "e", kTxidUpper, true},
      {"63 digits are no txid", PAY_KIND_SCORE, APP_GAME_OVER, true, shortRunFirst,
       L"Score recorded. " + Wide(kTxid), APP_SCORE_RECORDED, true, false, "e", kTxid, true},
      {"a longer run gives its first 64", PAY_KIND_SCORE, APP_GAME_OVER, true, longRun,
       L"Score recorded. " + Wide(kTxid), APP_SCORE_RECORDED, true, false, "e", kTxid, true},
      {"score failure", PAY_KIND_SCORE, APP_GAME_OVER, true, "error: broadcast refused", L"error: broadcast refused",
       APP_GAME_OVER, true, true, "e", "", false},
      {"entry with txid", PAY_KIND_ENTRY, APP_IDLE, true, "success: " + kTxid, L"Entered. Blocks incoming.",
       APP_PLAYING, false, false, kTxid, "", false},
      {"entry without txid still starts the run", PAY_KIND_ENTRY, APP_GAME_OVER, true, "success",
       L"Entered. Blocks incoming.", APP_PLAYING, false, false, "", "", false},
      {"entry failure", PAY_KIND_ENTRY, APP_IDLE, true, kNotConnected, Wide(kNotConnected), APP_IDLE, true, true, "e",
       "", false},
      {"success is case-sensitive", PAY_KIND_ENTRY, APP_IDLE, true, "Success: " + kTxid, Wide("Success: " + kTxid),
       APP_IDLE, true, true, "e", "", false},
      {"non-ASCII error text", PAY_KIND_ENTRY, APP_IDLE, true, "error: Gebühr \xE2\x82\xAC", L"error: Gebühr \u20AC",
       APP_IDLE, true, true, "e", "", false},
      {"report sent", PAY_KIND_REPORT, APP_GAME_OVER, true, "success: " + kTxid, L"Report sent. " + Wide(kTxid),
       APP_GAME_OVER, true, true, "e", "", false},
      // Not busy any more re-enables every wallet button, Play included; the report adds nothing.
      {"report failure", PAY_KIND_REPORT, APP_GAME_OVER, true, "error: no funds", L"error: no funds", APP_GAME_OVER,
       true, true, "e", "", false},
      {"no payload", PAY_KIND_ENTRY, APP_IDLE, false, "", L"Pay failed.", APP_IDLE, true, true, "e", "", false},
  };
  for (const PayCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_appState = c.stateBefore;
    g_entryTxid = "e";
    g_scoreTxid.clear();
    g_finalScore = 4321;
    // A finished run waiting to be recorded exists only at game over. Recording it must clear the
    // flag, which is checked below.
    g_runFinished = c.stateBefore == APP_GAME_OVER;
    g_boardLoading = true;   // a refresh asked now is only noted, so it shows here
    g_boardReloadPending = false;
    // An empty settings object makes the score book start empty, so that a recorded score must
    // leave exactly one entry whichever rows ran before.
    g_uiSettings = nlohmann::json::object();
    // Busy as during a real payment: only then do the cleared flag and the re-enabled buttons show
    // that the result was applied.
    SetBusy(true);
    PostAndPump(WM_APP_PAY_RESULT, c.kind, c.payload ? new std::string(c.result) : nullptr);

    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(g_appState, c.stateAfter);
    EXPECT_FALSE(g_busy);
    EXPECT_TRUE(Enabled(IDC_CONNECT));
    EXPECT_EQ(Enabled(IDC_PLAY), c.playEnabled);
    EXPECT_EQ(Enabled(IDC_RECORD_SCORE), c.recordEnabled);
    EXPECT_EQ(g_entryTxid, c.entryTxid);
    EXPECT_EQ(g_scoreTxid, c.scoreTxid);
    EXPECT_EQ(g_boardReloadPending, c.boardRefreshed);
    // The recorded run is used up, so it cannot be offered again, and its score goes into the
    // local book: 4321 from the set-up above, with the txid or an empty string when the result
    // carried none.
    if (c.stateAfter == APP_SCORE_RECORDED) {
      EXPECT_FALSE(g_runFinished);
      const auto& book = g_uiSettings["week_scores"];
      ASSERT_EQ(book.size(), 1u);
      EXPECT_EQ(book[0]["score"], 4321);
      EXPECT_EQ(book[0]["txid"], c.scoreTxid);
    }
    // A paid entry begins a new run, so the 4321 of the last one is back to 0. The run timer is
    // stopped here, or it would go on firing while the following cases pump messages.
    if (c.stateAfter == APP_PLAYING) {
      EXPECT_EQ(g_finalScore, 0);
      ui::KillTimerOn(main_, RUN_TIMER_ID);
    }
  }
}

// ---- connect

TEST_F(WorkersTest, ConnectResultsClearBusyAndShowTheirText) {
  // The text after "success" is dropped in favour of a fixed line, while an error is shown as it
  // came. A null payload counts as a failure.
  struct Case {
    bool payload;
    std::string result;
    std::wstring status;
  } cases[] = {
      {false, "", L"Connect failed."},
      {true, "success", L"Connected. Play when you are funded."},
      {true, "success: " + kTxid, L"Connected. Play when you are funded."},
      {true, "error: Kivo did not answer in time.", L"error: Kivo did not answer in time."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    SetBusy(true);
    PostAndPump(WM_APP_CONNECT_RESULT, 0, c.payload ? new std::string(c.result) : nullptr);
    EXPECT_EQ(Status(), c.status);
    EXPECT_FALSE(g_busy);
    EXPECT_TRUE(Enabled(IDC_CONNECT));
    EXPECT_TRUE(Enabled(IDC_PLAY));
    // The wallet line follows the bound wallet and not the message: no wallet was bound here, so
    // even a success leaves it at "not connected".
    EXPECT_EQ(ui::GetText(Control(IDC_WALLET_LINE)), L"Wallet: not connected");
  }
}

// With no wallet app answering, the connect worker's waits pass at once; the instance registry is a
// private one, so no wallet app of the machine is raised.
class ConnectWorkerTest : public WorkersTest {
 protected:
  // The waits are replaced before the cabinet comes up, so that no connect worker of the test can
  // meet the real ones. TearDown puts the real ones back with a null function.
  void SetUp() override {
    ASSERT_FALSE(registry_.dir.empty());
    SetConnectPollSleep([](long) {});
    WorkersTest::SetUp();
  }
  void TearDown() override {
    WorkersTest::TearDown();
    SetConnectPollSleep(nullptr);
  }
  // As a member it exists before SetUp runs and goes only after TearDown, so the cabinet never
  // lives outside the private registry.
  PrivateInstanceRegistry registry_;
};

// The built game's cabinet and the wallet-app stand-in as a second process: Connect is clicked, the
// stand-in's window is raised and the request approved, and the cabinet ends bound to that wallet.
TEST_F(ConnectWorkerTest, ConnectClickedWithTheWalletAppRunningBindsItsWallet) {
  SetConnectPollSleep(nullptr);   // the real waits: the other process answers in its own time
  const std::string data = DataFolder();
  // Bob is there to be passed over. Both wallets share one mnemonic, so the address on the wallet
  // line would not tell them apart; the name on the status line and the id in the bind file do.
  ASSERT_FALSE(KivoCreateWallet(data, kMnemonic, "Bob").empty());
  const std::string alice = KivoCreateWallet(data, kMnemonic, "Alice");
  ASSERT_FALSE(alice.empty());

  KivoProcess kivo(dataHome_ + "/stand_in.txt");
  ASSERT_TRUE(kivo.Start({"--data", data, "serve", "approve", "Alice"})) << "the stand-in did not come up: "
                                                                          << kivo.Output();

  // The recorder lives only in the inner block, so the text of the second click on Connect further
  // down does not end up in this list.
  std::vector<std::wstring> seen;
  {
    StatusRecorder recorder(Control(IDC_STATUS), seen);
    ClickControl(IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([] { return !g_busy; }));
  }
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"Waiting for Kivo to approve...",
                                              L"Waiting for Kivo to approve this app...\n",
                                              L"Connected to Kivo wallet Alice\n",
                                              L"Connected. Play when you are funded."}));
  // With exceptions switched off, a missing or broken bind file parses to a discarded value. The
  // is_object test must come first, because value() throws on anything but an object.
  const auto bind = nlohmann::json::parse(test_files::FileText(BindFilePath()), nullptr, false);
  EXPECT_TRUE(bind.is_object() && bind.value("wallet_id", "") == alice) << bind;
  EXPECT_TRUE(IsWalletConnected());
  EXPECT_EQ(ui::GetText(Control(IDC_WALLET_LINE)), L"Wallet: " + Wide(fixture::kReceive[0].address));
  EXPECT_EQ(ui::GetText(Control(IDC_CONNECT)), L"Connected");
  // A click while connected is answered at once with a hint and starts no second request, so the
  // status is read without waiting.
  ClickControl(IDC_CONNECT);
  EXPECT_EQ(Status(), L"Already connected. Unbind to pick another wallet.");

  EXPECT_EQ(kivo.Stop(), 0);
  const std::string said = kivo.Output();
  EXPECT_NE(said.find("raised\n"), std::string::npos) << said;
  EXPECT_NE(said.find(" approved\n"), std::string::npos) << said;
}

// The wallet is bound by writing its id directly, without a Connect, and the refreshed line picks
// it up.
TEST_F(ConnectWorkerTest, UnbindForgetsTheWalletAndTheEngineHasTheLastWord) {
  const std::string id = KivoCreateWallet(DataFolder(), kMnemonic, "Alice");
  ASSERT_FALSE(id.empty());
  WriteBoundWalletId(id);
  RefreshWalletLine();
  ASSERT_TRUE(IsWalletConnected());

  std::vector<std::wstring> seen;
  {
    StatusRecorder recorder(Control(IDC_STATUS), seen);
    ClickControl(IDC_UNBIND);
  }
  // Both texts must have arrived by the time the click returns. The engine's line comes second and
  // is the one left standing.
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"Unbound. Connect again to pick a wallet in Kivo.",
                                              L"This app is no longer connected to a Kivo wallet.\n"}));
  EXPECT_FALSE(os::FileExists(BindFilePath()));
  EXPECT_FALSE(IsWalletConnected());
  // The balance thread that the connected line started may hold the wallet lock: the line, which only tries
  // the lock, is redrawn on its retry.
  EXPECT_TRUE(PumpUntil([this] { return ui::GetText(Control(IDC_WALLET_LINE)) == L"Wallet: not connected"; }))
      << "the wallet line still names the unbound wallet";
  EXPECT_EQ(ui::GetText(Control(IDC_CONNECT)), L"Connect");
}

// ---- pot and balance

TEST_F(WorkersTest, PotResultsSetThePotLineUnlessANewerOneIsShown) {
  // The rows build on each other and must keep their order: a row whose result is ignored expects
  // the line the row before it left. The older lookups, for example, still show the empty pot of
  // row two. Amounts are in satoshis, 100,000,000 to the BSV, so 150000 reads 0.00150000.
  struct Case {
    const char* name;
    bool payload;
    bool older;   // the answer of a lookup started before the one whose answer is shown
    int64_t pot;
    std::string error;
    std::wstring line;
  } cases[] = {
      {"a pot", true, false, 150000, "", L"Current weekly pot:  0.00150000 BSV"},
      {"an empty pot", true, false, 0, "", L"Current weekly pot:  0.00000000 BSV"},
      {"an older lookup's pot", true, true, 999, "", L"Current weekly pot:  0.00000000 BSV"},
      {"an older lookup's failure", true, true, -1, "timed out", L"Current weekly pot:  0.00000000 BSV"},
      {"a failed lookup hides the last pot", true, false, -1, "timed out", L"Current weekly pot:  (lookup miss)"},
      {"no payload redraws what is known", false, false, 0, "", L"Current weekly pot:  (lookup miss)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Numbered as StartPotLookup numbers its lookups; the window's own first lookup is older than these.
    const uint64_t seq = c.older ? g_potShownSeq - 1 : ++g_potLookupSeq;
    // With lookup 7 on show, an older row sends number 6 and must be ignored, be it a pot or a
    // failure. A null payload carries no number and only redraws the line.
    PostAndPump(WM_APP_POT_RESULT, 0, c.payload ? new PotLookupResult{c.pot, c.error, seq} : nullptr);
    EXPECT_EQ(ui::GetText(Control(IDC_POT_LINE)), c.line);
  }
}

// The body runs on the test's own thread and still posts its result, hence the pump. The number is
// raised for each call because a result older than the one shown would be dropped, and the preset
// pot of 5 proves that the failure replaced it.
TEST_F(WorkersTest, PotThreadRefusesAnAddressOfTheWrongLength) {
  for (const std::string& address : {std::string(24, '1'), std::string(36, '1'), std::string()}) {
    g_potSats = 5;
    g_potError.clear();
    PotThreadBody(address, ++g_potLookupSeq);
    ui::test::PumpUntilIdle();
    EXPECT_EQ(g_potSats, -1) << address.size();
    EXPECT_EQ(g_potError, "address looks wrong.") << address.size();
  }
}

// The rows depend on their order: the third leaves 0.00000000 on the line, and the four after it
// must not change it. A result counts only if its wallet is the one shown and is not empty, so two
// empty ids do not match. Unlike with the pot, a missing payload changes nothing.
TEST_F(WorkersTest, BalanceResultsSetTheBalanceLineOfTheWalletShown) {
  struct Case {
    const char* name;
    bool payload;
    // When 0, the balance beside it is meaningless and must not be shown, as the second row checks
    // with a plausible amount.
    uint8_t known;
    int64_t balance;
    std::string shown;    // the wallet the lines show
    std::string wallet;   // the wallet the lookup was asked about
    std::wstring line;
  } cases[] = {
      {"known", true, 1, 123456789, "w1", "w1", L"Kivo balance:  1.23456789 BSV"},
      {"not known", true, 0, 123456789, "w1", "w1", L"Kivo balance:  (WhatsOnChain miss)"},
      {"an empty wallet", true, 1, 0, "w1", "w1", L"Kivo balance:  0.00000000 BSV"},
      {"asked about another wallet", true, 1, 777, "w2", "w1", L"Kivo balance:  0.00000000 BSV"},
      {"asked before an Unbind", true, 1, 777, "", "w1", L"Kivo balance:  0.00000000 BSV"},
      {"about no wallet", true, 0, 0, "", "", L"Kivo balance:  0.00000000 BSV"},
      {"no payload", false, 1, 5, "w1", "w1", L"Kivo balance:  0.00000000 BSV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_balanceWallet = c.shown;
    PostAndPump(WM_APP_BALANCE_RESULT, 0,
                c.payload ? new WalletBalanceResult{c.known, c.balance, c.wallet} : nullptr);
    EXPECT_EQ(ui::GetText(Control(IDC_BALANCE_LINE)), c.line);
  }
  g_balanceWallet.clear();
}

// The running flag is set by hand, as the body is called without its starter. It has to be cleared
// even on the way out that posts nothing, or no later balance lookup could start. The line keeps
// its initial dash.
TEST_F(WorkersTest, BalanceThreadThatFindsNoWalletPostsNothingAndLetsTheNextOneStart) {
  g_balanceWallet = "w1";
  g_balanceThreadRunning.store(true);
  BalanceThreadBody("w1");
  EXPECT_FALSE(g_balanceThreadRunning.load());
  ui::test::PumpUntilIdle();
  EXPECT_EQ(ui::GetText(Control(IDC_BALANCE_LINE)), L"Kivo balance:  -");
  g_balanceWallet.clear();
}

// ---- weekly board

BoardEntry Row(const char* handle, int64_t score) {
  // Only the fields the tests compare are set; the others keep their defaults.
  BoardEntry e;
  e.handle = handle;
  e.score = score;
  return e;
}

TEST_F(WorkersTest, BoardResultIsTakenOverAndShown) {
  // The window takes the result over and frees it, so it must not be touched after the post.
  auto* result = new BoardLoadResult;
  result->board = {Row("ann", 900), Row("bob", 400)};
  result->best = Row("cy", 5000);
  result->hasBest = true;
  result->message = "No scores for this week yet.";   // rows win over the empty-board text
  // The stale row, the loading flag, the disabled button and the loading text stand for a load
  // under way. The text matters most: the end of a load writes to the status line only where that
  // text still stands.
  g_weeklyBoard = {Row("old", 1)};
  g_boardLoading = true;
  ui::EnableWindowAs(Control(IDC_WEEKLY_BOARD), false);
  SetStatusText(BOARD_LOADING_TEXT);
  PostAndPump(WM_APP_BOARD_LOADED, 0, result);

  EXPECT_FALSE(g_boardLoading);
  EXPECT_TRUE(Enabled(IDC_WEEKLY_BOARD));
  ASSERT_EQ(g_weeklyBoard.size(), 2u);
  EXPECT_EQ(g_weeklyBoard[0].handle, "ann");
  EXPECT_TRUE(g_hasBestEver);
  EXPECT_EQ(g_bestEver.score, 5000);
  EXPECT_EQ(g_boardMessage, "");
  EXPECT_EQ(Status(), L"Weekly board loaded.");
}

TEST_F(WorkersTest, EmptyBoardShowsItsMessage) {
  auto* result = new BoardLoadResult;
  result->message = "No scores for this week yet.";
  // Leftovers of an earlier board. An empty result must clear the rows and the best score too, not
  // just change the status text.
  g_weeklyBoard = {Row("old", 1)};
  g_hasBestEver = true;
  SetStatusText(BOARD_LOADING_TEXT);
  PostAndPump(WM_APP_BOARD_LOADED, 0, result);
  EXPECT_TRUE(g_weeklyBoard.empty());
  EXPECT_FALSE(g_hasBestEver);
  EXPECT_EQ(Status(), L"No scores for this week yet.");
}

// Two ways lead to the same status text: with rows the message is empty and the complete flag
// alone must bring it up, without rows the message carries it. Rows that could be read are still
// shown.
TEST_F(WorkersTest, ABoardReadInPartSaysSoOnTheStatusLine) {
  const std::wstring incomplete = L"Weekly board incomplete: not every score could be read.";
  for (bool withRows : {true, false}) {
    auto* result = new BoardLoadResult;
    if (withRows) result->board = {Row("ann", 900)};
    result->message = withRows ? "" : BOARD_INCOMPLETE_TEXT;
    result->complete = false;
    SetStatusText(BOARD_LOADING_TEXT);
    PostAndPump(WM_APP_BOARD_LOADED, 0, result);
    EXPECT_EQ(g_weeklyBoard.size(), withRows ? 1u : 0u);
    EXPECT_EQ(Status(), incomplete) << withRows;
  }
}

TEST_F(WorkersTest, ALoadAcrossMidnightOnSundayKeepsItsWeek) {
  std::string why;
  ASSERT_TRUE(stand_in::Start(&why)) << why;
  stand_in::Reset();
  stand_in::chain::Reset();
  stand_in::chain::Install();
  // The load begins at Sunday 23:59:59; every later look at the clock is Monday's.
  constexpr int64_t kSunday = 1766361599;  // Sunday 21 December 2025, 23:59:59 UTC
  const int64_t sundayWeek = ComputeWeekStart(kSunday), mondayWeek = ComputeWeekStart(kSunday + 1);
  ASSERT_NE(sundayWeek, mondayWeek);
  // Atomic because the load may read the clock from a thread other than the test's.
  std::atomic<int> looks{0};
  // The first look gives Sunday 23:59:59, each later one Monday 00:00:01. A load that worked out
  // its week more than once would therefore mix the two weeks.
  SetBoardClock([&looks] { return looks++ == 0 ? kSunday : kSunday + 2; });
  // One score a minute before the end of Sunday's last second, one at Monday's first second. A
  // board that shows 300, or both rows, has taken its week from a later look at the clock.
  g_uiSettings["week_scores"] = nlohmann::json::array({MakeLocalScoreEntry(sundayWeek, 700, "ann@x", "1Ann", "", kSunday - 60),
                                             MakeLocalScoreEntry(mondayWeek, 300, "ann@x", "1Ann", "", kSunday + 1)});
  RefreshWeeklyBoard();
  ASSERT_TRUE(PumpUntil([] { return !g_boardLoading; }));
  // The clock function refers to a local variable of this test, so it is taken out before that
  // goes out of scope.
  SetBoardClock(nullptr);
  g_uiSettings.erase("week_scores");
  stand_in::Reset();
  stand_in::chain::Reset();
  ASSERT_EQ(g_weeklyBoard.size(), 1u);
  EXPECT_EQ(g_weeklyBoard[0].score, 700) << "Sunday's board: the week the load began in";
}

// A board load's end replaces only the "Loading" text it put on the status line: the recorded
// score's txid, or a text shown since, stays readable.
TEST_F(WorkersTest, ABoardLoadsEndKeepsAResultShownMeanwhile) {
  std::string why;
  ASSERT_TRUE(stand_in::Start(&why)) << why;
  stand_in::Reset();
  stand_in::chain::Reset();
  stand_in::chain::Install();
  const std::wstring recorded = L"Score recorded. " + Wide(kTxid);
  // The texts are all that the status line shows from the start to the end of the load, in order.
  // In the first case the pay result starts the load itself, and not even the loading text may
  // cover the txid.
  struct Case {
    const char* what;
    std::function<void()> start;
    std::vector<std::wstring> texts;
  } cases[] = {
      {"the load after a recorded score",
       [this] {
         g_appState = APP_GAME_OVER;
         g_finalScore = 120;
         SetBusy(true);
         ASSERT_TRUE(ui::Post(main_, WM_APP_PAY_RESULT, PAY_KIND_SCORE, Payload(new std::string("success: " + kTxid))));
       },
       {recorded}},
      {"a text shown while the load runs",
       [] {
         RefreshWeeklyBoard();
         SetStatusText(L"Paused.");
       },
       {BOARD_LOADING_TEXT, L"Paused."}},
      // The board now holds the score recorded above.
      {"nothing shown meanwhile", [] { RefreshWeeklyBoard(); }, {BOARD_LOADING_TEXT, L"Weekly board loaded."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::wstring> texts;
    {
      // Attached before the start, since the loading text is set as soon as the refresh is asked
      // for.
      StatusRecorder recorder(Control(IDC_STATUS), texts);
      c.start();
      ui::test::PumpUntilIdle();
      // The end of a load opens the board window, so the wait covers both. The window is destroyed
      // after each case, so that the next one waits for its own.
      ASSERT_TRUE(PumpUntil([] { return !g_boardLoading && g_boardWindow != 0; }));
    }
    EXPECT_EQ(texts, c.texts);
    ui::DestroyWindowOf(g_boardWindow);
  }
  stand_in::Reset();
  stand_in::chain::Reset();
}

// Three requests make two loads: one that starts at once, and one that stands for both requests
// made while it runs.
TEST_F(WorkersTest, ReloadAskedDuringALoadRunsAfterTheResult) {
  std::vector<std::wstring> texts;
  StatusRecorder recorder(Control(IDC_STATUS), texts);

  // An empty chain: each load ends with the empty-board text.
  std::string why;
  ASSERT_TRUE(stand_in::Start(&why)) << why;
  stand_in::Reset();
  stand_in::chain::Reset();
  stand_in::chain::Install();
  const std::wstring loading = L"Loading this week's board...";
  const std::wstring none = L"No scores posted yet.";
  RefreshWeeklyBoard();   // idle: a load starts
  EXPECT_TRUE(g_boardLoading);
  EXPECT_FALSE(g_boardReloadPending);
  EXPECT_FALSE(Enabled(IDC_WEEKLY_BOARD));
  RefreshWeeklyBoard();   // during it: any number of requests are one more load
  RefreshWeeklyBoard();
  EXPECT_TRUE(g_boardReloadPending);

  // The first result is shown, then the further load runs, and its result ends the loading.
  ASSERT_TRUE(PumpUntil([] { return !g_boardLoading; }));
  // One wait sees all four texts because the loading flag stays set between the two loads. If it
  // dropped after the first result, the wait could end with only two texts recorded.
  EXPECT_EQ(texts, (std::vector<std::wstring>{loading, none, loading, none}));
  stand_in::Reset();
  stand_in::chain::Reset();
  EXPECT_FALSE(g_boardLoading);
  EXPECT_FALSE(g_boardReloadPending);
  EXPECT_TRUE(Enabled(IDC_WEEKLY_BOARD));
  EXPECT_EQ(Status(), none);
}

// ---- status lines and lost windows

TEST_F(WorkersTest, StatusTextsFromManyThreadsArriveOnceAndInOrder) {
  // Eight threads post 80,000 texts in all, and nothing is pumped until they have been joined. The
  // queue has to hold every one of them.
  std::vector<std::wstring> texts;
  StatusRecorder recorder(Control(IDC_STATUS), texts);

  constexpr int kThreads = 8;
  constexpr int kEach = 10000;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) PostStatusText(std::to_string(t) + ":" + std::to_string(i));
    });
  for (std::thread& p : posters) p.join();
  ui::test::PumpUntilIdle();

  ASSERT_EQ(texts.size(), size_t(kThreads * kEach));
  // The next number due from each thread. Threads may interleave in any way, but after "3:17" the
  // next text of thread 3 must be "3:18"; a lost, doubled or swapped text breaks the count.
  std::vector<int> next(kThreads, 0);
  for (const std::wstring& text : texts) {
    const size_t colon = text.find(L':');
    ASSERT_NE(colon, std::wstring::npos);
    const int t = std::stoi(text.substr(0, colon));
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    ASSERT_EQ(std::stoi(text.substr(colon + 1)), next[size_t(t)]) << "thread " << t;
    ++next[size_t(t)];
  }
  EXPECT_EQ(Status(), texts.back());
}

// An empty text is ignored and does not wipe the line, so "first" is still there after it.
TEST_F(WorkersTest, StatusHookSkipsEmptyLinesAndConvertsUtf8) {
  PostStatusText("first");
  ui::test::PumpUntilIdle();
  PostStatusText("");
  ui::test::PumpUntilIdle();
  EXPECT_EQ(Status(), L"first");
  // The literal is split before the "e" because a hex escape takes in every hex digit that
  // follows, and e is one. The bytes C3 BC and C3 9F are the UTF-8 forms of U+00FC and U+00DF.
  PostStatusText("Gr\xC3\xBC\xC3\x9F" "e");
  ui::test::PumpUntilIdle();
  EXPECT_EQ(Status(), L"Gr\u00FC\u00DFe");
}

// Under the leak checker: every payload a window that is gone cannot take is freed by its poster.
TEST_F(ConnectWorkerTest, ResultsForAWindowThatIsGoneAreFreed) {
  ui::DestroyWindowOf(main_);
  ui::test::PumpUntilIdle();
  ASSERT_FALSE(ui::IsWindowAlive(g_mainWindow.load()));
  PostStatusText("nobody reads this");
  PotThreadBody("short", ++g_potLookupSeq);
  g_balanceThreadRunning.store(true);
  BalanceThreadBody("w1");
  EXPECT_FALSE(g_balanceThreadRunning.load());
  ConnectThreadBody();
  for (ui::WParam kind : {PAY_KIND_ENTRY, PAY_KIND_SCORE, PAY_KIND_REPORT}) PayThreadBody(kind, "{\"score\":1}");
  auto* board = new BoardLoadResult;
  board->board = {Row("ann", 900)};
  board->avatars["ann"] = AvatarImage(ui::CreateImage(AVATAR_SIZE, AVATAR_SIZE));   // freed with the result
  // False means nothing was posted and the result is already gone, so the pointer must not be used
  // or deleted afterwards.
  EXPECT_FALSE(PostBoardLoadResult(board));
  ui::test::PumpUntilIdle();
}

// The starters' threads run the engine's operation and post its result; the engine has no wallet here.
TEST_F(ConnectWorkerTest, StartedWorkersPostTheEngineResult) {
  // Connect times out because nothing answers in the private registry; the other three fail at
  // once for want of a bound wallet.
  struct Case {
    const char* name;
    void (*start)();
    std::wstring status;
  } cases[] = {
      {"connect", [] { StartConnectThread(); }, Wide(kTimedOut)},
      {"entry", [] { StartEntryThread(); }, Wide(kNotConnected)},
      {"score", [] { StartScoreThread("{\"score\":1}"); }, Wide(kNotConnected)},
      {"report", [] { StartReportThread("{\"report\":1}"); }, Wide(kNotConnected)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetStatusText(L"waiting");
    // Busy must be set before the worker starts: the wait below ends when the result clears it,
    // and without this it would be over before the worker had posted.
    SetBusy(true);
    c.start();
    ASSERT_TRUE(PumpUntil([] { return !g_busy; }));
    EXPECT_EQ(Status(), c.status);
  }
  // The pot is the sum of the pot address's outputs on the chain, every page of its list: 1,500 entries take
  // it past the 3,000,000 sats of the first page.
  std::string why;
  ASSERT_TRUE(stand_in::Start(&why)) << why;
  stand_in::Reset();
  stand_in::chain::Reset();
  stand_in::chain::Install();
  stand_in::chain::FundMany(ARCADE_POT_ADDRESS, std::vector<int64_t>(1500, 3000));
  stand_in::chain::Fund(ARCADE_POT_ADDRESS, 1500, false);
  // A failed lookup leaves -1 too, so the wait below ends only once a sum has been applied.
  g_potSats = -1;
  StartPotLookup();
  // The window's own lookup from its creation may still be under way, reading the list as it fills.
  ASSERT_TRUE(PumpUntil([] { return g_potShownSeq == g_potLookupSeq && g_potSats != -1; }));
  // 1,500 outputs of 3,000 make 4,500,000, and the single one of 1,500 brings it to 4,501,500. A
  // lookup that read just the first page would stop at 3,000,000.
  EXPECT_EQ(g_potSats, 4501500);
  EXPECT_TRUE(g_potError.empty());
  stand_in::Reset();
  stand_in::chain::Reset();
}

}  // namespace
