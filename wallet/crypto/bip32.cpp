#include "wallet/crypto/bip32.h"

#include <cstring>

#include <openssl/crypto.h>
#include <secp256k1.h>

#include "wallet/crypto/base58.h"
#include "wallet/crypto/bip39.h"
#include "wallet/crypto/hashes.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/crypto/hex.h"

uint8_t g_seed[64];
bool g_seedValid = false;
uint8_t g_masterKey[32];
uint8_t g_masterChainCode[32];
bool g_masterKeyValid = false;

namespace {

// Counts the master keys made, so that what was derived from an earlier one is known to be stale.
uint64_t g_masterKeyGeneration = 0;

// BIP32's step from the parent's key and the data (a public key or 0x00 and the key, then the index): HMAC-SHA512
// under the chain code, child key = IL + parent mod n (refused when IL >= n or the sum is zero).
bool ChildFromData(const uint8_t parent[64], const uint8_t data[37], uint8_t child[64]) {
  const secp256k1_context* ctx = Secp256k1Context();
  if (ctx == nullptr) return false;
  uint8_t i[64];
  uint8_t key[32];
  std::memcpy(key, parent, 32);
  bool ok = HmacSha512(parent + 32, 32, data, 37, i) && secp256k1_ec_seckey_tweak_add(ctx, key, i) == 1;
  if (ok) {
    std::memcpy(child, key, 32);
    std::memcpy(child + 32, i + 32, 32);
  }
  OPENSSL_cleanse(i, sizeof i);
  OPENSSL_cleanse(key, sizeof key);
  return ok;
}

void PutIndex(uint32_t index, uint8_t data[37]) {
  data[33] = static_cast<uint8_t>(index >> 24);
  data[34] = static_cast<uint8_t>(index >> 16);
  data[35] = static_cast<uint8_t>(index >> 8);
  data[36] = static_cast<uint8_t>(index);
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
    ForgetCachedKeys();
    return false;
  }
  std::memcpy(g_masterKey, master, 32);
  std::memcpy(g_masterChainCode, master + 32, 32);
  OPENSSL_cleanse(master, sizeof master);
  g_masterKeyValid = true;
  ++g_masterKeyGeneration;
  return true;
}

}  // namespace

bool MasterKeyFromSeed(const uint8_t* seed, size_t seedLength, uint8_t master[64]) {
  static const uint8_t kKey[] = {'B', 'i', 't', 'c', 'o', 'i', 'n', ' ', 's', 'e', 'e', 'd'};
  return HmacSha512(kKey, sizeof kKey, seed, seedLength, master);
}

bool DeriveChildKey(const uint8_t parent[64], uint32_t index, uint8_t child[64]) {
  uint8_t data[37];
  bool ok = true;
  if (index & kHardenedIndex) {
    data[0] = 0x00;
    std::memcpy(data + 1, parent, 32);
  } else {
    ok = PubkeyFromPrivBytes(parent, data);
  }
  PutIndex(index, data);
  ok = ok && ChildFromData(parent, data, child);
  OPENSSL_cleanse(data, sizeof data);
  return ok;
}

bool DeriveNormalChildKey(const uint8_t parent[64], const uint8_t parentPub[33], uint32_t index, uint8_t child[64]) {
  if (index & kHardenedIndex) return false;
  uint8_t data[37];
  std::memcpy(data, parentPub, 33);
  PutIndex(index, data);
  return ChildFromData(parent, data, child);
}

bool DeriveNodeAtPath(const KeyPath& path, size_t levels, uint8_t node[64]) {
  if (levels > path.size() || !EnsureMasterKey()) return false;
  std::memcpy(node, g_masterKey, 32);
  std::memcpy(node + 32, g_masterChainCode, 32);
  for (size_t level = 0; level < levels; ++level) {
    uint8_t child[64];
    const bool ok = DeriveChildKey(node, path[level], child);
    std::memcpy(node, child, 64);  // the parent is overwritten: each intermediate key is gone
    OPENSSL_cleanse(child, sizeof child);
    if (!ok) {
      OPENSSL_cleanse(node, 64);
      return false;
    }
  }
  return true;
}

bool DeriveKeyAtPath(const KeyPath& path, std::string& privHex, std::string& pubHex, std::string& address) {
  privHex.clear();
  pubHex.clear();
  address.clear();
  uint8_t key[64];
  uint8_t pub[33];
  bool ok = DeriveNodeAtPath(path, path.size(), key) && PubkeyFromPrivBytes(key, pub);
  if (ok) {
    privHex = BytesToHex(key, 32);
    pubHex = BytesToHex(pub, sizeof pub);
    address = AddressFromPubkeyHex(pubHex);
    ok = !address.empty();
  }
  OPENSSL_cleanse(key, sizeof key);
  if (!ok) {
    if (!privHex.empty()) OPENSSL_cleanse(&privHex[0], privHex.size());
    privHex.clear();
    pubHex.clear();
    address.clear();
  }
  return ok;
}

uint64_t MasterKeyGeneration() { return g_masterKeyGeneration; }

void ForgetCachedKeys() {
  OPENSSL_cleanse(g_seed, sizeof g_seed);
  g_seedValid = false;
  WipeMaster();
}
