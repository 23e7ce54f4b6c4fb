// The book of coins: outpoint keys, the spent set and its snapshot file (shared by processes of one wallet),
// the cache entries and their ages, the protection rules, and what a broadcast records.
#include "wallet/chain/utxo_caches.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "platform/os/os.h"
#include "tests/support/fixture_wallet_keys.h"
#include "tests/support/temp_files.h"
#include "tests/wallet/fixture_wallet_state.h"
#include "wallet/crypto/base58.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/wallet_addresses.h"
#include "wallet/store/wallet_store.h"

namespace {

using nlohmann::json;

// Checks the wallet's process-wide books of spent, cached, pending and protected outpoints by
// changing them through their functions and reading the globals back. Spent marks and protection
// answers also go to JSON files in the wallet's data folder, so several cases compare memory with
// disk, reload after clearing, or let forked processes write one file. Ages come from g_now, which
// the cases move by hand, so the order of moving the clock, storing and checking decides what
// counts as fresh. The broadcast case joins the parts: inputs become spent, while outputs to the
// wallet's own addresses become pending and cached.
const std::string kT = "0011" + std::string(56, 'a') + "eeff";

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), ::toupper);
  return s;
}

// A txid of 64 hex digits made from a number.
std::string Txid(int n) {
  // Decimal digits are hex digits too, so the result is valid hex: Txid(12) is 62 letters b
  // followed by 12. Its byte-reversed form is a different string, which is why one mark of such an
  // id makes two keys.
  std::string hex = std::to_string(n);
  return std::string(64 - hex.size(), 'b') + hex;
}

// Nanoseconds handed out by TestNow. A case sets it before a store to choose the entry's time,
// then moves it before a check to choose the age.
int64_t g_now = 0;
int64_t TestNow() { return g_now; }
constexpr int64_t kSecond = 1000000000LL;

class UtxoCachesTest : public ::testing::Test {
 protected:
  // Declared first, so the mutex is taken before the wallet is loaded and released only after
  // wallet_ is destroyed.
  std::lock_guard<std::recursive_mutex> lock_{g_walletMutex};
  fixture::LoadedWallet wallet_{1};
  const std::string main_ = fixture::kReceive[0].address;
  const std::string second_ = fixture::kReceive[1].address;

  void SetUp() override {
    // g_now is a global that tests leave moved, so each one starts again from 1000 s.
    g_now = 1000 * kSecond;
    SetSteadyClockForTest(TestNow);
  }
  void TearDown() override { SetSteadyClockForTest(nullptr); }

  std::string SnapshotFolder() const { return wallet_.DataDir() + "/Veldomark/ord_snap"; }
  // A set makes comparisons independent of the array's order, but it also hides a key written
  // twice. A file that does not parse, lacks "outpoints" or holds something other than strings
  // there throws and so fails the test.
  std::set<std::string> SnapshotKeys() const {
    const json doc = json::parse(test_files::FileText(SpentSnapshotPath()));
    return std::set<std::string>(doc.at("outpoints").begin(), doc.at("outpoints").end());
  }
};

// Keeps the list's order, so comparing two results also checks which output comes first. Values
// are left out.
std::vector<std::string> Keys(const std::vector<Utxo>& list) {
  std::vector<std::string> out;
  for (const Utxo& u : list) out.push_back(OutpointKey(u.txid, u.vout));
  return out;
}

TEST(OutpointKeys, AreLowerCaseAndNameOneOutpointInEitherByteOrder) {
  EXPECT_EQ(OutpointKey(Upper(kT), 7), kT + ":7");
  const std::string reversed = ReverseTxidHex(kT);
  // Whole bytes change places while the two digits of a byte stay together: 00 11 ... ee ff
  // becomes ff ee ... 11 00.
  EXPECT_EQ(reversed.substr(0, 4), "ffee");
  EXPECT_EQ(reversed.substr(60), "1100");
  EXPECT_EQ(ReverseTxidHex(Upper(kT)), reversed);
  // An id of 63 digits has no reversed form, and the answer is an empty string rather than a
  // partial one.
  EXPECT_EQ(ReverseTxidHex(kT.substr(1)), "");
  struct Case {
    std::string a;
    uint32_t va;
    std::string b;
    uint32_t vb;
    bool same;
  };
  const std::vector<Case> cases = {
      {kT, 0, kT, 0, true},        {kT, 0, Upper(kT), 0, true}, {kT, 3, reversed, 3, true},
      {Upper(reversed), 3, kT, 3, true}, {kT, 0, kT, 1, false},  {kT, 0, std::string(64, 'a'), 0, false},
      {"ab", 0, "AB", 0, true},    {"ab", 0, "ba", 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SameOutpoint(c.a, c.va, c.b, c.vb), c.same) << c.a << ":" << c.va << " vs " << c.b << ":" << c.vb;
}

TEST_F(UtxoCachesTest, AMarkedOutpointIsSpentInBothByteOrdersAndAnyCase) {
  MarkOutpointSpent(kT, 0);
  EXPECT_TRUE(IsOutpointSpent(kT, 0));
  EXPECT_TRUE(IsOutpointSpent(Upper(kT), 0));
  EXPECT_TRUE(IsOutpointSpent(ReverseTxidHex(kT), 0));
  EXPECT_FALSE(IsOutpointSpent(kT, 1));
  // One mark stores two keys, kT and its reversed spelling, both in lower case with vout 0.
  EXPECT_EQ(g_spentOutpoints.size(), 2u);
  // Ten digits are not a full txid, so only the lower-case spelling is added: 2 + 1 = 3 keys.
  MarkOutpointSpent("ABCDEF0123", 4);
  EXPECT_EQ(g_spentOutpoints.size(), 3u);
  EXPECT_TRUE(g_spentOutpoints.count("abcdef0123:4"));
}

TEST_F(UtxoCachesTest, TheSnapshotIsWrittenWholeAndReadBackSkippingOddEntries) {
  SaveSpentSnapshot();
  EXPECT_EQ(SpentSnapshotPath(), SnapshotFolder() + "/" + fixture::kWalletId + "_spent.json");
  EXPECT_EQ(test_files::FileText(SpentSnapshotPath()), "{\"outpoints\":[]}");
  // No save is called after the marks: marking writes the snapshot itself, as the comparison with
  // the file shows.
  MarkOutpointSpent(kT, 0);
  MarkOutpointSpent(Txid(1), 2);
  const std::set<std::string> marked(g_spentOutpoints.begin(), g_spentOutpoints.end());
  EXPECT_EQ(marked.size(), 4u);
  EXPECT_EQ(SnapshotKeys(), marked);
  // Replaced whole: nothing but the snapshot and its lock file is left beside it.
  std::vector<std::string> names = test_files::DirEntries(SnapshotFolder());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{std::string(fixture::kWalletId) + "_spent.json",
                                             std::string(fixture::kWalletId) + "_spent.json.lock"}));

  // Memory is emptied first, so the keys that come back can only have come from the file.
  g_spentOutpoints.clear();
  LoadSpentSnapshot();
  EXPECT_EQ(std::set<std::string>(g_spentOutpoints.begin(), g_spentOutpoints.end()), marked);

  struct Case {
    const char* what;
    std::string text;
    std::set<std::string> added;
  };
  const std::vector<Case> cases = {
      {"only non-empty strings count", R"({"outpoints":[1,"","k:0",null,["x:1"]]})", {"k:0"}},
      {"what follows the first value is not read", "{\"outpoints\":[\"a:0\"]}\r\n garbage", {"a:0"}},
      {"a file that does not parse", R"({"outpoints":["a:0")", {}},
      {"another shape", R"(["a:0"])", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(os::WriteFileAtomic(SpentSnapshotPath(), c.text));
    // A key that is in none of the texts shows that loading adds to the set. It must survive even
    // when the file yields nothing.
    g_spentOutpoints = {"kept:1"};
    LoadSpentSnapshot();
    std::set<std::string> expected = c.added;
    expected.insert("kept:1");
    EXPECT_EQ(std::set<std::string>(g_spentOutpoints.begin(), g_spentOutpoints.end()), expected);
  }
}

TEST_F(UtxoCachesTest, ADamagedSnapshotGoesAsideAndAnUnreadableOneIsNeverWrittenOver) {
  SaveSpentSnapshot();
  const std::string path = SpentSnapshotPath();
  // The array is never closed, so the next save cannot read the old keys. It moves the text
  // unchanged to .bad and writes a new snapshot from memory, where the one mark has two keys.
  ASSERT_TRUE(os::WriteFileAtomic(path, "{\"outpoints\":[\"a:0\""));
  MarkOutpointSpent(kT, 0);
  EXPECT_EQ(test_files::FileText(path + ".bad"), "{\"outpoints\":[\"a:0\"");
  EXPECT_EQ(SnapshotKeys().size(), 2u);

  for (test_files::Unreadable kind : {test_files::Unreadable::kMode000, test_files::Unreadable::kSocketNode}) {
    // Some kinds depend on who runs the test: root, for one, can read a file of mode 000.
    if (!test_files::CanMakeUnreadable(kind)) continue;
    SCOPED_TRACE(test_files::UnreadableName(kind));
    // Removing a file needs rights on its folder, not on the file, so this also clears the
    // unreadable one of the round before.
    ASSERT_TRUE(os::RemoveFile(path));
    ASSERT_TRUE(test_files::PutUnreadable(kind, path, "{\"outpoints\":[]}"));
    MarkOutpointSpent(Txid(5), 1);
    EXPECT_TRUE(test_files::StillUnreadable(kind, path, "{\"outpoints\":[]}"));
    // The save is given up but the mark stands in memory, so this process still treats the coin as
    // spent.
    EXPECT_TRUE(IsOutpointSpent(Txid(5), 1));
    chmod(path.c_str(), 0600);
  }
}

TEST_F(UtxoCachesTest, AWalletThatNothingIdentifiesWritesNoSnapshot) {
  ForgetWallet();
  // With the keys and the bound id both gone, the file tag falls back to a name that is the same
  // for any wallet. The mark then lives in memory only.
  g_boundWalletId.clear();
  ASSERT_EQ(WalletFileTag(), "wallet");
  MarkOutpointSpent(kT, 0);
  EXPECT_TRUE(IsOutpointSpent(kT, 0));
  EXPECT_TRUE(test_files::DirEntries(SnapshotFolder()).empty());
}

TEST_F(UtxoCachesTest, TwoProcessesOfOneWalletKeepEachOthersMarks) {
  // Made before the fork, so both children start with this mark in memory.
  MarkOutpointSpent(Txid(0), 0);
  std::vector<pid_t> children;
  for (int child = 1; child <= 2; ++child) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each process knows only its own marks (and what it loaded); each save unites them with the file's.
      for (int i = 0; i < 30; ++i) MarkOutpointSpent(Txid(child * 100 + i), static_cast<uint32_t>(i));
      // Ends the child at once, without destructors or exit handlers, so its copies of the fixture
      // and of the test framework are not torn down a second time.
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // This process has not seen the others' marks; its next save keeps them, and it learns them.
  MarkOutpointSpent(Txid(1), 1);
  const std::set<std::string> file = SnapshotKeys();
  // Two marks of the parent and 30 of each child, all in two byte orders: 2 x 62 = 124 keys. A
  // save that wrote only its own process's memory would lose some of them.
  EXPECT_EQ(file.size(), 2u * (2 + 2 * 30));
  for (int child = 1; child <= 2; ++child)
    for (int i = 0; i < 30; ++i) EXPECT_TRUE(file.count(OutpointKey(Txid(child * 100 + i), i))) << child << " " << i;
  EXPECT_EQ(std::set<std::string>(g_spentOutpoints.begin(), g_spentOutpoints.end()), file);
}

TEST_F(UtxoCachesTest, CacheEntriesKeepAGoodListThroughAFailedReadAndAgeOnTheSteadyClock) {
  const Utxo a{Txid(1), 0, 500}, b{Txid(2), 0, 600}, c{Txid(3), 1, 700};
  // The third argument says whether the read succeeded, the fourth is keepOld.
  StoreUtxoCache(main_, {a, c}, true, false);
  const int64_t stored = g_now;
  EXPECT_TRUE(IsUtxoCacheFresh(main_));

  // A failed read changes nothing, not even the age.
  g_now += 3 * kSecond;
  StoreUtxoCache(main_, {b}, false, false);
  std::vector<Utxo> out;
  bool complete = false;
  ASSERT_TRUE(GetCachedUtxos(main_, out, complete));
  EXPECT_EQ(Keys(out), Keys({a, c}));
  EXPECT_TRUE(complete);
  // The age still counts from the good read, not from the failed one 3 s later. One nanosecond
  // below UTXO_FRESH_NS is fresh, exactly UTXO_FRESH_NS is not.
  g_now = stored + UTXO_FRESH_NS - 1;
  EXPECT_TRUE(IsUtxoCacheFresh(main_));
  g_now = stored + UTXO_FRESH_NS;
  EXPECT_FALSE(IsUtxoCacheFresh(main_));

  // A failed first read makes an incomplete entry, never fresh.
  StoreUtxoCache(second_, {b}, false, false);
  ASSERT_TRUE(GetCachedUtxos(second_, out, complete));
  EXPECT_EQ(Keys(out), Keys({b}));
  EXPECT_FALSE(complete);
  EXPECT_FALSE(IsUtxoCacheFresh(second_));
  EXPECT_FALSE(GetCachedUtxos(std::string(fixture::kIdentity.address), out, complete));
  // out still held b from the call before, so a miss has to empty it.
  EXPECT_TRUE(out.empty());

  // keepOld keeps the old unspent outputs (each once, in either byte order); pending outputs of the address
  // join unless spent, and stay pending.
  MarkOutpointSpent(c.txid, c.vout);
  g_pendingOutputs = {fixture::PendingTo(Txid(4), 1, 800, main_), fixture::PendingTo(Txid(5), 0, 900, second_),
                      fixture::PendingTo(Txid(6), 0, 950, main_)};
  MarkOutpointSpent(Txid(6), 0);
  const Utxo aReversed{ReverseTxidHex(a.txid), 0, 500};
  StoreUtxoCache(main_, {b, aReversed}, true, true);
  ASSERT_TRUE(GetCachedUtxos(main_, out, complete));
  // The new list comes first, then the pending output. The old a is the same outpoint as
  // aReversed, c and Txid(6) are spent, and Txid(5) pays second_.
  EXPECT_EQ(Keys(out), Keys({b, aReversed, {Txid(4), 1, 800}}));
  EXPECT_TRUE(IsUtxoCacheFresh(main_));
  // Joining an entry takes nothing from the pending list; even the spent Txid(6) is still there.
  EXPECT_EQ(g_pendingOutputs.size(), 3u);

  // Without keepOld the new list alone stands (with the pending output).
  StoreUtxoCache(main_, {b}, true, false);
  ASSERT_TRUE(GetCachedUtxos(main_, out, complete));
  EXPECT_EQ(Keys(out), Keys({b, {Txid(4), 1, 800}}));

  // One output added: once, and the entry becomes complete and fresh; malformed input is ignored.
  g_now += 60 * kSecond;
  // second_ holds b from its failed read, so adding b in two spellings leaves one output. The
  // pending Txid(5) of this address is not joined by an add.
  AddCachedUtxo(second_, b);
  AddCachedUtxo(second_, {Upper(b.txid), 0, 600});
  AddCachedUtxo(second_, {Txid(7).substr(1), 0, 5});
  AddCachedUtxo("", {Txid(8), 0, 5});
  ASSERT_TRUE(GetCachedUtxos(second_, out, complete));
  EXPECT_EQ(Keys(out), Keys({b}));
  EXPECT_TRUE(complete);
  EXPECT_TRUE(IsUtxoCacheFresh(second_));
  // Neither the empty address nor the earlier miss on the identity address made an entry.
  EXPECT_EQ(g_utxoCache.size(), 2u);

  // This purge finds nothing to remove. The one after the mark must still do its work, so a purge
  // may not rely on an earlier one.
  PurgeSpentFromCaches();
  MarkOutpointSpent(b.txid, 0);
  PurgeSpentFromCaches();
  ASSERT_TRUE(GetCachedUtxos(main_, out, complete));
  EXPECT_EQ(Keys(out), Keys({{Txid(4), 1, 800}}));
  EXPECT_TRUE(IsUtxoCacheFresh(second_)) << "a purge keeps times and flags";
}

// A listed outpoint is protected for good and for any address. A one-satoshi output is held for
// its address unless a complete entry younger than 20 s vouches for it and no failure is younger
// than 20 s. Without an address only the recent failure holds it.
TEST_F(UtxoCachesTest, ListedOutputsStayProtectedAndOneSatoshiOutputsWhileTheIndexerIsDownOrItsAnswerIsOld) {
  const Utxo one{Txid(1), 0, 1}, inscribed{Txid(2), 3, 546};
  const std::unordered_set<std::string> listed = {OutpointKey(inscribed.txid, inscribed.vout)};
  struct Case {
    const char* what;
    std::function<void()> setup;  // at g_now = 1000 s; the checks run at checkAt
    int64_t checkAt;
    bool oneProtected, inscribedProtected, oneAnywhere, inscribedAnywhere;
  };
  const int64_t t0 = 1000 * kSecond;
  const std::vector<Case> cases = {
      {"indexer failed 19 s ago", [&] { StoreOrdProtection(main_, {}, false); }, t0 + 19 * kSecond, true, false, true,
       false},
      {"failed 21 s ago, a fresh complete entry without the key",
       [&] {
         StoreOrdProtection(main_, {}, false);
         g_now += 15 * kSecond;
         StoreOrdProtection(main_, listed, true);
       },
       t0 + 21 * kSecond, false, true, false, true},
      {"listed, and no entry younger than 20 s", [&] { StoreOrdProtection(main_, listed, true); }, t0 + 20 * kSecond,
       true, true, false, true},
      {"listed, then the indexer failed",
       [&] {
         StoreOrdProtection(main_, listed, true);
         g_now += 5 * kSecond;
         StoreOrdProtection(main_, {}, false);
       },
       t0 + 10 * kSecond, true, true, true, true},
      {"listed, then a complete answer without it",
       [&] {
         StoreOrdProtection(main_, listed, true);
         g_now += 5 * kSecond;
         StoreOrdProtection(main_, {}, true);
       },
       t0 + 10 * kSecond, false, true, false, true},
      {"no entry at all", [] {}, t0, true, false, false, false},
      {"listed for another address", [&] { StoreOrdProtection(second_, listed, true); }, t0, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Listed keys outlast later answers, so without a reset one case would protect the coins of
    // the next.
    ResetUtxoCaches();
    g_now = t0;
    c.setup();
    g_now = c.checkAt;
    EXPECT_EQ(IsUtxoProtected(main_, one), c.oneProtected);
    EXPECT_EQ(IsUtxoProtected(main_, inscribed), c.inscribedProtected);
    EXPECT_EQ(IsProtectedAnywhere(one), c.oneAnywhere);
    EXPECT_EQ(IsProtectedAnywhere(inscribed), c.inscribedAnywhere);
  }
  // One entry per address, fresh only while complete and younger than 20 s; only a reset forgets the keys and
  // the indexer's failure.
  ResetUtxoCaches();
  g_now = t0;
  StoreOrdProtection(main_, listed, false);
  EXPECT_FALSE(IsOrdProtectionFresh(main_));
  StoreOrdProtection(main_, {}, true);
  EXPECT_EQ(g_ordProtectCache.size(), 1u);
  // The second answer was empty and complete, yet the keys of the first, incomplete one remain:
  // completeness is replaced, keys are united.
  EXPECT_EQ(g_ordProtectCache[0].keys, listed);
  EXPECT_TRUE(IsOrdProtectionFresh(main_));
  g_now = t0 + 20 * kSecond;
  EXPECT_FALSE(IsOrdProtectionFresh(main_));
  // The flag outlives the complete answer that followed it, so the cases above depend on the
  // failure's age rather than on the flag alone.
  EXPECT_TRUE(g_indexerDown);
  ResetUtxoCaches();
  EXPECT_FALSE(g_indexerDown);
  EXPECT_TRUE(g_ordProtectCache.empty());
}

TEST_F(UtxoCachesTest, WhatTheIndexerTaughtIsKeptMergedWithAnotherProcessAndOutlivesARestart) {
  const Utxo inscribed{Txid(1), 0, 546}, plain{Txid(2), 1, 9000}, later{Txid(3), 0, 7000};
  // Another process of the wallet wrote what it learned first.
  os::MakeDirectories(SnapshotFolder());
  ASSERT_TRUE(os::WriteFileAtomic(ProtectionSnapshotPath(), R"({"plain":["o:1"],"protected":["p:1"]})"));
  EXPECT_EQ(ProtectionSnapshotPath(), SnapshotFolder() + "/" + fixture::kWalletId + "_protected.json");
  // The list must be cached before the answer is stored: the answer names only protected keys, so
  // plain outpoints can be learned only from the cached list.
  StoreUtxoCache(main_, {inscribed, plain}, true, false);
  StoreOrdProtection(main_, {OutpointKey(inscribed.txid, inscribed.vout)}, true);
  const json stored = json::parse(test_files::FileText(ProtectionSnapshotPath()));
  auto keys = [&](const char* member) {
    return std::set<std::string>(stored[member].begin(), stored[member].end());
  };
  EXPECT_EQ(keys("protected"), (std::set<std::string>{"p:1", OutpointKey(inscribed.txid, 0)}));
  EXPECT_EQ(keys("plain"), (std::set<std::string>{"o:1", OutpointKey(plain.txid, 1)}));

  // A restart with the indexer down: the inscription stays protected, the coin screened before may be spent, a
  // coin never screened waits.
  ForgetWallet();
  // Loads the same wallet on the same data folder, so what is known after this comes from the
  // file.
  fixture::LoadedWallet again{1, wallet_.DataDir()};
  LoadProtectionSnapshot();
  StoreUtxoCache(main_, {inscribed, plain, later}, true, false);
  StoreOrdProtection(main_, {}, false);
  EXPECT_TRUE(IsUtxoProtected(main_, inscribed));
  EXPECT_FALSE(IsUtxoProtected(main_, plain));
  // Two separate screens: protection holds listed coins, waiting holds coins not yet compared with
  // a complete answer. plain passes both because its key was saved as screened.
  EXPECT_FALSE(IsUtxoAwaitingIndexer(main_, plain));
  EXPECT_TRUE(IsUtxoAwaitingIndexer(main_, later));
  EXPECT_FALSE(IsUtxoAwaitingIndexer("", later)) << "a pending output is the wallet's own";
  // An answer of the indexer again: the coin it does not list is screened.
  StoreOrdProtection(main_, {}, true);
  EXPECT_FALSE(IsUtxoAwaitingIndexer(main_, later));
  EXPECT_TRUE(IsUtxoProtected(main_, inscribed)) << "an indexer that lists it no more";
}

TEST_F(UtxoCachesTest, ABroadcastRecordsItsOwnOutputsWithTheKeysOfTheirOwnAddresses) {
  uint8_t mainHash[20];
  ASSERT_TRUE(DecodeAddress(main_, mainHash));
  // Uses EXPECT because ASSERT returns without a value and cannot stand in a lambda that returns a
  // TxOutput.
  auto output = [](const std::string& address, int64_t value) {
    uint8_t h[20];
    EXPECT_TRUE(DecodeAddress(address, h));
    return TxOutput{value, P2pkhScript(h)};
  };
  // Only vouts 2 and 3 should be recorded. Vouts 0 and 1 pay addresses outside the wallet, vout 4
  // has value 0, and vout 5 has no pay-to-address script.
  const std::vector<TxOutput> outputs = {output(ARCADE_HOUSE_ADDRESS, 2000), output(ARCADE_POT_ADDRESS, 3000),
                                         output(main_, 1234),   output(second_, 700),
                                         output(main_, 0),      TxOutput{5, {0x00, 0x6A, 0x01, 0x42}}};
  const std::string txid = Txid(99);
  // Both rounds expect the same keys on the outputs, so these cannot depend on what the inputs
  // carry.
  for (bool inputsCarryKeys : {true, false}) {
    SCOPED_TRACE(inputsCarryKeys ? "inputs with their keys" : "inputs of the main key, keys left empty");
    ForgetWallet();
    g_mnemonic = fixture::kMnemonic;
    g_isHdWallet = true;
    g_recvCounters[1] = 1;
    ASSERT_TRUE(DeriveWalletKeys());
    std::vector<InputRecord> inputs(2);
    for (int i = 0; i < 2; ++i) {
      inputs[i].txid = Txid(10 + i);
      inputs[i].vout = static_cast<uint32_t>(i);
      inputs[i].value = 5000;
      std::copy(mainHash, mainHash + 20, inputs[i].hash160);
      if (inputsCarryKeys) {
        inputs[i].privHex = fixture::kReceive[0].priv;
        inputs[i].pubHex = fixture::kReceive[0].pub;
      }
    }
    StoreUtxoCache(main_, {{Txid(10), 0, 5000}, {Txid(11), 1, 5000}, {Txid(12), 0, 40}}, true, false);
    // Written in the other byte order than the input that spends it, so removal has to compare
    // outpoints, not strings.
    g_pendingOutputs = {fixture::PendingTo(ReverseTxidHex(Txid(11)), 1, 5000, main_)};
    // Ages the entry past its fresh time, so the freshness checked below comes from the recording
    // itself.
    g_now += 60 * kSecond;

    RecordBroadcast(inputs, outputs, txid, mainHash);
    EXPECT_EQ(g_lastBroadcastTxid, txid);
    EXPECT_TRUE(IsOutpointSpent(Txid(10), 0));
    EXPECT_TRUE(IsOutpointSpent(Txid(11), 1));
    // Two inputs in two byte orders. The second round marks the same outpoints again, so the file
    // still holds four keys.
    EXPECT_EQ(SnapshotKeys().size(), 4u);

    ASSERT_EQ(g_pendingOutputs.size(), 2u) << "the spent pending output went, the change and vout 3 came";
    const PendingOutput& change = g_pendingOutputs[0];
    EXPECT_EQ(change.vout, 2u);
    EXPECT_EQ(change.value, 1234);
    EXPECT_EQ(change.privHex, fixture::kReceive[0].priv);
    EXPECT_EQ(change.pubHex, fixture::kReceive[0].pub);
    const PendingOutput& second = g_pendingOutputs[1];
    EXPECT_EQ(second.vout, 3u);
    EXPECT_EQ(second.value, 700);
    EXPECT_EQ(second.privHex, fixture::kReceive[1].priv) << "keyed by its own address, not the main key";
    EXPECT_EQ(second.pubHex, fixture::kReceive[1].pub);

    std::vector<Utxo> out;
    bool complete = false;
    ASSERT_TRUE(GetCachedUtxos(main_, out, complete));
    EXPECT_EQ(Keys(out), Keys({{Txid(12), 0, 40}, {txid, 2, 1234}}));
    EXPECT_TRUE(IsUtxoCacheFresh(main_));
    ASSERT_TRUE(GetCachedUtxos(second_, out, complete));
    // second_ was never read in this round; recording its output alone makes a complete entry.
    EXPECT_EQ(Keys(out), Keys({{txid, 3, 700}}));
    EXPECT_TRUE(complete);

    // Recording it again adds no second pending output.
    RecordBroadcast({}, outputs, txid, mainHash);
    EXPECT_EQ(g_pendingOutputs.size(), 2u);
  }
}

}  // namespace
