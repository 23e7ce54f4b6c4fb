// Message encryption: the BIE1 wrap byte for byte against a vector computed apart from the program, round
// trips through an independent decryption, the part encryption, the tolerant hex reader and the own key pair.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "identity/ecies.h"
#include "tests/identity/identity_fixture.h"
#include "tests/identity/random_script.h"
#include "tests/support/bie1_decrypt.h"
#include "tests/support/fixture_wallet_keys.h"
#include "wallet/crypto/hex.h"
#include "wallet/store/hd_wallet.h"

namespace {

using identity_test::Upper;
using random_script::Bytes;
using random_script::Failure;
using random_script::Repeat;
using random_script::ScopedScript;

// The fixed wrap, derived by hand from the layout (secp256k1 point multiplication written out in Python, SHA-512
// and HMAC-SHA256 from Python's hashlib and hmac, AES-128-CBC from `openssl enc -aes-128-cbc -K kE -iv iv`):
//   plain K   = 000102..1f (32 bytes)
//   recipient P = the fixture wallet's encryption key 0343bdc4...56ad
//   ephemeral e = 4b2a8c6d0e5f7a91b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f7081920
//   R = e*G  = 02a2efcdb011c88d88b9a23b78a1afdb458ea72b515eeb1946d24062198f5c66d5
//   S = e*P  = 03df5708833f4120de27ed7d5695954bf19c49ce48c18377a4d2e619bb12c96388 (compressed)
//   SHA-512(S) = iv d0a64c9e392be6609f6abf307a239f23 | kE 6b1f1d9386ac5afbfb5a22bd79fbdc88
//                | kM b7440b7eab44c89d44bb2f16f1ab033bb8f55cef8c3065ab178d0d9a17f35b79
//   c = AES-128-CBC(kE, iv, K) = 1f540b5b...aa0932e7 (48 bytes: two blocks and a block of padding)
//   tag = HMAC-SHA256(kM, "BIE1" || R || c) = 5132d5d5...cd44b9aa
// and the wrap is hex("BIE1" || R || c || tag).
const char kEphemeral[] = "4b2a8c6d0e5f7a91b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f7081920";
const char kContentKeyHex[] = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
// The four literals are the four fields in order: 8 digits for "BIE1", 66 for R, 96 for c and 64
// for the tag, 234 in all.
const char kExpectedWrap[] =
    "42494531"
    "02a2efcdb011c88d88b9a23b78a1afdb458ea72b515eeb1946d24062198f5c66d5"
    "1f540b5b45593e6a3de46318e041c48c98e9357d49bb00a3918f3139d67cfed891ca72e2a619d9728cd50b41aa0932e7"
    "5132d5d5aa9d7dcd8e093b4f7355ae2d468c1bb511d7e8c4b12ee120cd44b9aa";
// The same key uncompressed.
const char kRecipientUncompressed[] =
    "0443bdc4700d96c8084bff1ac971ecfd505e2c606e56b158e92b232a2af92b56ad"
    "0e2e4a4b1d89dd77403064492e4f7d2258d5e3411db1b7c86ad5afd116191119";

// The raw 32 bytes, not their hex. The string is built from iterators because the first byte is
// 00, at which a construction from a C string would stop.
std::string ContentKey() {
  const std::vector<uint8_t> k = bie1_test::FromHex(kContentKeyHex);
  return std::string(k.begin(), k.end());
}

// The wrap depends only on the curve point and the ephemeral key. Since the recipient's key is not
// part of the output, each spelling of the same point, the uncompressed one included, has to give
// identical bytes.
TEST(EciesEncrypt, GivesTheHandDerivedBytesForEverySpellingOfTheRecipient) {
  const std::string key = fixture::kEncryption.pub;
  const std::string spaced = " 03 43bdc4700d96c8084bff1ac971ecfd50\r\n5e2c606e56b158e92b232a2af92b56ad\t";
  const struct {
    const char* what;
    std::string recipient;
  } cases[] = {
      {"plain", key},
      {"upper case", Upper(key)},
      {"blanks, CR LF and a tab inside", spaced},
      {"0x prefix", "0x" + key},
      {"0X prefix and upper case", "0X" + Upper(key)},
      {"uncompressed", kRecipientUncompressed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Fixes the only random input, which makes the whole wrap predictable.
    ScopedScript random({Bytes(kEphemeral)});
    std::string out = "stale";
    ASSERT_TRUE(EciesEncrypt(ContentKey(), c.recipient, out));
    EXPECT_EQ(out, kExpectedWrap);
    // A second entry would mean that a random IV was drawn. The wrap needs none, because its IV is
    // the first 16 bytes of SHA-512(S).
    EXPECT_EQ(random.asked(), std::vector<size_t>{32}) << "one draw: the ephemeral key";
  }
}

TEST(EciesEncrypt, DrawsTheEphemeralKeyAgainOnlyWhileItIsZeroAndAtMostEightTimes) {
  {
    SCOPED_TRACE("seven zero draws, then the key");
    // Zero is no valid private key: 0*G is the point at infinity and has no compressed form. Seven
    // zero draws leave the eighth and last try for the usable key.
    std::vector<random_script::Draw> draws(7, Repeat(0, 32));
    draws.push_back(Bytes(kEphemeral));
    ScopedScript random(draws);
    std::string out;
    ASSERT_TRUE(EciesEncrypt(ContentKey(), fixture::kEncryption.pub, out));
    EXPECT_EQ(out, kExpectedWrap);
  }
  {
    SCOPED_TRACE("eight zero draws");
    std::vector<random_script::Draw> draws(8, Repeat(0, 32));
    // A usable key waits in ninth place. The count of eight draws below proves that it is not
    // reached.
    draws.push_back(Bytes(kEphemeral));
    ScopedScript random(draws);
    std::string out = "stale";
    EXPECT_FALSE(EciesEncrypt(ContentKey(), fixture::kEncryption.pub, out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(random.asked().size(), 8u);
  }
  {
    SCOPED_TRACE("a failing generator");
    // A failing generator is not the same as a zero draw: the call gives up at once, though the
    // next draw would have worked.
    ScopedScript random({Failure(), Bytes(kEphemeral)});
    std::string out = "stale";
    EXPECT_FALSE(EciesEncrypt(ContentKey(), fixture::kEncryption.pub, out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(random.asked().size(), 1u);
  }
}

TEST(EciesEncrypt, OpensWithTheRecipientsPrivateKeyOnly) {
  const std::string key = ContentKey();
  std::string first, second;
  // No script here: these wraps use the program's real random source, which is why the two can
  // differ.
  ASSERT_TRUE(EciesEncrypt(key, fixture::kEncryption.pub, first));
  ASSERT_TRUE(EciesEncrypt(key, fixture::kEncryption.pub, second));
  EXPECT_EQ(first.size(), 234u);
  EXPECT_EQ(first.substr(0, 8), "42494531");
  EXPECT_NE(first, second) << "a fresh ephemeral key each time";
  for (const std::string& wrap : {first, second}) {
    std::string opened;
    ASSERT_TRUE(bie1_test::Bie1Decrypt(wrap, fixture::kEncryption.priv, opened));
    EXPECT_EQ(opened, key);
    // Another private key gives another shared point S, and with it another kM, so the HMAC check
    // fails before there is any plaintext to compare.
    EXPECT_FALSE(bie1_test::Bie1Decrypt(wrap, fixture::kIdentity.priv, opened)) << "another key fails the tag";
  }
  // Other lengths than a content key, the empty text included.
  for (const std::string& plain : {std::string(), std::string("x"), std::string(100, 'q')}) {
    std::string wrap, opened;
    ASSERT_TRUE(EciesEncrypt(plain, fixture::kEncryption.pub, wrap));
    // The padding always adds 1 to 16 bytes, hence the + 1. For 0 bytes the ciphertext is 16 long
    // and the wrap has 2 * 85 = 170 digits; for 100 bytes it is 16 * 7 = 112 long and the wrap has
    // 2 * 181 = 362.
    EXPECT_EQ(wrap.size(), 2 * (4 + 33 + 16 * (plain.size() / 16 + 1) + 32));
    ASSERT_TRUE(bie1_test::Bie1Decrypt(wrap, fixture::kEncryption.priv, opened));
    EXPECT_EQ(opened, plain);
  }
}

TEST(EciesEncrypt, RefusesKeysThatAreNotPointsOfTheCurve) {
  const std::string pub = fixture::kEncryption.pub;
  // The cases fail for different reasons: wrong length, bad digits, or a well-formed key off the
  // curve. Cutting two digits removes the 03 or 04 prefix. The last case turns the final byte 19
  // into 18, so y no longer fits x.
  const struct {
    const char* what;
    std::string recipient;
  } cases[] = {
      {"empty", ""},
      {"32 bytes", pub.substr(2)},
      {"34 bytes", pub + "00"},
      {"odd length", pub.substr(1)},
      {"not hex", "zz" + pub.substr(2)},
      {"x = 5 has no point", "02" + std::string(62, '0') + "05"},
      {"64 bytes", std::string(kRecipientUncompressed).substr(2)},
      {"uncompressed with a wrong y", std::string(kRecipientUncompressed).substr(0, 128) + "18"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = "stale";
    EXPECT_FALSE(EciesEncrypt(ContentKey(), c.recipient, out));
    // The old text has to go, so that a caller who misses the false result does not send an
    // earlier wrap.
    EXPECT_EQ(out, "");
  }
}

// Both sides reach the same point because a*(b*G) = b*(a*G). This is what lets the holder of the
// private key rebuild S from R.
TEST(EcdhSharedPoint, AgreesFromBothSidesAndRefusesWrongSizes) {
  auto bytes = [](const char* hex) { return bie1_test::FromHex(hex); };
  uint8_t ab[33], ba[33];
  ASSERT_TRUE(EcdhSharedPoint(bytes(fixture::kEncryption.priv), bytes(fixture::kIdentity.pub), ab));
  ASSERT_TRUE(EcdhSharedPoint(bytes(fixture::kIdentity.priv), bytes(fixture::kEncryption.pub), ba));
  EXPECT_EQ(BytesToHex(ab, 33), BytesToHex(ba, 33));
  // The result is a compressed point: the first byte gives the parity of y, the other 32 are x.
  EXPECT_TRUE(ab[0] == 0x02 || ab[0] == 0x03);

  std::vector<uint8_t> shortKey = bytes(fixture::kEncryption.priv);
  // Leaves 31 bytes, one short of a private key.
  shortKey.pop_back();
  uint8_t out[33];
  EXPECT_FALSE(EcdhSharedPoint(shortKey, bytes(fixture::kIdentity.pub), out));
  std::vector<uint8_t> pub64 = bytes(kRecipientUncompressed);
  // Drops the last byte of 65, so the 04 prefix is still in place and only the length is wrong.
  pub64.pop_back();
  EXPECT_FALSE(EcdhSharedPoint(bytes(fixture::kIdentity.priv), pub64, out));
}

// Vectors from `openssl enc -aes-256-cbc -K 000102..1f -iv f0e0d0c0b0a090807060504030201000`.
TEST(EncryptBody, IsTheIvThenTheAes256CbcCiphertext) {
  // EncryptBody takes a bare pointer with no length, and AES-256 reads 32 bytes from it, so the
  // buffer must hold at least that many.
  const std::vector<uint8_t> key = bie1_test::FromHex(kContentKeyHex);
  const char iv[] = "f0e0d0c0b0a090807060504030201000";
  // The expected text starts with the 32 digits of the IV. The 34-byte sentence fills three blocks
  // (96 digits); the empty text still gives one block, made of padding alone.
  const struct {
    const char* plain;
    const char* expected;
  } cases[] = {
      {"Ball stuck in the wall at level 3.",
       "f0e0d0c0b0a090807060504030201000"
       "e15b1bce3c17ca89a5469b0038212df822a7b896fe7925ff24decccde5aa10fc274f8b092a5d79c2f15ac935cb57d66f"},
      {"", "f0e0d0c0b0a0908070605040302010006dc2fa6c9d4838492909dcf4dd499097"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    ScopedScript random({Bytes(iv)});
    EXPECT_EQ(EncryptBody(c.plain, key.data()), c.expected);
    EXPECT_EQ(random.asked(), std::vector<size_t>{16});
  }
  // Failure is reported as an empty string. That cannot be mistaken for a result, as even an empty
  // text gives 64 digits.
  ScopedScript failing({Failure()});
  EXPECT_EQ(EncryptBody("text", key.data()), "") << "no IV, no part";
}

TEST(EncryptBody, LengthsFollowThePaddingAndEachPartHasItsOwnIv) {
  const std::vector<uint8_t> key = bie1_test::FromHex(kContentKeyHex);
  const std::string keyText(key.begin(), key.end());
  // The digits are 32 for the IV plus 32 for each block, with n / 16 + 1 blocks. So 15 bytes give
  // 64, 16 bytes need a whole extra block of padding and give 96, and 2000 bytes give 32 + 32 *
  // 126 = 4064.
  const struct {
    size_t bytes;
    size_t digits;
  } cases[] = {{0, 64}, {1, 64}, {15, 64}, {16, 96}, {17, 96}, {2000, 32 + 2 * 16 * (2000 / 16 + 1)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string plain(c.bytes, 'r');
    const std::string part = EncryptBody(plain, key.data());
    EXPECT_EQ(part.size(), c.digits);
    std::string opened;
    ASSERT_TRUE(bie1_test::DecryptPart(part, keyText, opened));
    EXPECT_EQ(opened, plain);
  }
  const std::string a = EncryptBody("same text", key.data());
  const std::string b = EncryptBody("same text", key.data());
  EXPECT_NE(a.substr(0, 32), b.substr(0, 32));
  // Under one key and one IV, CBC turns equal texts into equal ciphertexts, so this difference
  // comes from the fresh IV.
  EXPECT_NE(a.substr(32), b.substr(32));
}

TEST(HexDecodeLoose, DropsWhiteSpaceEverywhereAndReadsEitherCase) {
  // One 0x or 0X prefix is taken off, no more: "0x0x" leaves "0x", whose x is no digit. Nothing at
  // all, or a prefix alone, counts as a valid empty value, so callers that need a key must check
  // the length themselves.
  const struct {
    const char* text;
    bool ok;
    const char* bytes;   // as lower-case hex
  } cases[] = {
      {"02ab", true, "02ab"},
      {"  02 AB\r\n", true, "02ab"},
      {"\t0\v2\fa\rB\n", true, "02ab"},
      {"0x02aB", true, "02ab"},
      {"0X02AB", true, "02ab"},
      {"0 x 02", true, "02"},   // the blanks go first, then the prefix
      {"0x", true, ""},
      {"", true, ""},
      {" \r\n", true, ""},
      {"abc", false, ""},
      {"0g", false, ""},       // a digit and a letter beyond f
      {"+1", false, ""},       // a sign
      {"-1", false, ""},
      {"x0", false, ""},
      {"0x0x", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    // The byte already there shows that a successful read replaces the contents and does not
    // append: for "" the result must be empty, not ff.
    std::vector<uint8_t> bytes{0xff};
    EXPECT_EQ(HexDecodeLoose(c.text, bytes), c.ok);
    // After a refusal the contents are left unchecked, so nothing here promises what the vector
    // then holds.
    if (c.ok) {
      EXPECT_EQ(BytesToHex(bytes.data(), bytes.size()), c.bytes);
    }
  }
}

class EncryptionKeyPairTest : public identity_test::DataFolderTest {};

// Runs the same call before and after the wallet is loaded. The first has to empty both keys and
// set the error, the second has to clear that error again.
TEST_F(EncryptionKeyPairTest, IsTheWalletsKeyAtTheEncryptionPath) {
  std::string pub = "stale", priv = "stale", error = "stale";
  EXPECT_FALSE(EncryptionKeyPair(pub, priv, error));
  EXPECT_EQ(error, "Kivo HD wallet not connected");
  EXPECT_EQ(pub, "");
  EXPECT_EQ(priv, "");

  LoadFixtureWallet();
  ASSERT_TRUE(EncryptionKeyPair(pub, priv, error));
  EXPECT_EQ(pub, fixture::kEncryption.pub);
  EXPECT_EQ(priv, fixture::kEncryption.priv);
  EXPECT_EQ(error, "");
}

TEST_F(EncryptionKeyPairTest, ALegacySingleKeyWalletHasNone) {
  const std::string id = "legacy1";
  const std::string folder = data_ + "/wallets/" + id;
  ASSERT_TRUE(os::MakeDirectories(folder));
  // The file holds a single private key and nothing to derive others from, so the wallet loads
  // with g_isHdWallet false and has no key at the encryption path.
  const nlohmann::json file = {{"priv", fixture::kReceive[0].priv}};
  ASSERT_TRUE(os::WriteFileAtomic(folder + "/wallet.json", file.dump(2), 0600));
  {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    // The id names the folder under wallets, so it has to be set before EnsureWalletLoaded can
    // find the file. Both happen under the wallet lock.
    g_boundWalletId = id;
    ASSERT_TRUE(EnsureWalletLoaded());
    ASSERT_FALSE(g_isHdWallet);
  }
  std::string pub, priv, error;
  EXPECT_FALSE(EncryptionKeyPair(pub, priv, error));
  // The text is the same as with no wallet at all, although one is loaded here, so a caller cannot
  // tell the two cases apart by the error.
  EXPECT_EQ(error, "Kivo HD wallet not connected");
  EXPECT_EQ(priv, "");
}

}  // namespace
