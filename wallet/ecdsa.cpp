/*
 * Signs 32-byte digests on secp256k1 through OpenSSL and hands back DER signatures whose s is at
 * most half the group order. The three entry points form a chain: the hex form decodes the key and
 * passes the bytes on, the byte form computes the public point, and the key-pair form builds an
 * OpenSSL key, signs and normalises. Each of them clears der first, and it is filled only when the
 * whole chain has succeeded.
 */
#include "wallet/ecdsa.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include "wallet/hex.h"
#include "wallet/keys.h"

namespace {

// A secp256k1 key pair from the scalar and its compressed public point; null on failure.
EVP_PKEY* KeyFromScalar(const uint8_t priv[32], const uint8_t pub[33]) {
  EVP_PKEY* pkey = nullptr;
  // A secure BIGNUM makes the parameter builder keep the scalar in memory it wipes on free.
  BIGNUM* d = BN_secure_new();
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  EVP_PKEY_CTX* ctx = nullptr;
  if (d != nullptr && bld != nullptr && BN_bin2bn(priv, 32, d) != nullptr &&
      OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "secp256k1", 0) == 1 &&
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, d) == 1 &&
      OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, pub, 33) == 1) {
    // The builder holds references to d and pub, not copies, so both must stay alive until this
    // call has copied them into params.
    params = OSSL_PARAM_BLD_to_param(bld);
  }
  if (params != nullptr) ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  // ctx is created only from non-null params, so this null test also catches every earlier
  // failure. The free calls below accept null, which lets success and failure share one clean-up.
  if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx) != 1 ||
      EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_KEYPAIR, params) != 1) {
    EVP_PKEY_free(pkey);
    pkey = nullptr;
  }
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_clear_free(d);
  return pkey;
}

// Replaces a high s of a DER signature by n - s; false when the DER does not parse or re-encode.
bool NormaliseLowS(const std::vector<uint8_t>& raw, std::vector<uint8_t>& der) {
  const unsigned char* p = raw.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(raw.size()));
  if (sig == nullptr) return false;
  bool ok = true;
  const BIGNUM* s = ECDSA_SIG_get0_s(sig);
  // Both s and n - s verify, so the smaller one is chosen. With a toy order of 23 and half order
  // 11, s = 15 becomes 8 while s = 11 stays.
  if (BN_cmp(s, Secp256k1HalfOrder()) > 0) {
    BIGNUM* lowS = BN_new();
    // ECDSA_SIG_set0 replaces both numbers and takes ownership of them, so r must be passed as a
    // copy of its own.
    BIGNUM* r = BN_dup(ECDSA_SIG_get0_r(sig));
    ok = lowS != nullptr && r != nullptr && BN_sub(lowS, Secp256k1Order(), s) == 1 &&
         ECDSA_SIG_set0(sig, r, lowS) == 1;
    // Ownership did not pass to sig, so both numbers are still ours to free.
    if (!ok) {
      BN_free(lowS);
      BN_free(r);
    }
  }
  if (ok) {
    int length = i2d_ECDSA_SIG(sig, nullptr);
    ok = length > 0;
    if (ok) {
      der.resize(static_cast<size_t>(length));
      // i2d_ECDSA_SIG advances the pointer it is given, hence a separate variable.
      unsigned char* out = der.data();
      ok = i2d_ECDSA_SIG(sig, &out) == length;
    }
  }
  ECDSA_SIG_free(sig);
  if (!ok) der.clear();
  return ok;
}

}  // namespace

bool EcdsaSignDigestBytes(const uint8_t priv[32], const uint8_t digest[32], std::vector<uint8_t>& der) {
  der.clear();
  uint8_t pub[33];
  return PubkeyFromPrivBytes(priv, pub) && EcdsaSignDigestForKeyPair(priv, pub, digest, der);
}

bool EcdsaSignDigestForKeyPair(const uint8_t priv[32], const uint8_t pub[33], const uint8_t digest[32],
                               std::vector<uint8_t>& der) {
  der.clear();
  // NormaliseLowS needs the group order, so nothing is signed without it.
  if (Secp256k1Order() == nullptr) return false;
  EVP_PKEY* pkey = KeyFromScalar(priv, pub);
  if (pkey == nullptr) return false;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr);
  std::vector<uint8_t> raw;
  size_t length = 0;
  // No signature digest is set, so the 32 bytes are signed as they are.
  bool ok = ctx != nullptr && EVP_PKEY_sign_init(ctx) == 1 && EVP_PKEY_sign(ctx, nullptr, &length, digest, 32) == 1;
  if (ok) {
    // The first call reports the largest possible size. DER integers vary in length, so the second
    // resize trims raw to what was written.
    raw.resize(length);
    ok = EVP_PKEY_sign(ctx, raw.data(), &length, digest, 32) == 1;
    raw.resize(length);
  }
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  return ok && NormaliseLowS(raw, der) && !der.empty();
}

bool EcdsaSignDigest(const std::string& privHex, const uint8_t digest[32], std::vector<uint8_t>& der) {
  der.clear();
  std::vector<uint8_t> priv = HexToBytes(privHex);
  bool ok = priv.size() == 32 && EcdsaSignDigestBytes(priv.data(), digest, der);
  // Runs for a key of the wrong length too, since those bytes may still be secret.
  if (!priv.empty()) OPENSSL_cleanse(priv.data(), priv.size());
  return ok;
}
