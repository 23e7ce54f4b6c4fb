// Gathering the wallet's spendable coins and funding payments: the screens, the candidate order, the greedy
// pass with its fee and change rules, the texts, the reserve files read between candidates, and the engine's
// funding against a plain step-by-step transcription of the rules on random coin books.
#include "wallet/pay/funding.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "platform/os/os.h"
#include "tests/stand_ins/stand_in_chain_fixture.h"
#include "tests/support/fixture_wallet_keys.h"
#include "tests/support/funding_transcription.h"
#include "tests/wallet/fixture_wallet_state.h"
#include "wallet/chain/http_client.h"
#include "wallet/chain/utxo_caches.h"
#include "wallet/crypto/base58.h"
#include "wallet/crypto/hex.h"
#include "wallet/crypto/transaction.h"
#include "wallet/pay/reserves.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/wallet_settings.h"

namespace {

using nlohmann::json;
namespace chain = stand_in::chain;

// The steady clock counts in nanoseconds, so this is one second of it. Reserve expiries use Unix
// seconds instead, and the two must not be mixed.
constexpr int64_t kSecond = 1000000000LL;
// The clock hook is given a plain function, so its reading lives in a global that tests can set.
int64_t g_steadyNow = 0;
int64_t SteadyNow() { return g_steadyNow; }
constexpr int64_t kUnixNow = 1700000000;
int64_t UnixNow() { return kUnixNow; }

const std::string kReceive0 = fixture::kReceive[0].address;
const std::string kReceive1 = fixture::kReceive[1].address;

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), ::toupper);
  return s;
}

// A txid of 64 hex digits made from a number.
std::string Txid(int n) {
  // 12 becomes 62 times 'd' followed by "12". As 'd' is no decimal digit, different numbers give
  // different txids.
  std::string hex = std::to_string(n);
  return std::string(64 - hex.size(), 'd') + hex;
}

// Builds a pay-to-public-key-hash output, the script kind that the fee figures in these tests
// assume.
TxOutput Pay(const std::string& address, int64_t value) {
  uint8_t h[20];
  EXPECT_TRUE(DecodeAddress(address, h)) << address;
  return {value, P2pkhScript(h)};
}

// 5,000 satoshis in two outputs, the amount behind most figures below.
std::vector<TxOutput> EntryOutputs() { return {Pay(ARCADE_HOUSE_ADDRESS, 2000), Pay(ARCADE_POT_ADDRESS, 3000)}; }

// The estimate of the entry with one input, without and with change.
constexpr int64_t kEntryOneInput = 226;
// One satoshi a byte: 10 bytes of framing, 148 for an input and 34 for an output. One input and
// two outputs make 10 + 148 + 68 = 226, and a change output adds 34.
constexpr int64_t kEntryOneInputWithChange = 260;

void Hash(const std::string& address, uint8_t h[20]) { EXPECT_TRUE(DecodeAddress(address, h)) << address; }

// With a null key both key strings stay empty, which the gathering takes to mean the wallet's main
// key. The hash still comes from the address, so key and address can be set apart.
PendingOutput Pending(const std::string& txid, uint32_t vout, int64_t value, const fixture::Key* key,
                      const std::string& address) {
  PendingOutput p;
  p.txid = txid;
  p.vout = vout;
  p.value = value;
  if (key) {
    p.privHex = key->priv;
    p.pubHex = key->pub;
  }
  Hash(address, p.hash160);
  return p;
}

// What one gathering and funding gave.
struct Funded {
  bool collected = false;
  int64_t collectedTotal = 0;
  bool ok = false;
  std::vector<InputRecord> inputs;
  std::vector<TxOutput> outputs;
  // Stays -1 when funding was never called. FundPayment itself sets 0 when it refuses the request.
  int64_t fee = -1;
  std::string error;
};

// Takes both steps as parameters so that the engine and the transcription run through the same
// path. Funding works on the gathered list in place: it enters as the candidates and leaves as the
// inputs chosen. If nothing was gathered, funding is skipped and ok, fee and error keep their
// defaults.
template <typename Collect, typename Fund>
Funded GatherAndFund(Collect collect, Fund fund, const uint8_t change[20], const std::vector<TxOutput>& requested) {
  Funded f;
  f.collected = collect(f.inputs, f.collectedTotal);
  if (f.collected) f.ok = fund(f.inputs, f.outputs, change, requested, f.fee, f.error);
  return f;
}

// Shows the last eight digits, where Txid puts its number. substr throws on a txid shorter than
// 56, which the malformed ones here, 63 digits at least, never are.
std::string Describe(const std::vector<InputRecord>& inputs) {
  std::string out;
  for (const InputRecord& in : inputs) out += in.txid.substr(56) + ":" + std::to_string(in.vout) + "=" + std::to_string(in.value) + " ";
  return out;
}

// Order counts as well as content: inputs and outputs are compared position by position. A failed
// ASSERT leaves only this helper, so the caller carries on with its next check.
void ExpectSameFunding(const Funded& fast, const Funded& plain) {
  EXPECT_EQ(fast.collected, plain.collected);
  EXPECT_EQ(fast.collectedTotal, plain.collectedTotal);
  EXPECT_EQ(fast.ok, plain.ok);
  EXPECT_EQ(fast.fee, plain.fee);
  EXPECT_EQ(fast.error, plain.error);
  ASSERT_EQ(fast.inputs.size(), plain.inputs.size()) << Describe(fast.inputs) << "| " << Describe(plain.inputs);
  for (size_t i = 0; i < fast.inputs.size(); ++i) {
    SCOPED_TRACE(i);
    const InputRecord &a = fast.inputs[i], &b = plain.inputs[i];
    EXPECT_EQ(a.txid, b.txid);
    EXPECT_EQ(a.vout, b.vout);
    EXPECT_EQ(a.value, b.value);
    EXPECT_EQ(a.privHex, b.privHex);
    EXPECT_EQ(a.pubHex, b.pubHex);
    // hash160 is a bare array, so the 20 bytes are compared one by one; == would compare
    // addresses.
    EXPECT_TRUE(std::equal(a.hash160, a.hash160 + 20, b.hash160));
    // Funding only chooses coins. The scripts are filled in by signing, so here both must still be
    // empty.
    EXPECT_TRUE(a.scriptSig.empty() && a.lockingScript.empty());
  }
  ASSERT_EQ(fast.outputs.size(), plain.outputs.size());
  for (size_t i = 0; i < fast.outputs.size(); ++i) {
    EXPECT_EQ(fast.outputs[i].value, plain.outputs[i].value) << i;
    EXPECT_EQ(fast.outputs[i].script, plain.outputs[i].script) << i;
  }
}

// The fixture wallet with receive keys 0 to 3, an empty book of coins, fixed clocks.
class FundingTest : public ::testing::Test {
 protected:
  // Declared before wallet_ because members are built in order and destroyed in reverse: the mutex
  // is then held while the wallet is loaded, throughout the test and until the wallet is
  // forgotten. Being recursive, it can be locked again by this thread.
  std::lock_guard<std::recursive_mutex> lock_{g_walletMutex};
  fixture::LoadedWallet wallet_{3};
  // The hash of the wallet's main address, filled in SetUp; change is paid to it.
  uint8_t change_[20] = {0};

  void SetUp() override {
    // Starts at 1,000 s so that tests can set times up to 30 s back without going below zero.
    g_steadyNow = 1000 * kSecond;
    SetSteadyClockForTest(SteadyNow);
    SetReserveClockForTest(UnixNow);
    ClearBook();
    Hash(g_walletAddress, change_);
  }
  // Runs before the members are destroyed, so the lock is still held while the shared state is
  // cleared.
  void TearDown() override {
    ClearBook();
    SetReserveClockForTest(nullptr);
    SetSteadyClockForTest(nullptr);
  }
  // Clears the memory side only. Reserve and lock files in the data folder stay, as do the receive
  // counters, so a test that loops over cases has to remove or rewrite the files itself.
  static void ClearBook() {
    ResetUtxoCaches();
    g_spentOutpoints.clear();
    g_pendingOutputs.clear();
    g_lastBroadcastTxid.clear();
    g_lastPaidTxid.clear();
  }
  // The address's coins as a complete cache entry in the given order, with a fresh protection read that
  // lists protect (so 1-satoshi coins are spendable unless listed).
  static void Coins(const std::string& address, const std::vector<Utxo>& coins,
                    const std::unordered_set<std::string>& protect = {}) {
    // The third argument marks the list as complete. Coins of an incomplete list are not offered
    // for spending.
    StoreUtxoCache(address, coins, true, false);
    StoreOrdProtection(address, protect, true);
  }
  Funded Fund(const std::vector<TxOutput>& requested) {
    return GatherAndFund(CollectSpendableInputs, FundPayment, change_, requested);
  }
};

void ExpectOutputs(const std::vector<TxOutput>& got, const std::vector<TxOutput>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].value, expected[i].value) << i;
    EXPECT_EQ(got[i].script, expected[i].script) << i;
  }
}

// The two coins share an address, and either could pay the entry alone, since 5,000 + 260 is below
// 9,000. The larger is listed first and is taken unless something screens it, so the txid of the
// single input shows whether the screen worked.
TEST_F(FundingTest, EachScreenPassesOverTheLargestCoin) {
  struct Case {
    const char* what;
    // Gets the coin by reference: a case may damage its txid or write a mark or file that names
    // it.
    std::function<void(Utxo& big)> setup;
    bool bigTaken;
  };
  const std::vector<Case> cases = {
      {"nothing against it", [](Utxo&) {}, true},
      {"63 hex digits", [](Utxo& big) { big.txid.pop_back(); }, false},
      {"a digit that is not hex", [](Utxo& big) { big.txid[10] = 'g'; }, false},
      {"spent, marked in the reversed byte order",
       [](Utxo& big) { g_spentOutpoints.insert(OutpointKey(ReverseTxidHex(big.txid), big.vout)); }, false},
      {"inscription-protected", [](Utxo& big) { StoreOrdProtection(kReceive0, {OutpointKey(big.txid, 1)}, true); },
       false},
      {"reserved in the emporium",
       [](Utxo& big) {
         // The braces nest to an object whose "reserves" is a list of one entry. The key is in
         // upper case with ':', so the match must ignore case and accept that separator.
         os::WriteFileAtomic(EmporiumReservesPath(), json{{"reserves", {{{"utxo", Upper(big.txid) + ":1"}}}}}.dump());
       },
       false},
      {"reserved in the gallery by its certificate",
       [](Utxo& big) {
         // pic_utxo names an unrelated outpoint, so only the certificate field can hold the coin
         // back.
         os::WriteFileAtomic(GalleryReservesPath(),
                             json{{"reserves", {{{"pic_utxo", "x_0"}, {"cert_utxo", big.txid + "_1"}}}}}.dump());
       },
       false},
      {"reserved in the gallery, expired a second ago",
       [](Utxo& big) {
         // The expiry is one second before the fixed Unix clock, so the entry no longer holds and
         // the coin is free.
         os::WriteFileAtomic(GalleryReservesPath(),
                             json{{"reserves", {{{"pic_utxo", big.txid + "_1"}, {"exp", kUnixNow - 1}}}}}.dump());
       },
       true},
      {"offer-locked",
       [](Utxo& big) { os::WriteFileAtomic(OfferLocksPath(), json{{"utxos", {Upper(big.txid) + "_1"}}}.dump()); },
       false},
      {"an offer lock joined with ':' locks nothing",
       [](Utxo& big) { os::WriteFileAtomic(OfferLocksPath(), json{{"utxos", {big.txid + ":1"}}}.dump()); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearBook();
    // ClearBook leaves files alone, so without this a case's reserve would still screen the coin
    // in the next. Most of the files are absent, hence the ignored result.
    for (const std::string& path : {EmporiumReservesPath(), GalleryReservesPath(), OfferLocksPath()})
      os::RemoveFile(path);
    Utxo big{Txid(1), 1, 20000}, small{Txid(2), 0, 9000};
    // Stores an empty protection read first. The setup may then replace it with one that lists the
    // coin, and the coins go in only after the setup has had its chance to change the txid.
    Coins(kReceive0, {});
    c.setup(big);
    StoreUtxoCache(kReceive0, {big, small}, true, false);
    const Funded f = Fund(EntryOutputs());
    ASSERT_TRUE(f.ok) << f.error;
    ASSERT_EQ(f.inputs.size(), 1u);
    EXPECT_EQ(f.inputs[0].txid, c.bigTaken ? big.txid : small.txid);
  }
}

TEST_F(FundingTest, CandidatesComeByReceiveIndexThenIdentityThenPendingEachWithItsKey) {
  // Stored out of wallet order on purpose: receive key 1 comes before key 0, so the expected order
  // can only come from the receive index.
  Coins(kReceive1, {{Txid(1), 0, 500}});
  Coins(kReceive0, {{Txid(2), 0, 400}, {Txid(3), 0, 300}});
  Coins(fixture::kIdentity.address, {{Txid(4), 0, 200}});
  // Incomplete entries and addresses that are not the wallet's offer nothing.
  StoreUtxoCache(fixture::kReceive[2].address, {{Txid(5), 0, 90000}}, false, false);
  Coins(ARCADE_POT_ADDRESS, {{Txid(6), 0, 90000}});
  // No key of its own, so it is to be signed with the main key while its hash stays that of
  // receive address 2.
  g_pendingOutputs.push_back(Pending(Txid(7), 2, 100, nullptr, fixture::kReceive[2].address));
  g_pendingOutputs.push_back(Pending(Txid(8), 0, 50, &fixture::kReceive[3], fixture::kReceive[3].address));

  std::vector<InputRecord> inputs;
  // A value no sum of coins gives, so the total is seen to be written.
  int64_t total = -1;
  ASSERT_TRUE(CollectSpendableInputs(inputs, total));
  struct Expected {
    int txid;
    const fixture::Key* key;  // null: the main key
    const char* address;
  };
  // The rows are in the expected order. Coins 5 and 6 are missing: one is in an incomplete list,
  // the other at an address outside the wallet.
  const std::vector<Expected> expected = {{2, &fixture::kReceive[0], fixture::kReceive[0].address},
                                          {3, &fixture::kReceive[0], fixture::kReceive[0].address},
                                          {1, &fixture::kReceive[1], fixture::kReceive[1].address},
                                          {4, &fixture::kIdentity, fixture::kIdentity.address},
                                          {7, nullptr, fixture::kReceive[2].address},
                                          {8, &fixture::kReceive[3], fixture::kReceive[3].address}};
  ASSERT_EQ(inputs.size(), expected.size()) << Describe(inputs);
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(inputs[i].txid, Txid(expected[i].txid));
    EXPECT_EQ(inputs[i].privHex, expected[i].key ? expected[i].key->priv : g_walletPrivHex);
    EXPECT_EQ(inputs[i].pubHex, expected[i].key ? expected[i].key->pub : g_walletPubHex);
    uint8_t h[20];
    Hash(expected[i].address, h);
    EXPECT_TRUE(std::equal(h, h + 20, inputs[i].hash160));
  }
  // 1,550 in all; the two coins of 90,000 that were passed over must not be counted.
  EXPECT_EQ(total, 500 + 400 + 300 + 200 + 100 + 50);
}

TEST_F(FundingTest, APendingOutputAlsoInTheCacheIsSelectedOnceAndStaysPendingUntilABroadcastIsRecorded) {
  g_pendingOutputs.push_back(Pending(Txid(3), 1, 10000, &fixture::kReceive[0], kReceive0));
  // The same outpoint as the pending output, spelled in upper case, so a plain comparison of the
  // strings would take it for a second coin.
  Coins(kReceive0, {{Upper(Txid(3)), 1, 10000}});
  // The cache must really hold the coin, or the test would not meet the duplicate at all.
  ASSERT_EQ(g_utxoCache[0].utxos.size(), 1u);

  // A payment that cannot be made keeps the output for the next one.
  Funded f = Fund({Pay(ARCADE_POT_ADDRESS, 50000)});
  ASSERT_TRUE(f.collected);
  // 10,000 and not 20,000: the coin is counted once. A double count would overstate the balance
  // and could build a transaction that spends one outpoint twice.
  EXPECT_EQ(f.collectedTotal, 10000);
  EXPECT_FALSE(f.ok);
  ASSERT_EQ(g_pendingOutputs.size(), 1u);

  f = Fund(EntryOutputs());
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_EQ(f.inputs.size(), 1u);
  // Choosing a coin does not use it up. If funding dropped it here, a payment that later failed to
  // go out would lose sight of it.
  EXPECT_EQ(g_pendingOutputs.size(), 1u);
  // Recording is what takes the spent output off the pending list and adds the change: 10,000 -
  // 5,000 - 260 = 4,740.
  RecordBroadcast(f.inputs, f.outputs, Txid(9), change_);
  ASSERT_EQ(g_pendingOutputs.size(), 1u);  // only the new change output is pending now
  EXPECT_EQ(g_pendingOutputs[0].txid, Txid(9));
  EXPECT_EQ(g_pendingOutputs[0].value, 10000 - 5000 - kEntryOneInputWithChange);
}

TEST_F(FundingTest, ChangeIsMadeFromThirtyFiveSatoshisOverTheFeeAndSmallerLeftoversGoToTheMiners) {
  struct Case {
    int64_t over;      // the coin's value above 5,000 + the fee without change
    bool ok;
    int64_t fee;
    int64_t change;    // 0: no change output
  };
  // A change output costs 34 satoshis. At 34 over, paying for it would leave nothing, so none is
  // made; at 35 it holds 35 - 34 = 1, and at 1,000 it holds 966.
  const std::vector<Case> cases = {{-1, false, kEntryOneInput, 0}, {0, true, kEntryOneInput, 0},
                                   {1, true, kEntryOneInput, 0},   {34, true, kEntryOneInput, 0},
                                   {35, true, kEntryOneInputWithChange, 1}, {36, true, kEntryOneInputWithChange, 2},
                                   {1000, true, kEntryOneInputWithChange, 966}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.over);
    ClearBook();
    const int64_t value = 5000 + kEntryOneInput + c.over;
    Coins(kReceive0, {{Txid(1), 0, value}});
    const Funded f = Fund(EntryOutputs());
    EXPECT_EQ(f.ok, c.ok);
    // The reported fee stays 226 when a small leftover goes to the miners. At 34 over, the
    // transaction really gives up 260, but the figure does not include the leftover.
    EXPECT_EQ(f.fee, c.fee);
    std::vector<TxOutput> expected = EntryOutputs();
    if (c.change > 0) expected.push_back({c.change, P2pkhScript(change_)});
    // Also checked when funds are short: the outputs are then the requested ones, with no change.
    ExpectOutputs(f.outputs, expected);
    if (!c.ok) {
      EXPECT_EQ(f.error, "insufficient funds. Need 5226 sats, you have " + std::to_string(value) + " in your Kivo wallet.");
    }
  }
}

TEST_F(FundingTest, TheGreedyPassStopsOnceOutputsFeeAndChangeAreCovered) {
  // Two coins are enough, so the third must be left alone.
  Coins(kReceive0, {{Txid(1), 0, 3000}, {Txid(2), 0, 3000}, {Txid(3), 0, 3000}});
  const Funded f = Fund(EntryOutputs());
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_EQ(f.inputs.size(), 2u);  // 6,000 >= 5,000 + 374 + 34
  // 10 + 2 × 148 + 3 × 34. The change is 6,000 - 5,000 - 408 = 592.
  EXPECT_EQ(f.fee, 408);
  ASSERT_EQ(f.outputs.size(), 3u);
  EXPECT_EQ(f.outputs[2].value, 6000 - 5000 - 408);
}

// Coins at two addresses are drawn on until none is left. The 5-satoshi coin is taken too,
// although its 148 bytes cost more than it brings, so the balance in the text covers all that the
// wallet could spend.
TEST_F(FundingTest, InsufficientFundsNamesTheFeeWithoutChangeAndEveryCoinTaken) {
  Coins(kReceive0, {{Txid(1), 0, 2000}, {Txid(2), 0, 1000}});
  Coins(kReceive1, {{Txid(3), 0, 5}});
  const Funded f = Fund(EntryOutputs());
  ASSERT_TRUE(f.collected);
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.inputs.size(), 3u);
  // 10 + 3 × 148 + 2 × 34 = 522, and 5,000 + 522 gives the 5,522 in the text. No change is counted
  // when funds are short.
  EXPECT_EQ(f.fee, 522);  // three inputs, two outputs
  EXPECT_EQ(f.error, "insufficient funds. Need 5522 sats, you have 3005 in your Kivo wallet.");
}

// Calls FundPayment directly with its own candidates, so a malformed one reaches it without first
// being screened by the gathering.
TEST_F(FundingTest, RequestedOutputsAreCheckedAndCandidatesWithABadTxidArePassedOver) {
  struct Case {
    const char* what;
    std::vector<TxOutput> requested;
    const char* error;
  };
  TxOutput data;
  data.script = {0x00, 0x6A, 0x01, 0x41};
  TxOutput noScript;
  noScript.value = 10;
  const std::vector<Case> cases = {{"nothing", {}, "nothing to pay."},
                                   {"a value below 0", {Pay(ARCADE_POT_ADDRESS, -1)}, "invalid inscription output."},
                                   {"an empty script", {Pay(ARCADE_POT_ADDRESS, 5), noScript}, "invalid inscription output."},
                                   {"a data output of 0", {Pay(ARCADE_ORACLE_ADDRESS, 1), data}, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InputRecord bad, good;
    // Cut to 63 digits. With 90,000 it is by far the larger coin, so it would be chosen if its
    // txid were not checked.
    bad.txid = Txid(1).substr(1);
    bad.value = 90000;
    good.txid = Txid(2);
    good.value = 1000;
    std::vector<InputRecord> candidates = {bad, good};
    // Output, fee and error start with old content, so the test also shows that each is replaced
    // and not added to.
    std::vector<TxOutput> outputs = {Pay(ARCADE_POT_ADDRESS, 7)};
    int64_t fee = -1;
    std::string error = "old";
    const bool ok = FundPayment(candidates, outputs, change_, c.requested, fee, error);
    EXPECT_EQ(error, c.error);
    // Success and an empty error go together; callers may rely on either.
    EXPECT_EQ(ok, std::string(c.error).empty());
    if (!ok) {
      EXPECT_EQ(fee, 0);
      continue;
    }
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].txid, good.txid);
    // The payment, the data output and the change. A fourth would mean the old output had
    // survived.
    EXPECT_EQ(outputs.size(), 3u);
    EXPECT_EQ(outputs[2].value, 1000 - 1 - fee);
  }
}

TEST_F(FundingTest, NothingSpendableAndNoLastTransactionGathersNothing) {
  StoreUtxoCache(kReceive0, {{Txid(1), 0, 9000}}, false, false);  // incomplete
  // Starts with one record and a total of 7, so a failed gathering is seen to empty both and leave
  // nothing stale for a caller to use.
  std::vector<InputRecord> inputs(1);
  int64_t total = 7;
  // ClearBook emptied both remembered txids, so there is no transaction to recover coins from
  // either.
  EXPECT_FALSE(CollectSpendableInputs(inputs, total));
  EXPECT_TRUE(inputs.empty());
  EXPECT_EQ(total, 0);
}

// Rewrites a file in place: same inode, same size, and its modification time put back, so that nothing but
// the bytes tells the two apart.
void RewriteInPlace(const std::string& path, const std::string& text) {
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  // The new text must be as long as the old, or the size would give the change away.
  ASSERT_EQ(static_cast<size_t>(before.st_size), text.size());
  // O_TRUNC writes into the same file and keeps its inode, whereas WriteFileAtomic puts a new file
  // in its place.
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  // Both times are put back with their nanoseconds; whole seconds alone would leave the
  // modification time different.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  // Checks the precondition itself: had the inode or time changed, a reader relying on them would
  // notice the rewrite and the test would prove less.
  ASSERT_EQ(after.st_ino, before.st_ino);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(FundingTest, AReserveFileRewrittenBetweenTwoCandidatesOfOneGatheringIsSeenByTheSecond) {
  struct Case {
    const char* what;
    std::function<std::string()> path;
    std::function<std::string(const std::string& key)> file;
  };
  const std::vector<Case> cases = {
      {"emporium", EmporiumReservesPath, [](const std::string& key) { return json{{"reserves", {{{"utxo", key}}}}}.dump(); }},
      {"gallery", GalleryReservesPath,
       [](const std::string& key) { return json{{"reserves", {{{"pic_utxo", "p_0"}, {"cert_utxo", key}}}}}.dump(); }},
  };
  uint8_t h[20];
  Hash(kReceive0, h);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearBook();
    Coins(kReceive0, {});
    const std::string path = c.path();
    const std::string a = Txid(1), b = Txid(2);
    // Offers one candidate to a collection already under way and reports whether it was taken,
    // judged by the growth of the selected list. This lets the test change the files between two
    // candidates, which a full gathering gives no chance to do.
    auto consider = [&](InputCollection& collection, const std::string& txid, uint32_t vout) {
      const size_t before = collection.selected.size();
      ConsiderInput(collection, {txid, vout, 700}, fixture::kReceive[0].priv, fixture::kReceive[0].pub, h, kReceive0);
      return collection.selected.size() > before;
    };
    ASSERT_TRUE(os::WriteFileAtomic(path, c.file(a + "_0")));
    // An empty list, which also replaces the lock that the previous case left in the folder.
    ASSERT_TRUE(os::WriteFileAtomic(OfferLocksPath(), json{{"utxos", json::array()}}.dump()));
    // The same collection is used down to the offer-lock check, so all those steps belong to one
    // gathering.
    InputCollection gathering;
    EXPECT_FALSE(consider(gathering, a, 0));
    // The two keys have equal length, so the reserve moves from one coin to the other with inode,
    // size and time unchanged.
    RewriteInPlace(path, c.file(b + "_0"));
    // The coin refused a moment ago is now taken: a refusal is not remembered, and the file's new
    // content counts.
    EXPECT_TRUE(consider(gathering, a, 0));
    EXPECT_FALSE(consider(gathering, b, 0));
    ASSERT_TRUE(os::WriteFileAtomic(path, c.file(a + "_1")));  // replaced by a rename
    EXPECT_FALSE(consider(gathering, a, 1));
    ASSERT_TRUE(os::RemoveFile(path));
    // Without the file nothing is reserved, so the coin just refused is accepted.
    EXPECT_TRUE(consider(gathering, b, 0));
    ASSERT_TRUE(os::WriteFileAtomic(path, c.file(a + "_2")));
    EXPECT_FALSE(consider(gathering, a, 2));
    // Offer locks are read once when the gathering starts.
    ASSERT_TRUE(os::WriteFileAtomic(OfferLocksPath(), json{{"utxos", {a + "_3"}}}.dump()));
    // The lock on output 3 was written after this gathering began, so it is not seen. The reserve
    // file names output 2 and does not interfere.
    EXPECT_TRUE(consider(gathering, a, 3));
    InputCollection next;
    // A new collection reads the locks afresh and refuses the same coin.
    EXPECT_FALSE(consider(next, a, 3));
    EXPECT_TRUE(g_pendingOutputs.empty());
  }
}

// ---- the engine against the transcription of the rules, on random books of coins

class RandomBook {
 public:
  // The draws follow from the seed alone, so a failing seed can be run again by itself.
  explicit RandomBook(unsigned seed) : rng_(seed) {}

  // Both ends are included.
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool Chance(int percent) { return Pick(1, 100) <= percent; }

  std::string NewTxid() {
    static const char* kHex = "0123456789abcdef";
    std::string t(64, '0');
    for (char& ch : t) ch = kHex[Pick(0, 15)];
    return t;
  }
  // One of the pool's txids as a list may spell it: case, byte order, or malformed.
  std::string Spelling(const std::string& txid) {
    // Of 100 draws 60 keep the txid, 15 are upper case, 10 reversed, 5 both, 4 have 63 digits, 3
    // hold a 'g' and 3 have 65 digits. The first four name the same transaction; the rest are
    // malformed.
    const int roll = Pick(1, 100);
    if (roll <= 60) return txid;
    if (roll <= 75) return Upper(txid);
    if (roll <= 85) return ReverseTxidHex(txid);
    if (roll <= 90) return Upper(ReverseTxidHex(txid));
    if (roll <= 94) return txid.substr(1);
    if (roll <= 97) return txid.substr(0, 20) + "g" + txid.substr(21);
    return txid + "0";
  }
  int64_t Value() {
    // Weighted to small coins: 40% are 1 to 3 satoshis, which brings in the 1-satoshi protection
    // rule, and many are worth less than the 148 bytes they cost.
    const int roll = Pick(1, 100);
    if (roll <= 40) return Pick(1, 3);
    if (roll <= 70) return Pick(1, 500);
    if (roll <= 97) return Pick(500, 20000);
    return Pick(20000, 2000000);
  }
  // A reserve or lock key for the coin: either separator, any case.
  std::string KeyFor(const Utxo& u, bool underscoreOnly) {
    // Offer locks count only with '_', so callers writing them can force that separator; the
    // reserve files may have either.
    std::string t = Chance(30) ? Upper(u.txid) : u.txid;
    return t + (underscoreOnly || Chance(50) ? "_" : ":") + std::to_string(u.vout);
  }

 private:
  std::mt19937 rng_;
};

void WriteOrRemove(const std::string& path, bool present, const std::string& text) {
  if (present) {
    ASSERT_TRUE(os::WriteFileAtomic(path, text));
  } else {
    // The folder is shared by all seeds, so an absent file has to be removed or the previous
    // seed's would still apply.
    os::RemoveFile(path);
  }
}

// Fills the book of coins, the marks and the reserve files from the seed; returns the requested outputs.
std::vector<TxOutput> MakeRandomBook(RandomBook& r) {
  // A small pool of txids with output indexes 0 to 3 makes clashes common: the same coin turns up
  // at several addresses, in several spellings and among the pending outputs.
  std::vector<std::string> pool;
  for (int i = r.Pick(2, 30); i > 0; --i) pool.push_back(r.NewTxid());
  auto coin = [&] {
    return Utxo{r.Spelling(pool[static_cast<size_t>(r.Pick(0, static_cast<int>(pool.size()) - 1))]),
                static_cast<uint32_t>(r.Pick(0, 3)), r.Value()};
  };
  std::vector<Utxo> all;
  const std::vector<std::string> addresses = {fixture::kReceive[0].address, fixture::kReceive[1].address,
                                              fixture::kReceive[2].address, fixture::kReceive[3].address,
                                              fixture::kIdentity.address,   ARCADE_POT_ADDRESS};
  // The counter may be as low as 0 while coins are laid at all four receive addresses, so some can
  // lie beyond it.
  g_recvCounters[1] = static_cast<uint32_t>(r.Pick(0, 3));
  for (const std::string& address : addresses) {
    if (!r.Chance(75)) continue;
    // Put straight into the cache, so the list keeps the very spellings and duplicates drawn.
    // About 15% of the lists are marked incomplete.
    UtxoCacheEntry entry{address, {}, g_steadyNow, r.Chance(85)};
    for (int i = r.Pick(0, 25); i > 0; --i) entry.utxos.push_back(coin());
    // Gathers each coin laid, including those of incomplete lists, as the source for the marks,
    // reserves and locks below.
    all.insert(all.end(), entry.utxos.begin(), entry.utxos.end());
    g_utxoCache.push_back(entry);
  }
  auto someKeys = [&] {
    std::unordered_set<std::string> keys;
    for (const Utxo& u : all)
      if (r.Chance(12)) keys.insert(OutpointKey(u.txid, u.vout));
    return keys;
  };
  for (const std::string& address : addresses) {
    const int roll = r.Pick(1, 100);
    if (roll <= 25) continue;  // no read: 1-satoshi coins are protected
    const bool stale = roll > 85;
    // Rolls 26 to 70 give a good read one second old, 71 to 85 a recent one flagged as not good,
    // and 86 to 100 a good one 30 s old.
    g_ordProtectCache.push_back({address, someKeys(), roll <= 70 || stale, g_steadyNow - (stale ? 30 : 1) * kSecond});
  }
  if (r.Chance(5)) {
    g_indexerDown = true;
    g_indexerDownTime = g_steadyNow - r.Pick(0, 30) * kSecond;
  }
  // Half of the marks use the reversed byte order, so a spent coin must be recognised from either.
  for (const Utxo& u : all)
    if (r.Chance(15)) g_spentOutpoints.insert(OutpointKey(r.Chance(50) ? u.txid : ReverseTxidHex(u.txid), u.vout));
  for (int i = r.Pick(0, 6); i > 0; --i) {
    // About half repeat a coin already laid, often respelled on the next line, which tests the
    // removal of duplicates between cache and pending list.
    Utxo u = (!all.empty() && r.Chance(50)) ? all[static_cast<size_t>(r.Pick(0, static_cast<int>(all.size()) - 1))]
                                            : coin();
    if (r.Chance(50)) u.txid = r.Spelling(u.txid);
    const int k = r.Pick(0, 3);
    g_pendingOutputs.push_back(Pending(u.txid, u.vout, u.value, r.Chance(30) ? nullptr : &fixture::kReceive[k],
                                       fixture::kReceive[k].address));
    // Added to the list so that reserves and locks can name pending outputs too, and a later
    // pending output can repeat an earlier one.
    all.push_back(u);
  }

  json emporium = json::array(), gallery = json::array(), locks = json::array();
  for (const Utxo& u : all) {
    if (r.Chance(8)) emporium.push_back({{"utxo", r.KeyFor(u, false)}, {"exp", r.Pick(-5, 5)}});
    if (r.Chance(8)) {
      json entry = {{r.Chance(50) ? "pic_utxo" : "cert_utxo", r.KeyFor(u, false)}};
      // An entry that names the coin by its certificate gets another coin's key as its picture, so
      // both fields are there and either may hold a coin back.
      if (!entry.contains("pic_utxo")) entry["pic_utxo"] = r.KeyFor(coin(), false);
      // The values lie on both sides of the fixed clock and exactly on it, where an off-by-one in
      // the expiry test would show. One entry in five has no expiry.
      const int64_t exps[] = {0, -3, 5, kUnixNow - 1, kUnixNow, kUnixNow + 1, kUnixNow + 3600};
      if (r.Chance(80)) entry["exp"] = exps[r.Pick(0, 6)];
      gallery.push_back(entry);
    }
    if (r.Chance(6)) locks.push_back(r.KeyFor(u, r.Chance(70)));
  }
  if (r.Chance(10)) emporium.push_back({{"utxo", "x_1"}, {"listing", 5}});  // ends the reading here
  if (r.Chance(10)) gallery.push_back(7);                                   // ends it too
  // Stops at the first failed draw, so one bad entry in front has a chance of 10%, two of 1% and
  // three of 0.1%.
  for (size_t i = 0; i < 3 && r.Chance(10); ++i) emporium.insert(emporium.begin(), "not an entry");
  // One time in twenty the text is a lone brace, which does not parse as JSON.
  WriteOrRemove(EmporiumReservesPath(), r.Chance(70), r.Chance(5) ? "{" : json{{"reserves", emporium}}.dump());
  WriteOrRemove(GalleryReservesPath(), r.Chance(70), json{{"reserves", gallery}}.dump());
  WriteOrRemove(OfferLocksPath(), r.Chance(60), json{{"utxos", locks}}.dump());

  const int roll = r.Pick(1, 100);
  if (roll <= 45) return EntryOutputs();
  if (roll <= 60) {
    TxOutput data;
    // Scripts of 3 to 400 bytes fall on both sides of 253, where the length field grows from one
    // byte to three and the fee with it.
    data.script = std::vector<uint8_t>(static_cast<size_t>(r.Pick(3, 400)), 0x41);
    return {Pay(ARCADE_ORACLE_ADDRESS, 1), data};
  }
  if (roll <= 97) {
    std::vector<TxOutput> outputs;
    for (int i = r.Pick(1, 3); i > 0; --i) outputs.push_back(Pay(ARCADE_POT_ADDRESS, r.Pick(0, 30000)));
    return outputs;
  }
  // Roll 98 asks for nothing and rolls 99 and 100 for a negative value, so the refusals are
  // compared as well.
  return roll <= 98 ? std::vector<TxOutput>{} : std::vector<TxOutput>{Pay(ARCADE_POT_ADDRESS, -1)};
}

// Both sides read the same global book, one after the other. The comparison is fair only because
// gathering and funding leave the book as it was, which the pending count checks in part.
TEST_F(FundingTest, FundingEqualsTheRulesStepByStepOnRandomCoinBooks) {
  int funded = 0, short_ = 0;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    ClearBook();
    RandomBook r(seed);
    const std::vector<TxOutput> requested = MakeRandomBook(r);
    const std::vector<PendingOutput> pendingBefore = g_pendingOutputs;
    const Funded fast = GatherAndFund(CollectSpendableInputs, FundPayment, change_, requested);
    const Funded plain =
        GatherAndFund(transcription::CollectSpendableInputs, transcription::FundPayment, change_, requested);
    ExpectSameFunding(fast, plain);
    ASSERT_EQ(g_pendingOutputs.size(), pendingBefore.size());
    funded += fast.ok;
    // Counts each gathering that funding turned down, the few refused requests included, not just
    // those short of money.
    short_ += fast.collected && !fast.ok;
  }
  // The books are varied enough to reach both ends.
  EXPECT_GT(funded, 30);
  // Without these floors the test could pass on books that were nearly all funded or nearly all
  // refused, and compare very little.
  EXPECT_GT(short_, 30);
}

TEST_F(FundingTest, FundingEqualsTheRulesStepByStepAcrossTheInputCountsThreeBytes) {
  // 160-satoshi coins pay 12 satoshis each over their own bytes: the entry takes over 400 of them, so the
  // input count outgrows its one-byte form on the way.
  for (const int64_t value : {160, 149, 2}) {
    SCOPED_TRACE(value);
    ClearBook();
    std::vector<Utxo> coins;
    // All at one address. At 160 the need is 5,000 + 10 + 68 + 2 for the longer count, 5,080 in
    // all, and 424 coins at 12 each bring 5,088.
    for (int i = 0; i < 600; ++i) coins.push_back({Txid(1000 + i), static_cast<uint32_t>(i % 3), value});
    Coins(kReceive0, coins);
    const Funded fast = Fund(EntryOutputs());
    const Funded plain =
        GatherAndFund(transcription::CollectSpendableInputs, transcription::FundPayment, change_, EntryOutputs());
    ExpectSameFunding(fast, plain);
    // At 149 each coin brings one satoshi over its bytes, 600 at most; at 2 each costs more than
    // it is worth. Both run through all 600 coins and fail.
    EXPECT_EQ(fast.ok, value == 160);
  }
}

// ---- against the stand-in chain: a funded entry signed and judged, and the recovery of the last transaction

class FundingChainTest : public stand_in::StandInChainTest {
 protected:
  // As in the fixture above, the lock comes first so that it outlives the wallet. No clocks are
  // fixed here, so cache entries are fresh because each test has just stored them.
  std::lock_guard<std::recursive_mutex> lock_{g_walletMutex};
  fixture::LoadedWallet wallet_{1};
  uint8_t change_[20] = {0};

  void SetUp() override {
    StandInChainTest::SetUp();
    g_lastBroadcastTxid.clear();
    g_lastPaidTxid.clear();
    Hash(g_walletAddress, change_);
  }
  void TearDown() override {
    g_lastBroadcastTxid.clear();
    g_lastPaidTxid.clear();
    StandInChainTest::TearDown();
  }
};

TEST_F(FundingChainTest, TenThousandSatoshisPayTheEntryWithFee260AndChange4740AndTheSignedSizeStaysWithin) {
  const chain::Outpoint coin = chain::Fund(kReceive0, 10000);
  ASSERT_FALSE(coin.txid.empty());
  // The wallet is told of the coin by hand. The chain holds the real one, so the signed
  // transaction can be judged at the end.
  StoreUtxoCache(kReceive0, {{coin.txid, coin.vout, 10000}}, true, false);
  StoreOrdProtection(kReceive0, {}, true);  // the indexer found no inscription there
  std::vector<InputRecord> inputs;
  int64_t total = 0;
  ASSERT_TRUE(CollectSpendableInputs(inputs, total));
  std::vector<TxOutput> outputs;
  int64_t fee = 0;
  std::string error;
  ASSERT_TRUE(FundPayment(inputs, outputs, change_, EntryOutputs(), fee, error)) << error;
  // One input and three outputs: 10 + 148 + 102 = 260, which leaves 10,000 - 5,000 - 260 = 4,740
  // as change.
  EXPECT_EQ(fee, 260);
  std::vector<TxOutput> expected = EntryOutputs();
  expected.push_back({4740, P2pkhScript(change_)});
  ExpectOutputs(outputs, expected);

  // Signatures vary in length with their nonce; none may make the transaction larger than its fee paid for.
  std::vector<uint8_t> raw;
  for (int i = 0; i < 24; ++i) {
    for (InputRecord& in : inputs)
      ASSERT_TRUE(SignInput(in, inputs, outputs, in.hash160, in.privHex, in.pubHex));
    raw = SerializeTransaction(inputs, outputs, false);
    // The fee is one satoshi per estimated byte, so a larger transaction would pay less than that
    // rate.
    ASSERT_LE(static_cast<int64_t>(raw.size()), fee);
  }
  std::string response;
  ASSERT_TRUE(HttpPostJson(std::string(WOC_API_BASE) + "/tx/raw", json{{"txhex", BytesToHex(raw.data(), raw.size())}}.dump(),
                           response, error, 10, 1))
      << error << response;
  ASSERT_EQ(chain::Accepted().size(), 1u);
  EXPECT_EQ(chain::Balance(ARCADE_HOUSE_ADDRESS), 2000);
  EXPECT_EQ(chain::Balance(ARCADE_POT_ADDRESS), 3000);
  // The change came back to the address that was spent from, which is also the wallet's main one;
  // the spent 10,000 no longer counts.
  EXPECT_EQ(chain::Balance(kReceive0), 4740);
}

TEST_F(FundingChainTest, NothingCachedRecoversTheLastBroadcastElseTheLastPaidTransaction) {
  // The two coins differ in value and address, so total and key both show which transaction was
  // recovered.
  const std::string broadcast = chain::Fund(kReceive0, 1500).txid;
  const std::string paid = chain::Fund(kReceive1, 2500).txid;
  // Well formed but not on the chain, so its lookup finds nothing and the next remembered txid has
  // to be tried.
  const std::string unknown = Txid(77);
  struct Case {
    std::string lastBroadcast;
    std::string lastPaid;
    std::string found;  // "" for none
    int64_t value;
  };
  // The last broadcast wins when both are known. An unknown or empty one gives way to the last
  // paid, and when neither is found the gathering fails with a total of 0.
  for (const Case& c : std::vector<Case>{{broadcast, paid, broadcast, 1500},
                                         {unknown, paid, paid, 2500},
                                         {"", paid, paid, 2500},
                                         {unknown, unknown, "", 0}}) {
    SCOPED_TRACE(c.lastBroadcast + " / " + c.lastPaid);
    // An output left pending by the case before would be gathered as it is, and the recovery would
    // not be put to the test.
    g_pendingOutputs.clear();
    g_lastBroadcastTxid = c.lastBroadcast;
    g_lastPaidTxid = c.lastPaid;
    std::vector<InputRecord> inputs;
    int64_t total = 0;
    EXPECT_EQ(CollectSpendableInputs(inputs, total), !c.found.empty());
    EXPECT_EQ(total, c.value);
    if (c.found.empty()) continue;
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].txid, c.found);
    // Recovered outputs get the key of the address they pay: 1,500 went to receive key 0 and 2,500
    // to key 1.
    EXPECT_EQ(inputs[0].privHex, c.value == 1500 ? fixture::kReceive[0].priv : fixture::kReceive[1].priv);
  }
}

}  // namespace
