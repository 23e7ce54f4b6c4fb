#include "wallet/utxo_caches.h"

std::vector<UtxoCacheEntry> g_utxoCache;
std::vector<OrdProtectEntry> g_ordProtectCache;
std::unordered_set<std::string> g_spentOutpoints;
std::vector<PendingOutput> g_pendingOutputs;
std::string g_lastBroadcastTxid;
bool g_indexerDown = false;

// Until the spent-set snapshot lands there is no stored set to add.
void LoadSpentSnapshot() {}

void ResetUtxoCaches() {
  g_utxoCache.clear();
  g_ordProtectCache.clear();
  g_indexerDown = false;
}
