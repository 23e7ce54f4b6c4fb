// The wallet in memory: the globals that every part of the engine reads under g_walletMutex, and the cached
// seed and master key of an HD wallet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "wallet/crypto/keys.h"

// Guards all wallet state of the engine and the identity layer.
extern std::recursive_mutex g_walletMutex;

// The wallet in memory; every global below is guarded by g_walletMutex. The wallet is loaded exactly
// when g_walletPrivHex and g_walletAddress are both non-empty.
extern std::string g_walletPrivHex;    // current receive key (HD: m/44'/236'/1'/0/g_showIndex), 64 hex
extern std::string g_walletPubHex;     // its compressed public key, 66 hex
extern std::string g_walletAddress;    // its P2PKH address: the main address
// The HD wallet's mnemonic exactly as stored in the wallet file; empty for a legacy wallet.
extern std::string g_mnemonic;
extern bool g_isHdWallet;
extern bool g_walletBackedUp;          // the file's "backup"
// The file's "recv": per account 0' to 5' the highest index in use; [1] bounds the receive keys,
// [5] picks the ordinals key. Every slot is at most kMaxRecvCounter.
extern uint32_t g_recvCounters[6];
extern uint32_t g_showIndex;           // index of the current receive key, never above g_recvCounters[1]
extern std::string g_identityPubHex;   // public key of m/44'/236'/100'/0/0 (its private key is never kept)
extern std::string g_identityAddress;
// The paymail alias (the local part, without "@" and the service domain); "" = none.
extern std::string g_paymailAlias;
extern std::string g_ordAvatar;        // the file's "ord_avatar"

// The largest "recv" counter taken from a wallet file; larger values are lowered to it and negative
// ones are refused. The receive keys up to it are derived once per load and kept (wallet_addresses).
constexpr uint32_t kMaxRecvCounter = 10000;
// Contact notes are kept to this many bytes (cut at a character boundary).
constexpr size_t kContactNoteMax = 80;

// One entry of the file's "ord_owned".
struct OwnedInscription {
  std::string origin;
  std::string txid;
  int32_t vout = 0;
  std::string type;
  std::string address;
  std::string name;
  std::string icon;
  bool hidden = false;
  bool created = true;
};

// One entry of the file's "contacts": dest normalised and never empty; note at most 80 bytes.
struct Contact {
  std::string dest;
  std::string note;
};

extern std::vector<OwnedInscription> g_ownedInscriptions;
extern std::vector<Contact> g_contacts;

// Cached secrets of the loaded HD wallet, guarded by g_walletMutex; filled by the first
// DeriveKeyAtPath after a load, wiped by ForgetCachedKeys.
extern uint8_t g_seed[64];
extern bool g_seedValid;
extern uint8_t g_masterKey[32];
extern uint8_t g_masterChainCode[32];
extern bool g_masterKeyValid;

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
// The BIP39 check of g_mnemonic. The caller holds g_walletMutex.
bool CheckMnemonic();
