// The wallet's book of coins between network reads: UTXO caches, inscription protection, the set of
// outpoints this program spent, and the own outputs of recent broadcasts. All guarded by g_walletMutex.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "wallet/chain_api.h"

// The unspent outputs of one address.
struct UtxoCacheEntry {
  std::string address;
  std::vector<Utxo> utxos;
  int64_t fetchTime = 0;   // steady-clock nanoseconds of the last store
  bool complete = false;   // the list came from a successful read
};

// The outpoints of one address that carry an inscription or token and must not be spent.
struct OrdProtectEntry {
  std::string address;
  std::unordered_set<std::string> keys;
  bool complete = false;
  int64_t fetchTime = 0;
};

// One own output of a transaction this program broadcast.
struct PendingOutput {
  std::string txid;
  uint32_t vout = 0;
  int64_t value = 0;
  std::string privHex;
  std::string pubHex;
  uint8_t hash160[20] = {0};
};

extern std::vector<UtxoCacheEntry> g_utxoCache;          // at most one entry per address, insertion order
extern std::vector<OrdProtectEntry> g_ordProtectCache;   // at most one entry per address
extern std::unordered_set<std::string> g_spentOutpoints; // outpoint keys spent by this program
extern std::vector<PendingOutput> g_pendingOutputs;      // own outputs of recent broadcasts
extern std::string g_lastBroadcastTxid;
extern bool g_indexerDown;                               // the last protection read failed

// Adds the loaded wallet's stored spent outpoints to g_spentOutpoints. The caller holds g_walletMutex.
void LoadSpentSnapshot();
// Empties the UTXO and protection caches and clears the indexer-down flag. The caller holds g_walletMutex.
void ResetUtxoCaches();
