// The pay routine against the stand-in chain: payments whose answer is lost, payments that never left, a pay
// worker killed around its first request, retries after conflicts and missing inputs, an own parent the network
// lost, rate limits, and the routine's own texts. Every success names a transaction the chain holds, and no
// action is paid twice.
#include "wallet/pay/pay.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "tests/support/temp_files.h"
#include "tests/wallet/pay/pay_fixture.h"
#include "wallet/chain/http_client.h"
#include "wallet/chain/wallet_refresh.h"
#include "wallet/pay/paid_actions.h"
#include "wallet/pay/pay_journal.h"
#include "wallet/pay/status_refresh.h"

extern char** environ;

namespace {

using fixture::ArcUrl;
using fixture::IsSuccessText;
using fixture::RelayUrl;
using fixture::SpentBy;
using fixture::TxidOf;
using fixture::WocRawUrl;
namespace chain = stand_in::chain;

const std::string kMain = fixture::kReceive[0].address;

using fixture::ExpectPaidOnChain;
using fixture::PayEntry;

size_t EntriesIn(JournalState state) {
  const std::vector<PayJournalEntry> all = JournalEntries();
  return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const PayJournalEntry& e) {
    return e.state == state;
  }));
}

// The txids of every broadcast the chain judged.
std::vector<std::string> JudgedTxids() {
  std::vector<std::string> ids;
  for (const chain::Broadcast& b : chain::Broadcasts()) ids.push_back(b.txid);
  return ids;
}


class PayRoutineTest : public fixture::PayTest {
 protected:
  // Fills the caches from the chain as a payment's first refresh would.
  void ReadCoins() {
    std::string error;
    ASSERT_TRUE(RefreshWalletUtxos(lock_, error)) << error;
  }
  // Another wallet program spends the coin: mined, or still unmined.
  static void SpendElsewhere(const chain::Outpoint& coin, int64_t value, bool mined) {
    const fixture::SignedSpend s = fixture::SpendCoin(
        coin, value, fixture::kReceive[0], {fixture::PayTo(ARCADE_ORACLE_ADDRESS, value - 300)}, false);
    ASSERT_EQ(chain::SeedTransaction(s.rawHex, mined), s.txid);
  }
  static void RelayRefuses() { chain::AddFault({"POST", RelayUrl(), chain::FaultKind::kServerError}); }
};

TEST_F(PayRoutineTest, AnEntryIsPaidOnceToTheHouseAndThePot) {
  chain::Fund(kMain, 100000);
  const std::string result = PayEntry();
  ExpectPaidOnChain(result);
  EXPECT_EQ(chain::Balance(ARCADE_HOUSE_ADDRESS), 2000);
  EXPECT_EQ(chain::Balance(ARCADE_POT_ADDRESS), 3000);
  ASSERT_EQ(chain::Accepted().size(), 1u);
  EXPECT_EQ(g_lastPaidTxid, TxidOf(result));
  EXPECT_EQ(EntriesIn(JournalState::kSent), 1u) << "kept as a parent that may have to go again";
  EXPECT_EQ(EntriesIn(JournalState::kPaid), 0u) << "a normal entry is used at once";
}

TEST_F(PayRoutineTest, AnEntryTheChainTookWhoseAnswerWasLostStartsTheNextRunWithoutASecondPayment) {
  struct Case {
    const char* name;
    chain::FaultKind kind;
    int holdMs;
    int lagMs;  // longer than the requests' time-outs together
  };
  const Case cases[] = {{"server errors", chain::FaultKind::kServerError, 0, 1000},
                        {"time-outs", chain::FaultKind::kTimeout, 1500, 3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    ForgetWallet();
    fixture::LoadedWallet wallet(1);
    chain::Fund(kMain, 100000);
    // The relay takes it and its answer is lost; WhatsOnChain finds it a repeat and that answer is lost too;
    // the reads see it only a while later.
    chain::SetIndexingLag(c.lagMs);
    chain::AddFault({"POST", RelayUrl(), c.kind, 0, c.holdMs, 1, true});
    chain::AddFault({"POST", WocRawUrl(), c.kind, 0, c.holdMs, 1, true});

    EXPECT_EQ(PayEntry(), BROADCAST_UNCONFIRMED_TEXT);
    ASSERT_EQ(chain::Accepted().size(), 1u);
    const std::string first = chain::Accepted()[0].tx.txid;
    EXPECT_EQ(chain::Balance(ARCADE_HOUSE_ADDRESS), 2000);
    EXPECT_LT(chain::Balance(kMain), 100000 - 5000);
    EXPECT_GT(chain::Balance(kMain), 100000 - 5000 - 1000);
    EXPECT_EQ(EntriesIn(JournalState::kUnsettled), 1u);

    std::this_thread::sleep_for(std::chrono::milliseconds(c.lagMs + 100));  // until the reads see it
    const size_t judged = chain::Broadcasts().size();
    EXPECT_EQ(PayEntry(), "success: " + first) << "the next Play starts the run from the first payment";
    EXPECT_EQ(chain::Broadcasts().size(), judged) << "nothing sent again";
    EXPECT_EQ(chain::Accepted().size(), 1u);
    EXPECT_EQ(chain::Balance(ARCADE_POT_ADDRESS), 3000);

    const std::string next = PayEntry();
    ExpectPaidOnChain(next);
    EXPECT_NE(next, "success: " + first) << "the settled entry serves one run only";
    EXPECT_EQ(chain::Accepted().size(), 2u);
  }
}

TEST_F(PayRoutineTest, TheStatusRefreshSettlesALostEntryForTheNextPlay) {
  chain::Fund(kMain, 100000);
  chain::SetIndexingLag(500);
  chain::AddFault({"POST", RelayUrl(), chain::FaultKind::kServerError, 0, 0, 1, true});
  chain::AddFault({"POST", WocRawUrl(), chain::FaultKind::kServerError, 0, 0, 1, true});
  EXPECT_EQ(PayEntry(), BROADCAST_UNCONFIRMED_TEXT);
  const std::string first = chain::Accepted().at(0).tx.txid;
  SettlePayJournal();  // too early: still in doubt, sent again, still unseen
  EXPECT_EQ(EntriesIn(JournalState::kUnsettled), 1u);
  EXPECT_TRUE(g_pendingOutputs.empty());

  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  WalletStatus status;
  RefreshStatus(status);  // the balance thread's refresh settles it
  EXPECT_EQ(EntriesIn(JournalState::kPaid), 1u);
  EXPECT_EQ(g_lastPaidTxid, first);
  ASSERT_EQ(g_pendingOutputs.size(), 1u) << "its change is the wallet's again";
  EXPECT_EQ(g_pendingOutputs[0].txid, first);
  EXPECT_EQ(PayEntry(), "success: " + first);
  EXPECT_EQ(EntriesIn(JournalState::kPaid), 0u);
  EXPECT_EQ(chain::Accepted().size(), 1u);
}

// A disk that takes no more bytes while a settled entry is handed to a run: the run is not started from it, and
// the entry still starts the next one, once.
TEST_F(PayRoutineTest, ASettledEntryWhoseHandOverCannotBeWrittenStartsNoRun) {
  chain::Fund(kMain, 100000);
  chain::SetIndexingLag(500);
  chain::AddFault({"POST", RelayUrl(), chain::FaultKind::kServerError, 0, 0, 1, true});
  chain::AddFault({"POST", WocRawUrl(), chain::FaultKind::kServerError, 0, 0, 1, true});
  EXPECT_EQ(PayEntry(), BROADCAST_UNCONFIRMED_TEXT);
  const std::string first = chain::Accepted().at(0).tx.txid;
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  WalletStatus status;
  RefreshStatus(status);
  ASSERT_EQ(EntriesIn(JournalState::kPaid), 1u);

  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto oldSignal = signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the program
  rlimit full = before;
  full.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
  const std::string refused = PayEntry();
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, oldSignal);
  EXPECT_NE(refused, "success: " + first);
  EXPECT_EQ(refused.rfind("error: ", 0), 0u) << refused;

  EXPECT_EQ(PayEntry(), "success: " + first);
  const std::string next = PayEntry();
  ExpectPaidOnChain(next);
  EXPECT_NE(next, "success: " + first) << "the settled entry serves one run only";
}

// The disk fills while the relay takes an entry: the journal cannot say the payment was used, so it is not used
// now; the next Play starts from it, and only that one.
TEST_F(PayRoutineTest, AnAcceptedEntryTheJournalCannotMarkUsedStartsOneRunOnly) {
  static rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto oldSignal = signal(SIGXFSZ, SIG_IGN);
  chain::Fund(kMain, 100000);
  SetBroadcastPointHookForTest([](BroadcastPoint point) {
    if (point != BroadcastPoint::kAfterFirstRequest) return;
    rlimit full = before;
    full.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &full);
  });
  const std::string first = PayEntry();
  SetBroadcastPointHookForTest(nullptr);
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, oldSignal);
  WaitForBackgroundCopies();
  ASSERT_EQ(chain::Accepted().size(), 1u) << "the relay took it";
  const std::string paid = chain::Accepted()[0].tx.txid;
  EXPECT_EQ(first.rfind("error: ", 0), 0u) << first;

  EXPECT_EQ(PayEntry(), "success: " + paid);
  const std::string next = PayEntry();
  ExpectPaidOnChain(next);
  EXPECT_NE(next, "success: " + paid) << "one payment, one run";
}

TEST_F(PayRoutineTest, ALostAnswerThatTheChainShowsAtOnceIsASuccessRecordedOnce) {
  chain::Fund(kMain, 100000);
  chain::AddFault({"POST", RelayUrl(), chain::FaultKind::kServerError, 0, 0, 1, true});
  chain::AddFault({"POST", WocRawUrl(), chain::FaultKind::kServerError, 0, 0, 1, true});
  const std::string result = PayEntry();
  ExpectPaidOnChain(result);
  ASSERT_EQ(g_pendingOutputs.size(), 1u) << "the change, once";
  EXPECT_EQ(g_pendingOutputs[0].txid, TxidOf(result));
  EXPECT_EQ(EntriesIn(JournalState::kUnsettled), 0u);
}

TEST_F(PayRoutineTest, APaymentThatNeverLeftHoldsItsCoinsAndIsSentAgainAsTheSameTransaction) {
  chain::FundMany(kMain, {60000, 40000});
  // Three payments' worth of lost connections: the first entry, its second try, and the settling before the score.
  chain::AddFault({"POST", RelayUrl(), chain::FaultKind::kDrop, 0, 0, 3});
  chain::AddFault({"POST", WocRawUrl(), chain::FaultKind::kDrop, 0, 0, 3});

  EXPECT_EQ(PayEntry(), BROADCAST_UNCONFIRMED_TEXT);
  const std::vector<PayJournalEntry> journal = JournalEntries();
  ASSERT_EQ(journal.size(), 1u);
  const PayJournalEntry entry = journal[0];
  EXPECT_EQ(entry.kind, PayKind::kEntry);

  EXPECT_EQ(PayEntry(), BROADCAST_UNCONFIRMED_TEXT) << "no second entry while the first is in doubt";
  const auto relayPosts = stand_in::RequestsTo("POST", RelayUrl());
  ASSERT_EQ(relayPosts.size(), 2u);
  EXPECT_EQ(relayPosts[1].body, relayPosts[0].body) << "the same transaction again";

  // Another action pays meanwhile, from coins the entry in doubt does not spend.
  const std::string score = PayArcadeScore(ARCADE_ORACLE_ADDRESS, R"({"score":7})");
  ExpectPaidOnChain(score);
  for (const std::string& spent : SpentBy(TxidOf(score)))
    for (const JournalInput& in : entry.inputs) EXPECT_NE(spent, in.txid + ":" + std::to_string(in.vout));

  EXPECT_EQ(PayEntry(), "success: " + entry.txid) << "settled as the first transaction itself";
  EXPECT_TRUE(chain::HasTransaction(entry.txid));
  EXPECT_EQ(chain::Accepted().size(), 2u);
  EXPECT_EQ(chain::Balance(ARCADE_HOUSE_ADDRESS), 2000);
}

// ---- a pay worker killed around its first request, and the restart

// Runs only as the child of the test below: pays an entry in the data folder it inherits and ends the process
// at the point it is told, as a crash would.
TEST(PayWorkerChild, PaysUntilItIsKilled) {
  const std::string point = os::GetEnv("BRIKFALL_PAY_CHILD");
  if (point.empty()) GTEST_SKIP() << "the child of the pay worker crash test";
  fixture::TakeParentsStandIn();
  SetBroadcastPointHookForTest(point == "before" ? [](BroadcastPoint p) {
    if (p == BroadcastPoint::kBeforeFirstRequest) _exit(42);
  } : [](BroadcastPoint p) {
    if (p == BroadcastPoint::kAfterFirstRequest) _exit(42);
  });
  {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    fixture::LoadedWallet wallet(1, os::GetEnv("LOCALAPPDATA"));
    PayEntry();
  }
  _exit(3);  // the kill point was never reached
}

TEST_F(PayRoutineTest, AWorkerKilledAfterTheJournalWriteLosesNothingAndPaysOnceAfterARestart) {
  const std::string journalPath = PayJournalPath();
  struct Case {
    const char* point;
    bool chainHasItAfterTheKill;
  };
  for (const Case& c : {Case{"before", false}, Case{"after", true}}) {
    SCOPED_TRACE(c.point);
    Restart();
    chain::Fund(kMain, 100000);
    os::RemoveFile(journalPath);

    ASSERT_EQ(fixture::RunPayChild(wallet_.DataDir() + "/ca.pem", "PayWorkerChild.*",
                                   {std::string("BRIKFALL_PAY_CHILD=") + c.point}),
              42)
        << "the child reached its kill point";

    // The journal of the dead worker: its transaction, whole, readable by this user only.
    struct stat st;
    ASSERT_EQ(stat(journalPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    nlohmann::json doc = nlohmann::json::parse(test_files::FileText(journalPath));
    ASSERT_EQ(doc["payments"].size(), 1u);
    const nlohmann::json& entry = doc["payments"][0];
    EXPECT_EQ(entry["kind"], "entry");
    EXPECT_EQ(entry["state"], "unsettled");
    const std::string txid = entry["txid"];
    EXPECT_EQ(chain::HasTransaction(txid), c.chainHasItAfterTheKill);
    EXPECT_EQ(chain::Accepted().size(), c.chainHasItAfterTheKill ? 1u : 0u);

    // The restart: the same data folder, nothing in memory.
    ForgetWallet();
    fixture::LoadedWallet restarted(1, wallet_.DataDir());
    EXPECT_EQ(PayEntry(), "success: " + txid);
    ASSERT_EQ(chain::Accepted().size(), 1u);
    EXPECT_EQ(chain::Accepted()[0].tx.txid, txid);
    EXPECT_EQ(chain::Balance(ARCADE_HOUSE_ADDRESS), 2000);
    EXPECT_EQ(chain::Balance(ARCADE_POT_ADDRESS), 3000);
  }
}

// ---- retries

TEST_F(PayRoutineTest, AConflictRefusedForGoodIsPaidFromOtherCoinsAndItsMarkStaysInMemoryForAWhile) {
  const std::vector<chain::Outpoint> coins = chain::FundMany(kMain, {50000, 20000});
  ReadCoins();
  SpendElsewhere(coins[0], 50000, false);  // the larger coin, spent by a transaction still unmined

  const std::string result = PayEntry();
  ExpectPaidOnChain(result);
  EXPECT_EQ(SpentBy(TxidOf(result)), std::vector<std::string>{coins[1].txid + ":1"});
  EXPECT_EQ(chain::Accepted().size(), 1u);
  EXPECT_EQ(chain::Broadcasts()[1].reason, "258: txn-mempool-conflict");
  EXPECT_EQ(EntriesIn(JournalState::kUnsettled), 0u) << "the refused transaction is dropped";

  const std::string snapshot = test_files::FileText(SpentSnapshotPath());
  EXPECT_EQ(snapshot.find(coins[0].txid + ":0"), std::string::npos) << "an error reply's mark never reaches the file";
  EXPECT_NE(snapshot.find(coins[1].txid + ":1"), std::string::npos);
  EXPECT_TRUE(IsOutpointSpent(coins[0].txid, 0));
  now_ += SPENT_HINT_NS;
  EXPECT_FALSE(IsOutpointSpent(coins[0].txid, 0)) << "the mark has run out";
}

TEST_F(PayRoutineTest, MissingInputsGoToArcAndOnlyARefusalForGoodLeadsToANewTransaction) {
  // ARC takes what WhatsOnChain called missing.
  {
    chain::Fund(kMain, 100000);
    RelayRefuses();
    stand_in::Script("POST", WocRawUrl(), stand_in::Text(400, "unexpected response code 500: Missing inputs"));
    const std::string result = PayEntry();
    ExpectPaidOnChain(result);
    ASSERT_EQ(chain::Accepted().size(), 1u);
    EXPECT_EQ(chain::Accepted()[0].endpoint, "arc");
  }
  // ARC refuses too: the coin was spent in a block, so the payment comes from another coin.
  {
    Restart();
    ForgetWallet();
    fixture::LoadedWallet wallet(1);
    const std::vector<chain::Outpoint> coins = chain::FundMany(kMain, {50000, 20000});
    ReadCoins();
    SpendElsewhere(coins[0], 50000, true);
    const std::string result = PayEntry();
    ExpectPaidOnChain(result);
    EXPECT_EQ(SpentBy(TxidOf(result)), std::vector<std::string>{coins[1].txid + ":1"});
    const std::vector<chain::Broadcast> judged = chain::Broadcasts();
    ASSERT_GE(judged.size(), 4u);
    EXPECT_EQ(judged[2].endpoint, "arc");
    EXPECT_FALSE(judged[2].accepted);
  }
  // ARC keeps it as an orphan of a parent nobody knows: it may still confirm, so nothing new is built.
  {
    Restart();
    ForgetWallet();
    fixture::LoadedWallet wallet(1);
    StoreUtxoCache(kMain, {{std::string(64, '7'), 0, 50000}}, true, false);
    stand_in::Script("POST", ArcUrl(), stand_in::Json(200, R"({"txStatus":"SEEN_IN_ORPHAN_MEMPOOL"})"));
    EXPECT_EQ(PayEntry(), BROADCAST_UNCONFIRMED_TEXT);
    EXPECT_EQ(PayEntry(), BROADCAST_UNCONFIRMED_TEXT) << "settled again, still in doubt";
    const std::vector<std::string> ids = JudgedTxids();
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), ids[0]), static_cast<long>(ids.size())) << "one transaction only";
    EXPECT_TRUE(chain::Accepted().empty());
    EXPECT_EQ(EntriesIn(JournalState::kUnsettled), 1u);
  }
}

TEST_F(PayRoutineTest, AnOwnParentTheNetworkLostIsSentAgainThenTheSameChild) {
  chain::Fund(kMain, 100000);
  // The relay takes the first transaction without passing it on and refuses everything after; the background
  // copy to WhatsOnChain is lost.
  stand_in::Script("POST", RelayUrl(), {stand_in::Json(200, R"({"ok":true})"), stand_in::Json(200, R"({"ok":false})")});
  chain::AddFault({"POST", WocRawUrl(), chain::FaultKind::kDrop, 0, 0, 1});
  const std::string parent = PayEntry();
  ASSERT_TRUE(IsSuccessText(parent)) << parent;
  WaitForBackgroundCopies();
  ASSERT_FALSE(chain::HasTransaction(TxidOf(parent)));

  const std::string child = PayEntry();  // spends the parent's change
  ExpectPaidOnChain(child);
  EXPECT_EQ(SpentBy(TxidOf(child)), std::vector<std::string>{TxidOf(parent) + ":2"});
  EXPECT_TRUE(chain::HasTransaction(TxidOf(parent)));
  EXPECT_EQ(chain::Accepted().size(), 2u);
}

TEST_F(PayRoutineTest, RateLimitsAreWaitedOutOrLeaveThePaymentInDoubt) {
  for (const int limited : {1, -1}) {
    SCOPED_TRACE(limited == 1 ? "one 429" : "429 on every try");
    Restart();
    ForgetWallet();
    fixture::LoadedWallet wallet(1);
    chain::Fund(kMain, 100000);
    RelayRefuses();
    chain::AddFault({"POST", WocRawUrl(), chain::FaultKind::kRateLimit, 0, 0, limited});
    const std::string result = PayEntry();
    if (limited == 1) {
      ExpectPaidOnChain(result);
    } else {
      EXPECT_EQ(result, BROADCAST_UNCONFIRMED_TEXT);
      EXPECT_EQ(EntriesIn(JournalState::kUnsettled), 1u);
    }
    EXPECT_EQ(stand_in::RequestsTo("POST", WocRawUrl()).size(), 2u);
  }
}

// ---- the routine's own texts

TEST_F(PayRoutineTest, RefusalsOfTheWalletAndOfFundingAndInvalidTransactionsEndTheCall) {
  const std::vector<TxOutput> entry = fixture::EntryOutputs();
  g_isHdWallet = false;
  EXPECT_EQ(PayOutputs(lock_, entry), "error: need an HD Kivo wallet.");
  EXPECT_TRUE(stand_in::Requests().empty());
  g_isHdWallet = true;

  EXPECT_EQ(PayOutputs(lock_, entry), "error: you have 0 in your Kivo wallet.");

  chain::Fund(kMain, 3000);
  ResetUtxoCaches();
  const std::string poor = PayOutputs(lock_, entry);
  EXPECT_EQ(poor.rfind("error: insufficient funds. Need ", 0), 0u) << poor;
  EXPECT_NE(poor.find("you have 3000 in your Kivo wallet."), std::string::npos) << poor;

  // A cached value the coin does not have: the signature commits to it and every node refuses it.
  Restart();
  const chain::Outpoint coin = chain::Fund(kMain, 100000);
  ResetUtxoCaches();
  StoreUtxoCache(kMain, {{coin.txid, coin.vout, 99500}}, true, false);
  const std::string invalid = PayOutputs(lock_, entry);
  EXPECT_EQ(invalid.rfind("error: broadcast failed: HTTP 400", 0), 0u) << invalid;
  EXPECT_NE(invalid.find("mandatory-script-verify-flag-failed"), std::string::npos) << invalid;
  EXPECT_TRUE(JournalEntries().empty()) << "refused for good: dropped";
  EXPECT_EQ(stand_in::RequestsTo("POST", WocRawUrl()).size(), 1u) << "no second attempt";
}

TEST_F(PayRoutineTest, ThreeAttemptsThatAllMeetSpentCoinsEndInTheRetryText) {
  const std::vector<chain::Outpoint> coins = chain::FundMany(kMain, {60000, 50000, 40000});
  ReadCoins();
  for (size_t i = 0; i < coins.size(); ++i) SpendElsewhere(coins[i], 60000 - 10000 * static_cast<int64_t>(i), true);
  EXPECT_EQ(PayOutputs(lock_, fixture::EntryOutputs()), "error: broadcast failed after retry.");
  EXPECT_TRUE(chain::Accepted().empty());
  EXPECT_TRUE(JournalEntries().empty());
}

TEST_F(PayRoutineTest, AJournalThatDoesNotParseIsMovedAsideAndPaymentsGoOn) {
  os::MakeDirectories(DataFolder() + "/tx_hist");
  ASSERT_TRUE(os::WriteFileAtomic(PayJournalPath(), "{\"payments\": [", 0600));
  ForgetPayJournal();
  chain::Fund(kMain, 100000);
  ExpectPaidOnChain(PayEntry());
  EXPECT_TRUE(os::FileExists(PayJournalPath() + ".bad"));
  EXPECT_EQ(JournalEntries().size(), 1u);
}

}  // namespace
