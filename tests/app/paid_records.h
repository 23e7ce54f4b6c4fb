// Reading back what the game paid for: the payload of a data output, the script an address is paid
// with, the SHA-256 of a tape, and a report's first part opened with the operator's key. For the
// player-action, report and road tests.
#pragma once

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/bie1_decrypt.h"
#include "tests/support/operator_test_key.h"
#include "wallet/crypto/base58.h"
#include "wallet/crypto/hex.h"
#include "wallet/crypto/transaction.h"

namespace paid_records {

inline std::string Sha256Hex(const std::vector<uint8_t>& bytes) {
  uint8_t digest[32];
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr), 1);
  return BytesToHex(digest, length);
}

// The payload of a data output script: OP_FALSE OP_RETURN and one push, read by hand.
inline std::string DataPayload(const std::vector<uint8_t>& s) {
  if (s.size() < 3 || s[0] != 0x00 || s[1] != 0x6A) return "<not a data output>";
  size_t at = 2, length = s[at++];
  if (length == 0x4C) {
    length = s[at];
    at += 1;
  } else if (length == 0x4D) {
    length = s[at] | s[at + 1] << 8;
    at += 2;
  } else if (length == 0x4E) {
    length = size_t(s[at]) | size_t(s[at + 1]) << 8 | size_t(s[at + 2]) << 16 | size_t(s[at + 3]) << 24;
    at += 4;
  }
  if (at + length != s.size()) return "<push length does not match>";
  return std::string(s.begin() + long(at), s.end());
}

inline std::vector<uint8_t> P2pkh(const std::string& address) {
  uint8_t hash160[20];
  EXPECT_TRUE(DecodeAddress(address, hash160)) << address;
  return P2pkhScript(hash160);
}

// The text a report record's first part opens to with the operator's private key alone; "<closed>"
// when it does not open.
inline std::string OpenAsOperator(const nlohmann::json& record) {
  std::string contentKey, text;
  if (!bie1_test::Bie1Decrypt(record.value("wrap_to", ""), operator_test_key::kPriv, contentKey)) return "<closed>";
  if (!bie1_test::DecryptPart(record.value("pmessage1", ""), contentKey, text)) return "<closed>";
  return text;
}

}  // namespace paid_records
