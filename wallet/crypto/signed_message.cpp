/*
 * Builds the bytes a signed text message is hashed over and hashes them twice; the digest calls
 * the preimage builder, so both work on the same bytes.
 */
#include "wallet/crypto/signed_message.h"

#include "wallet/crypto/hashes.h"
#include "wallet/crypto/transaction.h"

std::vector<uint8_t> BitcoinMessagePreimage(const std::string& text) {
  static const char kMagic[] = "Bitcoin Signed Message:\n";
  std::vector<uint8_t> preimage;
  preimage.reserve(1 + 24 + 9 + text.size());
  // 0x18 is 24, the length of kMagic without its terminating null.
  preimage.push_back(0x18);
  preimage.insert(preimage.end(), kMagic, kMagic + 24);
  WriteCompactSize(preimage, text.size());
  preimage.insert(preimage.end(), text.begin(), text.end());
  return preimage;
}

std::array<uint8_t, 32> BitcoinMessageDigest(const std::string& text) {
  std::vector<uint8_t> preimage = BitcoinMessagePreimage(text);
  std::array<uint8_t, 32> digest{};
  if (!DoubleSha256(preimage.data(), preimage.size(), digest.data())) digest.fill(0);
  return digest;
}
