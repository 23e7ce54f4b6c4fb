/*
 * Holds the loaded wallet's state and turns its mnemonic into keys: mnemonic to seed, seed to
 * master key, then one child step for each path index. The seed and master key are cached by the
 * first derivation and reused by later ones. The cache is not tied to the mnemonic it came from,
 * so ForgetCachedKeys has to run whenever g_mnemonic changes.
 */
#include "wallet/store/wallet_state.h"

#include <cstring>

#include <openssl/crypto.h>

#include "wallet/crypto/base58.h"
#include "wallet/crypto/bip32.h"
#include "wallet/crypto/bip39.h"
#include "wallet/crypto/hex.h"

std::recursive_mutex g_walletMutex;
std::string g_walletPrivHex;
std::string g_walletPubHex;
std::string g_walletAddress;
std::string g_mnemonic;
bool g_isHdWallet = false;
bool g_walletBackedUp = false;
uint32_t g_recvCounters[6] = {0, 0, 0, 0, 0, 0};
uint32_t g_showIndex = 0;
std::string g_identityPubHex;
std::string g_identityAddress;
std::string g_paymailAlias;
std::string g_ordAvatar;
std::vector<OwnedInscription> g_ownedInscriptions;
std::vector<Contact> g_contacts;
uint8_t g_seed[64];
bool g_seedValid = false;
uint8_t g_masterKey[32];
uint8_t g_masterChainCode[32];
bool g_masterKeyValid = false;

namespace {

// Counts the master keys made, so that what was derived from an earlier one is known to be stale.
uint64_t g_masterKeyGeneration = 0;

void WipeMaster() {
  OPENSSL_cleanse(g_masterKey, sizeof g_masterKey);
  OPENSSL_cleanse(g_masterChainCode, sizeof g_masterChainCode);
  g_masterKeyValid = false;
}

// Fills the cached seed and master key from g_mnemonic when they are not cached.
bool EnsureMasterKey() {
  // Returns before g_mnemonic is looked at: a replaced mnemonic would still give the earlier
  // wallet's keys until the cache is wiped.
  if (g_masterKeyValid) return true;
  if (g_mnemonic.empty()) return false;
  if (!g_seedValid) {
    if (!Bip39Seed(g_mnemonic, "", g_seed)) return false;
    g_seedValid = true;
  }
  uint8_t master[64];
  // A failure drops the seed too, so the next call starts again from the mnemonic.
  if (!MasterKeyFromSeed(g_seed, sizeof g_seed, master)) {
    ForgetCachedKeys();
    return false;
  }
  std::memcpy(g_masterKey, master, 32);
  std::memcpy(g_masterChainCode, master + 32, 32);
  OPENSSL_cleanse(master, sizeof master);
  g_masterKeyValid = true;
  // Never reset, not even by a wipe, so a reload of the same wallet also gets a new number.
  ++g_masterKeyGeneration;
  return true;
}

}  // namespace

// With levels 0 node is the master key itself; for m/44'/236'/1'/0/0, levels 4 stops at the chain
// node m/44'/236'/1'/0, from which the receive keys are made.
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
    // Wiped first because clear() only resets the length and leaves the key's characters in
    // memory.
    if (!privHex.empty()) OPENSSL_cleanse(&privHex[0], privHex.size());
    privHex.clear();
    pubHex.clear();
    address.clear();
  }
  return ok;
}

uint64_t MasterKeyGeneration() { return g_masterKeyGeneration; }

// Leaves g_mnemonic and the generation alone: the next derivation fills the cache again and raises
// the number.
void ForgetCachedKeys() {
  OPENSSL_cleanse(g_seed, sizeof g_seed);
  g_seedValid = false;
  WipeMaster();
}

bool CheckMnemonic() { return MnemonicIsValid(g_mnemonic); }
