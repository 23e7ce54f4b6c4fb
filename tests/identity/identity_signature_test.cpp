// Signing with the fixture wallet's identity key, and every signature, key and hex form that the checks
// accept or refuse.
#include "identity/identity_signature.h"

#include <openssl/bn.h>
#include <openssl/ecdsa.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/identity/identity_fixture.h"
#include "wallet/crypto/bip32.h"
#include "wallet/crypto/ecdsa.h"
#include "wallet/crypto/hashes.h"
#include "wallet/crypto/hex.h"
#include "wallet/crypto/keys.h"
#include "wallet/crypto/signed_message.h"

namespace {

using identity_test::DataFolderTest;

// The tests work from one signature: SetUp has IdentitySign sign this text with the fixture
// wallet's key, and the tests pass altered copies of the signature, key or text to
// VerifySignedMessage. The helpers below turn a DER signature into r || s and then base64, so that
// tests can also sign digests of their own choosing. HexDecode and CompressedPubkeyHex are checked
// directly, and the last fixture covers signing without a usable wallet. The wallet is global
// state, so code that arranges it or derives from it holds g_walletMutex.
const char kText[] = "VD1|arcade_score|arcade|bob|bob|170|brikfall|123|168|abcdef|1Xy";

std::string Base64(const std::vector<uint8_t>& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes fill a 24-bit group that is read as four 6-bit indexes; absent bytes count as
    // zero bits and their characters become '='. A 64-byte signature is 21 full groups and one
    // byte over, so 84 + 4 = 88 characters ending in "==".
    uint32_t group = uint32_t{bytes[i]} << 16;
    if (i + 1 < bytes.size()) group |= uint32_t{bytes[i + 1]} << 8;
    if (i + 2 < bytes.size()) group |= bytes[i + 2];
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  return out;
}

// r || s of a DER signature.
std::vector<uint8_t> Compact(const std::vector<uint8_t>& der) {
  const unsigned char* p = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
  // When the DER does not parse, the test is marked failed and 64 zero bytes go back, so callers
  // still get a buffer of the expected size.
  std::vector<uint8_t> rs(64);
  EXPECT_NE(sig, nullptr);
  if (sig) {
    // The padded form writes exactly 32 bytes. Without the leading zeros a short r or s would sit
    // at the wrong offset. The get0 calls lend pointers owned by sig, so freeing sig is enough.
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), rs.data(), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), rs.data() + 32, 32);
    ECDSA_SIG_free(sig);
  }
  return rs;
}

// The signature of a digest by a private key, as base64 of r || s.
std::string SignDigestBase64(const std::string& privHex, const uint8_t digest[32]) {
  std::vector<uint8_t> der;
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and so does not
  // compile in a function that returns a string.
  EXPECT_TRUE(EcdsaSignDigest(privHex, digest, der));
  return Base64(Compact(der));
}

std::vector<uint8_t> Decode64(const std::string& text) {
  // Only for well-formed signatures of this test: 88 characters, "==" at the end.
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') continue;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    bits = (bits << 6) | static_cast<uint32_t>(std::string(alphabet).find(c));
    count += 6;
    // A byte is taken as soon as eight bits are waiting; older bits are cut by the cast or shift
    // out of the top. For 88 characters, 86 carry data: 516 bits give 64 bytes, and the last 4
    // bits are dropped.
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return out;
}

class IdentitySignatureTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    LoadFixtureWallet();
    std::string error;
    // A failed assertion here ends SetUp and the test body does not run, so the tests can rely on
    // pub_ and sig_ being filled.
    ASSERT_TRUE(IdentitySign(kText, pub_, sig_, error)) << error;
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    std::string address, otherPub;
    // This path gives the private key that matches pub_, which lets the tests sign unusual digests
    // as the identity. The path below gives a second key of the same wallet to act as the wrong
    // signer.
    ASSERT_TRUE(DeriveKeyAtPath(WalletKeyPath(100, 0), identityPriv_, otherPub, address));
    ASSERT_TRUE(DeriveKeyAtPath(WalletKeyPath(1, 0), otherPriv_, otherPub_, address));
  }
  std::string pub_, sig_, identityPriv_, otherPriv_, otherPub_;
};

TEST_F(IdentitySignatureTest, SignsWithTheIdentityKeyInTheFixedForm) {
  EXPECT_EQ(pub_, g_identityPubHex);
  EXPECT_NE(pub_, g_walletPubHex) << "the identity key is not the receive key";
  ASSERT_EQ(sig_.size(), 88u);
  EXPECT_EQ(sig_.substr(86), "==");
  const std::vector<uint8_t> rs = Decode64(sig_);
  ASSERT_EQ(rs.size(), 64u);
  BIGNUM* s = BN_bin2bn(rs.data() + 32, 32, nullptr);
  // If (r, s) verifies, (r, n - s) does too, so keeping s at or below half the order leaves one
  // form for the signer to write.
  EXPECT_LE(BN_cmp(s, Secp256k1HalfOrder()), 0) << "low S";
  BN_free(s);

  // Over the signed-message digest in particular: the plain digest check holds for it.
  const std::array<uint8_t, 32> digest = BitcoinMessageDigest(kText);
  std::vector<uint8_t> key = HexToBytes(pub_);
  // VerifySignedMessage alone would not show which digest was signed, since it also accepts
  // signatures over SHA-256 of the text taken once or twice.
  EXPECT_TRUE(EcdsaVerifyDigest(digest.data(), rs, key));
  EXPECT_TRUE(VerifySignedMessage(kText, pub_, sig_));
}

TEST_F(IdentitySignatureTest, AcceptedAndRefusedSignatureForms) {
  std::vector<uint8_t> rs = Decode64(sig_);
  std::vector<uint8_t> prefixed = rs;
  // With one byte in front, the signature is 65 bytes long. The two values, 0x1f and 0x00, show
  // that this byte does not decide the result.
  prefixed.insert(prefixed.begin(), 0x1f);
  std::vector<uint8_t> prefixedOther = rs;
  prefixedOther.insert(prefixedOther.begin(), 0x00);

  // n - s: the same signature with a high S, as other signers may write it.
  std::vector<uint8_t> highS = rs;
  BIGNUM* s = BN_bin2bn(rs.data() + 32, 32, nullptr);
  BIGNUM* ns = BN_new();
  // The signer's s is low, so n - s falls in the upper half; r stays as it is.
  ASSERT_EQ(BN_sub(ns, Secp256k1Order(), s), 1);
  BN_bn2binpad(ns, highS.data() + 32, 32);
  BN_free(s);
  BN_free(ns);

  uint8_t single[32], twice[32], thrice[32];
  const std::string text = kText;
  // Each hash is taken over the one before it, which gives digests for both sides of the limit:
  // two rounds are accepted, three are not.
  ASSERT_TRUE(Sha256(reinterpret_cast<const uint8_t*>(text.data()), text.size(), single));
  ASSERT_TRUE(Sha256(single, 32, twice));
  ASSERT_TRUE(Sha256(twice, 32, thrice));
  const std::array<uint8_t, 32> message = BitcoinMessageDigest(kText);

  std::string withEquals = sig_.substr(0, 40) + "=" + sig_.substr(40);
  std::string withBreak = sig_.substr(0, 44) + "\r\n" + sig_.substr(44);
  std::string withDash = sig_.substr(0, 10) + "-" + sig_.substr(10);
  std::string withUnderscore = sig_.substr(0, 10) + "_" + sig_.substr(10);
  std::vector<uint8_t> shortSig(rs.begin(), rs.end() - 1);
  // One byte before and one after make 1 + 64 + 1 = 66, a byte past the longest accepted form.
  std::vector<uint8_t> longSig = prefixed;
  longSig.push_back(0);

  struct Case {
    const char* name;
    std::string signature;
    bool accepted;
  } cases[] = {
      {"as made", sig_, true},
      {"without its padding", sig_.substr(0, 86), true},
      {"with a line break inside", withBreak, true},
      {"with '=' inside", withEquals, true},
      {"with blanks around", "  " + sig_ + "\n", true},
      {"65 bytes with a first byte 0x1f", Base64(prefixed), true},
      {"65 bytes with a first byte 0x00", Base64(prefixedOther), true},
      {"high S", Base64(highS), true},
      {"over SHA-256 of the text", SignDigestBase64(identityPriv_, single), true},
      {"over SHA-256 twice of the text", SignDigestBase64(identityPriv_, twice), true},
      {"over SHA-256 thrice of the text", SignDigestBase64(identityPriv_, thrice), false},
      {"with a '-'", withDash, false},
      {"with a '_'", withUnderscore, false},
      {"63 bytes", Base64(shortSig), false},
      {"66 bytes", Base64(longSig), false},
      {"empty", "", false},
      {"by another key", SignDigestBase64(otherPriv_, message.data()), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VerifySignedMessage(kText, pub_, c.signature), c.accepted) << c.name;
  }
  // Blanks around a signature are tolerated, but a blank added to the text changes its digest.
  EXPECT_FALSE(VerifySignedMessage(std::string(kText) + " ", pub_, sig_)) << "another text";
  EXPECT_FALSE(VerifySignedMessage(kText, otherPub_, sig_)) << "another key";
}

TEST_F(IdentitySignatureTest, AcceptedAndRefusedKeyForms) {
  std::vector<uint8_t> key = HexToBytes(pub_);
  std::string uncompressed;
  {
    // The uncompressed form of the identity key.
    EC_POINT* point = EC_POINT_new(Secp256k1Group());
    ASSERT_EQ(EC_POINT_oct2point(Secp256k1Group(), point, key.data(), key.size(), nullptr), 1);
    uint8_t full[65];
    // The full form is 0x04, then 32 bytes of x and 32 of y, so the call must report 65 bytes
    // written.
    ASSERT_EQ(EC_POINT_point2oct(Secp256k1Group(), point, POINT_CONVERSION_UNCOMPRESSED, full, 65, nullptr), 65u);
    EC_POINT_free(point);
    uncompressed = BytesToHex(full, 65);
  }
  std::string offCurve = uncompressed;
  // Changing the last hex digit of y keeps the length, the prefix and x, so the refusal has to
  // come from the curve check.
  offCurve.back() = offCurve.back() == '0' ? '1' : '0';
  std::string upper = pub_;
  for (char& c : upper) c = static_cast<char>(toupper(c));

  struct Case {
    const char* name;
    std::string pubHex;
    bool accepted;
  } cases[] = {
      {"compressed", pub_, true},
      {"upper case with 0X and blanks", "  0X" + upper + "\t", true},
      {"uncompressed", uncompressed, true},
      {"uncompressed off the curve", offCurve, false},
      {"compressed with 04 prefix", "04" + pub_.substr(2), false},
      {"truncated", pub_.substr(0, 64), false},
      {"not hex", "zz" + pub_.substr(2), false},
      {"empty", "", false},
  };
  // The signature stays the valid one throughout, so each result depends on the key text alone.
  for (const Case& c : cases) {
    EXPECT_EQ(VerifySignedMessage(kText, c.pubHex, sig_), c.accepted) << c.name;
  }

  std::vector<uint8_t> full = HexToBytes(uncompressed);
  EXPECT_EQ(CompressedPubkeyHex(full), pub_);
  EXPECT_EQ(CompressedPubkeyHex(key), pub_);
  std::vector<uint8_t> unchecked(33, 0);
  unchecked[0] = 0x03;
  // A 33-byte key with a compressed prefix comes back as hex unexamined, so a non-empty result
  // does not prove that the key is a point on the curve. The 65-byte form is checked, as the
  // off-curve case below shows.
  EXPECT_EQ(CompressedPubkeyHex(unchecked), "03" + std::string(64, '0')) << "a compressed key is not checked";
  std::vector<uint8_t> wrongPrefix = key;
  wrongPrefix[0] = 0x04;
  EXPECT_EQ(CompressedPubkeyHex(wrongPrefix), "");
  EXPECT_EQ(CompressedPubkeyHex(HexToBytes(offCurve)), "");
  // Lengths other than 33 and 65 give an empty string, whatever the first byte says.
  EXPECT_EQ(CompressedPubkeyHex(std::vector<uint8_t>(64, 2)), "");
  EXPECT_EQ(CompressedPubkeyHex(std::vector<uint8_t>(66, 4)), "");
  EXPECT_EQ(CompressedPubkeyHex({}), "");
}

TEST(HexDecode, ToleratesPrefixAndOuterBlanksOnly) {
  // Blanks and one 0x or 0X are skipped at the outside only. Text with no digits left succeeds
  // with no bytes, while an odd count such as "0x123" fails, as do signs, which a number parser
  // would take.
  struct Case {
    std::string text;
    bool ok;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"  0X02AB  ", true, {0x02, 0xAB}},
      {"0xabCD", true, {0xAB, 0xCD}},
      {"\t\n\v\f\r02\r\n", true, {0x02}},
      {"", true, {}},
      {"   ", true, {}},
      {"0x", true, {}},
      {"02 AB", false, {}},
      {"0x123", false, {}},
      {"0g", false, {}},
      {"+1", false, {}},
      {"-1", false, {}},
      {"x0", false, {}},
  };
  for (const Case& c : cases) {
    // The two old bytes show that a successful decode replaces the contents, even when the result
    // is empty. After a failure the contents are left unchecked.
    std::vector<uint8_t> bytes{9, 9};
    EXPECT_EQ(HexDecode(c.text, bytes), c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << "'" << c.text << "'";
    }
  }
}

// Loads no wallet in SetUp, so the cases can set the wallet globals themselves.
class IdentitySignFailureTest : public DataFolderTest {};

TEST_F(IdentitySignFailureTest, NeedsALoadedHdWallet) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing and touch only
    // globals.
    void (*arrange)();
    const char* error;
  } cases[] = {
      {"no wallet", [] {}, "Kivo HD wallet not connected"},
      {"legacy wallet",
       [] {
         g_walletPrivHex = std::string(63, '0') + "1";
         g_walletAddress = "1BgGZ9tcN4rm9KBzDn7KprQz87SZ26SAMH";
         g_isHdWallet = false;
       },
       "Kivo HD wallet not connected"},
      {"HD wallet without its mnemonic",
       [] {
         g_walletPrivHex = std::string(63, '0') + "1";
         g_walletAddress = "1BgGZ9tcN4rm9KBzDn7KprQz87SZ26SAMH";
         g_isHdWallet = true;
       },
       "could not derive Kivo identity key"},
  };
  for (const Case& c : cases) {
    {
      std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
      // Clears what the previous case arranged, so that the cases do not depend on their order.
      ForgetWallet();
      c.arrange();
    }
    // The old values prove that a failed signing empties both outputs and replaces the error, so a
    // caller cannot pick up a stale signature.
    std::string pub = "old", sig = "old", error = "old";
    EXPECT_FALSE(IdentitySign("text", pub, sig, error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(pub, "") << c.name;
    EXPECT_EQ(sig, "") << c.name;
  }
}

}  // namespace
