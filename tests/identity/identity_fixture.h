// Shared set-up of the identity tests: a fresh data folder per test and, on request, a wallet created by the
// wallet-app stand-in from the fixture mnemonic, bound and loaded; the HTTPS stand-in for tests that call the
// service.
#pragma once

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/ec.h>

#include "identity/identity_keys.h"
#include "identity/paymail_registry.h"
#include "platform/os/os.h"
#include "tests/stand_ins/https_stand_in_fixture.h"
#include "tests/stand_ins/kivo_stand_in.h"
#include "tests/support/temp_files.h"
#include "wallet/crypto/hex.h"
#include "wallet/crypto/keys.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/wallet_store.h"

namespace identity_test {

// The BIP39 test mnemonic: a wallet whose identity key anyone can recompute.
inline const char kFixtureMnemonic[] =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

using test_files::FileText;

inline nlohmann::json ReadJson(const std::string& path) {
  return nlohmann::json::parse(FileText(path), nullptr, false);
}

inline std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

// The 130-digit uncompressed form of a compressed key given in hex; "" when it is no point.
inline std::string UncompressedKey(const std::string& compressedHex) {
  const std::vector<uint8_t> bytes = HexToBytes(compressedHex);
  EC_POINT* point = EC_POINT_new(Secp256k1Group());
  uint8_t out[65];
  std::string hex;
  if (point != nullptr && EC_POINT_oct2point(Secp256k1Group(), point, bytes.data(), bytes.size(), nullptr) == 1 &&
      EC_POINT_point2oct(Secp256k1Group(), point, POINT_CONVERSION_UNCOMPRESSED, out, sizeof out, nullptr) == 65)
    hex = BytesToHex(out, sizeof out);
  EC_POINT_free(point);
  return hex;
}

// Empties the identity-key cache, so no key or failure carries over from another test.
inline void ForgetIdentityKeys() {
  std::lock_guard<std::mutex> lock(g_identityKeyCacheMutex);
  g_identityKeyCache.clear();
}

inline void RemoveTree(const std::string& path) {
  nftw(
      path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

// Each test gets its own LOCALAPPDATA (so its own data folder) and legacy folder, and no wallet.
class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test_files::MakeTempDir("identity_test");
    ASSERT_FALSE(root_.empty());
    savedLocal_ = std::make_unique<test_files::ScopedEnv>("LOCALAPPDATA", root_);
    data_ = DataFolder();
    registry_ = data_ + "/veldomark_paymail.json";
    legacyFolder_ = root_ + "/userinfo";
    g_userInfoFolder = legacyFolder_;
    Forget();
  }

  void TearDown() override {
    Forget();
    g_userInfoFolder = "userinfo";
    savedLocal_.reset();
    RemoveTree(root_);
  }

  static void Forget() {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    ForgetWallet();
    g_boundWalletId.clear();
  }

  // Creates the fixture wallet through the wallet-app stand-in, lets edit change its file, binds and loads
  // it. Returns the wallet file's path.
  std::string LoadFixtureWallet(const std::function<void(nlohmann::json&)>& edit = nullptr) {
    const std::string id = KivoCreateWallet(data_, kFixtureMnemonic, "Wallet 1");
    EXPECT_FALSE(id.empty());
    const std::string path = data_ + "/wallets/" + id + "/wallet.json";
    if (edit) {
      nlohmann::json file = ReadJson(path);
      edit(file);
      EXPECT_TRUE(os::WriteFileAtomic(path, file.dump(2), 0600));
    }
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    g_boundWalletId = id;
    EXPECT_TRUE(EnsureWalletLoaded());
    EXPECT_TRUE(g_isHdWallet);
    EXPECT_EQ(g_identityPubHex.size(), 66u);
    walletId_ = id;
    return path;
  }

  std::string root_, data_, registry_, legacyFolder_, walletId_;

 private:
  std::unique_ptr<test_files::ScopedEnv> savedLocal_;
};

// A data-folder test that also calls the service: the HTTPS stand-in with no scripts and no records.
class ServiceTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    std::string why;
    ASSERT_TRUE(stand_in::Start(&why)) << why;
    stand_in::Reset();
  }
  void TearDown() override {
    stand_in::Reset();
    DataFolderTest::TearDown();
  }
};

}  // namespace identity_test
