// The player's whole road through the program and the stand-ins, nothing replaced inside the process:
// the wallet app (a second process) approves Connect, the entry, the run and its score record are paid
// for and judged by the stand-in chain, the weekly board is read back from that chain, and a report
// goes to the operator.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_settings.h"
#include "app/board/board_building.h"
#include "app/board/board_window.h"
#include "app/cabinet/main_window.h"
#include "app/common/app_state.h"
#include "app/common/look.h"
#include "app/common/owner_buttons.h"
#include "app/game/game.h"
#include "app/game/tape.h"
#include "app/game/tape_replay.h"
#include "app/popups/report_window.h"
#include "app/records/ui_settings.h"
#include "board_shot.h"
#include "cabinet_fixture.h"
#include "identity/record_signing.h"
#include "kivo_process.h"
#include "paid_records.h"
#include "platform/os/os.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test.h"
#include "report_steps.h"
#include "scripted_run.h"
#include "service_scripts.h"
#include "status_recorder.h"
#include "tests/platform/image_samples.h"
#include "tests/stand_ins/https_stand_in_fixture.h"
#include "tests/stand_ins/kivo_stand_in.h"
#include "tests/stand_ins/stand_in_chain.h"
#include "tests/support/fixture_wallet_keys.h"
#include "wallet/crypto/hex.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/kivo_files.h"
#include "wallet/vd_kivo_wallet.h"
#include "wallet/wallet_settings.h"

namespace {

namespace chain = stand_in::chain;
using nlohmann::json;
using Texts = std::vector<std::wstring>;

const std::wstring kRunStarted = L"Left / Right move the paddle. Space serve. P pause.";
const std::wstring kEntryQuestion =
    L"Enter V-Brikfall for 5000 sats?\n\n2000 to the house\n3000 to this week's pot\n\n"
    L"Kivo will prompt. Three lives. No continues.";
constexpr int64_t kFunds = 20000;
// The main colour of the avatar that the service's profile of "bob" names.
const ui::Colour kAvatarColour = ui::Rgb(0xE0, 0x60, 0x20);

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }
// "0.00020000" for 20,000 sats.
std::wstring Bsv(int64_t sats) {
  std::string fraction = std::to_string(sats % 100000000);
  fraction.insert(0, 8 - fraction.size(), '0');
  return Wide(std::to_string(sats / 100000000) + "." + fraction);
}

// The coins of the fixture wallet's receive addresses on the chain.
int64_t PlayerCoins() {
  int64_t sum = 0;
  for (const fixture::Key& k : fixture::kReceive) sum += chain::Balance(k.address);
  return sum;
}

// What a transaction the chain holds leaves to the miners: its inputs less its outputs.
int64_t Fee(const chain::Tx& tx) {
  int64_t sum = 0;
  for (const chain::TxIn& in : tx.inputs) {
    chain::ChainTx spent;
    EXPECT_TRUE(chain::Transaction(in.prevTxid, spent)) << in.prevTxid;
    if (in.prevVout < spent.tx.outputs.size()) sum += spent.tx.outputs[in.prevVout].value;
  }
  for (const chain::TxOut& o : tx.outputs) sum -= o.value;
  return sum;
}

class RoadTest : public CabinetTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(registry_.dir.empty());
    std::string why;
    ASSERT_TRUE(stand_in::Start(&why)) << why;
    stand_in::Reset();
    chain::Reset();
    chain::Install();
    CabinetTest::SetUp();
    service_scripts::ForgetKeyCaches();
    ForgetUnsentReport();
    g_scoreTxid.clear();
    g_finalScore = 0;
  }
  void TearDown() override {
    for (int i = 0; i < 5000 && g_boardLoading; ++i) {
      ui::test::PumpUntilIdle();
      os::SleepMs(1);
    }
    CabinetTest::TearDown();
    if (kivo_) kivo_->Stop();
    {
      std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
      ForgetWallet();
      g_boundWalletId.clear();
    }
    service_scripts::ForgetKeyCaches();
    ForgetUnsentReport();
    stand_in::Reset();
    chain::Reset();
  }

  std::wstring Line(int id) const { return ui::GetText(Control(id)); }
  // The wallet-action buttons that are enabled, in the order of the cabinet's row.
  std::vector<int> EnabledActions() const {
    std::vector<int> on;
    for (int id : {IDC_CONNECT, IDC_UNBIND, IDC_PLAY, IDC_RECORD_SCORE, IDC_WEEKLY_BOARD, IDC_REPORT})
      if (ui::IsEnabled(Control(id))) on.push_back(id);
    return on;
  }
  // Pumps until the balance line shows sats; false (the line as it stands in the failure) otherwise.
  ::testing::AssertionResult BalanceLineShows(int64_t sats) {
    const std::wstring want = L"Kivo balance:  " + Bsv(sats) + L" BSV";
    if (PumpUntil([&] { return Line(IDC_BALANCE_LINE) == want && !g_balanceThreadRunning.load(); }))
      return ::testing::AssertionSuccess();
    const std::wstring shown = Line(IDC_BALANCE_LINE);
    return ::testing::AssertionFailure() << "balance line: " << std::string(shown.begin(), shown.end());
  }

  // Road step 1: the wallet app makes the fixture wallet (named "bob" at the service), the chain holds
  // kFunds on its receive address, the service publishes its key, its profile and "not frozen".
  void SetTheStage() {
    const std::string data = DataFolder();
    walletId_ = KivoCreateWallet(data, fixture::kMnemonic, "Alice");
    ASSERT_FALSE(walletId_.empty());
    // The name the player published through the wallet app, as the wallet app keeps it.
    json file = json::parse(test_files::FileText(WalletFileIn(data, walletId_)), nullptr, false);
    ASSERT_TRUE(file.is_object());
    file["paymail"] = "bob";
    ASSERT_TRUE(os::WriteFileAtomic(WalletFileIn(data, walletId_), file.dump(2), 0600));

    ASSERT_FALSE(chain::Fund(fixture::kReceive[0].address, kFunds).txid.empty());
    ASSERT_EQ(PlayerCoins(), kFunds);
    service_scripts::PublishIdentity("bob");
    service_scripts::ScriptFrozen(stand_in::Json(200, R"({"frozen": false})"));
    const std::string avatarUrl = "https://" + stand_in::ServiceHost() + "/avatars/bob.png";
    stand_in::Script("GET", "https://" + stand_in::ServiceHost() + "/api/bsvalias/public-profile/bob@" SERVICE_DOMAIN,
                     stand_in::Json(200, json{{"avatar", avatarUrl}}.dump()));
    // An orange picture with a dark blue band at its top: plainly an image, not the letter disc.
    const uint32_t orange = 0xFF000000u | uint32_t(ui::RedOf(kAvatarColour)) << 16 |
                            uint32_t(ui::GreenOf(kAvatarColour)) << 8 | uint32_t(ui::BlueOf(kAvatarColour));
    std::vector<uint32_t> pixels(64 * 64, orange);
    std::fill(pixels.begin(), pixels.begin() + 64 * 16, 0xFF203080u);
    stand_in::Reply image = stand_in::Text(200, image_samples::MakePng(64, 64, pixels));
    image.contentType = "image/png";
    stand_in::Script("GET", avatarUrl, image);

    kivo_ = std::make_unique<KivoProcess>(dataHome_ + "/kivo.txt");
    ASSERT_TRUE(kivo_->Start({"--data", data, "serve", "approve", walletId_})) << kivo_->Output();
  }

  // Road step 2: Connect, approved by the wallet app; the lines show the wallet and its coins.
  void Connect() {
    Texts seen;
    {
      StatusRecorder recorder(Control(IDC_STATUS), seen);
      ASSERT_TRUE(ui::IsEnabled(Control(IDC_CONNECT)));
      ClickControl(IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([] { return !g_busy; }));
    }
    // Loading the wallet named it after its paymail name in the wallet list.
    EXPECT_EQ(seen, (Texts{L"Waiting for Kivo to approve...", L"Waiting for Kivo to approve this app...\n",
                           L"Connected to Kivo wallet bob\n", L"Connected. Play when you are funded."}));
    EXPECT_NE(kivo_->Output().find(" approved\n"), std::string::npos) << kivo_->Output();
    ASSERT_TRUE(IsWalletConnected());
    EXPECT_EQ(g_appState, APP_IDLE);
    EXPECT_EQ(EnabledActions(),
              (std::vector<int>{IDC_CONNECT, IDC_UNBIND, IDC_PLAY, IDC_RECORD_SCORE, IDC_WEEKLY_BOARD, IDC_REPORT}));
    EXPECT_EQ(Line(IDC_CONNECT), L"Connected");
    EXPECT_EQ(Line(IDC_WALLET_LINE), L"Wallet: bob@" SERVICE_DOMAIN);
    EXPECT_TRUE(BalanceLineShows(kFunds));
  }

  // Road step 3 up to the payment's result: Play, OK in the entry box. The status texts shown.
  Texts PressPlay() {
    Texts seen;
    StatusRecorder recorder(Control(IDC_STATUS), seen);
    const size_t boxes = ui::test::ShownMessageBoxes().size();
    ui::test::AnswerMessageBoxes({ui::IDOK});
    EXPECT_TRUE(ui::IsEnabled(Control(IDC_PLAY)));
    ClickControl(IDC_PLAY);
    EXPECT_TRUE(PumpUntil([] { return !g_busy; }));
    const auto shown = ui::test::ShownMessageBoxes();
    EXPECT_EQ(shown.size(), boxes + 1);
    EXPECT_EQ(shown.empty() ? L"" : shown.back(), kEntryQuestion);
    return seen;
  }

  std::string walletId_;
  PrivateInstanceRegistry registry_;   // made before the cabinet starts
  std::unique_ptr<KivoProcess> kivo_;
};

TEST_F(RoadTest, ConnectPlayRecordTheBoardAndAReport) {
  // 1, 2: the stage and Connect.
  SetTheStage();
  ASSERT_FALSE(HasFatalFailure());
  Connect();
  ASSERT_FALSE(HasFatalFailure());

  // 3: the entry, paid once: 2,000 to the house and 3,000 to the pot, the change back to the player.
  const Texts entryTexts = PressPlay();
  EXPECT_EQ(entryTexts, (Texts{L"Paying enter fee in Kivo...", kRunStarted, L"Entered. Blocks incoming."}));
  ASSERT_EQ(g_appState, APP_PLAYING);
  ASSERT_EQ(chain::Accepted().size(), 1u);
  const chain::Tx entry = chain::Accepted()[0].tx;
  ASSERT_EQ(entry.outputs.size(), 3u);
  EXPECT_EQ(entry.outputs[0].address, ARCADE_HOUSE_ADDRESS);
  EXPECT_EQ(entry.outputs[0].value, 2000);
  EXPECT_EQ(entry.outputs[1].address, ARCADE_POT_ADDRESS);
  EXPECT_EQ(entry.outputs[1].value, 3000);
  const int64_t entryFee = Fee(entry);
  EXPECT_GT(entryFee, 0);
  EXPECT_LT(entryFee, 1000);
  EXPECT_EQ(entry.outputs[2].address, fixture::kReceive[0].address) << "the change";
  EXPECT_EQ(g_entryTxid, entry.txid);
  EXPECT_EQ(Status(), L"Entered. Blocks incoming.");
  EXPECT_EQ(EnabledActions(), (std::vector<int>{IDC_CONNECT, IDC_UNBIND, IDC_WEEKLY_BOARD, IDC_REPORT}));
  EXPECT_EQ(PlayerCoins(), kFunds - 5000 - entryFee);
  EXPECT_TRUE(BalanceLineShows(kFunds - 5000 - entryFee));
  EXPECT_EQ(chain::Balance(ARCADE_HOUSE_ADDRESS), 2000);
  EXPECT_EQ(chain::Balance(ARCADE_POT_ADDRESS), 3000);

  // 4: a scripted run to game over, short enough that its record and a report fit the coins left.
  PlayScriptedRun();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(g_appState, APP_GAME_OVER);
  EXPECT_GT(g_finalScore, 0);
  ASSERT_LT(g_tapeEvents.size(), 1000u);
  EXPECT_EQ(Status(), L"Game over. Record this score on-chain (1 sat).");
  EXPECT_TRUE(ui::IsEnabled(Control(IDC_PLAY)));
  EXPECT_TRUE(ui::IsEnabled(Control(IDC_RECORD_SCORE)));
  const std::string tapeHex = TapeHex();
  const int64_t score = g_finalScore;

  // 5: Record score: 1 sat to the oracle and the signed record of the run in a data output.
  Texts recordTexts;
  {
    StatusRecorder recorder(Control(IDC_STATUS), recordTexts);
    ClickControl(IDC_RECORD_SCORE);
    ASSERT_TRUE(PumpUntil([] { return !g_busy; }));
    // A recorded score reloads the board; its window opens with the result.
    ASSERT_TRUE(PumpUntil([] { return !g_boardLoading; }));
  }
  ASSERT_EQ(chain::Accepted().size(), 2u);
  const chain::Tx scoreTx = chain::Accepted()[1].tx;
  // The board's load leaves the txid on the status line.
  EXPECT_EQ(recordTexts, (Texts{L"Recording score on-chain (1 sat)...", L"Score recorded. " + Wide(scoreTx.txid)}));
  ASSERT_EQ(scoreTx.outputs.size(), 3u);
  EXPECT_EQ(scoreTx.outputs[0].address, ARCADE_ORACLE_ADDRESS);
  EXPECT_EQ(scoreTx.outputs[0].value, 1);
  ASSERT_TRUE(scoreTx.outputs[1].isData);
  EXPECT_EQ(scoreTx.outputs[1].value, 0);
  const std::string text(scoreTx.outputs[1].data.begin(), scoreTx.outputs[1].data.end());
  const json record = json::parse(text, nullptr, false);
  ASSERT_TRUE(record.is_object()) << text.substr(0, 200);
  EXPECT_TRUE(VerifyRecord(record));
  EXPECT_EQ(record.value("type", ""), "arcade_score");
  EXPECT_EQ(record.value("handle", ""), "bob");
  EXPECT_EQ(record.value("entry", ""), entry.txid);
  EXPECT_EQ(record.value("pay_addr", ""), fixture::kReceive[0].address);
  ASSERT_TRUE(record["score"].is_number_integer());
  EXPECT_EQ(record["score"], score);
  // The tape travels whole and replays, from its bytes alone, to the recorded score.
  EXPECT_EQ(record.value("tape", ""), tapeHex);
  const std::vector<uint8_t> tape = HexToBytes(record.value("tape", ""));
  EXPECT_EQ(record.value("tape_hash", ""), paid_records::Sha256Hex(tape));
  const Replay replay = ReplayTape(tape);
  EXPECT_EQ(replay.error, "");
  EXPECT_EQ(replay.state.score, score);
  EXPECT_EQ(g_appState, APP_SCORE_RECORDED);
  EXPECT_EQ(g_scoreTxid, scoreTx.txid);
  EXPECT_EQ(EnabledActions(),
            (std::vector<int>{IDC_CONNECT, IDC_UNBIND, IDC_PLAY, IDC_WEEKLY_BOARD, IDC_REPORT}));
  const json& book = g_uiSettings["week_scores"];
  ASSERT_TRUE(book.is_array());
  ASSERT_EQ(book.size(), 1u) << book;
  EXPECT_EQ(book[0]["txid"], scoreTx.txid);
  EXPECT_EQ(book[0]["score"], score);
  const int64_t afterRecord = kFunds - 5000 - entryFee - 1 - Fee(scoreTx);
  EXPECT_EQ(PlayerCoins(), afterRecord);
  EXPECT_TRUE(BalanceLineShows(afterRecord));

  // 6: the board read back from the chain: the player's record is this week's row and the best ever.
  std::vector<BoardEntry> chainBoard;
  BoardEntry best;
  bool hasBest = false;
  std::string message;
  // Judged as every record is: signed by its player's published key, and its tape replayed to its score.
  EXPECT_TRUE(LoadChainBoard(BoardNow(), os::TickCount() + BOARD_LOAD_BUDGET_MS, chainBoard, best, hasBest, message));
  ASSERT_EQ(chainBoard.size(), 1u) << message;
  EXPECT_EQ(chainBoard[0].handle, "bob");
  EXPECT_EQ(chainBoard[0].signer, "bob");
  EXPECT_EQ(chainBoard[0].score, score);
  EXPECT_EQ(chainBoard[0].txid, scoreTx.txid);
  EXPECT_EQ(chainBoard[0].entry, entry.txid);
  EXPECT_TRUE(hasBest);
  EXPECT_EQ(best.txid, scoreTx.txid);
  // The board the cabinet loaded shows the same one row: the local run is that record, not a second row.
  ASSERT_EQ(g_weeklyBoard.size(), 1u);
  EXPECT_EQ(g_weeklyBoard[0].handle, "bob");
  EXPECT_EQ(g_weeklyBoard[0].score, score);
  EXPECT_EQ(g_weeklyBoard[0].txid, scoreTx.txid);

  // 7: the board window: the player's row, tinted as their own, with the avatar from the service.
  ASSERT_NE(g_boardWindow, 0u);
  ASSERT_TRUE(ui::IsWindowAlive(g_boardWindow));
  const board_shot::Shot shot = board_shot::Capture(g_boardWindow);
  ASSERT_GT(shot.width, 0);
  const int top = board_shot::kFirstRowTopAfterBest;
  EXPECT_EQ(shot.At(200, top), BOARD_GOLD) << "row 1's border";
  EXPECT_EQ(shot.At(23, top + 25), BlendColour(COLOR_PANEL, COLOR_ACCENT, 40)) << "the own row's tint";
  EXPECT_EQ(shot.At(board_shot::kLabelledAvatarX + 19, top + 4 + 19), kAvatarColour) << "the avatar";
  const char* shotPath = std::getenv("BRIKFALL_ROAD_SHOT");
  if (shotPath && *shotPath) {
    EXPECT_TRUE(board_shot::SavePng(shot, shotPath)) << shotPath;
  }

  // 8: a report to the operator: 1,000 to the fee address, 1 to the report address and the signed
  // record whose first part the operator's key alone opens to the typed text.
  ASSERT_TRUE(report_steps::OpenTypeAndSend(main_, "The ball went through the paddle.\nLevel 2."));
  ASSERT_TRUE(PumpUntil([] { return !g_busy; }));
  ASSERT_EQ(chain::Accepted().size(), 3u);
  const chain::Tx reportTx = chain::Accepted()[2].tx;
  EXPECT_EQ(Status(), L"Report sent. " + Wide(reportTx.txid));
  ASSERT_EQ(reportTx.outputs.size(), 4u);
  EXPECT_EQ(reportTx.outputs[0].address, REPORT_FEE_ADDRESS);
  EXPECT_EQ(reportTx.outputs[0].value, 1000);
  EXPECT_EQ(reportTx.outputs[1].address, REPORT_ORACLE_ADDRESS);
  EXPECT_EQ(reportTx.outputs[1].value, 1);
  ASSERT_TRUE(reportTx.outputs[2].isData);
  const json report = json::parse(std::string(reportTx.outputs[2].data.begin(), reportTx.outputs[2].data.end()),
                                  nullptr, false);
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report.value("type", ""), "report");
  EXPECT_TRUE(VerifyRecord(report));
  EXPECT_EQ(paid_records::OpenAsOperator(report), "The ball went through the paddle.\r\nLevel 2.");
  EXPECT_EQ(PlayerCoins(), afterRecord - 1001 - Fee(reportTx));
}

// The entry's broadcast is taken by the chain, but its answers are lost: the player is told it did not
// confirm, and the next Play starts the run from that payment without paying again.
TEST_F(RoadTest, AnEntryWhoseAnswerWasLostIsPaidOnceAndStartsTheNextRun) {
  SetTheStage();
  ASSERT_FALSE(HasFatalFailure());
  Connect();
  ASSERT_FALSE(HasFatalFailure());
  // The reads see the taken entry only a second later, so its fate is not known at once.
  chain::SetIndexingLag(1000);
  chain::AddFault({"POST", "https://" + stand_in::ServiceHost() + "/oi/submit", chain::FaultKind::kTimeout, 0, 300, 1,
                   true});
  chain::AddFault({"POST", std::string(WOC_API_BASE) + "/tx/raw", chain::FaultKind::kServerError, 0, 0, 1, true});

  const Texts lost = PressPlay();
  EXPECT_EQ(lost, (Texts{L"Paying enter fee in Kivo...",
                         L"error: broadcast did not confirm. Wait a few seconds and try again."}));
  EXPECT_EQ(g_appState, APP_IDLE);
  EXPECT_TRUE(ui::IsEnabled(Control(IDC_PLAY)));
  ASSERT_EQ(chain::Accepted().size(), 1u);
  const std::string entryTxid = chain::Accepted()[0].tx.txid;

  std::this_thread::sleep_for(std::chrono::milliseconds(1100));   // until the reads see it
  const Texts started = PressPlay();
  EXPECT_EQ(started, (Texts{L"Paying enter fee in Kivo...", kRunStarted, L"Entered. Blocks incoming."}));
  EXPECT_EQ(g_appState, APP_PLAYING);
  EXPECT_EQ(g_entryTxid, entryTxid);
  EXPECT_EQ(chain::Accepted().size(), 1u) << "the run started from the first payment";
  EXPECT_EQ(chain::Balance(ARCADE_HOUSE_ADDRESS), 2000);
  EXPECT_EQ(chain::Balance(ARCADE_POT_ADDRESS), 3000);

  // The run's score record is taken too and its answers are lost; Record score pressed again records the
  // run from that transaction, once.
  PlayScriptedRun();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(g_appState, APP_GAME_OVER);
  chain::AddFault({"POST", "https://" + stand_in::ServiceHost() + "/oi/submit", chain::FaultKind::kTimeout, 0, 300, 1,
                   true});
  chain::AddFault({"POST", std::string(WOC_API_BASE) + "/tx/raw", chain::FaultKind::kServerError, 0, 0, 1, true});
  const auto pressRecordScore = [this] {
    Texts seen;
    StatusRecorder recorder(Control(IDC_STATUS), seen);
    EXPECT_TRUE(ui::IsEnabled(Control(IDC_RECORD_SCORE)));
    ClickControl(IDC_RECORD_SCORE);
    EXPECT_TRUE(PumpUntil([] { return !g_busy && !g_boardLoading; }));
    return seen;
  };
  EXPECT_EQ(pressRecordScore(), (Texts{L"Recording score on-chain (1 sat)...",
                                       L"error: broadcast did not confirm. Wait a few seconds and try again."}));
  ASSERT_EQ(chain::Accepted().size(), 2u);
  const chain::Tx scoreTx = chain::Accepted()[1].tx;
  ASSERT_EQ(scoreTx.outputs.size(), 3u);
  EXPECT_TRUE(scoreTx.outputs[1].isData);

  std::this_thread::sleep_for(std::chrono::milliseconds(1100));   // until the reads see it
  // The board that follows a recorded score leaves its txid on the status line.
  EXPECT_EQ(pressRecordScore(), (Texts{L"Recording score on-chain (1 sat)...", L"Score recorded. " + Wide(scoreTx.txid)}));
  EXPECT_EQ(g_appState, APP_SCORE_RECORDED);
  EXPECT_EQ(g_scoreTxid, scoreTx.txid);
  EXPECT_EQ(chain::Accepted().size(), 2u) << "one score transaction";
}

}  // namespace
