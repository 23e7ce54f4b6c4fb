#include "wallet/crypto/bip32.h"

#include <cstring>

#include <openssl/crypto.h>
#include <secp256k1.h>

#include "wallet/crypto/hashes.h"

namespace {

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
