/*
 * Exercises signing of 32-byte digests and the digest used for signed text messages. Signatures
 * are checked by a separate OpenSSL verifier and not against fixed bytes, since each one takes a
 * random nonce. The message tests compare digests and the length prefix in the preimage.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/openssl_check.h"
#include "wallet/crypto/ecdsa.h"
#include "wallet/crypto/hex.h"
#include "wallet/crypto/keys.h"
#include "wallet/crypto/signed_message.h"

namespace {

const char kPriv[] = "619c335025c7f4012e556c2a58b2506e30b8511b53ade95ea316fd8c3286feb9";
const char kPub[] = "025476c2e83188368da1ff3e292e7acafcdb3566bb0ad253f62fc70f07aeee6357";

TEST(Ecdsa, RefusesKeysThatAreNot32Bytes) {
  const uint8_t digest[32] = {1};
  const std::string good = kPriv;
  // In order: 31 bytes, 33 bytes, an odd number of digits, nothing, and the right length with two
  // characters that are not hex.
  for (const std::string& priv : {good.substr(2), good + "00", good.substr(1), std::string(), "zz" + good.substr(2)}) {
    // Starts non-empty to show that a refused key also clears the output.
    std::vector<uint8_t> der = {1, 2, 3};
    EXPECT_FALSE(EcdsaSignDigest(priv, digest, der)) << priv;
    EXPECT_TRUE(der.empty());
  }
}

TEST(Ecdsa, EverySignatureHasLowSAndVerifies) {
  const std::vector<uint8_t> pub = HexToBytes(kPub);
  uint8_t digest[32];
  for (int i = 0; i < 32; ++i) digest[i] = static_cast<uint8_t>(i * 7 + 3);
  std::set<std::vector<uint8_t>> seen;
  // About half of the library's raw signatures have a high s; none may come out.
  for (int i = 0; i < 200; ++i) {
    std::vector<uint8_t> der;
    ASSERT_TRUE(EcdsaSignDigest(kPriv, digest, der));
    // With a low s the longest encoding is 2 + (2 + 33) + (2 + 32) = 71 bytes: r may need a
    // leading zero byte to stay positive, s does not.
    ASSERT_LE(der.size(), 71u);
    ASSERT_TRUE(DerHasLowS(der)) << BytesToHex(der.data(), der.size());
    ASSERT_TRUE(OpensslVerifyDer(pub, digest, der));
    seen.insert(der);
  }
  EXPECT_EQ(seen.size(), 200u) << "each signature takes a fresh nonce";
}

TEST(Ecdsa, SignatureDoesNotVerifyForAnotherDigestOrKey) {
  uint8_t digest[32] = {0x42};
  std::vector<uint8_t> der;
  ASSERT_TRUE(EcdsaSignDigest(kPriv, digest, der));
  std::string otherPub;
  ASSERT_TRUE(PubkeyFromPrivHex("0000000000000000000000000000000000000000000000000000000000000001", otherPub));
  EXPECT_TRUE(OpensslVerifyDer(HexToBytes(kPub), digest, der));
  EXPECT_FALSE(OpensslVerifyDer(HexToBytes(otherPub), digest, der));
  // One flipped bit in the digest has to be enough to make the signature fail.
  digest[31] ^= 1;
  EXPECT_FALSE(OpensslVerifyDer(HexToBytes(kPub), digest, der));
}

struct MessageCase {
  std::string text;
  const char* digest;
};

// The third text is given as UTF-8 bytes. Its literal is split before the "e" because a hex escape
// would otherwise take that letter as another digit.
TEST(SignedMessage, DigestsOfKnownTexts) {
  // Computed by an independent implementation of the message format.
  const MessageCase cases[] = {
      {"", "80e795d4a4caadd7047af389d9f7f220562feb6196032e2131e10563352c4bcc"},
      {"hello world", "0b6b6ce07bc55ee4aeba0098a5e5d2c8986cab228a54199723f9962316633733"},
      {"Gr\xc3\xbc\xc3\x9f" "e", "6a77e771758bb83767fca4987b4459b2f56c35dd5f59c848986cbbf08de63dff"},
  };
  for (const MessageCase& c : cases) {
    std::array<uint8_t, 32> digest = BitcoinMessageDigest(c.text);
    EXPECT_EQ(BytesToHex(digest.data(), 32), c.digest) << c.text;
  }
}

TEST(SignedMessage, LengthPrefixCountsBytes) {
  struct PrefixCase {
    size_t length;
    const char* prefix;
  };
  // Lengths from 253 on take a marker byte and a little-endian number: 70000 is 0x00011170,
  // written fe 70 11 01 00.
  const PrefixCase cases[] = {{252, "fc"}, {253, "fdfd00"}, {65535, "fdffff"}, {70000, "fe70110100"}};
  for (const PrefixCase& c : cases) {
    std::vector<uint8_t> preimage = BitcoinMessagePreimage(std::string(c.length, 'a'));
    // The first 25 bytes are the length 0x18 (24) and the 24 characters of the fixed header. The
    // prefix of the text follows at offset 25.
    const std::string head = BytesToHex(preimage.data(), 25);
    EXPECT_EQ(head, "18" + BytesToHex(reinterpret_cast<const uint8_t*>("Bitcoin Signed Message:\n"), 24));
    const size_t prefixLength = std::string(c.prefix).size() / 2;
    EXPECT_EQ(BytesToHex(preimage.data() + 25, prefixLength), c.prefix) << c.length;
    EXPECT_EQ(preimage.size(), 25 + prefixLength + c.length);
  }
}

}  // namespace
