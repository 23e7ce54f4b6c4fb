// Payments in doubt against the stand-in chain: a score or report pressed again after its answer was lost, two
// processes on one journal (one of them still waiting on its answer), a payment the chain never keeps (across a
// restart), refusals in words the routine does not know, a server that never answers, a damaged journal, the
// new folders of the first payment, and the status refresh settling without holding the wallet lock.
#include "wallet/pay/pay_journal.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/os.h"
#include "tests/support/temp_files.h"
#include "tests/wallet/pay/pay_fixture.h"
#include "wallet/chain/chain_api.h"
#include "wallet/chain/http_client.h"
#include "wallet/chain/wallet_refresh.h"
#include "wallet/connect.h"
#include "wallet/pay/paid_actions.h"
#include "wallet/pay/pay.h"
#include "wallet/pay/status_refresh.h"
#include "wallet/store/wallet_store.h"

extern char** environ;

namespace {

using fixture::ArcUrl;
using fixture::ExpectPaidOnChain;
using fixture::IsSuccessText;
using fixture::PayEntry;
using fixture::RelayUrl;
using fixture::TxidOf;
using fixture::WocRawUrl;
namespace chain = stand_in::chain;

const std::string kMain = fixture::kReceive[0].address;
const std::string kRun = std::string(64, 'e');  // the entry txid of the run a score records

std::string WocTxUrl() { return std::string(WOC_API_BASE) + "/tx/*"; }

// A score record or a report as the application signs it: each press signs anew, so the bytes differ.
std::string Record(PayKind kind, int press) {
  return std::string(kind == PayKind::kScore ? R"({"entry":")" + kRun + R"(","type":"arcade_score")"
                                             : R"({"type":"report","x":"sealed")") +
         ",\"ts\":" + std::to_string(1700000000 + press) + "}";
}

std::string Pay(PayKind kind, int press, const std::string& subject) {
  return kind == PayKind::kScore ? PayArcadeScore(ARCADE_ORACLE_ADDRESS, Record(kind, press), subject)
                                 : PayReport(Record(kind, press), subject);
}

std::string WocRefusal(const std::string& words) { return "unexpected response code 500: " + words; }

class PayDoubtTest : public fixture::PayTest {
 protected:
  static inline int64_t journalNow_ = 0;
  static int64_t JournalClock() { return journalNow_; }

  void SetUp() override {
    PayTest::SetUp();
    journalNow_ = 1800000000;
    SetJournalClockForTest(JournalClock);
  }
  void TearDown() override {
    SetJournalClockForTest(nullptr);
    PayTest::TearDown();
  }
  static void Fresh() {
    Restart();
    ForgetWallet();
  }
  // Minutes pass: both clocks move, so caches go stale and sent payments are due for a look.
  static void Pass(int64_t seconds) {
    journalNow_ += seconds;
    now_ += seconds * 1000000000LL;
  }
  static void Refresh() {
    WalletStatus status;
    RefreshStatus(status);
  }
  static void RelayRefuses() { chain::AddFault({"POST", RelayUrl(), chain::FaultKind::kServerError}); }
  static bool JournalHolds(const std::string& txid) {
    PayJournalEntry e;
    return FindJournalEntry(txid, e);
  }
  // The one entry of the journal.
  static PayJournalEntry OnlyEntry() {
    const std::vector<PayJournalEntry> all = JournalEntries();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? PayJournalEntry{} : all[0];
  }
};

// ---- pressed again after a lost answer

TEST_F(PayDoubtTest, AScoreOrReportPressedAgainAfterALostAnswerIsPaidOnce) {
  struct Case {
    const char* name;
    PayKind kind;
    bool chainTookIt;  // else it never left
  };
  const Case cases[] = {{"score, taken", PayKind::kScore, true},
                        {"score, never left", PayKind::kScore, false},
                        {"report, taken", PayKind::kReport, true},
                        {"report, never left", PayKind::kReport, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    fixture::LoadedWallet wallet(1);
    chain::Fund(kMain, 100000);
    const std::string subject = c.kind == PayKind::kScore ? kRun : "Ball went through the paddle.";
    if (c.chainTookIt) {
      chain::SetIndexingLag(1000);
      chain::AddFault({"POST", RelayUrl(), chain::FaultKind::kServerError, 0, 0, 1, true});
      chain::AddFault({"POST", WocRawUrl(), chain::FaultKind::kServerError, 0, 0, 1, true});
    } else {
      chain::AddFault({"POST", RelayUrl(), chain::FaultKind::kDrop, 0, 0, 1});
      chain::AddFault({"POST", WocRawUrl(), chain::FaultKind::kDrop, 0, 0, 1});
    }
    EXPECT_EQ(Pay(c.kind, 1, subject), BROADCAST_UNCONFIRMED_TEXT);
    const std::string first = OnlyEntry().txid;
    EXPECT_EQ(chain::HasTransaction(first), c.chainTookIt);
    if (c.chainTookIt) std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // until the reads see it

    EXPECT_EQ(Pay(c.kind, 2, subject), "success: " + first) << "the first transaction answers";
    EXPECT_EQ(Pay(c.kind, 3, subject), "success: " + first) << "and keeps answering";
    ASSERT_EQ(chain::Accepted().size(), 1u) << "one transaction of the kind on the chain";
    EXPECT_EQ(chain::Accepted()[0].tx.txid, first);

    const std::string other = Pay(c.kind, 4, subject + " (another)");
    ASSERT_TRUE(IsSuccessText(other)) << other;
    EXPECT_NE(TxidOf(other), first) << "another run or text is paid for";
    EXPECT_EQ(chain::Accepted().size(), 2u);
  }
}

// ---- refusals in unknown words, and a server that never answers

TEST_F(PayDoubtTest, ARefusalInUnknownWordsIsNamedAndEndsTheDoubtWhenItComesAgain) {
  for (const std::string words : {"66: mempool min fee not met", "64: scriptpubkey"}) {
    SCOPED_TRACE(words);
    Fresh();
    fixture::LoadedWallet wallet(1);
    chain::Fund(kMain, 100000);
    RelayRefuses();
    stand_in::Script("POST", WocRawUrl(), stand_in::Text(400, WocRefusal(words)));
    const std::string named = "error: broadcast did not confirm (" + words + "). Wait a few seconds and try again.";

    EXPECT_EQ(Pay(PayKind::kScore, 1, kRun), named);
    const PayJournalEntry first = OnlyEntry();
    EXPECT_EQ(first.reason, words) << "kept with the entry";

    // Pressed again: the chain does not hold it and the same refusal comes, so it is over and a new one goes.
    EXPECT_EQ(Pay(PayKind::kScore, 2, kRun), named);
    const PayJournalEntry second = OnlyEntry();
    EXPECT_NE(second.txid, first.txid);

    // The node takes transactions again: the new one is sent again as it is, and pays.
    stand_in::Reset();
    chain::Install();
    EXPECT_EQ(Pay(PayKind::kScore, 3, kRun), "success: " + second.txid);
    ASSERT_EQ(chain::Accepted().size(), 1u);
    EXPECT_FALSE(chain::HasTransaction(first.txid));
  }
}

TEST_F(PayDoubtTest, APaymentNobodyCanSettleForTenMinutesIsGivenUpAndItsCoinsPayAgain) {
  const chain::Outpoint coin = chain::Fund(kMain, 100000);
  // The broadcasters and the transaction lookups never answer; the unspent lists still do.
  for (const std::string& url : {RelayUrl(), ArcUrl()}) chain::AddFault({"POST", url, chain::FaultKind::kTimeout, 0, 50});
  chain::AddFault({"", WocTxUrl(), chain::FaultKind::kTimeout, 0, 50});

  EXPECT_EQ(Pay(PayKind::kScore, 1, kRun), BROADCAST_UNCONFIRMED_TEXT);
  const PayJournalEntry doubt = OnlyEntry();
  Pass(5 * 60);
  Refresh();
  EXPECT_TRUE(JournalHolds(doubt.txid)) << "five minutes: still in doubt";
  EXPECT_EQ(Pay(PayKind::kScore, 2, kRun), BROADCAST_UNCONFIRMED_TEXT);

  Pass(6 * 60);  // eleven minutes
  Refresh();
  EXPECT_FALSE(JournalHolds(doubt.txid)) << "given up";
  EXPECT_FALSE(IsOutpointSpent(coin.txid, coin.vout));

  chain::ClearFaults();
  const std::string paid = Pay(PayKind::kScore, 3, kRun);
  ASSERT_TRUE(IsSuccessText(paid)) << paid;
  EXPECT_TRUE(chain::HasTransaction(TxidOf(paid)));
  EXPECT_EQ(chain::Accepted().size(), 1u);
}

// ---- a payment the chain never keeps, across a restart

TEST_F(PayDoubtTest, APaymentTheChainDoesNotKeepLeavesNoCoinLockedAfterARestart) {
  enum Lie { kRelayOk, kArcSeen, kDropped };
  struct Case {
    const char* name;
    Lie lie;
  };
  for (const Case& c : {Case{"the relay says ok", kRelayOk}, Case{"ARC says seen", kArcSeen},
                        Case{"the mempool drops it", kDropped}}) {
    SCOPED_TRACE(c.name);
    Fresh();
    auto wallet = std::make_unique<fixture::LoadedWallet>(1);
    const std::string dataDir = wallet->DataDir();
    const chain::Outpoint coin = chain::Fund(kMain, 100000);
    if (c.lie == kRelayOk) {
      stand_in::Script("POST", RelayUrl(), stand_in::Json(200, R"({"ok":true})"));
      chain::AddFault({"POST", WocRawUrl(), chain::FaultKind::kDrop});  // the copies are lost
    } else if (c.lie == kArcSeen) {
      RelayRefuses();
      stand_in::Script("POST", WocRawUrl(), stand_in::Text(400, WocRefusal("Missing inputs")));
      stand_in::Script("POST", ArcUrl(), stand_in::Json(200, R"({"txStatus":"SEEN_ON_NETWORK"})"));
    }
    const std::string paid = PayEntry();
    ASSERT_TRUE(IsSuccessText(paid)) << paid;
    if (c.lie == kDropped) {
      ASSERT_TRUE(chain::Drop(TxidOf(paid)));
      RelayRefuses();
      stand_in::Script("POST", WocRawUrl(), stand_in::Text(400, WocRefusal("66: mempool min fee not met")));
    }
    ASSERT_FALSE(chain::HasTransaction(TxidOf(paid)));

    // The restart: the same data folder, nothing in memory.
    wallet.reset();
    fixture::LoadedWallet restarted(1, dataDir);
    WalletStatus status;
    for (int look = 0; look < 10; ++look) {  // the balance thread's refreshes, a minute apart
      Pass(61);
      RefreshStatus(status);
    }
    EXPECT_EQ(status.sats, 100000) << "the coin counts again";
    EXPECT_FALSE(JournalHolds(TxidOf(paid)));
    EXPECT_FALSE(IsOutpointSpent(coin.txid, coin.vout));

    stand_in::Reset();
    chain::Install();
    chain::ClearFaults();
    const std::string again = PayEntry();
    ExpectPaidOnChain(again);
    EXPECT_EQ(chain::Accepted().size(), 1u);
  }
}

// The coin was screened before it was spent; once the payment is given up it pays again with the indexer down,
// also when the give-up comes after a restart.
TEST_F(PayDoubtTest, ACoinGivenBackAfterARestartPaysWhileTheIndexerIsDown) {
  const auto indexerDown = [] {
    chain::AddFault({"GET", std::string(ORDINALS_API_BASE) + "/*", chain::FaultKind::kServerError});
  };
  Fresh();
  auto wallet = std::make_unique<fixture::LoadedWallet>(1);
  const std::string dataDir = wallet->DataDir();
  const chain::Outpoint coin = chain::Fund(kMain, 100000);
  stand_in::Script("POST", RelayUrl(), stand_in::Json(200, R"({"ok":true})"));
  chain::AddFault({"POST", WocRawUrl(), chain::FaultKind::kDrop});
  const std::string paid = PayEntry();
  ASSERT_TRUE(IsSuccessText(paid)) << paid;
  ASSERT_FALSE(chain::HasTransaction(TxidOf(paid)));

  wallet.reset();
  fixture::LoadedWallet restarted(1, dataDir);
  indexerDown();
  for (int look = 0; look < 11; ++look) {
    Pass(61);
    Refresh();
  }
  ASSERT_FALSE(JournalHolds(TxidOf(paid)));
  ASSERT_FALSE(IsOutpointSpent(coin.txid, coin.vout));

  stand_in::Reset();
  chain::Install();
  chain::ClearFaults();
  indexerDown();
  const std::string again = PayEntry();
  ExpectPaidOnChain(again);
  EXPECT_EQ(fixture::SpentBy(TxidOf(again)), std::vector<std::string>{coin.txid + ":" + std::to_string(coin.vout)});
}

TEST_F(PayDoubtTest, APaymentWhoseCoinAnotherTransactionSpentGoesAtTheNextLook) {
  const chain::Outpoint coin = chain::Fund(kMain, 100000);
  // The relay takes the payment without passing it on, and refuses it later; the copy is lost.
  stand_in::Script("POST", RelayUrl(), {stand_in::Json(200, R"({"ok":true})"), stand_in::Json(200, R"({"ok":false})")});
  chain::AddFault({"POST", WocRawUrl(), chain::FaultKind::kDrop, 0, 0, 1});
  const std::string paid = PayEntry();
  ASSERT_TRUE(IsSuccessText(paid)) << paid;
  WaitForBackgroundCopies();
  // Another wallet program spends the coin in a block.
  const fixture::SignedSpend other = fixture::SpendCoin(
      coin, 100000, fixture::kReceive[0], {fixture::PayTo(ARCADE_ORACLE_ADDRESS, 99700)}, false);
  ASSERT_EQ(chain::SeedTransaction(other.rawHex, true), other.txid);

  Pass(61);
  WalletStatus status;
  RefreshStatus(status);
  EXPECT_FALSE(JournalHolds(TxidOf(paid))) << "refused for good at the first look";
  EXPECT_EQ(status.sats, 0) << "what the chain holds: the change of a payment that never was counts no more";
  EXPECT_TRUE(g_pendingOutputs.empty());
  EXPECT_FALSE(chain::HasTransaction(TxidOf(paid)));
}

// ---- two processes on one journal

// Runs only as the child of the test below: pays an entry whose requests are all lost, in the data folder it
// inherits, and ends with the payment in doubt.
TEST(PayJournalChild, LeavesAnEntryInDoubt) {
  if (os::GetEnv("BRIKFALL_JOURNAL_CHILD").empty()) GTEST_SKIP() << "the child of the two-process journal test";
  fixture::TakeParentsStandIn();
  int code = 3;
  {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    fixture::LoadedWallet wallet(1, os::GetEnv("LOCALAPPDATA"));
    if (PayEntry() == BROADCAST_UNCONFIRMED_TEXT && HasUnsettledPayment(PayKind::kEntry)) code = 42;
  }
  _exit(code);
}

TEST_F(PayDoubtTest, TwoProcessesOnOneWalletKeepEachOthersEntriesAndPayEachOnce) {
  journalNow_ = os::UnixTimeSeconds();  // the child's clock
  chain::FundMany(kMain, {60000, 40000});
  EXPECT_TRUE(JournalEntries().empty());  // this process has read the journal already
  chain::AddFault({"POST", RelayUrl(), chain::FaultKind::kDrop, 0, 0, 1});
  chain::AddFault({"POST", WocRawUrl(), chain::FaultKind::kDrop, 0, 0, 1});

  ASSERT_EQ(fixture::RunPayChild(wallet_.DataDir() + "/ca.pem", "PayJournalChild.*", {"BRIKFALL_JOURNAL_CHILD=1"}), 42)
      << "the child left its entry in doubt";
  EXPECT_TRUE(chain::Accepted().empty());

  // This process pays while the other's entry is in doubt: it sees the entry, settles it and pays apart.
  const std::string score = PayArcadeScore(ARCADE_ORACLE_ADDRESS, Record(PayKind::kScore, 1), kRun);
  ExpectPaidOnChain(score);
  const nlohmann::json doc = nlohmann::json::parse(test_files::FileText(PayJournalPath()));
  std::string entryTxid;
  for (const nlohmann::json& e : doc["payments"])
    if (e["kind"] == "entry") entryTxid = e["txid"];
  ASSERT_FALSE(entryTxid.empty()) << "the other process's entry is still there";
  EXPECT_TRUE(JournalHolds(TxidOf(score)));
  EXPECT_TRUE(chain::HasTransaction(entryTxid)) << "sent again by this process";
  ASSERT_EQ(chain::Accepted().size(), 2u) << "each paid once";
  const std::vector<chain::Broadcast> judged = chain::Broadcasts();
  EXPECT_EQ(std::count_if(judged.begin(), judged.end(),
                          [&](const chain::Broadcast& b) { return b.txid == entryTxid && b.accepted; }),
            1);
  EXPECT_EQ(PayEntry(), "success: " + entryTxid) << "the entry serves this process's next run";
}

// Runs only as the child of the test below: pays an entry while the relay, which has taken it, holds its
// answer, and ends once the answer came.
TEST(PayJournalChild, PaysAnEntryWhileTheRelayHoldsItsAnswer) {
  if (os::GetEnv("BRIKFALL_SENDING_CHILD").empty()) GTEST_SKIP() << "the child of the still-sending journal test";
  fixture::TakeParentsStandIn();
  BroadcastTimeouts patient;
  patient.relaySeconds = 30;
  SetBroadcastTimeoutsForTest(&patient);
  int code = 3;
  {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    fixture::LoadedWallet wallet(1, os::GetEnv("LOCALAPPDATA"));
    if (IsSuccessText(PayEntry())) code = 42;
  }
  _exit(code);
}

TEST_F(PayDoubtTest, AnEntryAnotherProcessIsStillSendingIsNotTakenForARunHere) {
  journalNow_ = os::UnixTimeSeconds();  // the child's clock
  chain::FundMany(kMain, {60000, 40000});
  EXPECT_TRUE(JournalEntries().empty());
  // The chain takes the child's entry at once; the relay's answer comes only seconds later.
  chain::SetLatency(RelayUrl(), 4000);

  std::atomic<int> childCode{-2};
  std::thread child([&] {
    childCode = fixture::RunPayChild(wallet_.DataDir() + "/ca.pem", "PayJournalChild.PaysAnEntry*",
                                     {"BRIKFALL_SENDING_CHILD=1"});
  });
  std::string entryTxid;
  for (int i = 0; i < 6000 && entryTxid.empty() && childCode == -2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!os::FileExists(PayJournalPath())) continue;
    const nlohmann::json doc = nlohmann::json::parse(test_files::FileText(PayJournalPath()), nullptr, false);
    if (!doc.is_object() || !doc.contains("payments")) continue;
    for (const nlohmann::json& e : doc["payments"])
      if (e.value("kind", "") == "entry") entryTxid = e.value("txid", "");
  }
  // This process presses Play while the child waits on the relay: the child's entry is not this run's.
  const std::string here = PayEntry();
  const bool childWasWaiting = childCode == -2;
  child.join();
  ASSERT_FALSE(entryTxid.empty()) << "the child wrote its entry";
  ASSERT_TRUE(childWasWaiting) << "this process paid while the child still waited on the relay";
  ASSERT_EQ(childCode, 42) << "the child's payment answered as paid";
  EXPECT_NE(here, "success: " + entryTxid) << "one payment started two runs";
  EXPECT_FALSE(IsSuccessText(here)) << "the child's entry in doubt holds this one back: " << here;
  ASSERT_EQ(chain::Accepted().size(), 1u);

  // Once the child has its answer, the next Play pays anew: the child's entry served its run only.
  const std::string next = PayEntry();
  ExpectPaidOnChain(next);
  EXPECT_NE(TxidOf(next), entryTxid);
  EXPECT_EQ(chain::Accepted().size(), 2u) << "each Play paid once";
}

// ---- a damaged journal

TEST_F(PayDoubtTest, ADamagedJournalLosesNoEntryAndVouchesForNoImpossibleValue) {
  const std::vector<chain::Outpoint> coins = chain::FundMany(kMain, {100000, 90000, 80000});
  const chain::Outpoint& coin = coins[0];
  // A transaction paying 2^62 satoshis to the wallet, as a damaged entry could claim, and the chain holds.
  const std::vector<InputRecord> inputs = {stand_in::InputOf(coin, 100000, fixture::kReceive[0])};
  const std::vector<TxOutput> huge = {fixture::PayTo(kMain, int64_t(1) << 62)};
  const std::vector<uint8_t> raw = SerializeTransaction(inputs, huge, false);
  const std::string hugeHex = BytesToHex(raw.data(), raw.size());
  const std::string hugeTxid = TransactionIdHex(raw);
  ASSERT_EQ(chain::SeedTransaction(hugeHex, true), hugeTxid);
  const fixture::SignedSpend lost =
      fixture::SpendCoin(coins[1], 90000, fixture::kReceive[0], {fixture::PayTo(ARCADE_POT_ADDRESS, 3000)});
  const fixture::SignedSpend old =
      fixture::SpendCoin(coins[2], 80000, fixture::kReceive[0], {fixture::PayTo(ARCADE_POT_ADDRESS, 4000)});
  ASSERT_EQ(chain::SeedTransaction(old.rawHex, true), old.txid);
  auto input = [](const chain::Outpoint& spent, int64_t value, const std::string& vout) {
    return R"({"txid":")" + spent.txid + R"(","vout":)" + vout + R"(,"value":)" + std::to_string(value) +
           R"(,"hash160":"00"})";
  };
  auto entry = [](const std::string& txid, const std::string& hex, const std::string& state, const std::string& time,
                  const std::string& in) {
    return R"({"txid":")" + txid + R"(","hex":")" + hex + R"(","kind":"other","state":")" + state +
           R"(","spent":5000,"time":)" + time + R"(,"held":true,"inputs":[)" + in + "]}";
  };
  const std::string fractionalVout = entry(lost.txid, lost.rawHex, "unsettled", "1800000000", input(coins[1], 90000, "1.0"));
  const std::string oldest = entry(old.txid, old.rawHex, "sent", std::to_string(INT64_MIN), input(coins[2], 80000, "2"));
  const std::string impossible = entry(hugeTxid, hugeHex, "unsettled", "1800000000", input(coin, 100000, "0"));
  os::MakeDirectories(DataFolder() + "/tx_hist");
  ASSERT_TRUE(os::WriteFileAtomic(PayJournalPath(),
                                  "{\"payments\":[" + fractionalVout + "," + oldest + "," + impossible + "]}", 0600));
  ForgetPayJournal();

  SettlePayJournal();
  for (const PendingOutput& p : g_pendingOutputs) EXPECT_LT(p.value, MAX_SATOSHIS) << p.txid;
  EXPECT_LE(CachedWalletBalance(), MAX_SATOSHIS);

  const std::string paid = PayEntry();  // a payment writes the journal
  ExpectPaidOnChain(paid);
  const nlohmann::json doc = nlohmann::json::parse(test_files::FileText(PayJournalPath()));
  std::set<std::string> kept;
  for (const nlohmann::json& e : doc["payments"]) kept.insert(e.value("txid", ""));
  EXPECT_TRUE(kept.count(lost.txid)) << "an entry that cannot be read is written back";
  EXPECT_NE(test_files::FileText(PayJournalPath()).find("\"vout\": 1.0"), std::string::npos) << "as it was";
  EXPECT_TRUE(kept.count(hugeTxid)) << "kept, but never taken for coins";
  EXPECT_FALSE(kept.count(old.txid)) << "a sent entry older than any day is pruned";
}

TEST(FaceFileTest, ASumNoWalletCanHoldReadsAsUnknown) {
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  fixture::LoadedWallet wallet(1);
  struct Case {
    const char* sats;
    int64_t read;
  };
  for (const Case& c : {Case{"9223372036854775807", -1}, Case{"18446744073709551615", -1},
                        Case{"2100000000000001", -1}, Case{"2100000000000000", MAX_SATOSHIS}, Case{"700", 700}}) {
    SCOPED_TRACE(c.sats);
    os::MakeDirectories(DataFolder() + "/tx_hist");
    ASSERT_TRUE(os::WriteFileAtomic(FaceFilePath(), "{\"address\":\"" + kMain + "\",\"sats\":" + c.sats + "}", 0600));
    EXPECT_EQ(LoadFaceValue(kMain), c.read);
  }
}

// ---- the first payment's folders

std::vector<std::string>* g_syncedFolders = nullptr;
std::vector<std::string>* g_syncedBeforeRequest = nullptr;

TEST_F(PayDoubtTest, EveryFolderTheFirstPaymentCreatesIsFlushedBeforeItsFirstRequest) {
  const std::string base = test_files::MakeTempDir("first_payment") + "/new";
  std::vector<std::string> synced, before;
  g_syncedFolders = &synced;
  g_syncedBeforeRequest = &before;
  os::SetFolderSyncObserverForTest([](const std::string& path) { g_syncedFolders->push_back(path); });
  ForgetWallet();
  fixture::LoadedWallet wallet(1, base + "/data");
  chain::Fund(kMain, 100000);

  SetBroadcastPointHookForTest([](BroadcastPoint point) {
    if (point == BroadcastPoint::kBeforeFirstRequest && g_syncedBeforeRequest->empty())
      *g_syncedBeforeRequest = *g_syncedFolders;
  });
  const std::string paid = PayEntry();
  SetBroadcastPointHookForTest(nullptr);
  os::SetFolderSyncObserverForTest(nullptr);
  ExpectPaidOnChain(paid);

  const std::string data = DataFolder();
  ASSERT_TRUE(os::FileExists(PayJournalPath()));
  // The parent of every folder made (the journal's own folder is flushed by its atomic write).
  for (const std::string& folder : {base.substr(0, base.rfind('/')), base, data, data + "/tx_hist"})
    EXPECT_NE(std::find(before.begin(), before.end(), folder), before.end()) << folder;
}

// ---- the status refresh does not hold the wallet lock over its requests

// The balance thread's refresh, with the wallet lock free to take: the test holds it only to set things up.
class UnlockedRefreshTest : public fixture::ChainReadTest {
 protected:
  static inline int64_t now_ = 0;
  static int64_t Now() { return now_; }
  void SetUp() override {
    ChainReadTest::SetUp();
    now_ = 1000 * 1000000000LL;
    SetSteadyClockForTest(Now);
    fixture::UseShortBroadcastTimeouts(5, 1);  // the relay's answer waits 3 s in the test
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    wallet_ = std::make_unique<fixture::LoadedWallet>(1);
  }
  void TearDown() override {
    fixture::WaitForBackgroundCopies();
    {
      std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
      wallet_.reset();
    }
    SetBroadcastTimeoutsForTest(nullptr);
    SetSteadyClockForTest(nullptr);
    ChainReadTest::TearDown();
  }
  std::unique_ptr<fixture::LoadedWallet> wallet_;
};

TEST_F(UnlockedRefreshTest, TheWindowsWalletCallsDoNotWaitWhileTheRefreshSettlesAPaymentInDoubt) {
  std::string journal;
  {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    chain::Fund(kMain, 100000);
    chain::AddFault({"POST", RelayUrl(), chain::FaultKind::kDrop, 0, 0, 1});
    chain::AddFault({"POST", WocRawUrl(), chain::FaultKind::kDrop, 0, 0, 1});
    ASSERT_EQ(PayEntry(), BROADCAST_UNCONFIRMED_TEXT);
    journal = PayJournalPath();
  }
  chain::SetLatency(RelayUrl(), 3000);
  const size_t relayPosts = stand_in::RequestsTo("POST", RelayUrl()).size();
  std::atomic<bool> settled{false};
  std::thread balance([&] {
    WalletStatus status;
    RefreshStatus(status);
    settled = true;
  });
  while (stand_in::RequestsTo("POST", RelayUrl()).size() == relayPosts)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));

  // The refresh waits on the relay with the payment sent again: the window's calls go through meanwhile.
  {
    std::unique_lock<std::recursive_mutex> probe(g_walletMutex, std::try_to_lock);
    EXPECT_TRUE(probe.owns_lock());
  }
  EXPECT_TRUE(IsWalletConnected());
  std::string address, paymail;
  bool isHd = false;
  EXPECT_TRUE(GetWalletSummary(address, paymail, isHd));
  EXPECT_EQ(address, kMain);
  EXPECT_EQ(DisconnectWallet(), "success");
  EXPECT_FALSE(settled.load()) << "every call came back while the relay still held the request";
  balance.join();

  // What the refresh found belongs to a wallet that is gone: nothing was recorded for it.
  const nlohmann::json doc = nlohmann::json::parse(test_files::FileText(journal));
  ASSERT_EQ(doc["payments"].size(), 1u);
  EXPECT_EQ(doc["payments"][0]["state"], "unsettled");
  EXPECT_TRUE(chain::HasTransaction(doc["payments"][0]["txid"].get<std::string>())) << "the relay took it";
}

}  // namespace
