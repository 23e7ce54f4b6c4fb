#include "wallet/wallet_refresh.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <system_error>
#include <thread>

#include "wallet/base58.h"
#include "wallet/hd_wallet.h"
#include "wallet/indexer_api.h"
#include "wallet/utxo_caches.h"
#include "wallet/wallet_addresses.h"

namespace {

std::atomic<size_t> g_refreshThreadLimit{std::numeric_limits<size_t>::max()};

// Releases the lock for the reads and takes it back however they end.
class UnlockedScope {
 public:
  explicit UnlockedScope(std::unique_lock<std::recursive_mutex>& lock) : lock_(lock) { lock_.unlock(); }
  ~UnlockedScope() { lock_.lock(); }
  UnlockedScope(const UnlockedScope&) = delete;
  UnlockedScope& operator=(const UnlockedScope&) = delete;

 private:
  std::unique_lock<std::recursive_mutex>& lock_;
};

std::vector<Utxo> WithoutSpent(const std::vector<Utxo>& list) {
  std::vector<Utxo> kept;
  kept.reserve(list.size());
  for (const Utxo& u : list)
    if (!IsOutpointSpent(u.txid, u.vout)) kept.push_back(u);
  return kept;
}

// The pay routine's refresh; rereadStale also reads complete entries that are no longer fresh.
bool RefreshForPayment(std::unique_lock<std::recursive_mutex>& lock, std::string& error, bool rereadStale) {
  if (!EnsureWalletLoaded()) {
    error = "no wallet";
    return false;
  }
  std::vector<std::string> addresses;
  ListWalletAddresses(addresses);
  const std::string tag = WalletFileTag();
  std::vector<AddressRefreshRecord> records;
  for (const std::string& address : addresses) {
    AddressRefreshRecord record;
    record.address = address;
    std::vector<Utxo> cached;
    bool complete = false;
    GetCachedUtxos(address, cached, complete);
    record.readUtxos = !complete || (rereadStale && !IsUtxoCacheReadRecently(address));
    // Protection is read whenever its last answer is old or incomplete, so that a payment is screened against
    // the indexer's current lists and not only by the 1-satoshi rule.
    record.readProtection = !IsOrdProtectionFresh(address);
    if (record.readUtxos || record.readProtection) records.push_back(std::move(record));
  }
  if (records.empty()) return true;
  {
    UnlockedScope unlocked(lock);
    RefreshAddressesParallel(records, false);
  }
  if (EnsureWalletLoaded() && WalletFileTag() == tag) {
    MergeRefreshRecords(records);
    return true;
  }
  error = "wallet changed.";
  return false;
}

}  // namespace

void RefreshOneAddress(AddressRefreshRecord& record, bool withProtection) {
  if (withProtection) record.readProtection = true;
  // A read that cannot finish (out of memory) counts as failed; nothing may leave a refresh thread.
  try {
    if (record.readUtxos) {
      std::string error;
      record.ok = FetchAddressUtxos(record.address, record.utxos, error, &record.confirmedOk, &record.listCut);
    }
  } catch (...) {
    record.ok = false;
  }
  try {
    if (record.readProtection) record.protectionOk = FetchProtectedOutpoints(record.address, record.protectedKeys);
  } catch (...) {
    record.protectionOk = false;
  }
}

void RefreshAddressesParallel(std::vector<AddressRefreshRecord>& records, bool withProtection) {
  if (records.empty()) return;
  // Reserved first, so that nothing throws while threads are running unjoined.
  std::vector<std::thread> threads;
  threads.reserve(records.size());
  std::vector<AddressRefreshRecord*> unstarted;
  unstarted.reserve(records.size());
  const size_t limit = g_refreshThreadLimit.load();
  for (AddressRefreshRecord& record : records) {
    bool started = false;
    if (threads.size() < limit) {
      try {
        threads.emplace_back(RefreshOneAddress, std::ref(record), withProtection);
        started = true;
      } catch (const std::system_error&) {
      }
    }
    if (!started) unstarted.push_back(&record);
  }
  // What got no thread is read here, while the others run.
  for (AddressRefreshRecord* record : unstarted) RefreshOneAddress(*record, withProtection);
  for (std::thread& thread : threads) thread.join();
}

void MergeRefreshRecords(std::vector<AddressRefreshRecord>& records) {
  for (AddressRefreshRecord& record : records) {
    if (record.readUtxos && record.listCut) {
      MarkUtxoCacheIncomplete(record.address);
    } else if (record.readUtxos) {
      const std::vector<Utxo> list = WithoutSpent(record.utxos);
      StoreUtxoCache(record.address, list, record.ok, !record.confirmedOk);
      if (record.ok && record.confirmedOk) PrunePendingOutputs(record.address, list);
    }
    if (record.readProtection) StoreOrdProtection(record.address, record.protectedKeys, record.protectionOk);
  }
}

void PrunePendingOutputs(const std::string& address, const std::vector<Utxo>& list) {
  uint8_t hash160[20];
  if (!DecodeAddress(address, hash160)) return;
  // Both byte orders of every listed output, so one lookup of a pending output's key finds it in either.
  std::unordered_set<std::string> listed;
  for (const Utxo& u : list) {
    listed.insert(OutpointKey(u.txid, u.vout));
    const std::string reversed = ReverseTxidHex(u.txid);
    if (!reversed.empty()) listed.insert(OutpointKey(reversed, u.vout));
  }
  g_pendingOutputs.erase(std::remove_if(g_pendingOutputs.begin(), g_pendingOutputs.end(),
                                        [&](const PendingOutput& p) {
                                          return std::memcmp(p.hash160, hash160, 20) == 0 &&
                                                 (IsOutpointSpent(p.txid, p.vout) ||
                                                  !listed.count(OutpointKey(p.txid, p.vout)));
                                        }),
                         g_pendingOutputs.end());
}

bool RefreshWalletUtxos(std::unique_lock<std::recursive_mutex>& lock, std::string& error) {
  return RefreshForPayment(lock, error, false);
}

bool RefreshStaleWalletUtxos(std::unique_lock<std::recursive_mutex>& lock, std::string& error) {
  return RefreshForPayment(lock, error, true);
}

void SweepIndexerPlainCoins(std::unique_lock<std::recursive_mutex>& lock) {
  if (!EnsureWalletLoaded()) return;
  struct SweepRecord {
    std::string address;
    std::vector<Utxo> coins;
    bool ok = false;
  };
  std::vector<std::string> addresses;
  ListWalletAddresses(addresses);
  const std::string tag = WalletFileTag();
  std::vector<SweepRecord> records;
  for (const std::string& address : addresses) records.push_back({address, {}, false});
  {
    UnlockedScope unlocked(lock);
    for (SweepRecord& record : records) {
      try {
        record.ok = FetchIndexerPlainCoins(record.address, record.coins);
      } catch (...) {
        record.ok = false;
      }
    }
  }
  // Coins of one wallet never go into another's caches.
  if (!EnsureWalletLoaded() || WalletFileTag() != tag) return;
  for (SweepRecord& record : records) {
    if (!record.ok) continue;
    const std::vector<Utxo> coins = WithoutSpent(record.coins);
    if (coins.empty()) continue;
    StoreUtxoCache(record.address, coins, true, true);
    PrunePendingOutputs(record.address, coins);
  }
}

void LimitRefreshThreadsForTest(size_t threads) { g_refreshThreadLimit.store(threads); }
