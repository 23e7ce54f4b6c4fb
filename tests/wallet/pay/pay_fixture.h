// Tests that pay against the stand-in chain: the fixture wallet loaded with its lock held, a driven steady
// clock, short broadcast time-outs, and helpers for the routes, the outputs and the signed spends of coins.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_settings.h"
#include "platform/os/os.h"
#include "tests/support/fixture_wallet_keys.h"
#include "tests/wallet/chain_read_fixture.h"
#include "tests/wallet/fixture_wallet_state.h"
#include "wallet/chain/http_client.h"
#include "wallet/chain/utxo_caches.h"
#include "wallet/crypto/base58.h"
#include "wallet/crypto/hex.h"
#include "wallet/crypto/transaction.h"
#include "wallet/pay/broadcast.h"
#include "wallet/pay/paid_actions.h"
#include "wallet/store/hd_wallet.h"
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

// The outpoints a transaction of the chain spends, as "txid:vout".
inline std::vector<std::string> SpentBy(const std::string& txid) {
  chain::ChainTx tx;
  std::vector<std::string> keys;
  if (!chain::Transaction(txid, tx)) return keys;
  for (const chain::TxIn& in : tx.tx.inputs) keys.push_back(in.prevTxid + ":" + std::to_string(in.prevVout));
  return keys;
}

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

// A background copy still on its way would reach the chain of the next case or test.
inline void WaitForBackgroundCopies() {
  while (BackgroundCopiesInFlight() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The broadcasts' time-outs of a pay test: seconds, not the release's minutes. Undone with
// SetBroadcastTimeoutsForTest(nullptr).
inline void UseShortBroadcastTimeouts(int relaySeconds, int copySeconds) {
  BroadcastTimeouts short_;
  short_.relaySeconds = relaySeconds;
  short_.whatsOnChainSeconds = 1;
  short_.arcSeconds = 1;
  short_.copySeconds = copySeconds;
  SetBroadcastTimeoutsForTest(&short_);
}

class PayTest : public ChainReadTest {
 protected:
  static inline int64_t now_ = 0;
  static int64_t Now() { return now_; }

  void SetUp() override {
    ChainReadTest::SetUp();
    now_ = 1000 * 1000000000LL;
    SetSteadyClockForTest(Now);
    UseShortBroadcastTimeouts(1, 2);
  }
  void TearDown() override {
    WaitForBackgroundCopies();
    SetBroadcastTimeoutsForTest(nullptr);
    SetSteadyClockForTest(nullptr);
    ChainReadTest::TearDown();
  }

  static void WaitForBackgroundCopies() { fixture::WaitForBackgroundCopies(); }
  static void Restart() {
    WaitForBackgroundCopies();
    ChainReadTest::Restart();
  }

  std::unique_lock<std::recursive_mutex> lock_{g_walletMutex};
  LoadedWallet wallet_{1};  // receive keys 0 and 1 and the identity key; the main address is receive key 0
};

// ---- a pay test's second process

// Runs this test program again as a child process, with only the tests of filter (a --gtest_filter value),
// the parent's environment plus extraEnv, and the stand-in's CA (written beside caFile's name) and connect
// overrides for TakeParentsStandIn. The child's exit code; -1 when it could not start or did not exit.
inline int RunPayChild(const std::string& caFile, const std::string& filter, const std::vector<std::string>& extraEnv) {
  if (!stand_in::WriteCaFile(caFile)) return -1;
  std::string connect;
  for (const std::string& entry : stand_in::ClientConnectOverrides()) connect += (connect.empty() ? "" : ",") + entry;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  env.push_back("BRIKFALL_PAY_CA=" + caFile);
  env.push_back("BRIKFALL_PAY_CONNECT=" + connect);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  std::string self = os::ExecutablePath(), filterArg = "--gtest_filter=" + filter;
  char* argv[] = {&self[0], &filterArg[0], nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// In the child of RunPayChild: the parent's stand-in, reached through its CA and connect overrides, and no
// waits between retries.
inline void TakeParentsStandIn() {
  SetHttpCaBundleOverride(os::GetEnv("BRIKFALL_PAY_CA"));
  std::vector<std::string> overrides;
  std::stringstream list(os::GetEnv("BRIKFALL_PAY_CONNECT"));
  for (std::string entry; std::getline(list, entry, ',');) overrides.push_back(entry);
  SetHttpConnectOverrides(overrides);
  SetHttpRetrySleep([](long) {});
}

}  // namespace fixture
