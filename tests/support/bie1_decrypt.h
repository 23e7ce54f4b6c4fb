// The reading side of direct messages, for tests only (the program never decrypts): the published BIE1
// decryption with a private key, and AES-256-CBC decryption of a message part. Written on OpenSSL's own
// calls, apart from the program's helpers, so that a fault shared by both sides cannot hide.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>
#include <openssl/sha.h>

namespace bie1_test {

// Lower- or upper-case hex to bytes; empty for anything else.
inline std::vector<uint8_t> FromHex(const std::string& hex) {
  auto value = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<uint8_t> out;
  if (hex.size() % 2 != 0) return out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = value(hex[i]), low = value(hex[i + 1]);
    if (high < 0 || low < 0) return {};
    out.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return out;
}

// AES-CBC decryption with PKCS#7; false when the padding does not check.
inline bool CbcDecrypt(const EVP_CIPHER* cipher, const uint8_t* key, const uint8_t* iv, const uint8_t* data,
                       size_t length, std::string& plain) {
  plain.clear();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::vector<uint8_t> out(length + 16);
  int written = 0, last = 0;
  const bool ok = EVP_DecryptInit_ex(ctx, cipher, nullptr, key, iv) == 1 &&
                  EVP_DecryptUpdate(ctx, out.data(), &written, data, static_cast<int>(length)) == 1 &&
                  EVP_DecryptFinal_ex(ctx, out.data() + written, &last) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (ok) plain.assign(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(written + last));
  return ok;
}

// Electrum's BIE1 decryption: R from the message, S = d*R compressed, (iv, kE, kM) = SHA-512(S), the tag
// checked over everything before it, then AES-128-CBC under kE and iv. false for any mismatch.
inline bool Bie1Decrypt(const std::string& hex, const std::string& privHex, std::string& plain) {
  plain.clear();
  const std::vector<uint8_t> blob = FromHex(hex);
  const std::vector<uint8_t> priv = FromHex(privHex);
  if (blob.size() < 4 + 33 + 16 + 32 || std::memcmp(blob.data(), "BIE1", 4) != 0 || priv.size() != 32) return false;
  EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_secp256k1);
  EC_POINT* r = EC_POINT_new(group);
  EC_POINT* s = EC_POINT_new(group);
  BIGNUM* d = BN_bin2bn(priv.data(), 32, nullptr);
  uint8_t shared[33];
  const bool pointOk = EC_POINT_oct2point(group, r, blob.data() + 4, 33, nullptr) == 1 &&
                       EC_POINT_mul(group, s, nullptr, r, d, nullptr) == 1 &&
                       EC_POINT_point2oct(group, s, POINT_CONVERSION_COMPRESSED, shared, 33, nullptr) == 33;
  BN_clear_free(d);
  EC_POINT_free(s);
  EC_POINT_free(r);
  EC_GROUP_free(group);
  if (!pointOk) return false;

  uint8_t h[64];
  SHA512(shared, sizeof shared, h);
  const size_t macAt = blob.size() - 32;
  uint8_t tag[32];
  unsigned int tagLength = 0;
  HMAC(EVP_sha256(), h + 32, 32, blob.data(), macAt, tag, &tagLength);
  if (tagLength != 32 || CRYPTO_memcmp(tag, blob.data() + macAt, 32) != 0) return false;
  return CbcDecrypt(EVP_aes_128_cbc(), h + 16, h, blob.data() + 37, macAt - 37, plain);
}

// A message part: 32 hex digits of IV, then the AES-256-CBC ciphertext under the 32-byte content key.
inline bool DecryptPart(const std::string& hex, const std::string& key, std::string& plain) {
  plain.clear();
  const std::vector<uint8_t> blob = FromHex(hex);
  if (blob.size() < 32 || blob.size() % 16 != 0 || key.size() != 32) return false;
  return CbcDecrypt(EVP_aes_256_cbc(), reinterpret_cast<const uint8_t*>(key.data()), blob.data(), blob.data() + 16,
                    blob.size() - 16, plain);
}

}  // namespace bie1_test
