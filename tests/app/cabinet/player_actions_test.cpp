// Play and Record score in the cabinet: the refusals in their order, the entry box, the frozen query
// against the service stand-in, and the signed score record that the score worker pays for. The pay
// routine is a recording stand-in here, so the outputs each worker hands over can be read back.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_settings.h"
#include "app/cabinet/main_window.h"
#include "app/cabinet/player_actions.h"
#include "app/common/app_state.h"
#include "app/common/workers.h"
#include "app/game/game.h"
#include "app/game/tape.h"
#include "app/game/tape_replay.h"
#include "app/records/score_book.h"
#include "app/records/score_record.h"
#include "app/records/ui_settings.h"
#include "identity/identity_keys.h"
#include "identity/record_signing.h"
#include "platform/ui/ui_test.h"
#include "tests/app/cabinet_fixture.h"
#include "tests/app/paid_records.h"
#include "tests/app/service_scripts.h"
#include "tests/stand_ins/https_stand_in_fixture.h"
#include "tests/stand_ins/kivo_stand_in.h"
#include "tests/stand_ins/stand_in_chain.h"
#include "tests/support/fixture_wallet_keys.h"
#include "wallet/crypto/base58.h"
#include "wallet/crypto/hex.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/vd_kivo_wallet.h"
#include "wallet/wallet_settings.h"

using nlohmann::json;

namespace {

const std::string kEntryTxid = "5e1f0c9a8b7d6e5f4a3b2c1d0e9f8a7b6c5d4e3f2a1b0c9d8e7f6a5b4c3d2e1f";
const std::string kScoreTxid = "a0b1c2d3e4f5061728394a5b6c7d8e9fa0b1c2d3e4f5061728394a5b6c7d8e9f";
const std::wstring kEntryQuestion =
    L"Enter V-Brikfall for 5000 sats?\n\n2000 to the house\n3000 to this week's pot\n\n"
    L"Kivo will prompt. Three lives. No continues.";
const std::wstring kPublishFirst = L"Publish a @" SERVICE_DOMAIN L" name before you play.";

// The pay routine's stand-in: keeps what each payment hands over and answers with the next txid.
std::mutex g_paidMutex;
std::vector<std::vector<TxOutput>> g_paid;
std::string g_nextTxid;

std::string RecordPayment(std::unique_lock<std::recursive_mutex>&, const std::vector<TxOutput>& outputs) {
  std::lock_guard<std::mutex> lock(g_paidMutex);
  g_paid.push_back(outputs);
  return "success: " + g_nextTxid;
}

std::vector<std::vector<TxOutput>> Paid() {
  std::lock_guard<std::mutex> lock(g_paidMutex);
  return g_paid;
}

using paid_records::DataPayload;
using paid_records::P2pkh;
using paid_records::Sha256Hex;
using service_scripts::FrozenUrl;
using service_scripts::PublishIdentity;
using service_scripts::ScriptFrozen;

class PlayerActionsTest : public CabinetTest {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(stand_in::Start(&why)) << why;
    stand_in::Reset();
    CabinetTest::SetUp();
    {
      std::lock_guard<std::mutex> lock(g_identityKeyCacheMutex);
      g_identityKeyCache.clear();
    }
    {
      std::lock_guard<std::mutex> lock(g_paidMutex);
      g_paid.clear();
      g_nextTxid = kEntryTxid;
    }
    g_finalScore = 0;
    SetPaidActionsPayRoutine(RecordPayment);
  }

  void TearDown() override {
    CabinetTest::TearDown();
    SetPaidActionsPayRoutine(nullptr);
    {
      std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
      ForgetWallet();
      g_boundWalletId.clear();
    }
    stand_in::Reset();
  }

  // The fixture wallet made by the wallet-app stand-in, with the paymail alias when one is given, bound
  // to the cabinet: a connected wallet.
  void BindFixtureWallet(const std::string& alias) {
    const std::string id = KivoCreateWallet(DataFolder(), fixture::kMnemonic, "Alice");
    ASSERT_FALSE(id.empty());
    walletFile_ = DataFolder() + "/wallets/" + id + "/wallet.json";
    if (!alias.empty()) SetWalletAlias(alias);
    WriteBoundWalletId(id);
    ASSERT_TRUE(IsWalletConnected());
  }
  // Gives the wallet file an alias and has the wallet read again.
  void SetWalletAlias(const std::string& alias) {
    json file = json::parse(test_files::FileText(walletFile_));
    file["paymail"] = alias;
    ASSERT_TRUE(os::WriteFileAtomic(walletFile_, file.dump(2), 0600));
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    ForgetWallet();
  }

  // Long enough for a worker that was wrongly started to have posted its result.
  void PumpAWhile() {
    for (int i = 0; i < 50; ++i) {
      ui::test::PumpUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  void Press(int id) {
    ui::EnableWindowAs(Control(id), true);   // the handler's own checks are under test, not the button state
    ClickControl(id);
  }
  // Play with OK in the entry box; the recording pay routine answers with txid.
  void Enter(const std::string& txid) {
    {
      std::lock_guard<std::mutex> lock(g_paidMutex);
      g_nextTxid = txid;
    }
    ui::test::AnswerMessageBoxes({ui::IDOK});
    Press(IDC_PLAY);
    ASSERT_TRUE(PumpUntil([] { return !g_busy; }));
    const std::wstring status = Status();
    ASSERT_EQ(g_appState, APP_PLAYING) << std::string(status.begin(), status.end());
  }
  // Serves every ball and steers the paddle away from it until the last life is lost, on the run's clock.
  static void PlayToGameOver() {
    for (int tick = 0; g_appState == APP_PLAYING; ++tick) {
      ASSERT_LT(tick, 200000) << "the run does not end";
      const GameState& s = g_gameState;
      if (!s.served) ApplyInputEvent(INPUT_SERVE);
      const bool goLeft = s.ball_x > FIELD_WIDTH / 2;
      if (goLeft != s.left_held) ApplyInputEvent(goLeft ? INPUT_LEFT_DOWN : INPUT_LEFT_UP);
      if (!goLeft != s.right_held) ApplyInputEvent(goLeft ? INPUT_RIGHT_UP : INPUT_RIGHT_DOWN);
      os::AdvanceTestTicks(16);
      AdvanceSimulation();
    }
  }
  // Record score, with the recording pay routine answering kScoreTxid; the record text paid for.
  std::string RecordScore() {
    {
      std::lock_guard<std::mutex> lock(g_paidMutex);
      g_nextTxid = kScoreTxid;
    }
    const size_t before = Paid().size();
    OnRecordScore();   // the worker's result waits for the next pump
    EXPECT_EQ(Status(), L"Recording score on-chain (1 sat)...");
    EXPECT_TRUE(g_busy);
    EXPECT_FALSE(ui::IsEnabled(Control(IDC_PLAY)));
    EXPECT_TRUE(PumpUntil([] { return !g_busy; }));
    // A recorded score reloads the board; its worker is let finish.
    EXPECT_TRUE(PumpUntil([] { return !g_boardLoading; }));
    const auto paid = Paid();
    if (paid.size() != before + 1 || paid.back().size() != 2) return "<no score payment>";
    EXPECT_EQ(paid.back()[0].value, 1);
    EXPECT_EQ(paid.back()[0].script, P2pkh(ARCADE_ORACLE_ADDRESS));
    EXPECT_EQ(paid.back()[1].value, 0);
    return DataPayload(paid.back()[1].script);
  }

  std::string walletFile_;
};

// Each refusal while every later check would refuse too: the first in order speaks, nothing else changes.
TEST_F(PlayerActionsTest, PlayRefusesInOrder) {
  ScriptFrozen(stand_in::Json(200, R"({"frozen": true})"));
  auto expectRefused = [&](const std::wstring& text, bool busy) {
    SetStatusText(L"-");
    Press(IDC_PLAY);
    EXPECT_EQ(Status(), text);
    EXPECT_EQ(g_busy, busy);
    EXPECT_TRUE(ui::test::ShownMessageBoxes().empty());
  };
  g_busy = true;
  g_appState = APP_PLAYING;
  expectRefused(L"Already working...", true);
  g_busy = false;
  expectRefused(L"Finish this run first.", false);
  g_appState = APP_GAME_OVER;
  expectRefused(L"Connect a Kivo wallet first.", false);
  BindFixtureWallet("");
  expectRefused(kPublishFirst, false);
  EXPECT_TRUE(stand_in::RequestsTo("GET", FrozenUrl()).empty()) << "no name: the service is not asked";

  SetWalletAlias("bob");
  expectRefused(L"This identity is frozen. No play.", false);
  const auto asked = stand_in::RequestsTo("GET", FrozenUrl());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].host, stand_in::ServiceHost());
  EXPECT_EQ(asked[0].target, "/api/paymail/identity/" + std::string(fixture::kIdentity.pub));
  EXPECT_EQ(asked[0].Header("User-Agent"), "V-Brikfall/1");
  EXPECT_EQ(g_appState, APP_GAME_OVER);
  PumpAWhile();
  EXPECT_TRUE(Paid().empty());
}

// Anything but an object whose "frozen" is the boolean true lets the player on to the entry box.
TEST_F(PlayerActionsTest, FrozenQueryFailsOpen) {
  BindFixtureWallet("bob");
  stand_in::Reply dropped;
  dropped.dropConnection = true;
  const stand_in::Reply replies[] = {
      stand_in::Json(200, R"({"frozen": false})"), stand_in::Json(200, R"({"frozen": "true"})"),
      stand_in::Json(200, R"({"frozen": 1})"),     stand_in::Json(200, R"([true])"),
      stand_in::Json(200, R"({"key": true})"),     stand_in::Text(200, "frozen"),
      stand_in::Json(500, R"({"frozen": true})"),  stand_in::Json(404, ""),
      dropped,
  };
  size_t boxes = 0;
  for (const stand_in::Reply& reply : replies) {
    SCOPED_TRACE(reply.body);
    ScriptFrozen(reply);
    SetStatusText(L"-");
    ClickControl(IDC_PLAY);   // no answer queued: the box is cancelled
    const auto shown = ui::test::ShownMessageBoxes();
    ASSERT_EQ(shown.size(), ++boxes);
    EXPECT_EQ(shown.back(), kEntryQuestion);
    EXPECT_EQ(Status(), L"-");
  }
}

TEST_F(PlayerActionsTest, FrozenQueryFailsOpenAfterItsTimeOut) {
  BindFixtureWallet("bob");
  stand_in::Reply late = stand_in::Json(200, R"({"frozen": true})");
  late.delayMs = 16000;   // past the query's 14 s
  ScriptFrozen(late);
  ClickControl(IDC_PLAY);
  ASSERT_EQ(ui::test::ShownMessageBoxes().size(), 1u);
}

// Only a key of the service's form goes into the request path.
TEST_F(PlayerActionsTest, FrozenQuerySendsOnlyAWellFormedKey) {
  BindFixtureWallet("bob");
  ScriptFrozen(stand_in::Json(200, R"({"frozen": true})"));
  EXPECT_TRUE(IsIdentityFrozen());
  for (const std::string& bad : {std::string(fixture::kIdentity.pub).substr(0, 64) + "/x",
                                 std::string(fixture::kIdentity.pub) + "00", std::string("")}) {
    {
      std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
      g_identityPubHex = bad;
    }
    EXPECT_FALSE(IsIdentityFrozen()) << bad;
  }
  size_t asked = 0;
  for (const auto& r : stand_in::Requests()) asked += r.target.rfind("/api/paymail/identity/", 0) == 0;
  EXPECT_EQ(asked, 1u) << "only the well-formed key was asked about";
}

TEST_F(PlayerActionsTest, EntryBoxCancelStartsNothingAndOkPays) {
  BindFixtureWallet("bob");
  ScriptFrozen(stand_in::Json(200, R"({"frozen": false})"));
  SetStatusText(L"-");
  ui::test::AnswerMessageBoxes({ui::IDCANCEL});
  ClickControl(IDC_PLAY);
  ASSERT_EQ(ui::test::ShownMessageBoxes(), std::vector<std::wstring>{kEntryQuestion});
  EXPECT_FALSE(g_busy);
  EXPECT_TRUE(ui::IsEnabled(Control(IDC_PLAY)));
  EXPECT_EQ(Status(), L"-");
  PumpAWhile();
  EXPECT_TRUE(Paid().empty());
  EXPECT_EQ(g_appState, APP_IDLE);

  // A wallet with no coins: the engine says so, and the player may try again.
  stand_in::chain::Reset();
  stand_in::chain::Install();
  SetPaidActionsPayRoutine(nullptr);
  ui::test::AnswerMessageBoxes({ui::IDOK});
  OnPlay();   // the worker's result waits for the next pump
  EXPECT_EQ(Status(), L"Paying enter fee in Kivo...");
  EXPECT_TRUE(g_busy);
  EXPECT_FALSE(ui::IsEnabled(Control(IDC_PLAY)));
  ASSERT_TRUE(PumpUntil([] { return !g_busy; }));
  EXPECT_EQ(Status(), L"error: you have 0 in your Kivo wallet.");
  EXPECT_EQ(g_appState, APP_IDLE);
  EXPECT_TRUE(ui::IsEnabled(Control(IDC_PLAY)));

  SetPaidActionsPayRoutine(RecordPayment);
  Enter(kEntryTxid);
  EXPECT_EQ(Status(), L"Entered. Blocks incoming.");
  EXPECT_EQ(g_entryTxid, kEntryTxid);
  const auto paid = Paid();
  ASSERT_EQ(paid.size(), 1u);
  ASSERT_EQ(paid[0].size(), 2u);
  EXPECT_EQ(paid[0][0].value, 2000);
  EXPECT_EQ(paid[0][0].script, P2pkh(ARCADE_HOUSE_ADDRESS));
  EXPECT_EQ(paid[0][1].value, 3000);
  EXPECT_EQ(paid[0][1].script, P2pkh(ARCADE_POT_ADDRESS));
}

TEST_F(PlayerActionsTest, AnEntryWhoseAnswerWasLostStartsTheNextRunWithoutPayingAgain) {
  namespace chain = stand_in::chain;
  chain::Reset();
  chain::Install();
  BindFixtureWallet("bob");
  ScriptFrozen(stand_in::Json(200, R"({"frozen": false})"));
  chain::Fund(GetMainAddress(), 100000);
  // The chain takes the entry; both answers are lost, and the reads see it only a second later.
  chain::SetIndexingLag(1000);
  chain::AddFault({"POST", "https://" + stand_in::ServiceHost() + "/oi/submit", chain::FaultKind::kServerError, 0, 0,
                   1, true});
  chain::AddFault({"POST", std::string(WOC_API_BASE) + "/tx/raw", chain::FaultKind::kServerError, 0, 0, 1, true});
  SetPaidActionsPayRoutine(nullptr);

  ui::test::AnswerMessageBoxes({ui::IDOK});
  Press(IDC_PLAY);
  ASSERT_TRUE(PumpUntil([] { return !g_busy; }));
  EXPECT_EQ(Status(), L"error: broadcast did not confirm. Wait a few seconds and try again.");
  EXPECT_EQ(g_appState, APP_IDLE);
  EXPECT_TRUE(ui::IsEnabled(Control(IDC_PLAY)));
  ASSERT_EQ(chain::Accepted().size(), 1u);

  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // until the reads see it
  ui::test::AnswerMessageBoxes({ui::IDOK});
  Press(IDC_PLAY);
  ASSERT_TRUE(PumpUntil([] { return !g_busy; }));
  EXPECT_EQ(Status(), L"Entered. Blocks incoming.");
  EXPECT_EQ(g_appState, APP_PLAYING);
  EXPECT_EQ(g_entryTxid, chain::Accepted()[0].tx.txid);
  EXPECT_EQ(chain::Accepted().size(), 1u) << "the run started from the first payment";
  EXPECT_EQ(chain::Balance(ARCADE_HOUSE_ADDRESS), 2000);
  chain::Reset();
}

TEST_F(PlayerActionsTest, RecordScoreRefusals) {
  // Every state but game over, whatever the button shows.
  for (int state : {APP_IDLE, APP_PLAYING, APP_SCORE_RECORDED}) {
    g_appState = state;
    g_entryTxid = kEntryTxid;
    SetStatusText(L"-");
    Press(IDC_RECORD_SCORE);
    EXPECT_EQ(Status(), L"Play a full run first.") << state;
  }
  g_appState = APP_GAME_OVER;
  g_busy = true;
  Press(IDC_RECORD_SCORE);
  EXPECT_EQ(Status(), L"Already working...");
  g_busy = false;
  g_appState = APP_IDLE;

  // A run entered with a success that named no txid.
  BindFixtureWallet("");
  ui::Post(main_, WM_APP_PAY_RESULT, PAY_KIND_ENTRY, ui::LParam(reinterpret_cast<intptr_t>(new std::string("success"))));
  ui::test::PumpUntilIdle();
  ASSERT_EQ(g_appState, APP_PLAYING);
  EXPECT_EQ(g_entryTxid, "");
  PlayToGameOver();
  ui::test::PumpUntilIdle();
  ASSERT_EQ(g_appState, APP_GAME_OVER);
  Press(IDC_RECORD_SCORE);
  EXPECT_EQ(Status(), L"Missing enter txid.");

  // A wallet with no name cannot record, nor can none.
  g_entryTxid = kEntryTxid;
  Press(IDC_RECORD_SCORE);
  EXPECT_EQ(Status(), L"Connect the same Kivo that paid to enter.");
  DisconnectWallet();
  ui::test::PumpUntilIdle();
  Press(IDC_RECORD_SCORE);
  EXPECT_EQ(Status(), L"Connect the same Kivo that paid to enter.");

  // The signer's own refusal: the service publishes another key for the name.
  BindFixtureWallet("bob");
  PublishIdentity("bob", fixture::kReceive[0].pub);
  Press(IDC_RECORD_SCORE);
  EXPECT_EQ(Status(), L"identity signature did not verify against " SERVICE_DOMAIN L" PKI");
  EXPECT_FALSE(g_busy);
  EXPECT_EQ(g_appState, APP_GAME_OVER);
  PumpAWhile();
  EXPECT_TRUE(Paid().empty());
}

// The road with a recording pay routine: the record paid for is the run's, signed, and verifies.
TEST_F(PlayerActionsTest, RecordScorePaysTheSignedRecordOfTheRun) {
  BindFixtureWallet("bob");
  ScriptFrozen(stand_in::Json(200, R"({"frozen": false})"));
  PublishIdentity("bob", fixture::kIdentity.pub);
  Enter(kEntryTxid);
  PlayToGameOver();
  ui::test::PumpUntilIdle();
  ASSERT_EQ(g_appState, APP_GAME_OVER);
  ASSERT_GT(g_finalScore, 0);
  const std::string tapeHex = TapeHex();

  const std::string text = RecordScore();
  const json record = json::parse(text, nullptr, false);
  ASSERT_TRUE(record.is_object()) << text.substr(0, 200);
  EXPECT_EQ(text, record.dump()) << "compact";
  std::vector<std::string> keys;
  for (auto it = record.begin(); it != record.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"actor", "entry", "game", "handle", "location", "pay_addr", "paymail",
                                            "protocol", "pubkey", "score", "sig", "tape", "tape_hash", "ts", "type",
                                            "week"}));
  EXPECT_EQ(text.find("\"actor\""), 1u);
  EXPECT_TRUE(VerifyRecord(record));
  EXPECT_EQ(record["protocol"], "ZPX-Notes");
  EXPECT_EQ(record["type"], "arcade_score");
  EXPECT_EQ(record["location"], "arcade");
  EXPECT_EQ(record["game"], "brikfall");
  EXPECT_EQ(record["handle"], "bob");
  EXPECT_EQ(record["actor"], "bob");
  EXPECT_EQ(record["paymail"], "bob@" SERVICE_DOMAIN);
  EXPECT_EQ(record["pubkey"], fixture::kIdentity.pub);
  EXPECT_EQ(record["entry"], kEntryTxid);
  EXPECT_EQ(record["pay_addr"], fixture::kReceive[0].address);
  ASSERT_TRUE(record["score"].is_number_integer());
  EXPECT_EQ(record["score"], g_finalScore);
  ASSERT_TRUE(record["ts"].is_number_integer());
  EXPECT_EQ(record["week"], ComputeWeekStart(record["ts"].get<int64_t>()));

  // The tape travels whole and replays, from its bytes alone, to the recorded score.
  EXPECT_EQ(record["tape"], tapeHex);
  const std::vector<uint8_t> tape = HexToBytes(record["tape"].get<std::string>());
  EXPECT_EQ(record["tape_hash"], Sha256Hex(tape));
  const Replay replay = ReplayTape(tape);
  EXPECT_EQ(replay.error, "");
  EXPECT_EQ(replay.state.score, record["score"].get<int64_t>());

  EXPECT_EQ(g_scoreTxid, kScoreTxid);
  EXPECT_EQ(g_appState, APP_SCORE_RECORDED);
  EXPECT_FALSE(ui::IsEnabled(Control(IDC_RECORD_SCORE)));
  const json& book = g_uiSettings["week_scores"];
  ASSERT_TRUE(book.is_array());
  ASSERT_EQ(book.size(), 1u);
  EXPECT_EQ(book[0]["txid"], kScoreTxid);
  EXPECT_EQ(book[0]["score"], g_finalScore);
}

TEST_F(PlayerActionsTest, ARunOfNoPointsIsRecorded) {
  BindFixtureWallet("bob");
  PublishIdentity("bob", fixture::kIdentity.pub);
  g_appState = APP_GAME_OVER;
  g_entryTxid = kEntryTxid;
  g_finalScore = 0;
  ResetTape(40, 40);
  RecordTapeEnd(0);
  const json record = json::parse(RecordScore(), nullptr, false);
  ASSERT_TRUE(record.is_object());
  ASSERT_TRUE(record["score"].is_number_integer());
  EXPECT_EQ(record["score"], 0);
  EXPECT_TRUE(VerifyRecord(record));
  EXPECT_EQ(g_appState, APP_SCORE_RECORDED);
}

TEST(ScoreRecord, WeekIsMondayMidnightUtcOfTheRecordingTime) {
  struct Case {
    int64_t now, week;
  } cases[] = {
      {1797519600, 1797206400},   // Thursday 2026-12-17 15:00 UTC: Monday 2026-12-14
      {1797811200, 1797811200},   // Monday 2026-12-21 00:00 UTC itself
  };
  for (const Case& c : cases) {
    const json record = MakeScoreRecord("bob", 7, kEntryTxid, "1addr", "0a0b", c.now);
    EXPECT_EQ(record["week"], c.week) << c.now;
    EXPECT_EQ(record["ts"], c.now);
  }
}

}  // namespace
