// The fixture HD wallet loaded in memory, bound to a wallet id, in a fresh (or given) data folder; forgotten when the
// object goes. The caller holds g_walletMutex for the object's life.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/support/fixture_wallet_keys.h"
#include "tests/support/temp_files.h"
#include "wallet/chain/utxo_caches.h"
#include "wallet/crypto/base58.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/wallet_store.h"

namespace fixture {

constexpr const char* kWalletId = "w1700000000000";

class LoadedWallet {
 public:
  // dataDir: the data folder to use (another process's, say); empty for a fresh one.
  explicit LoadedWallet(uint32_t recv1 = 1, const std::string& dataDir = "") {
    dataDir_ = dataDir.empty() ? test_files::MakeTempDir("fixture_wallet") : dataDir;
    EXPECT_FALSE(dataDir_.empty());
    setenv("LOCALAPPDATA", dataDir_.c_str(), 1);
    ForgetWallet();
    g_mnemonic = kMnemonic;
    g_isHdWallet = true;
    g_recvCounters[1] = recv1;
    EXPECT_TRUE(DeriveWalletKeys());
    g_boundWalletId = kWalletId;
  }
  ~LoadedWallet() {
    ForgetWallet();
    g_boundWalletId.clear();
  }
  LoadedWallet(const LoadedWallet&) = delete;
  LoadedWallet& operator=(const LoadedWallet&) = delete;

  const std::string& DataDir() const { return dataDir_; }

 private:
  test_files::ScopedEnv savedLocal_{"LOCALAPPDATA"};
  std::string dataDir_;
};

// A pending output paying to address, with placeholder keys.
inline PendingOutput PendingTo(const std::string& txid, uint32_t vout, int64_t value, const std::string& address) {
  PendingOutput p;
  p.txid = txid;
  p.vout = vout;
  p.value = value;
  p.privHex = "11";
  p.pubHex = "22";
  EXPECT_TRUE(DecodeAddress(address, p.hash160));
  return p;
}

}  // namespace fixture
