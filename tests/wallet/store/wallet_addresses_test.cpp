// The wallet's own addresses and key lookup, and the tag that names its cache files.
#include "wallet/store/wallet_addresses.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/fixture_wallet_keys.h"
#include "tests/support/temp_files.h"
#include "wallet/chain/utxo_caches.h"
#include "wallet/crypto/base58.h"
#include "wallet/crypto/bip32.h"
#include "wallet/crypto/keys.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/wallet_store.h"

namespace {

// The fixture HD wallet in memory with receive keys 0..recv1 and the ordinals key at recv[5] = 2.
// The data folder is a fresh temporary one: loading keys touches the identity's files there.
struct WalletAddressesTest : ::testing::Test {
  // Held from construction until after TearDown, so the wallet globals stay under one lock for the
  // whole test. The mutex is recursive, so code called on this thread may lock it again.
  std::lock_guard<std::recursive_mutex> lock{g_walletMutex};
  test_files::ScopedEnv savedLocal{"LOCALAPPDATA"};

  void SetUp() override {
    const std::string base = test_files::MakeTempDir("wallet_addresses_test");
    ASSERT_FALSE(base.empty());
    setenv("LOCALAPPDATA", base.c_str(), 1);
  }

  // Replaces whatever wallet is loaded. The mnemonic, the HD flag and the counters must be in
  // place before DeriveWalletKeys, which builds the keys for them.
  void LoadHd(uint32_t recv1) {
    ForgetWallet();
    g_mnemonic = fixture::kMnemonic;
    g_isHdWallet = true;
    // The counter is the highest receive index in use, not a count: 0 still means one key and 3
    // means the four keys 0 to 3.
    g_recvCounters[1] = recv1;
    g_recvCounters[5] = 2;
    // A failed ASSERT returns from this helper only; the calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(DeriveWalletKeys());
  }
  // A legacy wallet is a single key pair placed straight in the globals, with no mnemonic and no
  // derivation.
  void LoadLegacy() {
    ForgetWallet();
    g_walletPrivHex = fixture::kReceive[3].priv;
    g_walletPubHex = fixture::kReceive[3].pub;
    g_walletAddress = fixture::kReceive[3].address;
  }
  void TearDown() override {
    ForgetWallet();
    // The bound id is process-wide and the tag test sets it, so it is cleared here to keep it out
    // of later tests.
    g_boundWalletId.clear();
  }
};

// Gives the 20-byte hash160 an address encodes, in a form that can be stored in case tables and
// compared whole.
std::vector<uint8_t> HashOf(const std::string& address) {
  uint8_t h[20];
  EXPECT_TRUE(DecodeAddress(address, h)) << address;
  return std::vector<uint8_t>(h, h + 20);
}

TEST_F(WalletAddressesTest, HdWalletListsItsReceiveAndIdentityAddresses) {
  LoadHd(0);
  // The stale entry must vanish: the list is replaced, not appended to.
  std::vector<std::string> out = {"stale"};
  ListWalletAddresses(out);
  EXPECT_EQ(out, (std::vector<std::string>{fixture::kReceive[0].address, fixture::kIdentity.address}));

  LoadHd(3);
  ListWalletAddresses(out);
  EXPECT_EQ(out, (std::vector<std::string>{fixture::kReceive[0].address, fixture::kReceive[1].address,
                                           fixture::kReceive[2].address, fixture::kReceive[3].address,
                                           fixture::kIdentity.address}));
  // The ordinals address follows its own counter, recv[5] = 2, and is absent from the list above.
  EXPECT_EQ(OrdinalsReceiveAddress(), fixture::kOrdinals2.address);

  // The message-encryption key comes from the same master key.
  std::string priv, pub, address;
  ASSERT_TRUE(DeriveKeyAtPath(WalletKeyPath(101, 0), priv, pub, address));
  EXPECT_EQ(priv, fixture::kEncryption.priv);
  EXPECT_EQ(pub, fixture::kEncryption.pub);
  EXPECT_EQ(address, fixture::kEncryption.address);
}

// The kept receive keys against a full walk of each path, with the counter grown in steps as the wallet app
// grows it, then lowered, then for another wallet loaded in the same process.
TEST_F(WalletAddressesTest, KeptReceiveKeysEqualAFullWalkOfEachPath) {
  struct Fresh {
    std::string priv, pub, address;
  };
  // Reference keys for indexes 0 to 1000, hence 1001 entries. LoadHd comes first because each path
  // is walked from the loaded wallet's master key.
  std::vector<Fresh> fresh(1001);
  LoadHd(0);
  for (uint32_t i = 0; i <= 1000; ++i)
    ASSERT_TRUE(DeriveKeyAtPath(WalletKeyPath(1, i), fresh[i].priv, fresh[i].pub, fresh[i].address)) << i;

  // Checks the list, the visitor and the lookups against the reference keys for one counter value.
  auto expectKept = [&](uint32_t recv1) {
    SCOPED_TRACE("recv " + std::to_string(recv1));
    std::vector<std::string> listed;
    ListWalletAddresses(listed);
    // Indexes 0 to recv1 make recv1 + 1 addresses and the identity adds one: a counter of 3 lists
    // 5.
    ASSERT_EQ(listed.size(), recv1 + 2u);
    EXPECT_EQ(listed.back(), fixture::kIdentity.address);
    uint32_t visited = 0;
    ForEachReceiveKey([&](uint32_t index, const std::string& priv, const std::string& pub, const uint8_t h[20]) {
      // Proves that keys come in ascending order with no gap or repeat. A failure leaves only this
      // visit, so the total is checked again after the loop.
      ASSERT_EQ(index, visited++);
      EXPECT_EQ(listed[index], fresh[index].address) << index;
      EXPECT_EQ(priv, fresh[index].priv) << index;
      EXPECT_EQ(pub, fresh[index].pub) << index;
      EXPECT_EQ(AddressFromHash160(h), fresh[index].address) << index;
    });
    EXPECT_EQ(visited, recv1 + 1);
    // Samples the first, middle and last own index, and the first one past the counter, which must
    // be unknown.
    for (uint32_t i : {0u, recv1 / 2, recv1, recv1 + 1}) {
      // At a counter of 1000 the index past the end is 1001, for which there is no reference key.
      if (i > 1000) continue;
      std::string priv, pub;
      uint8_t h[20];
      const bool own = i <= recv1;
      EXPECT_EQ(KeysForAddress(fresh[i].address, priv, pub, h), own) << i;
      // The hash can be used even when the address is not the wallet's own, because KeysForAddress
      // fills it whenever the address decodes.
      EXPECT_EQ(IsOwnHash160(h, {}, nullptr), own) << i;
      EXPECT_EQ(AddressForHash160(h), own ? fresh[i].address : "") << i;
      if (own) {
        EXPECT_EQ(priv, fresh[i].priv) << i;
        EXPECT_EQ(pub, fresh[i].pub) << i;
      }
    }
  };
  // The drop from 1000 to 10 matters most: keys already kept for 11 and up must stop counting as
  // own. The return to 1000 must bring the same keys back.
  for (uint32_t recv1 : {0u, 3u, 500u, 1000u, 10u, 1000u}) {
    // Only the counter changes, with no new DeriveWalletKeys, so the lookups have to follow the
    // counter by themselves.
    g_recvCounters[1] = recv1;
    expectKept(recv1);
  }

  // Another wallet: none of the first wallet's receive keys is its own any more.
  ForgetWallet();
  g_mnemonic = "legal winner thank year wave sausage worth useful legal winner thank yellow";
  g_isHdWallet = true;
  // The same counter as the first wallet had last, so keys kept by index alone would come back as
  // the wrong wallet's.
  g_recvCounters[1] = 1000;
  ASSERT_TRUE(DeriveWalletKeys());
  std::vector<std::string> listed;
  ListWalletAddresses(listed);
  ASSERT_EQ(listed.size(), 1002u);
  for (uint32_t i : {0u, 1u, 999u, 1000u}) {
    std::string priv, pub, address;
    ASSERT_TRUE(DeriveKeyAtPath(WalletKeyPath(1, i), priv, pub, address));
    EXPECT_EQ(listed[i], address) << i;
    EXPECT_NE(listed[i], fresh[i].address) << i;
    uint8_t h[20];
    EXPECT_FALSE(KeysForAddress(fresh[i].address, priv, pub, h)) << i;
  }
}

TEST_F(WalletAddressesTest, KeysForAddressFindsOwnKeysOnly) {
  LoadHd(2);
  struct Case {
    std::string address;
    bool own;
    const fixture::Key* key;
  };
  // Own means receive keys up to the counter, here 0 to 2, plus the identity. Other keys of the
  // same mnemonic are refused even though the wallet could derive them.
  const std::vector<Case> cases = {
      {fixture::kReceive[0].address, true, &fixture::kReceive[0]},
      {fixture::kReceive[2].address, true, &fixture::kReceive[2]},
      {fixture::kIdentity.address, true, &fixture::kIdentity},
      {fixture::kReceive[3].address, false, nullptr},  // beyond recv[1]
      {fixture::kOrdinals2.address, false, nullptr},   // the ordinals key is never a candidate
      {fixture::kOrdinals0.address, false, nullptr},
      {fixture::kEncryption.address, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    std::string priv = "x", pub = "y";
    uint8_t h[20] = {0};
    EXPECT_EQ(KeysForAddress(c.address, priv, pub, h), c.own);
    EXPECT_EQ(std::vector<uint8_t>(h, h + 20), HashOf(c.address));  // set whenever the address decodes
    if (c.own) {
      EXPECT_EQ(priv, c.key->priv);
      EXPECT_EQ(pub, c.key->pub);
    }
  }

  // Addresses that do not decode.
  std::string bad = fixture::kReceive[0].address;
  // Swaps the last character for a different one that is still in the base58 alphabet, so it is
  // the checksum that fails and not the character set.
  bad.back() = bad.back() == 'f' ? 'g' : 'f';
  for (const std::string& address : {bad, std::string("1"), std::string()}) {
    std::string priv, pub;
    // The 7 is a marker: an address that does not decode must leave the hash buffer as it was.
    uint8_t h[20] = {7};
    EXPECT_FALSE(KeysForAddress(address, priv, pub, h)) << address;
    EXPECT_EQ(h[0], 7);
  }
}

TEST_F(WalletAddressesTest, Hash160LookupsKnowTheWalletsOwnHashes) {
  LoadHd(2);
  // Passed as the third argument of IsOwnHash160, a further hash the caller wants counted as own.
  uint8_t extra[20] = {1, 2, 3};
  std::vector<InputRecord> inputs(1);
  // Matches inputHash below, a 9 followed by 19 zeros.
  inputs[0].hash160[0] = 9;
  UtxoCacheEntry cached;
  cached.address = "1BoatSLRHtKNngkdXEeobR76b53LETtpyT";
  g_utxoCache.push_back(cached);

  struct Case {
    std::vector<uint8_t> hash;
    bool own;
    std::string address;  // AddressForHash160
  };
  std::vector<uint8_t> inputHash(20, 0);
  inputHash[0] = 9;
  // Being own and having a known address are separate answers. The extra hash and the input's hash
  // are own but yield no address, while the cached address is found without being own.
  const std::vector<Case> cases = {
      {HashOf(fixture::kReceive[1].address), true, fixture::kReceive[1].address},  // the main address
      {HashOf(fixture::kReceive[0].address), true, fixture::kReceive[0].address},
      {HashOf(fixture::kReceive[2].address), true, fixture::kReceive[2].address},
      {HashOf(fixture::kIdentity.address), true, fixture::kIdentity.address},
      {HashOf(fixture::kReceive[3].address), false, ""},
      {HashOf(fixture::kOrdinals2.address), false, ""},
      {std::vector<uint8_t>(extra, extra + 20), true, ""},
      {inputHash, true, ""},
      {HashOf(cached.address), false, cached.address},  // only the cache knows it
  };
  g_walletAddress = fixture::kReceive[1].address;
  for (const Case& c : cases) {
    SCOPED_TRACE(AddressFromHash160(c.hash.data()));
    EXPECT_EQ(IsOwnHash160(c.hash.data(), inputs, extra), c.own);
    EXPECT_EQ(AddressForHash160(c.hash.data()), c.address);
  }
  // The same hash that was own in the loop is foreign once the caller no longer passes it.
  EXPECT_FALSE(IsOwnHash160(extra, {}, nullptr));
}

TEST_F(WalletAddressesTest, LegacyWalletHasItsOneKey) {
  LoadLegacy();
  std::vector<std::string> out;
  ListWalletAddresses(out);
  // Just the one address: a legacy wallet lists no identity.
  EXPECT_EQ(out, std::vector<std::string>{fixture::kReceive[3].address});

  std::string priv, pub;
  uint8_t h[20];
  ASSERT_TRUE(KeysForAddress(fixture::kReceive[3].address, priv, pub, h));
  EXPECT_EQ(priv, fixture::kReceive[3].priv);
  EXPECT_EQ(pub, fixture::kReceive[3].pub);
  EXPECT_FALSE(KeysForAddress(fixture::kReceive[0].address, priv, pub, h));

  std::vector<uint8_t> receive0 = HashOf(fixture::kReceive[0].address);
  EXPECT_FALSE(IsOwnHash160(receive0.data(), {}, nullptr));
  // Asked before and after the address enters the cache, to show that the answer comes from the
  // cache and not from the wallet.
  EXPECT_EQ(AddressForHash160(receive0.data()), "");
  UtxoCacheEntry cached;
  cached.address = fixture::kReceive[0].address;
  g_utxoCache.push_back(cached);
  EXPECT_EQ(AddressForHash160(receive0.data()), fixture::kReceive[0].address);
  std::vector<uint8_t> own = HashOf(fixture::kReceive[3].address);
  EXPECT_TRUE(IsOwnHash160(own.data(), {}, nullptr));
}

TEST_F(WalletAddressesTest, WalletFileTagNamesTheWallet) {
  struct Case {
    std::string bound, identity, main, tag;
  };
  const std::string id90(90, 'w');
  // The order of choice is bound id, identity address, main address, then the word "wallet". The
  // result is cut to 80 characters, and each byte unfit for a file name becomes an underscore: the
  // slash and the two bytes of the accented letter give the last three.
  const std::vector<Case> cases = {
      {"w1700000000000", "1Id", "1Main", "w1700000000000"},
      {"", fixture::kIdentity.address, "1Main", fixture::kIdentity.address},
      {"", "", "1Main", "1Main"},
      {"", "", "", "wallet"},
      {id90, "", "", id90.substr(0, 80)},
      {"my-wallet.1/\xC3\xA9", "", "", "my_wallet_1___"},
  };
  for (const Case& c : cases) {
    g_boundWalletId = c.bound;
    g_identityAddress = c.identity;
    g_walletAddress = c.main;
    EXPECT_EQ(WalletFileTag(), c.tag) << c.bound;
  }
}

}  // namespace
