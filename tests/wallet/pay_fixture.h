// Tests that pay against the stand-in chain: the fixture wallet loaded with its lock held, a driven steady
// clock, short broadcast time-outs, and helpers for the routes, the outputs and the signed spends of coins.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/app_settings.h"
#include "tests/wallet/chain_read_fixture.h"
#include "tests/wallet/fixture_wallet_keys.h"
#include "tests/wallet/fixture_wallet_state.h"
#include "wallet/base58.h"
#include "wallet/broadcast.h"
#include "wallet/hd_wallet.h"
#include "wallet/hex.h"
#include "wallet/paid_actions.h"
#include "wallet/transaction.h"
#include "wallet/utxo_caches.h"
#include "wallet/wallet_settings.h"

namespace fixture {

namespace chain = stand_in::chain;

inline std::string RelayUrl() { return "https://" + std::string(SERVICE_DOMAIN) + "/oi/submit"; }
inline std::string WocRawUrl() { return std::string(WOC_API_BASE) + "/tx/raw"; }
inline std::string ArcUrl() { return ARC_TX_URL; }

inline TxOutput PayTo(const std::string& address, int64_t value) {
  uint8_t h[20];
  EXPECT_TRUE(DecodeAddress(address, h)) << address;
  return {value, P2pkhScript(h)};
}

inline std::vector<TxOutput> EntryOutputs() {
  return {PayTo(ARCADE_HOUSE_ADDRESS, 2000), PayTo(ARCADE_POT_ADDRESS, 3000)};
}

// What every success of a payment must look like: ^success: [0-9a-f]{64}$.
inline bool IsSuccessText(const std::string& text) {
  return text.size() == 73 && text.compare(0, 9, "success: ") == 0 &&
         text.find_first_not_of("0123456789abcdef", 9) == std::string::npos;
}
inline std::string TxidOf(const std::string& success) { return success.size() > 9 ? success.substr(9) : ""; }

inline std::string PayEntry() { return PayArcadeEntry(ARCADE_HOUSE_ADDRESS, ARCADE_POT_ADDRESS); }

// The success names a transaction the chain holds.
inline void ExpectPaidOnChain(const std::string& result) {
  ASSERT_TRUE(IsSuccessText(result)) << result;
  EXPECT_TRUE(chain::HasTransaction(TxidOf(result))) << result;
}

// A signed spend of one coin of the given key: the outputs, then (with change) the rest less 300 satoshis back
// to the key.
struct SignedSpend {
  std::vector<InputRecord> inputs;
  std::vector<TxOutput> outputs;
  std::string rawHex;
  std::string txid;
};
inline SignedSpend SpendCoin(const chain::Outpoint& coin, int64_t value, const Key& key,
                             std::vector<TxOutput> outputs, bool change = true) {
  SignedSpend s;
  s.inputs.push_back(stand_in::InputOf(coin, value, key));
  int64_t paid = 0;
  for (const TxOutput& o : outputs) paid += o.value;
  if (change) outputs.push_back(PayTo(key.address, value - paid - 300));
  s.outputs = outputs;
  EXPECT_TRUE(SignInput(s.inputs[0], s.inputs, s.outputs, s.inputs[0].hash160, key.priv, key.pub));
  const std::vector<uint8_t> raw = SerializeTransaction(s.inputs, s.outputs, false);
  s.rawHex = BytesToHex(raw.data(), raw.size());
  s.txid = TransactionIdHex(raw);
  return s;
}

class PayTest : public ChainReadTest {
 protected:
  static inline int64_t now_ = 0;
  static int64_t Now() { return now_; }

  void SetUp() override {
    ChainReadTest::SetUp();
    now_ = 1000 * 1000000000LL;
    SetSteadyClockForTest(Now);
    BroadcastTimeouts short_;
    short_.relaySeconds = 1;
    short_.whatsOnChainSeconds = 1;
    short_.arcSeconds = 1;
    short_.copySeconds = 2;
    SetBroadcastTimeoutsForTest(&short_);
  }
  void TearDown() override {
    WaitForBackgroundCopies();
    SetBroadcastTimeoutsForTest(nullptr);
    SetSteadyClockForTest(nullptr);
    ChainReadTest::TearDown();
  }

  // A background copy still on its way would reach the chain of the next case or test.
  static void WaitForBackgroundCopies() {
    while (BackgroundCopiesInFlight() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  static void Restart() {
    WaitForBackgroundCopies();
    ChainReadTest::Restart();
  }

  std::unique_lock<std::recursive_mutex> lock_{g_walletMutex};
  LoadedWallet wallet_{1};  // receive keys 0 and 1 and the identity key; the main address is receive key 0
};

}  // namespace fixture
