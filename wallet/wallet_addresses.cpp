/*
 * Decides which addresses and hash160 values belong to the loaded wallet and finds their keys,
 * deriving candidates on demand instead of keeping a table. For an HD wallet, a lookup builds one
 * ReceiveChain, steps through the receive indexes and compares 20-byte hashes, with the identity
 * address tried after them. A legacy wallet is answered from its single stored key. The state
 * comes from the wallet store's globals, and building a chain can fill the cached master key. Raw
 * private key bytes are wiped after use, but key strings handed out are the caller's to wipe.
 */
#include "wallet/wallet_addresses.h"

#include <cstring>
#include <unordered_set>

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include "wallet/base58.h"
#include "wallet/bip32.h"
#include "wallet/hashes.h"
#include "wallet/hd_wallet.h"
#include "wallet/hex.h"
#include "wallet/keys.h"
#include "wallet/utxo_caches.h"
#include "wallet/wallet_store.h"

namespace {

const size_t kWalletTagMax = 80;

// The key of the normal child index of an extended key whose public key is already known (BIP32
// CKDpriv: IL + k mod n, refused when IL >= n or the sum is zero), so the parent's point
// multiplication is not repeated for every child.
bool NormalChildKey(const uint8_t parent[64], const uint8_t parentPub[33], uint32_t index, uint8_t childKey[32]) {
  // A hardened child is computed from the parent's private key, not its public key, so this
  // shortcut cannot serve one.
  if (index & kHardenedIndex) return false;
  const BIGNUM* order = Secp256k1Order();
  if (order == nullptr) return false;
  // The HMAC input is the 33-byte public key followed by the index, high byte first: index 258
  // ends in 00 00 01 02. The HMAC key is the chain code, the second half of parent.
  uint8_t data[37];
  std::memcpy(data, parentPub, 33);
  data[33] = static_cast<uint8_t>(index >> 24);
  data[34] = static_cast<uint8_t>(index >> 16);
  data[35] = static_cast<uint8_t>(index >> 8);
  data[36] = static_cast<uint8_t>(index);
  uint8_t i[64];
  bool ok = HmacSha512(parent + 32, 32, data, sizeof data, i);
  BN_CTX* ctx = BN_CTX_secure_new();
  BIGNUM* tweak = BN_secure_new();
  BIGNUM* key = BN_secure_new();
  BIGNUM* sum = BN_secure_new();
  // Checks the allocations together, so that a failure still passes through the frees and the wipe
  // below; OpenSSL accepts null there.
  ok = ok && ctx != nullptr && tweak != nullptr && key != nullptr && sum != nullptr;
  if (ok) {
    BN_set_flags(tweak, BN_FLG_CONSTTIME);
    BN_set_flags(key, BN_FLG_CONSTTIME);
    BN_set_flags(sum, BN_FLG_CONSTTIME);
    // BN_bn2binpad pads on the left, so a sum with leading zero bytes still fills all 32 bytes of
    // childKey.
    ok = BN_bin2bn(i, 32, tweak) != nullptr && BN_cmp(tweak, order) < 0 && BN_bin2bn(parent, 32, key) != nullptr &&
         BN_mod_add(sum, tweak, key, order, ctx) == 1 && !BN_is_zero(sum) && BN_bn2binpad(sum, childKey, 32) == 32;
  }
  BN_clear_free(tweak);
  BN_clear_free(key);
  BN_clear_free(sum);
  BN_CTX_free(ctx);
  OPENSSL_cleanse(i, sizeof i);
  return ok;
}

// The receive chain node m/44'/236'/1'/0, derived once per lookup: each receive key then costs one
// child step instead of a walk of the whole path.
struct ReceiveChain {
  uint8_t node[64];
  uint8_t nodePub[33];
  bool valid = false;

  // Each failure leaves valid false. The loops below test it and then run zero times, so a chain
  // that cannot be built simply yields no receive keys.
  ReceiveChain() {
    std::memset(node, 0, sizeof node);
    std::memset(nodePub, 0, sizeof nodePub);
    if (g_mnemonic.empty()) return;
    const KeyPath path = WalletKeyPath(1, 0);
    if (!g_masterKeyValid) {
      // Fills the cached seed and master key.
      std::string priv, pub, address;
      // Called for its effect on the cache; the key it returns is wiped unused, and
      // g_masterKeyValid tells whether it worked.
      DeriveKeyAtPath(path, priv, pub, address);
      if (!priv.empty()) OPENSSL_cleanse(&priv[0], priv.size());
      if (!g_masterKeyValid) return;
    }
    std::memcpy(node, g_masterKey, 32);
    std::memcpy(node + 32, g_masterChainCode, 32);
    // Stops before the last path element, which is the key index. For m/44'/236'/1'/0/0 it derives
    // four levels and leaves the last step to Key.
    for (size_t level = 0; level + 1 < path.size(); ++level) {
      uint8_t child[64];
      bool ok = DeriveChildKey(node, path[level], child);
      // Copied before ok is tested, so that child is wiped on both outcomes; a failed node is then
      // wiped as well.
      std::memcpy(node, child, sizeof node);
      OPENSSL_cleanse(child, sizeof child);
      if (!ok) {
        OPENSSL_cleanse(node, sizeof node);
        return;
      }
    }
    valid = PubkeyFromPrivBytes(node, nodePub);
    if (!valid) OPENSSL_cleanse(node, sizeof node);
  }
  ~ReceiveChain() { OPENSSL_cleanse(node, sizeof node); }
  // A copy would put the chain's private key in a second place, so copying is ruled out and the
  // destructor wipes the only one.
  ReceiveChain(const ReceiveChain&) = delete;
  ReceiveChain& operator=(const ReceiveChain&) = delete;

  // Receive key index: the 32-byte key, its compressed public key and hash160.
  bool Key(uint32_t index, uint8_t priv[32], uint8_t pub[33], uint8_t hash160[20]) const {
    if (!valid) return false;
    uint8_t child[32];
    // pub and hash160 may already be written when a later step fails; priv is written only on
    // success.
    bool ok = NormalChildKey(node, nodePub, index, child) && PubkeyFromPrivBytes(child, pub) && Hash160(pub, 33, hash160);
    if (ok) std::memcpy(priv, child, 32);
    OPENSSL_cleanse(child, sizeof child);
    return ok;
  }
};

// Receive indexes 0 to g_recvCounters[1] (a 64-bit counter, so the loop always ends).
uint64_t ReceiveKeyCount() { return static_cast<uint64_t>(g_recvCounters[1]) + 1; }

bool SameHash(const uint8_t a[20], const uint8_t b[20]) { return std::memcmp(a, b, 20) == 0; }

bool AddressHasHash(const std::string& address, const uint8_t hash160[20]) {
  uint8_t decoded[20];
  return DecodeAddress(address, decoded) && SameHash(decoded, hash160);
}

}  // namespace

// Receive keys are tried before the identity key. privHex and pubHex change only when a key is
// found, while hash160 is filled even for a foreign address.
bool KeysForAddress(const std::string& address, std::string& privHex, std::string& pubHex, uint8_t hash160[20]) {
  if (!DecodeAddress(address, hash160)) return false;
  if (!g_isHdWallet) {
    if (address != g_walletAddress) return false;
    privHex = g_walletPrivHex;
    pubHex = g_walletPubHex;
    return true;
  }
  {
    // Equal addresses are equal hash160 values: compare those, no Base58 per candidate.
    ReceiveChain chain;
    for (uint64_t i = 0; chain.valid && i < ReceiveKeyCount(); ++i) {
      uint8_t priv[32], pub[33], candidate[20];
      if (!chain.Key(static_cast<uint32_t>(i), priv, pub, candidate)) continue;
      bool match = SameHash(candidate, hash160);
      if (match) {
        privHex = BytesToHex(priv, 32);
        pubHex = BytesToHex(pub, 33);
      }
      OPENSSL_cleanse(priv, sizeof priv);
      if (match) return true;
    }
  }
  std::string priv, pub, identityAddress;
  if (DeriveKeyAtPath(WalletKeyPath(100, 0), priv, pub, identityAddress) && identityAddress == address) {
    privHex = priv;
    pubHex = pub;
  } else {
    // identityAddress also serves as the result: cleared here, it makes the return below false,
    // while the derived key is wiped either way.
    identityAddress.clear();
  }
  if (!priv.empty()) OPENSSL_cleanse(&priv[0], priv.size());
  return !identityAddress.empty();
}

// The comparisons that need no derivation come first, because the receive keys cost one child step
// per index.
bool IsOwnHash160(const uint8_t hash160[20], const std::vector<InputRecord>& inputs, const uint8_t* extraHash160) {
  if (extraHash160 != nullptr && SameHash(extraHash160, hash160)) return true;
  for (const InputRecord& input : inputs) {
    if (SameHash(input.hash160, hash160)) return true;
  }
  if (AddressHasHash(g_walletAddress, hash160)) return true;
  if (!g_isHdWallet) return false;
  {
    ReceiveChain chain;
    for (uint64_t i = 0; chain.valid && i < ReceiveKeyCount(); ++i) {
      uint8_t priv[32], pub[33], candidate[20];
      if (!chain.Key(static_cast<uint32_t>(i), priv, pub, candidate)) continue;
      // Only the hash is needed here, so the private key is wiped before the comparison that may
      // return.
      OPENSSL_cleanse(priv, sizeof priv);
      if (SameHash(candidate, hash160)) return true;
    }
  }
  return AddressHasHash(g_identityAddress, hash160);
}

std::string AddressForHash160(const uint8_t hash160[20]) {
  if (AddressHasHash(g_walletAddress, hash160)) return g_walletAddress;
  if (g_isHdWallet) {
    ReceiveChain chain;
    for (uint64_t i = 0; chain.valid && i < ReceiveKeyCount(); ++i) {
      uint8_t priv[32], pub[33], candidate[20];
      if (!chain.Key(static_cast<uint32_t>(i), priv, pub, candidate)) continue;
      OPENSSL_cleanse(priv, sizeof priv);
      if (SameHash(candidate, hash160)) return AddressFromHash160(candidate);
    }
    if (AddressHasHash(g_identityAddress, hash160)) return g_identityAddress;
  }
  // The fallback also finds addresses for which the wallet may have no key, so a result from here
  // can still be refused by KeysForAddress.
  for (const UtxoCacheEntry& entry : g_utxoCache) {
    if (AddressHasHash(entry.address, hash160)) return entry.address;
  }
  return "";
}

void ForEachReceiveKey(
    const std::function<void(uint32_t index, const std::string& privHex, const std::string& pubHex,
                             const uint8_t hash160[20])>& visit) {
  // An empty mnemonic leaves the chain invalid, and visit is then never called.
  ReceiveChain chain;
  for (uint64_t i = 0; chain.valid && i < ReceiveKeyCount(); ++i) {
    uint8_t priv[32], pub[33], hash160[20];
    if (!chain.Key(static_cast<uint32_t>(i), priv, pub, hash160)) continue;
    std::string privHex = BytesToHex(priv, 32);
    OPENSSL_cleanse(priv, sizeof priv);
    visit(static_cast<uint32_t>(i), privHex, BytesToHex(pub, 33), hash160);
    // visit gets a reference to this string, so a visitor that needs the key later must copy it
    // before returning.
    OPENSSL_cleanse(&privHex[0], privHex.size());
  }
}

void ListWalletAddresses(std::vector<std::string>& out) {
  out.clear();
  std::unordered_set<std::string> listed;
  if (!g_isHdWallet) {
    if (!g_walletAddress.empty()) out.push_back(g_walletAddress);
    return;
  }
  ReceiveChain chain;
  for (uint64_t i = 0; chain.valid && i < ReceiveKeyCount(); ++i) {
    uint8_t priv[32], pub[33], hash160[20];
    if (!chain.Key(static_cast<uint32_t>(i), priv, pub, hash160)) continue;
    OPENSSL_cleanse(priv, sizeof priv);
    std::string address = AddressFromHash160(hash160);
    if (!address.empty() && listed.insert(address).second) out.push_back(address);
  }
  // The set keeps the identity address from appearing twice if a receive key already gave it.
  if (!g_identityAddress.empty() && listed.insert(g_identityAddress).second) out.push_back(g_identityAddress);
}

// The sources are tried in a fixed order, so binding an id later changes the file names. An id
// "a-b.c" gives "a_b_c". Only ASCII is left when the tag is cut, so the cut cannot split a
// character.
std::string WalletFileTag() {
  std::string tag = g_boundWalletId;
  if (tag.empty()) tag = g_identityAddress;
  if (tag.empty()) tag = g_walletAddress;
  for (char& c : tag) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!keep) c = '_';
  }
  if (tag.empty()) tag = "wallet";
  if (tag.size() > kWalletTagMax) tag.resize(kWalletTagMax);
  return tag;
}
