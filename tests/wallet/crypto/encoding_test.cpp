/*
 * Checks the text encodings around keys and addresses: hex, Base58Check addresses and the P2PKH
 * script. The hex reader and the address functions taking public key text report bad input with an
 * empty result, while DecodeAddress returns false and leaves its buffer alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "wallet/crypto/base58.h"
#include "wallet/crypto/hex.h"

namespace {

std::vector<uint8_t> H(const std::string& hex) { return HexToBytes(hex); }

TEST(Hex, WritesLowerCaseAndReadsEitherCase) {
  const uint8_t bytes[] = {0x00, 0x0A, 0xFF};
  EXPECT_EQ(BytesToHex(bytes, 3), "000aff");
  EXPECT_EQ(BytesToHex(bytes, 0), "");
  const std::vector<uint8_t> expected(bytes, bytes + 3);
  EXPECT_EQ(HexToBytes("000AFF"), expected);
  EXPECT_EQ(HexToBytes("000aff"), expected);
  EXPECT_EQ(HexToBytes("aBcD"), (std::vector<uint8_t>{0xAB, 0xCD}));
}

TEST(Hex, StrictReaderRefusesAnythingButPairsOfDigits) {
  // An empty result means refusal, and empty text gives the same, so a caller has to check the
  // size it expects. The last literal is split so that the hex escape does not swallow the digit
  // 0.
  for (const char* text : {"", "0", "abc", "0g", "g0", " 00", "00 ", "0x00", "00:11", "0-", "\x80" "0"}) {
    EXPECT_TRUE(HexToBytes(text).empty()) << "\"" << text << "\"";
  }
}

struct AddressCase {
  const char* hash160;
  const char* address;
};

// Base58Check examples, each checked against an independent implementation.
const AddressCase kAddresses[] = {
    {"0000000000000000000000000000000000000000", "1111111111111111111114oLvT2"},
    {"ffffffffffffffffffffffffffffffffffffffff", "1QLbz7JHiBTspS962RLKV8GndWFwi5j6Qr"},
    {"1d0f172a0ecb48aee1be1f2687d2963ae33f71a1", "13eeg4y5wYGxNTxBEuWLPFauoMJQLxdoip"},
    {"751e76e8199196d454941c45d1b3a323f1433bd6", "1BgGZ9tcN4rm9KBzDn7KprQz87SZ26SAMH"},
};

TEST(Address, EncodesAndDecodesKnownHash160s) {
  for (const AddressCase& c : kAddresses) {
    std::vector<uint8_t> hash = H(c.hash160);
    ASSERT_EQ(hash.size(), 20u);
    EXPECT_EQ(AddressFromHash160(hash.data()), c.address);
    uint8_t decoded[20];
    ASSERT_TRUE(DecodeAddress(c.address, decoded)) << c.address;
    EXPECT_EQ(BytesToHex(decoded, 20), c.hash160);
  }
  // A leading zero byte becomes one "1": the version byte and twenty zero bytes give 21 of them,
  // and the checksum adds six characters.
  EXPECT_EQ(std::string(kAddresses[0].address).size(), 27u);
}

TEST(Address, FromCompressedPublicKeyOnly) {
  // The public key of the private key 1 (the generator).
  const std::string compressed = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
  EXPECT_EQ(AddressFromPubkeyHex(compressed), "1BgGZ9tcN4rm9KBzDn7KprQz87SZ26SAMH");
  const std::string uncompressed =
      "0479be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"
      "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8";
  EXPECT_EQ(AddressFromPubkeyHex(uncompressed), "");
  EXPECT_EQ(AddressFromPubkeyHex(compressed.substr(0, 64)), "");
  // The length is still 66, so it is the character check that has to refuse this one.
  EXPECT_EQ(AddressFromPubkeyHex(" " + compressed.substr(1)), "");
}

TEST(Address, DecodeRefusesAndLeavesOutputUntouched) {
  const std::string good = "1BgGZ9tcN4rm9KBzDn7KprQz87SZ26SAMH";
  std::string badChecksum = good;
  // "J" is a valid Base58 digit, so the text still decodes and only the checksum comparison can
  // refuse it.
  badChecksum.back() = 'J';
  std::string withZero = good;
  withZero[5] = '0';
  std::string withO = good;
  withO[5] = 'O';
  std::string withI = good;
  withI[5] = 'I';
  std::string withL = good;
  withL[5] = 'l';
  // Each entry fails for its own reason. The 25 ones decode to 25 zero bytes, which is the right
  // length and version, but the checksum of a zero payload is not zero.
  const std::string refused[] = {
      badChecksum,
      "3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLy",  // valid Base58Check, version 0x05
      std::string(25, '1'),
      good + "11",                           // 36 characters
      std::string(21, '1') + "4oLvT",        // 26 characters, the checksum cut short
      withZero, withO, withI, withL,
      "",
  };
  for (const std::string& text : refused) {
    uint8_t out[20];
    // A known pattern, so that even a partial write before the refusal shows up.
    std::memset(out, 0xAA, sizeof out);
    EXPECT_FALSE(DecodeAddress(text, out)) << text;
    for (uint8_t b : out) ASSERT_EQ(b, 0xAA) << text;
  }
}

TEST(Address, P2pkhScriptBytes) {
  std::vector<uint8_t> hash = H("1d0f172a0ecb48aee1be1f2687d2963ae33f71a1");
  std::vector<uint8_t> script = P2pkhScript(hash.data());
  // 76 a9 duplicates and hashes the public key, 14 pushes the 20 bytes of the hash, and 88 ac
  // compares it and checks the signature: 25 bytes in all.
  EXPECT_EQ(BytesToHex(script.data(), script.size()), "76a9141d0f172a0ecb48aee1be1f2687d2963ae33f71a188ac");
}

}  // namespace
