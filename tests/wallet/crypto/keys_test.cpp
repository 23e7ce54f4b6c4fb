/*
 * Checks the step from a private key to its compressed public key, and the layout of the wallet's
 * derivation paths.
 */
#include <gtest/gtest.h>

#include <string>

#include "wallet/crypto/keys.h"

namespace {

struct PubkeyCase {
  const char* priv;
  const char* pub;
};

// The scalars include both ends of the valid range, 1 and n - 1. The last one is written in
// capitals, yet the result is lower-case.
const PubkeyCase kPubkeys[] = {
    {"0000000000000000000000000000000000000000000000000000000000000001",
     "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"},
    // n - 1: the negated generator, same x and odd y.
    {"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140",
     "0379be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"},
    {"619C335025C7F4012E556C2A58B2506E30B8511B53ADE95EA316FD8C3286FEB9",
     "025476c2e83188368da1ff3e292e7acafcdb3566bb0ad253f62fc70f07aeee6357"},
};

TEST(Pubkey, CompressedKeysOfKnownScalars) {
  for (const PubkeyCase& c : kPubkeys) {
    std::string pub = "stale";
    ASSERT_TRUE(PubkeyFromPrivHex(c.priv, pub)) << c.priv;
    EXPECT_EQ(pub, c.pub);
  }
}

TEST(Pubkey, RefusesKeysOfTheWrongSizeAndZero) {
  const std::string one = "0000000000000000000000000000000000000000000000000000000000000001";
  // Sixty-four zeros are well-formed hex of the right size, but zero is not a valid scalar.
  for (const std::string& priv : {one.substr(1), one + "0", one + "00", std::string(), one.substr(2),
                                  std::string(64, '0')}) {
    std::string pub = "stale";
    EXPECT_FALSE(PubkeyFromPrivHex(priv, pub)) << priv;
    EXPECT_EQ(pub, "");
  }
}

TEST(KeyPath, WalletPathsAreHardenedDownToTheAccount) {
  KeyPath path = WalletKeyPath(100, 7);
  // Set top bits mark the first three levels as hardened: 44, 236 and the account 100 (0x64). The
  // last two levels are plain.
  EXPECT_EQ(path, (KeyPath{0x8000002Cu, 0x800000ECu, 0x80000064u, 0u, 7u}));
}

}  // namespace
