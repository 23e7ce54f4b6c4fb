/*
 * Derives keys and compares them with fixed answers at two levels. The first test walks whole
 * chains from a raw seed, feeding each derived key into the next step and rebuilding the printable
 * extended keys so that every field of a node is compared. The fixture tests go from a mnemonic to
 * a key, public key and address at a wallet path. That route runs through global state
 * (g_mnemonic, the cached seed and the cached master key), so the fixture holds the wallet mutex
 * and resets this state around each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "wallet/crypto/base58.h"
#include "wallet/crypto/bip32.h"
#include "wallet/crypto/bip39.h"
#include "wallet/crypto/hashes.h"
#include "wallet/crypto/hex.h"
#include "wallet/crypto/keys.h"
#include "wallet/store/hd_wallet.h"

namespace {

// Or-ed into an index to ask for hardened derivation. The largest index used below, kH |
// 2147483647, needs all 32 bits, so indices have to stay unsigned.
constexpr uint32_t kH = kHardenedIndex;

// One expected node of a chain. Both strings describe the same node, the one reached by deriving
// with index from the entry before it.
struct Step {
  uint32_t index;  // unused for the master key
  const char* xprv;
  const char* xpub;
};

struct ChainVector {
  // Hex, of differing length: 16 bytes in the first vector, 64 in the second and third, 32 in the
  // fourth. The decoded size is therefore passed on and not assumed.
  const char* seed;
  std::vector<Step> chain;  // master first, then each child of the one before
};

// The BIP's test vectors 1 to 4 (3 and 4 cover keys with leading zero bytes).
const ChainVector kChains[] = {
    {"000102030405060708090a0b0c0d0e0f",
     {{0, "xprv9s21ZrQH143K3QTDL4LXw2F7HEK3wJUD2nW2nRk4stbPy6cq3jPPqjiChkVvvNKmPGJxWUtg6LnF5kejMRNNU3TGtRBeJgk33yuGBxrMPHi",
       "xpub661MyMwAqRbcFtXgS5sYJABqqG9YLmC4Q1Rdap9gSE8NqtwybGhePY2gZ29ESFjqJoCu1Rupje8YtGqsefD265TMg7usUDFdp6W1EGMcet8"},
      {kH | 0, "xprv9uHRZZhk6KAJC1avXpDAp4MDc3sQKNxDiPvvkX8Br5ngLNv1TxvUxt4cV1rGL5hj6KCesnDYUhd7oWgT11eZG7XnxHrnYeSvkzY7d2bhkJ7",
       "xpub68Gmy5EdvgibQVfPdqkBBCHxA5htiqg55crXYuXoQRKfDBFA1WEjWgP6LHhwBZeNK1VTsfTFUHCdrfp1bgwQ9xv5ski8PX9rL2dZXvgGDnw"},
      {1, "xprv9wTYmMFdV23N2TdNG573QoEsfRrWKQgWeibmLntzniatZvR9BmLnvSxqu53Kw1UmYPxLgboyZQaXwTCg8MSY3H2EU4pWcQDnRnrVA1xe8fs",
       "xpub6ASuArnXKPbfEwhqN6e3mwBcDTgzisQN1wXN9BJcM47sSikHjJf3UFHKkNAWbWMiGj7Wf5uMash7SyYq527Hqck2AxYysAA7xmALppuCkwQ"},
      {kH | 2, "xprv9z4pot5VBttmtdRTWfWQmoH1taj2axGVzFqSb8C9xaxKymcFzXBDptWmT7FwuEzG3ryjH4ktypQSAewRiNMjANTtpgP4mLTj34bhnZX7UiM",
       "xpub6D4BDPcP2GT577Vvch3R8wDkScZWzQzMMUm3PWbmWvVJrZwQY4VUNgqFJPMM3No2dFDFGTsxxpG5uJh7n7epu4trkrX7x7DogT5Uv6fcLW5"},
      {2, "xprvA2JDeKCSNNZky6uBCviVfJSKyQ1mDYahRjijr5idH2WwLsEd4Hsb2Tyh8RfQMuPh7f7RtyzTtdrbdqqsunu5Mm3wDvUAKRHSC34sJ7in334",
       "xpub6FHa3pjLCk84BayeJxFW2SP4XRrFd1JYnxeLeU8EqN3vDfZmbqBqaGJAyiLjTAwm6ZLRQUMv1ZACTj37sR62cfN7fe5JnJ7dh8zL4fiyLHV"},
      {1000000000, "xprvA41z7zogVVwxVSgdKUHDy1SKmdb533PjDz7J6N6mV6uS3ze1ai8FHa8kmHScGpWmj4WggLyQjgPie1rFSruoUihUZREPSL39UNdE3BBDu76",
       "xpub6H1LXWLaKsWFhvm6RVpEL9P4KfRZSW7abD2ttkWP3SSQvnyA8FSVqNTEcYFgJS2UaFcxupHiYkro49S8yGasTvXEYBVPamhGW6cFJodrTHy"}}},
    {"fffcf9f6f3f0edeae7e4e1dedbd8d5d2cfccc9c6c3c0bdbab7b4b1aeaba8a5a29f9c999693908d8a8784817e7b7875726f6c696663605d5a5754514e4b484542",
     {{0, "xprv9s21ZrQH143K31xYSDQpPDxsXRTUcvj2iNHm5NUtrGiGG5e2DtALGdso3pGz6ssrdK4PFmM8NSpSBHNqPqm55Qn3LqFtT2emdEXVYsCzC2U",
       "xpub661MyMwAqRbcFW31YEwpkMuc5THy2PSt5bDMsktWQcFF8syAmRUapSCGu8ED9W6oDMSgv6Zz8idoc4a6mr8BDzTJY47LJhkJ8UB7WEGuduB"},
      {0, "xprv9vHkqa6EV4sPZHYqZznhT2NPtPCjKuDKGY38FBWLvgaDx45zo9WQRUT3dKYnjwih2yJD9mkrocEZXo1ex8G81dwSM1fwqWpWkeS3v86pgKt",
       "xpub69H7F5d8KSRgmmdJg2KhpAK8SR3DjMwAdkxj3ZuxV27CprR9LgpeyGmXUbC6wb7ERfvrnKZjXoUmmDznezpbZb7ap6r1D3tgFxHmwMkQTPH"},
      {kH | 2147483647, "xprv9wSp6B7kry3Vj9m1zSnLvN3xH8RdsPP1Mh7fAaR7aRLcQMKTR2vidYEeEg2mUCTAwCd6vnxVrcjfy2kRgVsFawNzmjuHc2YmYRmagcEPdU9",
       "xpub6ASAVgeehLbnwdqV6UKMHVzgqAG8Gr6riv3Fxxpj8ksbH9ebxaEyBLZ85ySDhKiLDBrQSARLq1uNRts8RuJiHjaDMBU4Zn9h8LZNnBC5y4a"},
      {1, "xprv9zFnWC6h2cLgpmSA46vutJzBcfJ8yaJGg8cX1e5StJh45BBciYTRXSd25UEPVuesF9yog62tGAQtHjXajPPdbRCHuWS6T8XA2ECKADdw4Ef",
       "xpub6DF8uhdarytz3FWdA8TvFSvvAh8dP3283MY7p2V4SeE2wyWmG5mg5EwVvmdMVCQcoNJxGoWaU9DCWh89LojfZ537wTfunKau47EL2dhHKon"},
      {kH | 2147483646, "xprvA1RpRA33e1JQ7ifknakTFpgNXPmW2YvmhqLQYMmrj4xJXXWYpDPS3xz7iAxn8L39njGVyuoseXzU6rcxFLJ8HFsTjSyQbLYnMpCqE2VbFWc",
       "xpub6ERApfZwUNrhLCkDtcHTcxd75RbzS1ed54G1LkBUHQVHQKqhMkhgbmJbZRkrgZw4koxb5JaHWkY4ALHY2grBGRjaDMzQLcgJvLJuZZvRcEL"},
      {2, "xprvA2nrNbFZABcdryreWet9Ea4LvTJcGsqrMzxHx98MMrotbir7yrKCEXw7nadnHM8Dq38EGfSh6dqA9QWTyefMLEcBYJUuekgW4BYPJcr9E7j",
       "xpub6FnCn6nSzZAw5Tw7cgR9bi15UV96gLZhjDstkXXxvCLsUXBGXPdSnLFbdpq8p9HmGsApME5hQTZ3emM2rnY5agb9rXpVGyy3bdW6EEgAtqt"}}},
    {"4b381541583be4423346c643850da4b320e46a87ae3d2a4e6da11eba819cd4acba45d239319ac14f863b8d5ab5a0d0c64d2e8a1e7d1457df2e5a3c51c73235be",
     {{0, "xprv9s21ZrQH143K25QhxbucbDDuQ4naNntJRi4KUfWT7xo4EKsHt2QJDu7KXp1A3u7Bi1j8ph3EGsZ9Xvz9dGuVrtHHs7pXeTzjuxBrCmmhgC6",
       "xpub661MyMwAqRbcEZVB4dScxMAdx6d4nFc9nvyvH3v4gJL378CSRZiYmhRoP7mBy6gSPSCYk6SzXPTf3ND1cZAceL7SfJ1Z3GC8vBgp2epUt13"},
      {kH | 0, "xprv9uPDJpEQgRQfDcW7BkF7eTya6RPxXeJCqCJGHuCJ4GiRVLzkTXBAJMu2qaMWPrS7AANYqdq6vcBcBUdJCVVFceUvJFjaPdGZ2y9WACViL4L",
       "xpub68NZiKmJWnxxS6aaHmn81bvJeTESw724CRDs6HbuccFQN9Ku14VQrADWgqbhhTHBaohPX4CjNLf9fq9MYo6oDaPPLPxSb7gwQN3ih19Zm4Y"}}},
    {"3ddd5602285899a946114506157c7997e5444528f3003f6134712147db19b678",
     {{0, "xprv9s21ZrQH143K48vGoLGRPxgo2JNkJ3J3fqkirQC2zVdk5Dgd5w14S7fRDyHH4dWNHUgkvsvNDCkvAwcSHNAQwhwgNMgZhLtQC63zxwhQmRv",
       "xpub661MyMwAqRbcGczjuMoRm6dXaLDEhW1u34gKenbeYqAix21mdUKJyuyu5F1rzYGVxyL6tmgBUAEPrEz92mBXjByMRiJdba9wpnN37RLLAXa"},
      {kH | 0, "xprv9vB7xEWwNp9kh1wQRfCCQMnZUEG21LpbR9NPCNN1dwhiZkjjeGRnaALmPXCX7SgjFTiCTT6bXes17boXtjq3xLpcDjzEuGLQBM5ohqkao9G",
       "xpub69AUMk3qDBi3uW1sXgjCmVjJ2G6WQoYSnNHyzkmdCHEhSZ4tBok37xfFEqHd2AddP56Tqp4o56AePAgCjYdvpW2PU2jbUPFKsav5ut6Ch1m"},
      {kH | 1, "xprv9xJocDuwtYCMNAo3Zw76WENQeAS6WGXQ55RCy7tDJ8oALr4FWkuVoHJeHVAcAqiZLE7Je3vZJHxspZdFHfnBEjHqU5hG1Jaj32dVoS6XLT1",
       "xpub6BJA1jSqiukeaesWfxe6sNK9CCGaujFFSJLomWHprUL9DePQ4JDkM5d88n49sMGJxrhpjazuXYWdMf17C9T5XnxkopaeS7jGk1GyyVziaMt"}}},
};

// The BIP's serialised extended key: version, depth, parent fingerprint, child number, chain code, key.
std::string Serialise(bool priv, uint8_t depth, const uint8_t fingerprint[4], uint32_t child, const uint8_t key[64]) {
  // These version bytes are what makes the Base58 text begin with "xprv" or "xpub".
  std::vector<uint8_t> data = priv ? std::vector<uint8_t>{0x04, 0x88, 0xAD, 0xE4} : std::vector<uint8_t>{0x04, 0x88, 0xB2, 0x1E};
  data.push_back(depth);
  data.insert(data.end(), fingerprint, fingerprint + 4);
  // Most significant byte first, unlike the integers in a transaction: child 1000000000 is
  // 0x3B9ACA00 and is written 3B 9A CA 00.
  for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<uint8_t>(child >> shift));
  // The chain code is the second half of the 64-byte buffer, yet it comes before the key in the
  // serialised form.
  data.insert(data.end(), key + 32, key + 64);
  uint8_t pub[33];
  if (priv) {
    // A private key has 32 bytes and a compressed public key 33. The zero byte evens this out, so
    // both forms have 4 + 1 + 4 + 4 + 32 + 33 = 78 bytes before the checksum.
    data.push_back(0x00);
    data.insert(data.end(), key, key + 32);
  } else {
    // EXPECT and not ASSERT, because the fatal macros return without a value and so do not compile
    // in a function that returns a string.
    EXPECT_TRUE(PubkeyFromPrivBytes(key, pub));
    data.insert(data.end(), pub, pub + 33);
  }
  uint8_t check[32];
  EXPECT_TRUE(DoubleSha256(data.data(), data.size(), check));
  // The checksum is the first four bytes of the double hash over the 78 bytes, giving 82 in all.
  // It is appended here because Base58Encode gets the complete byte string to encode.
  data.insert(data.end(), check, check + 4);
  return Base58Encode(data.data(), data.size());
}

TEST(Bip32, PublishedVectorsFromTheirSeeds) {
  for (const ChainVector& v : kChains) {
    std::vector<uint8_t> seed = HexToBytes(v.seed);
    // Holds the private key in bytes 0 to 31 and the chain code in bytes 32 to 63, the layout
    // Serialise reads.
    uint8_t key[64];
    ASSERT_TRUE(MasterKeyFromSeed(seed.data(), seed.size(), key));
    // The master key has no parent, so its fingerprint is four zero bytes. Later rounds overwrite
    // them.
    uint8_t fingerprint[4] = {0, 0, 0, 0};
    for (size_t depth = 0; depth < v.chain.size(); ++depth) {
      const Step& step = v.chain[depth];
      if (depth > 0) {
        uint8_t pub[33], hash[20], child[64];
        // The fingerprint identifies the parent, so it has to be taken while key still holds the
        // parent, before the memcpy below replaces it with the child.
        ASSERT_TRUE(PubkeyFromPrivBytes(key, pub));
        ASSERT_TRUE(Hash160(pub, 33, hash));
        std::memcpy(fingerprint, hash, 4);
        ASSERT_TRUE(DeriveChildKey(key, step.index, child)) << step.xprv;
        // The child becomes the parent of the next round. One wrong derivation therefore makes the
        // later nodes of the chain fail too, and the first mismatch is the one to look at.
        std::memcpy(key, child, 64);
      }
      uint32_t child = depth == 0 ? 0 : step.index;
      // The private and public forms share depth, fingerprint, child number and chain code. If
      // only the xpub comparison fails, the public key computation is the place to look.
      EXPECT_EQ(Serialise(true, static_cast<uint8_t>(depth), fingerprint, child, key), step.xprv);
      EXPECT_EQ(Serialise(false, static_cast<uint8_t>(depth), fingerprint, child, key), step.xpub);
    }
  }
}

// Expected results for one mnemonic and path: private key and compressed public key in lower-case
// hex, and the address of that public key.
struct PathCase {
  const char* mnemonic;
  KeyPath path;
  const char* priv;
  const char* pub;
  const char* address;
};

const char kAbandon[] = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const char kLegal[] = "legal winner thank year wave sausage worth useful legal winner thank yellow";

// Keys at the wallet's paths, computed by an independent implementation of the BIPs.
const PathCase kPaths[] = {
    {kAbandon, WalletKeyPath(1, 0), "f55396199026d5ce4254e139f9eb4165f52f24eb634372fac7bdff8c075bba12",
     "02b57f7dd17dba181abc49d158f3921a66ea5a4ca8d106114cb51583549c12ef41", "18pBoqRpHUYf9udsab5G9LT3vQUPxEyMFf"},
    {kAbandon, WalletKeyPath(100, 0), "d9845ee2e9e92ddf65f4b9ff067a27f420d6f51664e4143ff6e5961919dbc6a6",
     "02ded4e1e697bc768d79dd3f5c95cd56f332fdcf483c2a36933ba6c81d29bcf8b4", "1Hg7Jm7G3DUetk4vxbAdjSf49qq3zbp8g6"},
    {kAbandon, WalletKeyPath(1, 7), "03a144796b4e3a845f327d1d95845a474daa3097aeaf493bde894ffad26b1d36",
     "02823d66603eb303737e0aecf6c36c80b0289dea9733f8a5fbb1d65a0b25522cb3", "1GMRBJ1BkGYhMZF4Ut9u7oDszsMfuBJUKC"},
    {kLegal, WalletKeyPath(100, 0), "4593a020e3b5729af56eb8f85d67954d74baf3070b3b399d6e64505ea3c706ac",
     "038130bb72791d1d196c0c4c5bc971f1317f6f810b6f8381fd66bd0943926e4578", "1JoE52smo6je1NbJuJVEKG3GSTAocaxrQg"},
};

// Gives each test the wallet globals in a known state: no mnemonic and nothing cached.
class WalletKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    // Held from here until TearDown, so the whole test body runs under the lock. The mutex is
    // recursive, so wallet code that takes it again on this thread does not block.
    g_walletMutex.lock();
    g_mnemonic.clear();
    ForgetCachedKeys();
  }
  void TearDown() override {
    g_mnemonic.clear();
    // The cache is cleared as well as the mnemonic, since a cached master key would go on
    // producing keys without one. Both happen before the unlock, so no other thread can see this
    // test's keys.
    ForgetCachedKeys();
    g_walletMutex.unlock();
  }
};

TEST_F(WalletKeys, KeysAtWalletPaths) {
  for (const PathCase& c : kPaths) {
    // The rows do not all use the same mnemonic. Without this call the last row, which switches to
    // kLegal, would be derived from the master key cached for kAbandon.
    ForgetCachedKeys();
    g_mnemonic = c.mnemonic;
    std::string priv, pub, address;
    ASSERT_TRUE(DeriveKeyAtPath(c.path, priv, pub, address));
    EXPECT_EQ(priv, c.priv);
    EXPECT_EQ(pub, c.pub);
    EXPECT_EQ(address, c.address);
  }
}

TEST_F(WalletKeys, NoMnemonicGivesFalseAndEmptyOutputs) {
  // Filled beforehand, so the checks below show that a failed call clears its outputs and does not
  // merely leave them alone.
  std::string priv = "x", pub = "y", address = "z";
  EXPECT_FALSE(DeriveKeyAtPath(WalletKeyPath(1, 0), priv, pub, address));
  EXPECT_EQ(priv, "");
  EXPECT_EQ(pub, "");
  EXPECT_EQ(address, "");
  // A failure must not mark the cache valid, or a later call would derive keys from a seed that
  // was never computed.
  EXPECT_FALSE(g_seedValid);
  EXPECT_FALSE(g_masterKeyValid);
}

TEST_F(WalletKeys, MasterKeyIsCachedUntilForgotten) {
  std::string priv, pub, address;
  g_mnemonic = kAbandon;
  ASSERT_TRUE(DeriveKeyAtPath(kPaths[0].path, priv, pub, address));
  EXPECT_TRUE(g_seedValid);
  EXPECT_TRUE(g_masterKeyValid);
  // The cache, not the mnemonic, feeds the next derivation: the seed is computed once per load.
  g_mnemonic = kLegal;
  // Row 1 belongs to kAbandon while g_mnemonic now holds kLegal, so a match proves that the cached
  // master key was used. The path also differs from the first call, so the derived key itself
  // cannot have been reused.
  ASSERT_TRUE(DeriveKeyAtPath(kPaths[1].path, priv, pub, address));
  EXPECT_EQ(priv, kPaths[1].priv);

  ForgetCachedKeys();
  EXPECT_FALSE(g_seedValid);
  EXPECT_FALSE(g_masterKeyValid);
  const uint8_t zeros[64] = {0};
  // Resetting the flags alone would leave the secrets in memory, so the bytes of the seed, master
  // key and chain code are compared with zero too.
  EXPECT_EQ(std::memcmp(g_seed, zeros, 64), 0);
  EXPECT_EQ(std::memcmp(g_masterKey, zeros, 32), 0);
  EXPECT_EQ(std::memcmp(g_masterChainCode, zeros, 32), 0);
  // Row 3 has the same path as row 1 but belongs to kLegal. Only a seed computed afresh from the
  // current mnemonic can give its key.
  ASSERT_TRUE(DeriveKeyAtPath(kPaths[3].path, priv, pub, address));
  EXPECT_EQ(priv, kPaths[3].priv);
}

}  // namespace
