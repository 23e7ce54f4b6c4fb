/*
 * Checks a 12-word mnemonic and stretches a mnemonic into a 64-byte seed. MnemonicIsValid looks
 * each word up in a shared index, packs the 11-bit positions into bytes and compares the checksum.
 * Bip39Seed does not call it, so a caller that wants only valid phrases must check first. Only the
 * index outlives a call.
 */
#include "wallet/crypto/bip39.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "wallet/crypto/hashes.h"

namespace {

// Word -> list index, built once.
const std::unordered_map<std::string_view, int>& WordIndex() {
  static const std::unordered_map<std::string_view, int> index = [] {
    std::unordered_map<std::string_view, int> m;
    m.reserve(2048);
    for (int i = 0; i < 2048; ++i) m.emplace(kBip39EnglishWords[i], i);
    return m;
  }();
  return index;
}

}  // namespace

bool MnemonicIsValid(const std::string& mnemonic) {
  const auto& index = WordIndex();
  int indexes[12];
  int count = 0;
  std::string word;
  bool ok = true;
  // One pass past the end flushes the last word.
  for (size_t i = 0; i <= mnemonic.size() && ok; ++i) {
    char c = i < mnemonic.size() ? mnemonic[i] : ' ';
    if (c != ' ' && c != '\t') {
      word.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      continue;
    }
    if (word.empty()) continue;
    auto found = index.find(word);
    // The count test comes before the store, so a thirteenth word fails here instead of writing
    // past indexes[11].
    if (found == index.end() || count == 12) {
      ok = false;
    } else {
      indexes[count++] = found->second;
    }
    OPENSSL_cleanse(&word[0], word.size());
    word.clear();
  }
  if (!word.empty()) OPENSSL_cleanse(&word[0], word.size());
  ok = ok && count == 12;
  if (ok) {
    // 12 x 11 bits: 128 bits of entropy, then the 4-bit checksum.
    uint8_t bits[17] = {0};
    for (int w = 0; w < 12; ++w) {
      for (int b = 0; b < 11; ++b) {
        if ((indexes[w] >> (10 - b)) & 1) {
          // Highest bit first: bit 0 of word 1 has pos 11, which is mask 0x10 in bits[1].
          int pos = w * 11 + b;
          bits[pos / 8] |= static_cast<uint8_t>(0x80 >> (pos % 8));
        }
      }
    }
    uint8_t hash[32];
    ok = Sha256(bits, 16, hash) && (hash[0] & 0xF0) == (bits[16] & 0xF0);
    OPENSSL_cleanse(bits, sizeof bits);
    OPENSSL_cleanse(hash, sizeof hash);
  }
  OPENSSL_cleanse(indexes, sizeof indexes);
  return ok;
}

// Case and spacing that MnemonicIsValid accepts still change the seed, since the text is hashed
// without normalising.
bool Bip39Seed(const std::string& mnemonic, const std::string& passphrase, uint8_t seed[64]) {
  // Both lengths are cast to int below; the lower passphrase limit leaves room for the 8
  // characters of "mnemonic".
  if (mnemonic.size() > 0x7FFFFFFF || passphrase.size() > 0x7FFFFFF0) {
    OPENSSL_cleanse(seed, 64);
    return false;
  }
  std::string salt = "mnemonic" + passphrase;
  bool ok = PKCS5_PBKDF2_HMAC(mnemonic.data(), static_cast<int>(mnemonic.size()),
                              reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                              2048, EVP_sha512(), 64, seed) == 1;
  OPENSSL_cleanse(&salt[0], salt.size());
  if (!ok) OPENSSL_cleanse(seed, 64);
  return ok;
}
