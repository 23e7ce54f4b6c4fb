/*
 * Derives private keys below the loaded mnemonic: mnemonic to seed, seed to master key, then one
 * DeriveChildKey for each index of the path. Seed and master key stay in globals with a validity
 * flag each, so later calls do only the path steps. After g_mnemonic changes, ForgetCachedKeys
 * must run, or keys of the old wallet would still be derived. An extended key is 64 bytes, the key
 * and then the chain code.
 */
#include "wallet/bip32.h"

#include <cstring>

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include "wallet/base58.h"
#include "wallet/bip39.h"
#include "wallet/hashes.h"
#include "wallet/hd_wallet.h"
#include "wallet/hex.h"

uint8_t g_seed[64];
bool g_seedValid = false;
uint8_t g_masterKey[32];
uint8_t g_masterChainCode[32];
bool g_masterKeyValid = false;

namespace {

// (IL + parent) mod n into child; false when IL >= n, the sum is zero or a BN call fails.
bool AddTweak(const uint8_t il[32], const uint8_t parent[32], uint8_t child[32]) {
  // Borrowed: it is used here but not freed with the other numbers.
  const BIGNUM* order = Secp256k1Order();
  if (order == nullptr) return false;
  BN_CTX* ctx = BN_CTX_secure_new();
  BIGNUM* tweak = BN_secure_new();
  BIGNUM* key = BN_secure_new();
  BIGNUM* sum = BN_secure_new();
  bool ok = ctx != nullptr && tweak != nullptr && key != nullptr && sum != nullptr;
  if (ok) {
    // Asks OpenSSL for its constant-time paths where it has them, since these numbers are secret.
    BN_set_flags(tweak, BN_FLG_CONSTTIME);
    BN_set_flags(key, BN_FLG_CONSTTIME);
    BN_set_flags(sum, BN_FLG_CONSTTIME);
    // IL is compared with n before the addition, because the modular sum would hide a value that
    // is too large. The padded output keeps leading zero bytes, so the key is always 32 bytes.
    ok = BN_bin2bn(il, 32, tweak) != nullptr && BN_cmp(tweak, order) < 0 &&
         BN_bin2bn(parent, 32, key) != nullptr && BN_mod_add(sum, tweak, key, order, ctx) == 1 &&
         !BN_is_zero(sum) && BN_bn2binpad(sum, child, 32) == 32;
  }
  // The free calls accept null, so this cleanup also serves a partly failed allocation.
  BN_clear_free(tweak);
  BN_clear_free(key);
  BN_clear_free(sum);
  BN_CTX_free(ctx);
  return ok;
}

void WipeMaster() {
  OPENSSL_cleanse(g_masterKey, sizeof g_masterKey);
  OPENSSL_cleanse(g_masterChainCode, sizeof g_masterChainCode);
  g_masterKeyValid = false;
}

// Fills the cached seed and master key from g_mnemonic when they are not cached.
bool EnsureMasterKey() {
  if (g_masterKeyValid) return true;
  if (g_mnemonic.empty()) return false;
  if (!g_seedValid) {
    if (!Bip39Seed(g_mnemonic, "", g_seed)) return false;
    g_seedValid = true;
  }
  uint8_t master[64];
  if (!MasterKeyFromSeed(g_seed, sizeof g_seed, master)) {
    // Drops the seed as well, so the next attempt starts again from the mnemonic.
    ForgetCachedKeys();
    return false;
  }
  std::memcpy(g_masterKey, master, 32);
  std::memcpy(g_masterChainCode, master + 32, 32);
  OPENSSL_cleanse(master, sizeof master);
  g_masterKeyValid = true;
  return true;
}

}  // namespace

bool MasterKeyFromSeed(const uint8_t* seed, size_t seedLength, uint8_t master[64]) {
  // Spelled as an array so that sizeof gives 12; a string literal would add its terminating zero
  // to the HMAC key.
  static const uint8_t kKey[] = {'B', 'i', 't', 'c', 'o', 'i', 'n', ' ', 's', 'e', 'e', 'd'};
  return HmacSha512(kKey, sizeof kKey, seed, seedLength, master);
}

bool DeriveChildKey(const uint8_t parent[64], uint32_t index, uint8_t child[64]) {
  uint8_t data[37];
  // Both cases fill data[0..32]: a hardened index takes a zero byte and the private key, a normal
  // one the 33-byte public key.
  if (index & kHardenedIndex) {
    data[0] = 0x00;
    std::memcpy(data + 1, parent, 32);
  } else if (!PubkeyFromPrivBytes(parent, data)) {
    return false;
  }
  // The index goes in big-endian: 0x8000002C becomes 80 00 00 2C.
  data[33] = static_cast<uint8_t>(index >> 24);
  data[34] = static_cast<uint8_t>(index >> 16);
  data[35] = static_cast<uint8_t>(index >> 8);
  data[36] = static_cast<uint8_t>(index);
  uint8_t i[64];
  // The parent's chain code is the HMAC key. The left half of the result is added to the parent
  // key, the right half becomes the child's chain code.
  bool ok = HmacSha512(parent + 32, 32, data, sizeof data, i) && AddTweak(i, parent, child);
  if (ok) std::memcpy(child + 32, i + 32, 32);
  OPENSSL_cleanse(i, sizeof i);
  OPENSSL_cleanse(data, sizeof data);
  return ok;
}

bool DeriveKeyAtPath(const KeyPath& path, std::string& privHex, std::string& pubHex, std::string& address) {
  privHex.clear();
  pubHex.clear();
  address.clear();
  if (!EnsureMasterKey()) return false;
  // A working copy, so the walk leaves the cached master key intact. An empty path yields the
  // master key itself.
  uint8_t key[64];
  std::memcpy(key, g_masterKey, 32);
  std::memcpy(key + 32, g_masterChainCode, 32);
  bool ok = true;
  for (uint32_t index : path) {
    uint8_t child[64];
    ok = DeriveChildKey(key, index, child);
    if (!ok) break;
    std::memcpy(key, child, sizeof key);  // the parent is overwritten: each intermediate key is gone
    OPENSSL_cleanse(child, sizeof child);
  }
  uint8_t pub[33];
  if (ok) ok = PubkeyFromPrivBytes(key, pub);
  if (ok) {
    privHex = BytesToHex(key, 32);
    pubHex = BytesToHex(pub, sizeof pub);
    address = AddressFromPubkeyHex(pubHex);
    ok = !address.empty();
  }
  OPENSSL_cleanse(key, sizeof key);
  if (!ok) {
    // clear() only resets the length, so the hex digits are overwritten first.
    if (!privHex.empty()) OPENSSL_cleanse(&privHex[0], privHex.size());
    privHex.clear();
    pubHex.clear();
    address.clear();
  }
  return ok;
}

// The mnemonic itself is left alone; while it is set, the next DeriveKeyAtPath computes everything
// again.
void ForgetCachedKeys() {
  OPENSSL_cleanse(g_seed, sizeof g_seed);
  g_seedValid = false;
  WipeMaster();
}
