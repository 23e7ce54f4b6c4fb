/*
 * Computes digests and HMACs through algorithm objects that are fetched at first use and kept for
 * the life of the process. The public functions choose algorithm and output size; Digest and Hmac
 * do the work. A fetch that failed leaves a null pointer, which makes the functions that need it
 * return false while the others go on working.
 */
#include "wallet/crypto/hashes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace {

// Fetched algorithm objects are immutable and shared by all threads; fetching them once
// keeps the provider look-up out of every hash.
struct HashAlgorithms {
  EVP_MD* sha256 = nullptr;
  EVP_MD* sha512 = nullptr;
  EVP_MD* ripemd160 = nullptr;
  EVP_MAC* hmac = nullptr;
};

const HashAlgorithms& Algorithms() {
  static const HashAlgorithms algorithms = [] {
    HashAlgorithms a;
    a.sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    a.sha512 = EVP_MD_fetch(nullptr, "SHA512", nullptr);
    a.ripemd160 = EVP_MD_fetch(nullptr, "RIPEMD160", nullptr);
    a.hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return a;
  }();
  return algorithms;
}

// No buffer size is passed, so out must have room for the whole digest: 20, 32 or 64 bytes for the
// algorithms used here.
bool Digest(const EVP_MD* md, const uint8_t* data, size_t length, uint8_t* out) {
  if (md == nullptr) return false;
  unsigned int outLength = 0;
  return EVP_Digest(data, length, out, &outLength, md, nullptr) == 1;
}

// HMAC under the named digest; out holds exactly outSize bytes on success and is wiped on failure.
bool Hmac(const char* digest, const uint8_t* key, size_t keyLength, const uint8_t* data, size_t dataLength,
          uint8_t* out, size_t outSize) {
  EVP_MAC* mac = Algorithms().hmac;
  if (mac == nullptr) return false;
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  if (ctx == nullptr) return false;
  // Length 0 makes OpenSSL measure the digest name itself; the end marker stops it from reading
  // further parameters.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string("digest", const_cast<char*>(digest), 0),
      OSSL_PARAM_construct_end(),
  };
  size_t outLength = 0;
  // outSize is only the room offered to EVP_MAC_final; the last comparison refuses a digest of
  // another length, such as 32 bytes where 64 are wanted.
  bool ok = EVP_MAC_init(ctx, key, keyLength, params) == 1 && EVP_MAC_update(ctx, data, dataLength) == 1 &&
            EVP_MAC_final(ctx, out, &outLength, outSize) == 1 && outLength == outSize;
  EVP_MAC_CTX_free(ctx);  // frees the keyed state, key copy included
  if (!ok) OPENSSL_cleanse(out, outSize);
  return ok;
}

}  // namespace

bool Sha256(const uint8_t* data, size_t length, uint8_t out[32]) {
  return Digest(Algorithms().sha256, data, length, out);
}

// The inner hash goes to a local buffer, so out is written only by the second round.
bool DoubleSha256(const uint8_t* data, size_t length, uint8_t out[32]) {
  uint8_t first[32];
  if (!Sha256(data, length, first)) return false;
  return Sha256(first, sizeof first, out);
}

bool Hash160(const uint8_t* data, size_t length, uint8_t out[20]) {
  uint8_t first[32];
  if (!Sha256(data, length, first)) return false;
  return Digest(Algorithms().ripemd160, first, sizeof first, out);
}

bool Sha512(const uint8_t* data, size_t length, uint8_t out[64]) {
  return Digest(Algorithms().sha512, data, length, out);
}

bool HmacSha256(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t dataLength, uint8_t out[32]) {
  return Hmac("SHA256", key, keyLength, data, dataLength, out, 32);
}

bool HmacSha512(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t dataLength, uint8_t out[64]) {
  return Hmac("SHA512", key, keyLength, data, dataLength, out, 64);
}
