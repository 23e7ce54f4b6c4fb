// The displayed balance: the smoothing after a payment and its hold on a test clock, the face file's bytes and
// what it refuses, the cached balance counting each outpoint once; and the status refresh against the stand-in
// chain: what it reads, no wallet, and a wallet switched while it reads.
#include "wallet/pay/status_refresh.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/fixture_wallet_keys.h"
#include "tests/support/temp_files.h"
#include "tests/wallet/chain_read_fixture.h"
#include "tests/wallet/fixture_wallet_state.h"
#include "wallet/chain/utxo_caches.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/wallet_store.h"

namespace {

namespace chain = stand_in::chain;

// The test clock counts nanoseconds, so times are written as multiples of this.
constexpr int64_t kSecond = 1000000000LL;
// Moves only when a test changes it, so ages and holds can be checked to the nanosecond without
// sleeping. Both fixtures set it again in SetUp, as it is shared by the whole file.
int64_t g_now = 0;
int64_t TestNow() { return g_now; }

// A txid whose two byte orders differ.
const std::string kTx = "4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b";
const std::string kOtherTx = "0e3e2357e806b6cdb1f70b54c3a3a17b6714ee1f0e68bebb44a74b1efd512098";

const std::string kMain = fixture::kReceive[0].address;
const std::string kR1 = fixture::kReceive[1].address;
const std::string kId = fixture::kIdentity.address;

// The fixture wallet loaded (receive keys 0 and 1 and the identity address), on a test clock.
class FaceValueTest : public ::testing::Test {
 protected:
  // Held for the whole test, as these tests read and write the wallet globals directly. Being
  // declared before wallet_, it is still held while the wallet is destroyed.
  std::unique_lock<std::recursive_mutex> lock_{g_walletMutex};
  fixture::LoadedWallet wallet_{1};

  void SetUp() override {
    g_now = 1000 * kSecond;
    SetSteadyClockForTest(TestNow);
    // The expectations below are written for kMain, so a wallet loaded with another main address
    // stops the test here.
    ASSERT_EQ(g_walletAddress, kMain);
  }
  void TearDown() override { SetSteadyClockForTest(nullptr); }

  static std::string FaceFileName() { return fixture::kWalletId + std::string("_face.json"); }
  static std::string FaceFile() { return DataFolder() + "/tx_hist/" + FaceFileName(); }
};

TEST_F(FaceValueTest, RightAfterAPaymentAFreshBalanceThatMissedItShowsTheExpectedOne) {
  struct Case {
    const char* name;
    int64_t face;      // the face value before the payment
    int64_t fresh;
    int64_t shown;     // what SmoothFaceValue answers and the face value becomes
    int64_t expected;  // the expectation recorded
  };
  // The expected balance is the old face value less the payment, at least 0: 2000000 - 5000 =
  // 1995000, while 3000 - 5000 gives 0. A fresh balance gives way to it when more than 8,000 below
  // the expected one (under 1987000) or more than 8,000 above the old face value (over 2008000).
  // Both limits themselves are still accepted. A face value of -1 means unknown, so there is
  // nothing to subtract from and the expectation stays -1.
  const int64_t spent = 5000;
  const Case cases[] = {
      {"a balance near the expected one is taken", 2000000, 1990000, 1990000, 1995000},
      {"one far below it missed the payment", 2000000, 1980000, 1995000, 1995000},
      {"one above the old face value too", 2000000, 2010000, 1995000, 1995000},
      {"exactly 8,000 below the expected one stays", 2000000, 1987000, 1987000, 1995000},
      {"exactly 8,000 above the old face value stays", 2000000, 2008000, 2008000, 1995000},
      {"a payment above the face value expects nothing left", 3000, 0, 0, 0},
      {"without a face value the fresh balance is taken, nothing expected", -1, 1980000, 1980000, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the old file, the value loaded at the end of the case can only be one that this case
    // saved.
    os::RemoveFile(FaceFile());
    g_faceValue = c.face;
    g_expectedAfterPayment = -1;
    EXPECT_EQ(SmoothFaceValue(c.fresh, spent), c.shown);
    EXPECT_EQ(g_faceValue, c.shown);
    EXPECT_EQ(g_expectedAfterPayment, c.expected);
    EXPECT_EQ(LoadFaceValue(kMain), c.shown) << "the face file holds the new face value";
  }
  // An unknown fresh balance changes nothing at all.
  os::RemoveFile(FaceFile());
  g_faceValue = 2000000;
  g_expectedAfterPayment = -1;
  EXPECT_EQ(SmoothFaceValue(-1, spent), -1);
  EXPECT_EQ(g_faceValue, 2000000);
  EXPECT_EQ(g_expectedAfterPayment, -1);
  EXPECT_FALSE(os::FileExists(FaceFile()));
}

TEST_F(FaceValueTest, ForFortyFiveSecondsAfterAPaymentAFarHigherBalanceShowsTheExpectedOne) {
  struct Case {
    const char* name;
    int64_t after;  // nanoseconds since the payment
    int64_t fresh;
    int64_t shown;
  };
  // The payment leaves an expectation of 1995000, so the limit during the hold is 2995000: that is
  // shown as it is, one more shows 1995000. The hold covers times below 45 s, which is why the
  // first case stops a nanosecond short and the fourth lies exactly on the end. Lower balances
  // pass during the hold, so a further spend is not hidden.
  const Case cases[] = {
      {"1,000,001 above the expected one, just inside the hold", 45 * kSecond - 1, 2995001, 1995000},
      {"exactly 1,000,000 above stays", 10 * kSecond, 2995000, 2995000},
      {"a lower balance is taken", 10 * kSecond, 1500000, 1500000},
      {"at 45 s any balance is taken", 45 * kSecond, 2995001, 2995001},
      {"long after", 600 * kSecond, 5000000, 5000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before moved the clock and the face value, so each case starts again from the same
    // payment.
    g_now = 1000 * kSecond;
    g_faceValue = 2000000;
    g_expectedAfterPayment = -1;
    // This call is the payment: it records the expectation and the time that the hold is counted
    // from.
    ASSERT_EQ(SmoothFaceValue(1995000, 5000), 1995000);
    g_now += c.after;
    // A spent amount of 0 stands for a plain refresh, so only the hold can alter the fresh
    // balance.
    EXPECT_EQ(SmoothFaceValue(c.fresh, 0), c.shown);
    EXPECT_EQ(g_faceValue, c.shown);
  }
  // The payment applied after a broadcast smooths the cached balance the broadcast left.
  g_now = 1000 * kSecond;
  g_faceValue = 2000000;
  // The cached balance of 1990000 is 5,000 below the expected 1995000, within the 8,000 allowed,
  // so it becomes the face value while the expectation keeps its own figure.
  AddCachedUtxo(kMain, {kTx, 0, 1990000});
  ApplyPaymentToFaceValue(5000);
  EXPECT_EQ(g_faceValue, 1990000);
  EXPECT_EQ(g_expectedAfterPayment, 1995000);
}

TEST_F(FaceValueTest, TheFaceFileIsOneCompactObjectAndOnlyItsOwnWholeValueIsRead) {
  EXPECT_EQ(FaceFilePath(), FaceFile());
  SaveFaceValue(1995000);
  // Compared byte for byte: key order and the absence of spaces are part of what is checked.
  EXPECT_EQ(test_files::FileText(FaceFile()), "{\"address\":\"" + kMain + "\",\"sats\":1995000}");
  struct stat st {};
  ASSERT_EQ(stat(FaceFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The folder holds the face file alone, so the save left no temporary file beside it.
  EXPECT_EQ(test_files::DirEntries(DataFolder() + "/tx_hist"), std::vector<std::string>{FaceFileName()});

  // Nothing is written for an unknown value or without a main address.
  SaveFaceValue(-1);
  EXPECT_EQ(LoadFaceValue(kMain), 1995000);
  os::RemoveFile(FaceFile());
  SaveFaceValue(-1);
  EXPECT_FALSE(os::FileExists(FaceFile()));
  const std::string address = g_walletAddress;
  // Emptied only around the save and put back before the checks, which need the wallet's own
  // address again.
  g_walletAddress.clear();
  SaveFaceValue(5);
  g_walletAddress = address;
  EXPECT_FALSE(os::FileExists(FaceFile()));
  EXPECT_EQ(LoadFaceValue(kMain), -1) << "no file";

  const std::string a = "\"" + kMain + "\"";
  struct Case {
    std::string text;
    int64_t value;
  };
  // A value is accepted only as a whole number from 0 up to INT64_MAX, in an object whose address
  // is the one asked for. 9223372036854775808 is one too many and is refused, not clamped. Key
  // order, a line end and text after the object do not matter. All refusals give -1, the same
  // answer as a missing file, so a caller sees just "unknown".
  const Case cases[] = {
      {"{\"address\":" + a + ",\"sats\":1995000}", 1995000},
      {"{\"sats\":0,\"address\":" + a + "}\r\n", 0},
      {"{\"address\":" + a + ",\"sats\":7} and what follows", 7},
      {"{\"address\":" + a + ",\"sats\":1.5}", -1},
      {"{\"address\":" + a + ",\"sats\":\"5\"}", -1},
      {"{\"address\":" + a + "}", -1},
      {"{\"address\":\"" + kR1 + "\",\"sats\":5}", -1},
      {"{\"sats\":5}", -1},
      {"{\"address\":5,\"sats\":5}", -1},
      {"{\"address\":" + a + ",\"sats\":9223372036854775808}", -1},
      {"{\"address\":" + a + ",\"sats\":-7}", -1},
      {"[{\"address\":" + a + ",\"sats\":5}]", -1},
      {"{\"address\":" + a + ",\"sats\":", -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(os::WriteFileAtomic(FaceFile(), c.text, 0600));
    EXPECT_EQ(LoadFaceValue(kMain), c.value);
  }
  // A valid file is put back first, so that the -1 comes from the empty address and not from the
  // broken text of the last case.
  ASSERT_TRUE(os::WriteFileAtomic(FaceFile(), cases[0].text, 0600));
  EXPECT_EQ(LoadFaceValue(""), -1);
}

// A save cut short (the disk full) in a child process leaves the old face file whole.
TEST_F(FaceValueTest, ASaveThatFailsLeavesTheOldFaceFileWhole) {
  SaveFaceValue(1995000);
  const std::string before = test_files::FileText(FaceFile());
  // The file size limit belongs to a process, so setting it in a child leaves the test program's
  // own writes alone.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal ends the process. Ignored, the write past the limit fails with an
    // error instead, and SaveFaceValue gets to handle it.
    signal(SIGXFSZ, SIG_IGN);
    // 16 bytes is less than the face file's text needs, so the save cannot complete.
    struct rlimit limit = {16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    SaveFaceValue(123456789);
    // Leaves without running destructors or the rest of the test program, of which the child is a
    // full copy with the same data folder.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Shows that the child came through the failed save and ended by itself, not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(test_files::FileText(FaceFile()), before);
  EXPECT_EQ(test_files::DirEntries(DataFolder() + "/tx_hist"), std::vector<std::string>{FaceFileName()});
}

TEST_F(FaceValueTest, TheCachedBalanceCountsEachOwnOutpointOnce) {
  const std::string reversed = ReverseTxidHex(kTx);
  // With a txid that reads the same in both orders, the cases about byte order would prove
  // nothing.
  ASSERT_NE(reversed, kTx);
  struct Case {
    const char* name;
    std::function<void()> setup;
    int64_t balance;
  };
  // The sum takes the main address's outputs, cached and pending, and counts an outpoint once even
  // if its txid also appears byte-reversed: 700 + 50 = 750, not 1450. Spent outputs, listed
  // inscriptions and unchecked 1-sat outputs are left out. A complete empty entry is a known 0. An
  // incomplete or absent entry is -1, unknown, unless a pending output gives something to count.
  const std::vector<Case> cases = {
      {"a complete entry", [] { StoreUtxoCache(kMain, {{kTx, 0, 1000}, {kOtherTx, 1, 2000}}, true, false); }, 3000},
      {"a complete empty entry", [] { StoreUtxoCache(kMain, {}, true, false); }, 0},
      {"in the cache and, byte-reversed, among the pending outputs",
       [&] {
         StoreUtxoCache(kMain, {{kTx, 0, 700}}, true, false);
         g_pendingOutputs.push_back(fixture::PendingTo(reversed, 0, 700, kMain));
       },
       700},
      {"twice in the cache, in both byte orders",
       [&] { StoreUtxoCache(kMain, {{kTx, 0, 700}, {reversed, 0, 700}, {kTx, 1, 50}}, true, false); }, 750},
      {"a spent outpoint is left out",
       [] {
         StoreUtxoCache(kMain, {{kTx, 0, 700}, {kOtherTx, 0, 300}}, true, false);
         // The mark is made with the reversed txid while the cache holds the plain one, so it
         // works only if both orders lead to the same outpoint.
         g_spentOutpoints.insert(OutpointKey(ReverseTxidHex(kTx), 0));
       },
       300},
      {"a listed inscription is left out",
       [] {
         StoreUtxoCache(kMain, {{kTx, 0, 546}, {kOtherTx, 0, 300}}, true, false);
         StoreOrdProtection(kMain, {OutpointKey(kTx, 0)}, true);
       },
       300},
      {"a 1-sat output without an answer of the indexer is left out",
       [] { StoreUtxoCache(kMain, {{kTx, 0, 1}, {kOtherTx, 0, 300}}, true, false); }, 300},
      {"other addresses do not count",
       [] {
         StoreUtxoCache(kMain, {{kTx, 0, 300}}, true, false);
         StoreUtxoCache(kR1, {{kOtherTx, 0, 5000}}, true, false);
         StoreUtxoCache(kId, {{kOtherTx, 1, 6000}}, true, false);
         // Pending outputs are filtered by address too: this one pays kR1 and adds nothing.
         g_pendingOutputs.push_back(fixture::PendingTo(kOtherTx, 2, 800, kR1));
       },
       300},
      {"an incomplete entry and nothing pending", [] { StoreUtxoCache(kMain, {}, false, false); }, -1},
      {"an incomplete entry and a pending output",
       [] {
         StoreUtxoCache(kMain, {}, false, false);
         g_pendingOutputs.push_back(fixture::PendingTo(kTx, 3, 700, kMain));
       },
       700},
      {"no entry at all", [] {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three stores feed the sum and the cases share one wallet, so anything left in one would
    // change the next case's result.
    ResetUtxoCaches();
    g_pendingOutputs.clear();
    g_spentOutpoints.clear();
    c.setup();
    EXPECT_EQ(CachedWalletBalance(), c.balance);
  }
}

size_t RequestsFor(const std::string& host, const std::string& address) {
  const std::vector<stand_in::RecordedRequest> all = stand_in::Requests();
  return size_t(std::count_if(all.begin(), all.end(), [&](const stand_in::RecordedRequest& r) {
    // The slashes on both sides make the address match as a whole path segment.
    return r.host == host && r.path.find("/" + address + "/") != std::string::npos;
  }));
}

size_t PaymailRequests() {
  const std::vector<stand_in::RecordedRequest> all = stand_in::Requests();
  return size_t(std::count_if(all.begin(), all.end(), [](const stand_in::RecordedRequest& r) {
    return r.path.rfind("/api/paymail/", 0) == 0;
  }));
}

// RefreshStatus takes the wallet lock itself: the test holds it only to set things up and to look.
class StatusRefreshTest : public fixture::ChainReadTest {
 protected:
  void SetUp() override {
    ChainReadTest::SetUp();
    g_now = 1000 * kSecond;
    SetSteadyClockForTest(TestNow);
    // Held only while the wallet loads. The mutex is recursive, so if the test kept its own hold,
    // the refresh's unlock would not free it for the other threads that must get in during the
    // reads.
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    wallet_ = std::make_unique<fixture::LoadedWallet>(1);
  }
  void TearDown() override {
    {
      std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
      wallet_.reset();
    }
    SetSteadyClockForTest(nullptr);
    ChainReadTest::TearDown();
  }
  // Forgets the requests seen so far; the chain stays.
  static void ForgetRequests() {
    stand_in::Reset();
    // Reset clears more than the request log, so the chain has to be installed again to answer the
    // next reads.
    chain::Install();
  }

  std::unique_ptr<fixture::LoadedWallet> wallet_;
};

TEST_F(StatusRefreshTest, StaleAddressesAreReadAndTheBalanceIsTheSmoothedCachedOne) {
  chain::Fund(kMain, 50000);
  chain::Fund(kR1, 7000);
  chain::Fund(kId, 9000);
  WalletStatus out;
  RefreshStatus(out);
  EXPECT_TRUE(out.loaded);
  EXPECT_TRUE(out.isHd);
  EXPECT_TRUE(out.utxosKnown);
  EXPECT_EQ(out.address, kMain);
  EXPECT_EQ(out.sats, 50000) << "the main address alone";
  EXPECT_EQ(out.walletTag, fixture::kWalletId);
  for (const std::string& address : {kMain, kR1, kId}) {
    SCOPED_TRACE(address);
    EXPECT_GE(RequestsFor(stand_in::WocHost(), address), 1u);
    EXPECT_EQ(RequestsFor(stand_in::OrdinalsHost(), address), 2u) << "inscriptions and tokens";
  }
  EXPECT_EQ(PaymailRequests(), 1u) << "the quota; no alias to claim";
  {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    EXPECT_EQ(g_faceValue, 50000);
    EXPECT_EQ(LoadFaceValue(kMain), 50000);
  }

  // Everything fresh: nothing is read again, and the outputs are still known.
  ForgetRequests();
  // Entries 5 s old still count as fresh. The indexer test below has entries 9 s old that are read
  // again.
  g_now += 5 * kSecond;
  RefreshStatus(out);
  EXPECT_TRUE(out.utxosKnown);
  EXPECT_EQ(out.sats, 50000);
  for (const std::string& address : {kMain, kR1, kId}) {
    EXPECT_EQ(RequestsFor(stand_in::WocHost(), address), 0u) << address;
    EXPECT_EQ(RequestsFor(stand_in::OrdinalsHost(), address), 0u) << address;
  }

  // The cache has aged but the hold of a payment 10 s ago keeps a far higher balance down.
  chain::Fund(kMain, 5000000);
  {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    // A payment of 10,000 made at this moment, written straight into the globals. With the new
    // coin the chain holds 5050000, which is 5000000 above the expected 50000 and so over the
    // 1,000,000 that the hold allows.
    g_faceValue = 60000;
    g_expectedAfterPayment = 50000;
    g_expectedAfterPaymentTime = g_now;
  }
  g_now += 10 * kSecond;
  RefreshStatus(out);
  EXPECT_EQ(out.sats, 50000);
  // Now 50 s after the payment, past the 45 s hold, so the full balance comes through.
  g_now += 40 * kSecond;
  RefreshStatus(out);
  EXPECT_EQ(out.sats, 5050000);
}

TEST_F(StatusRefreshTest, AfterAnIndexerFailureFreshAddressesAreNotReadAndNoneGetsProtectionLists) {
  chain::Fund(kR1, 7000);
  {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    g_now = 1000 * kSecond;
    // The entries for kR1 and kId are stored at 1000 s and the one for kMain at 1009 s. At the
    // refresh the first two are 9 s old and read again, while kMain's is new and left alone. The
    // chain holds no coin on kMain, so the balance of 4000 can only have come from the cache.
    StoreUtxoCache(kR1, {}, true, false);
    StoreUtxoCache(kId, {}, true, false);
    g_now += 9 * kSecond;
    StoreUtxoCache(kMain, {{kTx, 0, 4000}}, true, false);
    g_indexerDown = true;
    // The failure is 10 s old and still in force, so the indexer gets no request even for the two
    // addresses whose outputs are read again.
    g_indexerDownTime = g_now - 10 * kSecond;
  }
  WalletStatus out;
  RefreshStatus(out);
  EXPECT_TRUE(out.utxosKnown);
  EXPECT_EQ(out.sats, 4000);
  EXPECT_EQ(RequestsFor(stand_in::WocHost(), kMain), 0u) << "fresh";
  EXPECT_GE(RequestsFor(stand_in::WocHost(), kR1), 1u);
  EXPECT_GE(RequestsFor(stand_in::WocHost(), kId), 1u);
  for (const std::string& address : {kMain, kR1, kId}) EXPECT_EQ(RequestsFor(stand_in::OrdinalsHost(), address), 0u);
}

TEST_F(StatusRefreshTest, WithoutAWalletTheStatusIsResetAndNothingIsAsked) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    ForgetWallet();
    g_boundWalletId.clear();
  }
  WalletStatus out;
  // Filled with values that differ from the empty status, so that a field the refresh fails to
  // reset shows up.
  out.loaded = out.isHd = out.utxosKnown = true;
  out.address = "x";
  out.sats = 5;
  out.walletTag = "x";
  RefreshStatus(out);
  EXPECT_FALSE(out.loaded);
  EXPECT_FALSE(out.isHd);
  EXPECT_FALSE(out.utxosKnown);
  EXPECT_EQ(out.address, "");
  EXPECT_EQ(out.sats, 0);
  EXPECT_EQ(out.walletTag, "");
  EXPECT_TRUE(stand_in::Requests().empty());
}

// The first request arrives while the refresh has let the lock go: another wallet is loaded there.
TEST_F(StatusRefreshTest, AWalletSwitchedDuringTheReadsGivesAPartialStatusAndNoClaim) {
  // Shared with the handler, which may outlive this scope. Only the first request switches the
  // wallet, and a request arriving at the same time waits in call_once until the switch is done.
  auto once = std::make_shared<std::once_flag>();
  stand_in::SetFallbackHandler([once](const stand_in::RecordedRequest& r, stand_in::Reply& reply) {
    std::call_once(*once, [] {
      // This wait ends only if the refresh has released the lock for its reads. If it held on, the
      // handler could not answer and the refresh would be waiting for that answer.
      std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
      ForgetWallet();
      // Both the bound id and the keys change, as when the user picks another wallet.
      g_boundWalletId = "w1700000000001";
      g_mnemonic = "legal winner thank year wave sausage worth useful legal winner thank yellow";
      g_isHdWallet = true;
      DeriveWalletKeys();
    });
    // Each list of outputs names a coin of 800, so results stored after the switch would leave a
    // visible entry in the caches checked below.
    const nlohmann::json coin = {{"tx_hash", kTx}, {"tx_pos", 0}, {"value", 800}};
    const bool list = r.path.find("/unspent") != std::string::npos;
    reply = stand_in::Json(200, list ? nlohmann::json::array({coin}).dump() : "[]");
    return true;
  });
  WalletStatus out;
  RefreshStatus(out);
  EXPECT_TRUE(out.loaded);
  EXPECT_TRUE(out.isHd);
  // The address was taken before the lock was let go and still names the first wallet. The
  // balance, the tag and utxosKnown keep their empty values, so figures of one wallet are not
  // shown under the address of another.
  EXPECT_EQ(out.address, kMain);
  EXPECT_FALSE(out.utxosKnown);
  EXPECT_EQ(out.sats, 0);
  EXPECT_EQ(out.walletTag, "");
  EXPECT_FALSE(stand_in::Requests().empty());
  EXPECT_EQ(PaymailRequests(), 0u);
  // Taken only after RefreshStatus has returned, since the handler needed the lock during the
  // call.
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  EXPECT_TRUE(g_utxoCache.empty()) << "the other wallet's caches took nothing";
  EXPECT_EQ(g_faceValue, -1);
  EXPECT_FALSE(os::FileExists(FaceFilePath()));
}

}  // namespace
