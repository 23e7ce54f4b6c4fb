// Test helpers that check signatures with OpenSSL directly, apart from the engine's own code.
#pragma once

#include <cstdint>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

// True when the DER signature verifies for the 32-byte digest under the SEC1 public key.
inline bool OpensslVerifyDer(const std::vector<uint8_t>& pub, const uint8_t digest[32],
                             const std::vector<uint8_t>& der) {
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "secp256k1", 0);
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size());
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* pkey = nullptr;
  bool ok = ctx != nullptr && EVP_PKEY_fromdata_init(ctx) == 1 &&
            EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_PUBLIC_KEY, params) == 1;
  EVP_PKEY_CTX* vctx = ok ? EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr) : nullptr;
  ok = vctx != nullptr && EVP_PKEY_verify_init(vctx) == 1 &&
       EVP_PKEY_verify(vctx, der.data(), der.size(), digest, 32) == 1;
  EVP_PKEY_CTX_free(vctx);
  EVP_PKEY_free(pkey);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  return ok;
}

// True when the DER signature parses and its s is at most n/2 of secp256k1.
inline bool DerHasLowS(const std::vector<uint8_t>& der) {
  const unsigned char* p = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
  if (sig == nullptr) return false;
  BIGNUM* half = nullptr;
  BN_hex2bn(&half, "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF5D576E7357A4501DDFE92F46681B20A0");
  bool low = BN_cmp(ECDSA_SIG_get0_s(sig), half) <= 0;
  BN_free(half);
  ECDSA_SIG_free(sig);
  return low;
}
