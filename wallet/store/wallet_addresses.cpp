#include "wallet/store/wallet_addresses.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include <openssl/crypto.h>

#include "wallet/crypto/base58.h"
#include "wallet/crypto/bip32.h"
#include "wallet/crypto/hashes.h"
#include "wallet/crypto/hex.h"
#include "wallet/crypto/keys.h"
#include "wallet/store/wallet_state.h"
#include "wallet/store/wallet_store.h"

namespace {

const size_t kWalletTagMax = 80;

// A receive key as the loaded wallet keeps it: everything but the private key, which is derived again from the
// chain node when it is needed (one HMAC and one addition, no point multiplication).
struct ReceiveKeyEntry {
  uint32_t index = 0;
  uint8_t pub[33];
  uint8_t hash160[20];
  std::string address;
};

// The receive keys of the loaded HD wallet, derived once per load and extended when the receive counter grows:
// every walk and lookup reads them instead of deriving each key again. The chain node m/44'/236'/1'/0 is a
// secret like the master key and is wiped with it.
struct ReceiveKeys {
  uint8_t node[64];
  uint8_t nodePub[33];
  bool nodeValid = false;
  uint64_t generation = 0;  // MasterKeyGeneration() when the node was made
  uint64_t next = 0;        // the first index not derived yet
  std::vector<ReceiveKeyEntry> entries;  // ascending index; an index whose key cannot be made is left out
  std::unordered_map<std::string, size_t> byHash160;  // the 20 bytes -> the first entry with them
};

ReceiveKeys g_receiveKeys;

void WipeReceiveKeys() {
  OPENSSL_cleanse(g_receiveKeys.node, sizeof g_receiveKeys.node);
  g_receiveKeys.nodeValid = false;
  g_receiveKeys.next = 0;
  std::vector<ReceiveKeyEntry>().swap(g_receiveKeys.entries);
  std::unordered_map<std::string, size_t>().swap(g_receiveKeys.byHash160);
}

std::string HashKey(const uint8_t hash160[20]) { return std::string(reinterpret_cast<const char*>(hash160), 20); }

// Receive indexes 0 to g_recvCounters[1] (a 64-bit count, so the loops always end).
uint64_t ReceiveKeyCount() { return static_cast<uint64_t>(g_recvCounters[1]) + 1; }

// The receive keys 0 to g_recvCounters[1] of the loaded HD wallet, made when missing; null for a legacy wallet or
// when the chain node cannot be made. Entries beyond the counter (it was lowered) stay but are not the wallet's.
const ReceiveKeys* CurrentReceiveKeys() {
  if (!g_isHdWallet || g_mnemonic.empty()) return nullptr;
  ReceiveKeys& keys = g_receiveKeys;
  const KeyPath path = WalletKeyPath(1, 0);
  if (!keys.nodeValid || !g_masterKeyValid || keys.generation != MasterKeyGeneration()) {
    WipeReceiveKeys();
    if (!DeriveNodeAtPath(path, path.size() - 1, keys.node)) return nullptr;
    if (!PubkeyFromPrivBytes(keys.node, keys.nodePub)) {
      OPENSSL_cleanse(keys.node, sizeof keys.node);
      return nullptr;
    }
    keys.nodeValid = true;
    keys.generation = MasterKeyGeneration();
  }
  const uint64_t count = ReceiveKeyCount();
  if (keys.next < count) keys.entries.reserve(static_cast<size_t>(count));
  for (; keys.next < count; ++keys.next) {
    const uint32_t index = static_cast<uint32_t>(keys.next);
    ReceiveKeyEntry entry;
    entry.index = index;
    uint8_t child[64];
    bool ok = DeriveNormalChildKey(keys.node, keys.nodePub, index, child) && PubkeyFromPrivBytes(child, entry.pub) &&
              Hash160(entry.pub, 33, entry.hash160);
    OPENSSL_cleanse(child, sizeof child);
    if (ok) entry.address = AddressFromHash160(entry.hash160);
    if (!ok || entry.address.empty()) continue;
    keys.byHash160.emplace(HashKey(entry.hash160), keys.entries.size());
    keys.entries.push_back(std::move(entry));
  }
  return &keys;
}

bool IsCurrent(const ReceiveKeyEntry& entry) { return entry.index <= g_recvCounters[1]; }

// The wallet's receive key with that hash160 (the lowest index when two share it), or null.
const ReceiveKeyEntry* ReceiveKeyFor(const uint8_t hash160[20]) {
  const ReceiveKeys* keys = CurrentReceiveKeys();
  if (keys == nullptr) return nullptr;
  auto it = keys->byHash160.find(HashKey(hash160));
  if (it == keys->byHash160.end() || !IsCurrent(keys->entries[it->second])) return nullptr;
  return &keys->entries[it->second];
}

// The private key of a kept receive key, in hex; "" when it cannot be made.
std::string ReceivePrivHex(const ReceiveKeyEntry& entry) {
  uint8_t child[64];
  std::string privHex;
  if (DeriveNormalChildKey(g_receiveKeys.node, g_receiveKeys.nodePub, entry.index, child))
    privHex = BytesToHex(child, 32);
  OPENSSL_cleanse(child, sizeof child);
  return privHex;
}

bool SameHash(const uint8_t a[20], const uint8_t b[20]) { return std::memcmp(a, b, 20) == 0; }

bool AddressHasHash(const std::string& address, const uint8_t hash160[20]) {
  uint8_t decoded[20];
  return DecodeAddress(address, decoded) && SameHash(decoded, hash160);
}

}  // namespace

bool KeysForAddress(const std::string& address, std::string& privHex, std::string& pubHex, uint8_t hash160[20]) {
  if (!DecodeAddress(address, hash160)) return false;
  if (!g_isHdWallet) {
    if (address != g_walletAddress) return false;
    privHex = g_walletPrivHex;
    pubHex = g_walletPubHex;
    return true;
  }
  // Equal addresses are equal hash160 values.
  if (const ReceiveKeyEntry* entry = ReceiveKeyFor(hash160)) {
    std::string priv = ReceivePrivHex(*entry);
    if (!priv.empty()) {
      privHex = std::move(priv);
      pubHex = BytesToHex(entry->pub, 33);
      return true;
    }
  }
  std::string priv, pub, identityAddress;
  if (DeriveKeyAtPath(WalletKeyPath(100, 0), priv, pub, identityAddress) && identityAddress == address) {
    privHex = priv;
    pubHex = pub;
  } else {
    identityAddress.clear();
  }
  if (!priv.empty()) OPENSSL_cleanse(&priv[0], priv.size());
  return !identityAddress.empty();
}

bool IsOwnHash160(const uint8_t hash160[20], const std::vector<InputRecord>& inputs, const uint8_t* extraHash160) {
  if (extraHash160 != nullptr && SameHash(extraHash160, hash160)) return true;
  for (const InputRecord& input : inputs) {
    if (SameHash(input.hash160, hash160)) return true;
  }
  if (AddressHasHash(g_walletAddress, hash160)) return true;
  if (!g_isHdWallet) return false;
  if (ReceiveKeyFor(hash160) != nullptr) return true;
  return AddressHasHash(g_identityAddress, hash160);
}

void ForEachReceiveKey(
    const std::function<void(uint32_t index, const std::string& privHex, const std::string& pubHex,
                             const uint8_t hash160[20])>& visit) {
  const ReceiveKeys* keys = CurrentReceiveKeys();
  if (keys == nullptr) return;
  // By position, with the entry's fields copied: a visit that looks keys up may extend the vector.
  for (size_t k = 0; k < keys->entries.size() && IsCurrent(keys->entries[k]); ++k) {
    const uint32_t index = keys->entries[k].index;
    uint8_t hash160[20];
    std::memcpy(hash160, keys->entries[k].hash160, 20);
    const std::string pubHex = BytesToHex(keys->entries[k].pub, 33);
    std::string privHex = ReceivePrivHex(keys->entries[k]);
    if (privHex.empty()) continue;
    visit(index, privHex, pubHex, hash160);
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
  if (const ReceiveKeys* keys = CurrentReceiveKeys()) {
    out.reserve(keys->entries.size() + 1);
    listed.reserve(keys->entries.size() + 1);
    for (const ReceiveKeyEntry& entry : keys->entries) {
      if (!IsCurrent(entry)) break;
      if (listed.insert(entry.address).second) out.push_back(entry.address);
    }
  }
  if (!g_identityAddress.empty() && listed.insert(g_identityAddress).second) out.push_back(g_identityAddress);
}

void ForgetReceiveKeys() { WipeReceiveKeys(); }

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
