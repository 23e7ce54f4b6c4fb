// The game's paid actions: their checks in order, the outputs and the held wallet lock they hand to the
// pay routine, and the data output's push forms.
#include "wallet/pay/paid_actions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "tests/stand_ins/stand_in_chain_fixture.h"
#include "tests/wallet/fixture_wallet_state.h"
#include "wallet/crypto/base58.h"
#include "wallet/store/hd_wallet.h"

namespace {

const std::string kNotConnected =
    "error: Kivo wallet not connected. Create or Restore in Kivo, then Connect in the app.";
// A valid address with its last character changed: the checksum fails.
const std::string kBadChecksum = std::string(ARCADE_HOUSE_ADDRESS).substr(0, 33) + "z";

// What the pay routine was handed, by the stand-in routine below.
struct Handed {
  int calls = 0;
  bool lockHeld = false;
  std::vector<TxOutput> outputs;
};
Handed g_handed;

std::string RecordingRoutine(std::unique_lock<std::recursive_mutex>& lock, const std::vector<TxOutput>& outputs) {
  ++g_handed.calls;
  g_handed.lockHeld = lock.owns_lock() && lock.mutex() == &g_walletMutex;
  g_handed.outputs = outputs;
  return "success: " + std::string(64, 'c');
}

// Whether another thread can take the wallet lock now.
bool WalletLockIsFree() {
  return std::async(std::launch::async, [] {
           std::unique_lock<std::recursive_mutex> lock(g_walletMutex, std::try_to_lock);
           return lock.owns_lock();
         }).get();
}

TxOutput Pay(const std::string& address, int64_t value) {
  uint8_t hash160[20];
  EXPECT_TRUE(DecodeAddress(address, hash160)) << address;
  return TxOutput{value, P2pkhScript(hash160)};
}

void ExpectOutputs(const std::vector<TxOutput>& got, const std::vector<TxOutput>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].value, want[i].value) << "output " << i;
    EXPECT_EQ(got[i].script, want[i].script) << "output " << i;
  }
}

class PaidActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_handed = Handed{};
    SetPaidActionsPayRoutine(RecordingRoutine);
  }
  void TearDown() override {
    SetPaidActionsPayRoutine(nullptr);
    Disconnect();
  }
  // The fixture HD wallet, bound and loaded: a connected wallet.
  void Connect() {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    wallet_ = std::make_unique<fixture::LoadedWallet>();
  }
  void Disconnect() {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    wallet_.reset();
  }

 private:
  std::unique_ptr<fixture::LoadedWallet> wallet_;
};

struct RefusalCase {
  const char* name;
  bool connected;
  std::function<std::string()> action;
  std::string result;
};

TEST_F(PaidActionsTest, RefusalsComeInOrderAndPayNothing) {
  const RefusalCase cases[] = {
      {"entry, no wallet", false, [] { return PayArcadeEntry(kBadChecksum, kBadChecksum); }, kNotConnected},
      {"score, no wallet, no payload", false, [] { return PayArcadeScore(kBadChecksum, ""); }, kNotConnected},
      {"report, no wallet, no payload", false, [] { return PayReport(""); }, kNotConnected},
      {"score, no payload", true, [] { return PayArcadeScore(kBadChecksum, ""); },
       "error: empty arcade score payload."},
      {"report, no payload", true, [] { return PayReport(""); }, "error: empty report payload."},
      {"house first", true, [] { return PayArcadeEntry(kBadChecksum, "not an address"); },
       "error: arcade house address decode failed."},
      {"then the pot", true, [] { return PayArcadeEntry(ARCADE_HOUSE_ADDRESS, kBadChecksum); },
       "error: arcade pot address decode failed."},
      {"oracle", true, [] { return PayArcadeScore(kBadChecksum, "{}"); }, "error: arcade oracle decode failed."},
      {"empty oracle", true, [] { return PayArcadeScore("", "{}"); }, "error: arcade oracle decode failed."},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.connected) Connect();
    EXPECT_EQ(c.action(), c.result);
    EXPECT_EQ(g_handed.calls, 0);
    EXPECT_TRUE(WalletLockIsFree());
    Disconnect();
  }
}

TEST_F(PaidActionsTest, OutputsGoToThePayRoutineInOrderWithTheLockHeld) {
  Connect();
  const std::string record = R"({"score":0,"type":"arcade_score"})";
  struct Case {
    const char* name;
    std::function<std::string()> action;
    std::vector<TxOutput> outputs;
  } cases[] = {
      {"entry", [] { return PayArcadeEntry(ARCADE_HOUSE_ADDRESS, ARCADE_POT_ADDRESS); },
       {Pay(ARCADE_HOUSE_ADDRESS, 2000), Pay(ARCADE_POT_ADDRESS, 3000)}},
      {"score", [&] { return PayArcadeScore(ARCADE_ORACLE_ADDRESS, record); },
       {Pay(ARCADE_ORACLE_ADDRESS, 1), OpReturnOutput(record)}},
      {"report", [&] { return PayReport(record); },
       {Pay(REPORT_FEE_ADDRESS, 1000), Pay(REPORT_ORACLE_ADDRESS, 1), OpReturnOutput(record)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_handed = Handed{};
    EXPECT_EQ(c.action(), "success: " + std::string(64, 'c')) << "the routine's answer, unchanged";
    EXPECT_EQ(g_handed.calls, 1);
    EXPECT_TRUE(g_handed.lockHeld);
    ExpectOutputs(g_handed.outputs, c.outputs);
    EXPECT_TRUE(WalletLockIsFree()) << "released on return";
  }
  int64_t toOperator = 0;
  PayReport(record);
  for (const TxOutput& o : g_handed.outputs) toOperator += o.value;
  EXPECT_EQ(toOperator, 1001);
}

TEST_F(PaidActionsTest, ThePayRoutineAnswersForAWalletWithoutCoinsAndTheLockIsFreeAfterwards) {
  std::string why;
  ASSERT_TRUE(stand_in::Start(&why)) << why;
  stand_in::Reset();
  stand_in::chain::Reset();
  stand_in::chain::Install();
  Connect();
  SetPaidActionsPayRoutine(nullptr);
  EXPECT_EQ(PayArcadeEntry(ARCADE_HOUSE_ADDRESS, ARCADE_POT_ADDRESS), "error: you have 0 in your Kivo wallet.");
  EXPECT_TRUE(WalletLockIsFree());
  stand_in::Reset();
  stand_in::chain::Reset();
}

TEST(OpReturnOutput, PushesThePayloadWithItsLengthForm) {
  struct Case {
    size_t length;
    std::vector<uint8_t> head;   // after OP_FALSE OP_RETURN
  } cases[] = {
      {75, {0x4B}},
      {76, {0x4C, 0x4C}},
      {80, {0x4C, 0x50}},
      {300, {0x4D, 0x2C, 0x01}},
      {70000, {0x4E, 0x70, 0x11, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string payload(c.length, '\0');
    for (size_t i = 0; i < c.length; ++i) payload[i] = static_cast<char>(i * 7 + 1);   // zeros and high bytes too
    const TxOutput out = OpReturnOutput(payload);
    EXPECT_EQ(out.value, 0);
    std::vector<uint8_t> want = {0x00, 0x6A};
    want.insert(want.end(), c.head.begin(), c.head.end());
    want.insert(want.end(), payload.begin(), payload.end());
    EXPECT_EQ(out.script, want);
  }
}

}  // namespace
