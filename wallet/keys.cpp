/*
 * Derives compressed secp256k1 public keys from private ones and builds the wallet's key paths.
 * The group, its order and half the order sit in one process-wide object made on first use, which
 * the accessors hand out and the derivation reads. The hex form decodes to bytes, calls the byte
 * form and wipes its copy of the key.
 */
#include "wallet/keys.h"

#include <vector>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include "wallet/hex.h"

namespace {

// Either all three pointers are set or all are null, so a null group also means that there are no
// orders.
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

KeyPath WalletKeyPath(uint32_t account, uint32_t index) {
  // Account 0 and index 5 give 0x8000002C, 0x800000EC, 0x80000000, 0, 5.
  return KeyPath{44 | kHardenedIndex, 236 | kHardenedIndex, account | kHardenedIndex, 0, index};
}

const EC_GROUP* Secp256k1Group() { return SharedCurve().group; }
const BIGNUM* Secp256k1Order() { return SharedCurve().order; }
const BIGNUM* Secp256k1HalfOrder() { return SharedCurve().halfOrder; }

bool PubkeyFromPrivBytes(const uint8_t priv[32], uint8_t pub[33]) {
  const EC_GROUP* group = Secp256k1Group();
  if (group == nullptr) return false;
  BIGNUM* d = BN_secure_new();
  EC_POINT* point = EC_POINT_new(group);
  BN_CTX* ctx = BN_CTX_new();
  bool ok = d != nullptr && point != nullptr && ctx != nullptr;
  if (ok) {
    // Asks the library for its constant-time paths, so that timing tells less about the private
    // scalar.
    BN_set_flags(d, BN_FLG_CONSTTIME);
    // A zero scalar gives the point at infinity, which encodes to one byte instead of 33, so it
    // ends as false.
    ok = BN_bin2bn(priv, 32, d) != nullptr && EC_POINT_mul(group, point, d, nullptr, nullptr, ctx) == 1 &&
         EC_POINT_point2oct(group, point, POINT_CONVERSION_COMPRESSED, pub, 33, ctx) == 33;
  }
  BN_CTX_free(ctx);
  EC_POINT_clear_free(point);
  BN_clear_free(d);
  return ok;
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
  // Wiped on success and failure alike, a key of the wrong length included; privHex stays the
  // caller's to wipe.
  if (!priv.empty()) OPENSSL_cleanse(priv.data(), priv.size());
  return ok;
}
