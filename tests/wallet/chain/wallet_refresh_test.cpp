// The refresh against the stand-in chain: what a pay refresh reads, inscriptions and tokens kept out of payments
// whether the indexer answers, lags or is down, the merge rules, the sweep of plain coins, a wallet switched
// during the reads, refresh threads that cannot start, and the bounded pool of reads.
#include "wallet/chain/wallet_refresh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixture_wallet_keys.h"
#include "tests/support/thread_watch.h"
#include "tests/wallet/chain_read_fixture.h"
#include "tests/wallet/fixture_wallet_state.h"
#include "wallet/chain/utxo_caches.h"
#include "wallet/crypto/base58.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/wallet_addresses.h"
#include "wallet/wallet_settings.h"

namespace {

using nlohmann::json;
namespace chain = stand_in::chain;

// Drives the refresh, merge and sweep functions against scripted HTTP replies, then checks the
// shared caches and the requests that were made. A refresh gives up the wallet lock while it reads
// and takes it back to merge, so the fixture holds a lock it can hand over. Time moves only
// through g_now, which decides which lists and protection entries are read again. The later cases
// replace the chain's replies with handlers that switch the wallet during a read or count how many
// requests are in flight.
const std::string kR0 = fixture::kReceive[0].address;
const std::string kR1 = fixture::kReceive[1].address;
const std::string kId = fixture::kIdentity.address;

int64_t g_now = 0;
int64_t TestNow() { return g_now; }
constexpr int64_t kSecond = 1000000000LL;

// One repeated digit reads the same in both byte orders, so byte order plays no part in these
// cases.
std::string Txid(char digit) { return std::string(64, digit); }

// Has to equal the address the refresh asks for, since scripted replies and request counts are
// looked up by it.
std::string Inscriptions(const std::string& address) {
  return std::string(ORDINALS_API_BASE) + "/txos/address/" + address + "/unspent";
}
std::string Tokens(const std::string& address) {
  return std::string(ORDINALS_API_BASE) + "/bsv20/" + address + "/unspent";
}

size_t RequestsToHost(const std::string& host) {
  const std::vector<stand_in::RecordedRequest> all = stand_in::Requests();
  return static_cast<size_t>(
      std::count_if(all.begin(), all.end(), [&](const stand_in::RecordedRequest& r) { return r.host == host; }));
}

// Sorted so that the merge order does not matter, while an output stored twice still shows as a
// repeated value.
std::vector<int64_t> SortedValues(const std::vector<Utxo>& list) {
  std::vector<int64_t> values;
  for (const Utxo& u : list) values.push_back(u.value);
  std::sort(values.begin(), values.end());
  return values;
}

class WalletRefreshTest : public fixture::ChainReadTest {
 protected:
  // A unique_lock rather than a guard, because the refresh functions release it for their reads
  // and lock it again.
  std::unique_lock<std::recursive_mutex> lock_{g_walletMutex};
  fixture::LoadedWallet wallet_{1};  // receive keys 0 and 1, and the identity address

  void SetUp() override {
    ChainReadTest::SetUp();
    g_now = 1000 * kSecond;
    SetSteadyClockForTest(TestNow);
  }
  void TearDown() override {
    SetSteadyClockForTest(nullptr);
    ChainReadTest::TearDown();
  }

  // The pay refresh (or the one that also reads stale entries); the lock is held again afterwards.
  bool Refresh(bool stale = false, std::string* errorOut = nullptr) {
    std::string error;
    const bool ok = stale ? RefreshStaleWalletUtxos(lock_, error) : RefreshWalletUtxos(lock_, error);
    // Holds on failure as well: callers go on reading the globals whatever the result was.
    EXPECT_TRUE(lock_.owns_lock());
    if (errorOut) *errorOut = error;
    return ok;
  }

  // The result of the lookup is not passed on: an address without an entry shows as an empty list
  // that is not complete.
  static std::vector<Utxo> Cached(const std::string& address, bool* complete = nullptr) {
    std::vector<Utxo> list;
    bool isComplete = false;
    GetCachedUtxos(address, list, isComplete);
    if (complete) *complete = isComplete;
    return list;
  }

  // Points into g_utxoCache, so a later store may leave it dangling; look the entry up again after
  // each merge.
  static const UtxoCacheEntry* Entry(const std::string& address) {
    for (const UtxoCacheEntry& e : g_utxoCache)
      if (e.address == address) return &e;
    return nullptr;
  }
  static const OrdProtectEntry* Protection(const std::string& address) {
    for (const OrdProtectEntry& e : g_ordProtectCache)
      if (e.address == address) return &e;
    return nullptr;
  }
};

TEST_F(WalletRefreshTest, InscriptionsAndTokensAreNeverSpendableWhetherTheIndexerAnswersLagsOrIsDown) {
  // The four values differ, so a value can name its coin below: 546 gets the inscription, 1000 the
  // token, while 1 and 20000 are plain.
  const std::vector<chain::Outpoint> outs = chain::FundMany(kR0, {546, 1000, 1, 20000});
  ASSERT_EQ(outs.size(), 4u);
  ASSERT_TRUE(chain::Inscribe(outs[0]));
  ASSERT_TRUE(chain::PutToken(outs[1], "TEST", "10"));
  struct Stage {
    const char* what;
    std::function<void()> setup;
    std::map<int64_t, bool> held;  // value -> held back by the screen that funding applies
    bool indexerDown;
  };
  const stand_in::Reply empty = stand_in::Json(200, "[]");
  const std::vector<Stage> stages = {
      {"the indexer answers", [] {}, {{546, true}, {1000, true}, {1, false}, {20000, false}}, false},
      {"the entry has aged and a lagging index lists nothing",
       [&] {
         // 25 s is past the 20 s for which protection stays fresh, so the refresh has to ask again
         // and meets the empty replies.
         g_now += 25 * kSecond;
         stand_in::Script("GET", Inscriptions(kR0), empty);
         stand_in::Script("GET", Tokens(kR0), empty);
       },
       {{546, true}, {1000, true}, {1, false}, {20000, false}}, false},
      {"the entry has aged and the indexer is down",
       [&] {
         g_now += 25 * kSecond;
         // Only the inscription list fails, and that is enough to count the indexer as down. The
         // plain one-satoshi coin is then held too, as nothing can vouch for it.
         stand_in::Script("GET", Inscriptions(kR0), stand_in::Text(502, "Bad Gateway"));
       },
       {{546, true}, {1000, true}, {1, true}, {20000, false}}, true},
  };
  for (const Stage& stage : stages) {
    SCOPED_TRACE(stage.what);
    const size_t reads = stand_in::RequestsTo("GET", Inscriptions(kR0)).size();
    stage.setup();
    // Succeeds in the last stage too: an indexer that is down holds coins back but does not fail
    // the refresh.
    ASSERT_TRUE(Refresh());
    EXPECT_GT(stand_in::RequestsTo("GET", Inscriptions(kR0)).size(), reads) << "the protection is read again";
    bool complete = false;
    const std::vector<Utxo> cached = Cached(kR0, &complete);
    ASSERT_TRUE(complete);
    std::map<int64_t, bool> held;
    for (const Utxo& u : cached) {
      held[u.value] = IsUtxoProtected(kR0, u);
      if (u.value == 546 || u.value == 1000) {
        EXPECT_TRUE(IsProtectedAnywhere(u)) << u.value;
      }
    }
    EXPECT_EQ(held, stage.held);
    EXPECT_EQ(g_indexerDown, stage.indexerDown);
  }
}

TEST_F(WalletRefreshTest, APayRefreshReadsOnlyWhatIsMissingOrStale) {
  chain::Fund(kR0, 1000);
  ASSERT_TRUE(Refresh());
  EXPECT_EQ(SortedValues(Cached(kR0)), (std::vector<int64_t>{1000}));
  for (const std::string& address : {kR0, kR1, kId}) {
    EXPECT_TRUE(IsUtxoCacheFresh(address)) << address;
    EXPECT_TRUE(IsOrdProtectionFresh(address)) << address;
  }

  // New funds; the entries are complete but no longer fresh, the protection still is.
  chain::Fund(kR0, 5000);
  // At 9 s the lists are past their fresh age, but the protection is still under 20 s.
  g_now += 9 * kSecond;
  stand_in::Reset();
  // The reset drops the chain's handlers along with the recorded requests, so they are installed
  // again. The funds stay, as the 5000 read below shows.
  chain::Install();
  ASSERT_TRUE(Refresh());
  EXPECT_TRUE(stand_in::Requests().empty()) << "a complete entry is spent from as it stands";
  // The new 5000 is not seen yet: a pay refresh reads a list only when its entry is missing or
  // incomplete.
  EXPECT_EQ(SortedValues(Cached(kR0)), (std::vector<int64_t>{1000}));
  ASSERT_TRUE(Refresh(true));
  EXPECT_EQ(SortedValues(Cached(kR0)), (std::vector<int64_t>{1000, 5000})) << "the stale entry was read again";
  EXPECT_EQ(RequestsToHost(stand_in::OrdinalsHost()), 0u) << "fresh protection is not read again";

  // Entries younger than the fresh age are not read again; protection older than 20 s is, alone.
  chain::Fund(kR0, 7000);
  // The lists are now 2 s old and the protection 11 s, so even the refresh of stale entries has
  // nothing to read.
  g_now += 2 * kSecond;
  stand_in::Reset();
  chain::Install();
  ASSERT_TRUE(Refresh(true));
  EXPECT_TRUE(stand_in::Requests().empty());
  // The protection is now 21 s old and is read again. The lists are 12 s old but complete, so the
  // pay refresh leaves them and the 7000 stays unseen.
  g_now += 10 * kSecond;
  ASSERT_TRUE(Refresh());
  EXPECT_EQ(RequestsToHost(stand_in::WocHost()), 0u);
  EXPECT_EQ(stand_in::RequestsTo("GET", Inscriptions(kR0)).size(), 1u);
  EXPECT_EQ(stand_in::RequestsTo("GET", Inscriptions(kId)).size(), 1u);
  EXPECT_EQ(SortedValues(Cached(kR0)), (std::vector<int64_t>{1000, 5000}));
}

TEST_F(WalletRefreshTest, MergingKeepsWhatAFailedOrPartialReadCannotReplace) {
  const Utxo a{Txid('a'), 0, 100}, b{Txid('b'), 0, 200}, c{Txid('c'), 0, 300};
  const std::string known = OutpointKey(Txid('d'), 1), found = OutpointKey(Txid('e'), 2);
  const int64_t t0 = g_now;
  StoreUtxoCache(kR0, {a}, true, false);
  StoreOrdProtection(kR0, {known}, true);
  g_now += 3 * kSecond;
  {
    SCOPED_TRACE("a failed list read without a protection read");
    // A record is taken as a list read that failed unless its flags say otherwise, so the address
    // is all that needs setting.
    std::vector<AddressRefreshRecord> records(1);
    records[0].address = kR0;
    MergeRefreshRecords(records);
    ASSERT_NE(Entry(kR0), nullptr);
    EXPECT_EQ(SortedValues(Entry(kR0)->utxos), (std::vector<int64_t>{100}));
    EXPECT_TRUE(Entry(kR0)->complete);
    // The old time stays, so a failed read cannot make an old list look fresh.
    EXPECT_EQ(Entry(kR0)->fetchTime, t0);
    EXPECT_EQ(Protection(kR0)->keys, (std::unordered_set<std::string>{known}));
    EXPECT_TRUE(Protection(kR0)->complete);
    EXPECT_EQ(Protection(kR0)->fetchTime, t0);
    EXPECT_FALSE(g_indexerDown);
  }
  {
    SCOPED_TRACE("a failed protection read");
    std::vector<AddressRefreshRecord> records(1);
    records[0].address = kR0;
    records[0].readUtxos = false;
    records[0].readProtection = true;
    // Keys found before the read failed still count: they join the known ones, while the entry
    // turns incomplete.
    records[0].protectedKeys = {found};
    MergeRefreshRecords(records);
    EXPECT_EQ(Protection(kR0)->keys, (std::unordered_set<std::string>{known, found}));
    EXPECT_FALSE(Protection(kR0)->complete);
    EXPECT_TRUE(g_indexerDown);
    EXPECT_EQ(Entry(kR0)->fetchTime, t0) << "the cache entry was not read";
  }
  // One pending output for the address being merged and one for another, to show which of them a
  // merge may prune.
  g_pendingOutputs = {fixture::PendingTo(Txid('f'), 1, 700, kR0), fixture::PendingTo(Txid('9'), 0, 800, kR1)};
  {
    SCOPED_TRACE("the unconfirmed list alone");
    std::vector<AddressRefreshRecord> records(1);
    records[0].address = kR0;
    // ok without confirmedOk: the list may lack confirmed outputs, so the old 100 stays beside the
    // new 200, and the pending 700 joins them.
    records[0].ok = true;
    records[0].utxos = {b};
    MergeRefreshRecords(records);
    EXPECT_EQ(SortedValues(Entry(kR0)->utxos), (std::vector<int64_t>{100, 200, 700}));
    EXPECT_EQ(g_pendingOutputs.size(), 2u) << "no pruning without the confirmed outputs";
  }
  {
    SCOPED_TRACE("a confirmed list without the pending output, holding a spent one");
    MarkOutpointSpent(c.txid, c.vout);
    std::vector<AddressRefreshRecord> records(1);
    records[0].address = kR0;
    records[0].ok = true;
    records[0].confirmedOk = true;
    records[0].utxos = {b, c};
    MergeRefreshRecords(records);
    // The confirmed list replaces the old one, so 100 goes, and the spent 300 is left out. The
    // pending 700 is joined before it is pruned from g_pendingOutputs, so it is gone at the next
    // merge unless a read lists it.
    EXPECT_EQ(SortedValues(Entry(kR0)->utxos), (std::vector<int64_t>{200, 700})) << "kept for this round";
    ASSERT_EQ(g_pendingOutputs.size(), 1u);
    EXPECT_EQ(g_pendingOutputs[0].value, 800) << "another address's pending output stays";
  }
}

TEST_F(WalletRefreshTest, TheSweepAddsTheIndexersPlainCoinsBesideTheEarlierOutputs) {
  const std::vector<chain::Outpoint> outs = chain::FundMany(kR1, {700, 900, 1200, 1, 546, 1000});
  ASSERT_EQ(outs.size(), 6u);
  ASSERT_TRUE(chain::Inscribe(outs[4]));
  ASSERT_TRUE(chain::PutToken(outs[5], "TEST", "10"));
  // Spent here while the indexer still lists it, so the sweep has to consult the spent set.
  MarkOutpointSpent(outs[2].txid, outs[2].vout);
  StoreUtxoCache(kR1, {{Txid('a'), 0, 55}}, true, false);
  g_now += 30 * kSecond;
  SweepIndexerPlainCoins(lock_);
  ASSERT_TRUE(lock_.owns_lock());
  bool complete = false;
  // 55 was cached before and stays, though the chain does not list it. Of the six coins only 700
  // and 900 pass: 1200 is spent, 546 and 1000 are protected, and a single satoshi is not swept.
  EXPECT_EQ(SortedValues(Cached(kR1, &complete)), (std::vector<int64_t>{55, 700, 900}));
  EXPECT_TRUE(complete);
  EXPECT_TRUE(IsUtxoCacheFresh(kR1));
  EXPECT_EQ(Entry(kR0), nullptr) << "an address without plain coins is left as it was";
  EXPECT_EQ(stand_in::RequestsTo("GET", Inscriptions(kId)).size(), 1u);
}

TEST_F(WalletRefreshTest, AReadThatFindsTheWalletSwitchedStoresNothing) {
  struct Case {
    const char* what;
    bool sweep;
    bool disconnect;  // else another wallet is loaded
  };
  const std::vector<Case> cases = {
      {"refresh, another wallet loaded", false, false},
      {"refresh, the wallet disconnected", false, true},
      {"sweep, another wallet loaded", true, false},
      {"sweep, the wallet disconnected", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before left the wallet switched or gone, so each one loads its own.
    fixture::LoadedWallet wallet(1);
    stand_in::Reset();
    // The first request arrives while the refresh has let the lock go: the wallet changes there.
    auto once = std::make_shared<std::once_flag>();
    stand_in::SetFallbackHandler([once, disconnect = c.disconnect](const stand_in::RecordedRequest& r,
                                                                   stand_in::Reply& reply) {
      // Requests can arrive on several threads. call_once makes the others wait until the switch
      // is done, so each reply comes after it.
      std::call_once(*once, [disconnect] {
        // Taken inside the handler: on a thread of the pool this would wait forever if the refresh
        // kept the lock during its reads.
        std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
        ForgetWallet();
        if (disconnect) {
          g_boundWalletId.clear();
          return;
        }
        g_boundWalletId = "w1700000000001";
        g_mnemonic = "legal winner thank year wave sausage worth useful legal winner thank yellow";
        g_isHdWallet = true;
        DeriveWalletKeys();
      });
      // Carries the field names of both services, so one coin parses as a chain output and as an
      // indexer output. A real coin is needed: with empty lists, empty caches would prove little.
      const json coin = {{"tx_hash", Txid('a')}, {"txid", Txid('a')}, {"tx_pos", 0}, {"vout", 0},
                         {"value", 800},         {"satoshis", 800},   {"origin", nullptr}};
      const bool list = r.path.find("/unspent") != std::string::npos;
      reply = stand_in::Json(200, list ? json::array({coin}).dump() : "[]");
      return true;
    });
    if (c.sweep) {
      SweepIndexerPlainCoins(lock_);
    } else {
      std::string error;
      EXPECT_FALSE(Refresh(false, &error));
      EXPECT_EQ(error, "wallet changed.");
    }
    // Shows that the reads, and with them the switch, did take place.
    EXPECT_FALSE(stand_in::Requests().empty());
    EXPECT_TRUE(g_utxoCache.empty());
    EXPECT_TRUE(g_ordProtectCache.empty());
    EXPECT_FALSE(g_indexerDown);
  }
  stand_in::Reset();
  std::string error;
  EXPECT_FALSE(Refresh(false, &error));
  EXPECT_EQ(error, "no wallet");
  // Without a wallet the refresh ends before it asks for anything.
  EXPECT_TRUE(stand_in::Requests().empty());
}

TEST_F(WalletRefreshTest, AddressesWhoseThreadCannotStartAreReadOnTheCallingThread) {
  // Lifts the limit in a destructor, so a failed ASSERT that returns early does not leave it to
  // later tests.
  struct RestoreLimit {
    ~RestoreLimit() { LimitRefreshThreadsForTest(std::numeric_limits<size_t>::max()); }
  } restore;
  chain::Fund(kR0, 100);
  chain::Fund(kR1, 200);
  chain::Fund(kId, 300);
  for (size_t threads : {size_t{0}, size_t{1}}) {
    SCOPED_TRACE(threads);
    // Entries of the round before would still be fresh, and nothing would be read.
    ResetUtxoCaches();
    stand_in::Reset();
    chain::Install();
    LimitRefreshThreadsForTest(threads);
    ASSERT_TRUE(Refresh());
    for (const auto& [address, value] : std::map<std::string, int64_t>{{kR0, 100}, {kR1, 200}, {kId, 300}}) {
      bool complete = false;
      EXPECT_EQ(SortedValues(Cached(address, &complete)), (std::vector<int64_t>{value})) << address;
      EXPECT_TRUE(complete);
      // Exactly one: an address whose thread did not start is neither skipped nor read twice.
      EXPECT_EQ(stand_in::RequestsTo("GET", std::string(WOC_API_BASE) + "/address/" + address + "/unspent/all").size(),
                1u);
      EXPECT_TRUE(IsOrdProtectionFresh(address));
    }
  }
}

using thread_watch::ThreadWatch;

// Every GET answered with an empty list after holdMs, counting the requests in flight at once.
class InFlightCounter {
 public:
  explicit InFlightCounter(int holdMs) {
    // The handler keeps a pointer to this counter, so the counter must outlive the requests. Each
    // use resets the replies before it sets up a new one.
    stand_in::SetFallbackHandler([this, holdMs](const stand_in::RecordedRequest&, stand_in::Reply& reply) {
      const int now = ++inFlight_;
      // Raises the maximum without a lock. A failed exchange reloads seen: if a thread with 3
      // finds that another has just stored 4, the loop ends and 4 stays.
      for (int seen = most_.load(); now > seen && !most_.compare_exchange_weak(seen, now);) {
      }
      // Holds the request open so that others made at the same time overlap with it and are
      // counted.
      std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
      --inFlight_;
      reply = stand_in::Json(200, "[]");
      return true;
    });
  }
  int Most() const { return most_.load(); }

 private:
  std::atomic<int> inFlight_{0};
  std::atomic<int> most_{0};
};

TEST_F(WalletRefreshTest, APoolOfSixteenReadsEveryAddressOnceAndOneAddressAllAtOnce) {
  fixture::LoadedWallet wide{299};
  std::vector<std::string> addresses;
  ListWalletAddresses(addresses);
  // Receive keys 0 to 299 and the identity address: 300 + 1.
  ASSERT_EQ(addresses.size(), 301u);
  {
    SCOPED_TRACE("301 addresses with their protection");
    stand_in::Reset();
    InFlightCounter counter(5);
    std::vector<AddressRefreshRecord> records(addresses.size());
    for (size_t i = 0; i < records.size(); ++i) records[i].address = addresses[i];
    // RefreshAddressesParallel is not given the lock, so the test releases it around the call.
    lock_.unlock();
    ThreadWatch threads;
    RefreshAddressesParallel(records, true);
    const int extraThreads = threads.Stop();
    lock_.lock();
    EXPECT_LE(extraThreads, 15) << "the pool's threads beside the calling one";
    EXPECT_GE(counter.Most(), 2) << "the reads are made side by side";
    for (size_t i = 0; i < records.size(); ++i) {
      // The threads fill records by position, and a caller can rely on record i still being
      // address i.
      ASSERT_EQ(records[i].address, addresses[i]) << "records stay in place";
      EXPECT_TRUE(records[i].ok && records[i].confirmedOk && records[i].protectionOk) << addresses[i];
      EXPECT_TRUE(records[i].readProtection);
    }
    std::map<std::string, size_t> reads;
    for (const stand_in::RecordedRequest& r : stand_in::Requests()) ++reads[r.host + r.path];
    // 301 addresses with three reads each give 903 different paths. Together with the count of one
    // per path, this rules out both gaps and repeats.
    EXPECT_EQ(reads.size(), addresses.size() * 3) << "each address's list, inscriptions and tokens";
    for (const auto& [path, count] : reads) EXPECT_EQ(count, 1u) << path;
  }
  {
    SCOPED_TRACE("one address: its list and its protection at once");
    stand_in::Reset();
    InFlightCounter counter(200);
    AddressRefreshRecord record;
    record.address = kR0;
    lock_.unlock();
    RefreshOneAddress(record, true);
    lock_.lock();
    EXPECT_TRUE(record.ok && record.protectionOk);
    // Three requests but at most two at once: the list runs beside the protection, whose two reads
    // do not overlap each other.
    EXPECT_EQ(counter.Most(), 2);
    EXPECT_EQ(stand_in::Requests().size(), 3u);
  }
}

TEST_F(WalletRefreshTest, TwoRefreshesAtOnceShareTheSixteenReads) {
  // The payment's refresh and the balance thread's run side by side; the host sees one client.
  fixture::LoadedWallet wide{99};
  std::vector<std::string> addresses;
  ListWalletAddresses(addresses);
  stand_in::Reset();
  InFlightCounter counter(5);
  // Each refresh has its own records, so the two share the limit on reads but no results.
  std::vector<AddressRefreshRecord> payment(addresses.size()), balance(addresses.size());
  for (size_t i = 0; i < addresses.size(); ++i) payment[i].address = balance[i].address = addresses[i];
  lock_.unlock();
  std::thread other([&] { RefreshAddressesParallel(balance, true); });
  RefreshAddressesParallel(payment, true);
  // Joined before the balance records are looked at, since the other thread writes them until
  // then.
  other.join();
  lock_.lock();
  // Two separate pools of 16 could reach 32; the limit has to count both refreshes together.
  EXPECT_LE(counter.Most(), 16);
  for (const auto* records : {&payment, &balance})
    for (const AddressRefreshRecord& r : *records) EXPECT_TRUE(r.ok && r.protectionOk) << r.address;
  // 101 addresses, three reads each, for two refreshes: 606 requests. Sharing the limit does not
  // merge the reads.
  EXPECT_EQ(stand_in::Requests().size(), addresses.size() * 6);
}

}  // namespace
