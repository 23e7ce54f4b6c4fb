/*
 * Holds the process-wide secp256k1 objects and derives, parses and compresses public keys. Two are
 * built at first use: a libsecp256k1 context for the key operations here, and OpenSSL curve values
 * that are handed out by getters. A build that fails is not tried again, since a static is
 * initialised once; the getters then return null, and the key functions return false without a
 * context.
 */
#include "wallet/crypto/keys.h"

#include <vector>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>

#include "wallet/crypto/hex.h"

namespace {

struct Curve {
  EC_GROUP* group = nullptr;
  BIGNUM* order = nullptr;
  BIGNUM* halfOrder = nullptr;
};

// Made once (thread-safe static initialisation) and only read afterwards.
const Curve& SharedCurve() {
  static const Curve curve = [] {
    Curve c;
    c.group = EC_GROUP_new_by_curve_name(NID_secp256k1);
    c.order = BN_new();
    c.halfOrder = BN_new();
    if (c.group == nullptr || c.order == nullptr || c.halfOrder == nullptr ||
        EC_GROUP_get_order(c.group, c.order, nullptr) != 1 || BN_rshift1(c.halfOrder, c.order) != 1) {
      // The free functions accept null, so one path cleans up after a failure at any step; the
      // empty Curve leaves all three pointers null together.
      EC_GROUP_free(c.group);
      BN_free(c.order);
      BN_free(c.halfOrder);
      return Curve{};
    }
    return c;
  }();
  return curve;
}

}  // namespace

const secp256k1_context* Secp256k1Context() {
  static secp256k1_context* const context = [] {
    secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    // Blinding of the secret-key multiplications against side channels.
    uint8_t seed[32];
    // Without fresh random data there is no context at all, so callers never get an unblinded one.
    const bool ok = c != nullptr && RAND_bytes(seed, sizeof seed) == 1 && secp256k1_context_randomize(c, seed) == 1;
    OPENSSL_cleanse(seed, sizeof seed);
    if (!ok && c != nullptr) {
      secp256k1_context_destroy(c);
      c = nullptr;
    }
    return c;
  }();
  return context;
}

// The first three steps are hardened; the last two are normal as long as index lacks the
// kHardenedIndex bit, which DeriveNormalChildKey would refuse.
KeyPath WalletKeyPath(uint32_t account, uint32_t index) {
  return KeyPath{44 | kHardenedIndex, 236 | kHardenedIndex, account | kHardenedIndex, 0, index};
}

// Borrowed pointers into the shared curve: callers must not free them.
const EC_GROUP* Secp256k1Group() { return SharedCurve().group; }
const BIGNUM* Secp256k1Order() { return SharedCurve().order; }
const BIGNUM* Secp256k1HalfOrder() { return SharedCurve().halfOrder; }

bool PubkeyFromPrivBytes(const uint8_t priv[32], uint8_t pub[33]) {
  const secp256k1_context* ctx = Secp256k1Context();
  if (ctx == nullptr) return false;
  secp256k1_pubkey point;
  size_t length = 33;
  // Refuses zero and scalars of n or above.
  return secp256k1_ec_pubkey_create(ctx, &point, priv) == 1 &&
         secp256k1_ec_pubkey_serialize(ctx, pub, &length, &point, SECP256K1_EC_COMPRESSED) == 1 && length == 33;
}

bool ParsePubkey(const uint8_t* octets, size_t length, secp256k1_pubkey& point) {
  const secp256k1_context* ctx = Secp256k1Context();
  return ctx != nullptr && (length == 33 || length == 65) && secp256k1_ec_pubkey_parse(ctx, &point, octets, length) == 1;
}

bool CompressPubkey(const uint8_t* octets, size_t length, uint8_t out[33]) {
  secp256k1_pubkey point;
  size_t written = 33;
  // ParsePubkey succeeds only with a context, so the && order keeps a null one from reaching the
  // serializer.
  return ParsePubkey(octets, length, point) &&
         secp256k1_ec_pubkey_serialize(Secp256k1Context(), out, &written, &point, SECP256K1_EC_COMPRESSED) == 1 &&
         written == 33;
}

bool PubkeyFromPrivHex(const std::string& privHex, std::string& pubHex) {
  pubHex.clear();
  std::vector<uint8_t> priv = HexToBytes(privHex);
  bool ok = false;
  if (priv.size() == 32) {
    uint8_t pub[33];
    ok = PubkeyFromPrivBytes(priv.data(), pub);
    if (ok) pubHex = BytesToHex(pub, sizeof pub);
  }
  if (!priv.empty()) OPENSSL_cleanse(priv.data(), priv.size());
  return ok;
}
