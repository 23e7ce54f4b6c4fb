/*
 * Checks the path from mnemonic words to a 64-byte seed: the word list, the validity check and the
 * seed computation. The vectors run through both MnemonicIsValid and Bip39Seed, which are separate
 * steps: the first tolerates differences in case, while the second works on the exact text. The
 * last test goes through CheckMnemonic, which takes its input from the global g_mnemonic and so
 * needs the wallet mutex.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "wallet/crypto/bip39.h"
#include "wallet/crypto/hashes.h"
#include "wallet/crypto/hex.h"
#include "wallet/store/hd_wallet.h"

namespace {

TEST(Bip39WordList, IsThePublishedEnglishList) {
  // Each word is followed by a newline, the last one included, so the hash covers the bytes of a
  // text file with one word per line. It pins the order as well as the spelling, because a word's
  // position is the 11-bit number it stands for.
  std::string joined;
  for (const char* word : kBip39EnglishWords) {
    joined += word;
    joined += '\n';
  }
  uint8_t hash[32];
  ASSERT_TRUE(Sha256(reinterpret_cast<const uint8_t*>(joined.data()), joined.size(), hash));
  EXPECT_EQ(BytesToHex(hash, 32), "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda");
}

struct SeedVector {
  const char* mnemonic;
  const char* seed;  // passphrase "TREZOR"
};

// The 12-word English vectors of the BIP.
const SeedVector kVectors[] = {
    {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",
     "c55257c360c07c72029aebc1b53c05ed0362ada38ead3e3e9efa3708e53495531f09a6987599d18264c1e1c92f2cf141630c7a3c4ab7c81b2f001698e7463b04"},
    {"legal winner thank year wave sausage worth useful legal winner thank yellow",
     "2e8905819b8723fe2c1d161860e5ee1830318dbf49a83bd451cfb8440c28bd6fa457fe1296106559a3c80937a1c1069be3a3a5bd381ee6260e8d9739fce1f607"},
    {"letter advice cage absurd amount doctor acoustic avoid letter advice cage above",
     "d71de856f81a8acc65e6fc851a38d4d7ec216fd0796d0a6827a3ad6ed5511a30fa280f12eb2e47ed2ac03b5c462a0358d18d69fe4f985ec81778c1b370b652a8"},
    {"zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong",
     "ac27495480225222079d7be181583751e86f571027b0497b5b5d11218e0a8a13332572917f0f8e5a589620c6f15b11c61dee327651a14c34e18231052e48c069"},
    {"ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic",
     "274ddc525802f7c828d8ef7ddbcdc5304e87ac3535913611fbbfa986d0c9e5476c91689f9c8a54fd55bd38606aa6a8595ad213d4c9c9f9aca3fb217069a41028"},
    {"scheme spot photo card baby mountain device kick cradle pact join borrow",
     "ea725895aaae8d4c1cf682c1bfd2d358d52ed9f0f0591131b559e2724bb234fca05aa9c02c57407e04ee9dc3b454aa63fbff483a8b11de949624b9f1831a9612"},
    {"cat swing flag economy stadium alone churn speed unique patch report train",
     "deb5f45449e615feff5640f2e49f933ff51895de3b4381832b3139941c57b59205a42480c52175b6efcffaa58a2503887c1e8b363a707256bdd2b587b46541f5"},
    {"vessel ladder alter error federal sibling chat ability sun glass valve picture",
     "2aaa9242daafcee6aa9d7269f17d4efe271e1b9a529178d7dc139cd18747090bf9d60295d0ce74309a78852a9caadf0af48aae1c6253839624076224374bc63f"},
};

TEST(Bip39, PublishedVectorsPassTheCheckAndGiveTheirSeeds) {
  for (const SeedVector& v : kVectors) {
    EXPECT_TRUE(MnemonicIsValid(v.mnemonic)) << v.mnemonic;
    uint8_t seed[64];
    // The passphrase goes into the salt of the key stretching and not into the words, so the same
    // mnemonic gives another seed in the next test, where it is empty.
    ASSERT_TRUE(Bip39Seed(v.mnemonic, "TREZOR", seed));
    EXPECT_EQ(BytesToHex(seed, 64), v.seed) << v.mnemonic;
  }
}

TEST(Bip39, WalletSeedUsesNoPassphraseAndTheTextUnchanged) {
  const std::string words = kVectors[0].mnemonic;
  uint8_t seed[64];
  ASSERT_TRUE(Bip39Seed(words, "", seed));
  EXPECT_EQ(BytesToHex(seed, 64),
            "5eb00bbddcf069084889a8ab9155568165f5c453ccb85e70811aaed6f6da5fc1"
            "9a5ac40b389cd370d086206dec8aa6c43daea6690f20ad3d8d48b2d2ce9e38e4");
  std::string capitals = words;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  for (char& c : capitals) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(MnemonicIsValid(capitals));
  ASSERT_TRUE(Bip39Seed(capitals, "", seed));
  // The capitals pass the check but give a different seed from the lower-case words. Changing the
  // case or spacing of a stored mnemonic would therefore change every key derived from it.
  EXPECT_EQ(BytesToHex(seed, 64),
            "58657bf0442a28e5d755d89821346417a58a10b7df52d293432f2ebf0bb6c866"
            "7b609ddd406f9790b4f294213288fdad71233b62b90b4b67662e1369c70eb3ba");
}

// A text, the verdict expected for it, and a reason that is printed if the verdict differs.
struct CheckCase {
  const char* mnemonic;
  bool valid;
  const char* why;
};

// The rows fix the rules: exactly twelve whole words in either case, separated by any run of
// spaces or tabs but not by a line break, with a matching checksum. Twelve words carry 132 bits,
// 128 of entropy and 4 of checksum. Eleven times "abandon" (0) and then "about" (3) is all-zero
// entropy with checksum 3, the first hex digit of the SHA-256 of sixteen zero bytes. Ending in
// "abandon" gives checksum 0 and is refused.
const CheckCase kChecks[] = {
    {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about", true, "plain"},
    {"abandon abandon abandon abandon abandon ABANDON abandon abandon abandon abandon abandon about", true, "one word in capitals"},
    {"abandon  abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon  about", true, "double spaces"},
    {"abandon\tabandon abandon abandon abandon abandon abandon abandon abandon abandon abandon\tabout", true, "tabs"},
    {"  abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about \t", true, "outer blanks"},
    {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon\nabout", false, "line break"},
    {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about", false, "11 words"},
    {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about about", false, "13 words"},
    {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon", false, "wrong checksum"},
    {"legal winner thank year wave sausage worth useful legal winner thank zoo", false, "wrong checksum"},
    {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandonn about", false, "unknown word"},
    {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon aban about", false, "prefix of a word"},
    {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abóut", false, "non-ASCII"},
    {"", false, "empty"},
};

TEST(Bip39, CheckOfTheWalletMnemonic) {
  // CheckMnemonic takes no argument and reads g_mnemonic, so the lock covers each assignment
  // together with the check that follows it.
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  for (const CheckCase& c : kChecks) {
    g_mnemonic = c.mnemonic;
    // Not fatal, so the remaining rows still run and the mnemonic is cleared at the end even after
    // a mismatch.
    EXPECT_EQ(CheckMnemonic(), c.valid) << c.why;
  }
  g_mnemonic.clear();
}

}  // namespace
