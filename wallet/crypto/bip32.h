// BIP32 private derivation and the wallet's cached seed and master key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "wallet/crypto/keys.h"

// Cached secrets of the loaded HD wallet, guarded by g_walletMutex; filled by the first
// DeriveKeyAtPath after a load, wiped by ForgetCachedKeys.
extern uint8_t g_seed[64];
extern bool g_seedValid;
extern uint8_t g_masterKey[32];
extern uint8_t g_masterChainCode[32];
extern bool g_masterKeyValid;

// The master extended key (key then chain code) of a seed: HMAC-SHA512 under "Bitcoin seed".
// false (master wiped) when the library fails; the key is not compared with the curve order.
bool MasterKeyFromSeed(const uint8_t* seed, size_t seedLength, uint8_t master[64]);
// BIP32 CKDpriv of an extended key (key then chain code); false when IL >= n, the child key is
// zero or a library call fails (no retry with the next index).
bool DeriveChildKey(const uint8_t parent[64], uint32_t index, uint8_t child[64]);
// DeriveChildKey of a normal (not hardened) index, with the parent's compressed public key given, so that the
// children of one node share one point multiplication; false for a hardened index.
bool DeriveNormalChildKey(const uint8_t parent[64], const uint8_t parentPub[33], uint32_t index, uint8_t child[64]);
// The key at the path below the wallet's master key (computed from g_mnemonic and cached on first
// use): private hex, compressed public hex, P2PKH address. Outputs cleared first; true when all
// three are set. The caller holds g_walletMutex.
bool DeriveKeyAtPath(const KeyPath& path, std::string& privHex, std::string& pubHex, std::string& address);
// The extended key (key then chain code) after the first levels indexes of path below the wallet's master key
// (computed and cached on first use); false (node wiped) when a step fails. The caller holds g_walletMutex.
bool DeriveNodeAtPath(const KeyPath& path, size_t levels, uint8_t node[64]);
// Changes each time a master key is cached: keys derived under an earlier value belong to another (or a
// reloaded) wallet. The caller holds g_walletMutex.
uint64_t MasterKeyGeneration();
// Wipes the cached seed, master key and chain code and clears both flags (wallet load and forget).
// The caller holds g_walletMutex.
void ForgetCachedKeys();
