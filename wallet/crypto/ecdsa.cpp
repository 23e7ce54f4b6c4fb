#include "wallet/crypto/ecdsa.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <secp256k1.h>

#include "wallet/crypto/hex.h"
#include "wallet/crypto/keys.h"

bool EcdsaSignDigestBytes(const uint8_t priv[32], const uint8_t digest[32], std::vector<uint8_t>& der) {
  der.clear();
  const secp256k1_context* ctx = Secp256k1Context();
  if (ctx == nullptr) return false;
  // Fresh random data mixed into the deterministic nonce: two signatures of one digest differ, and a weak
  // generator alone cannot give the nonce away.
  uint8_t extra[32];
  secp256k1_ecdsa_signature sig;
  bool ok = RAND_bytes(extra, sizeof extra) == 1 &&
            secp256k1_ecdsa_sign(ctx, &sig, digest, priv, secp256k1_nonce_function_rfc6979, extra) == 1;
  OPENSSL_cleanse(extra, sizeof extra);
  if (!ok) return false;
  // The library makes only low-S signatures; DER of those takes at most 71 bytes.
  der.resize(72);
  size_t length = der.size();
  ok = secp256k1_ecdsa_signature_serialize_der(ctx, der.data(), &length, &sig) == 1 && length > 0;
  der.resize(ok ? length : 0);
  return ok;
}

bool EcdsaSignDigest(const std::string& privHex, const uint8_t digest[32], std::vector<uint8_t>& der) {
  der.clear();
  std::vector<uint8_t> priv = HexToBytes(privHex);
  bool ok = priv.size() == 32 && EcdsaSignDigestBytes(priv.data(), digest, der);
  if (!priv.empty()) OPENSSL_cleanse(priv.data(), priv.size());
  return ok;
}
