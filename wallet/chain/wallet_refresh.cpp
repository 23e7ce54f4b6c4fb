#include "wallet/chain/wallet_refresh.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "wallet/chain/indexer_api.h"
#include "wallet/chain/utxo_caches.h"
#include "wallet/crypto/base58.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/wallet_addresses.h"

namespace {

// Reads of the refreshes in flight at once. One thread per address made a wallet of 10,000 addresses open 20,000
// requests at once, which an indexer's per-client limit refuses long before they end; sixteen still reads a
// wallet of sixteen addresses (eight with their protection) in one round, and a large one in rounds of sixteen.
constexpr size_t kRefreshReadsInFlight = 16;

std::atomic<size_t> g_refreshThreadLimit{std::numeric_limits<size_t>::max()};

// The reads in flight across every refresh of the process: a payment's refresh and the balance thread's may run
// at once, and a host counts them as one client's.
class ReadSlots {
 public:
  void Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [this] { return taken_ < kRefreshReadsInFlight; });
    ++taken_;
  }
  void Give() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --taken_;
    }
    freed_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  size_t taken_ = 0;
};

ReadSlots g_readSlots;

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

// One read of a record: its unspent list or its protected outpoints. The two reads of a record touch different
// members, so they may run at the same time.
struct RefreshRead {
  AddressRefreshRecord* record;
  bool protection;
};

void RunRead(const RefreshRead& read) {
  AddressRefreshRecord& record = *read.record;
  // A read that cannot finish (out of memory) counts as failed; nothing may leave a worker.
  if (read.protection) {
    try {
      record.protectionOk = FetchProtectedOutpoints(record.address, record.protectedKeys);
    } catch (...) {
      record.protectionOk = false;
    }
  } else {
    try {
      std::string error;
      record.ok = FetchAddressUtxos(record.address, record.utxos, error, &record.confirmedOk, &record.listCut);
    } catch (...) {
      record.ok = false;
    }
  }
}

// Every read of the records, through at most kRefreshReadsInFlight workers (the calling thread among them), each
// taking the next read in record order when its last one ends: every read is made once, and the reads of one
// record run side by side. A worker that cannot be started leaves its share to the others.
void ReadThroughPool(std::vector<AddressRefreshRecord*>& records, bool withProtection) {
  std::vector<RefreshRead> reads;
  reads.reserve(records.size() * 2);
  for (AddressRefreshRecord* record : records) {
    if (withProtection) record->readProtection = true;
    if (record->readUtxos) reads.push_back({record, false});
    if (record->readProtection) reads.push_back({record, true});
  }
  if (reads.empty()) return;
  std::atomic<size_t> next{0};
  auto work = [&reads, &next] {
    for (size_t i = next++; i < reads.size(); i = next++) {
      g_readSlots.Take();
      RunRead(reads[i]);  // throws nothing
      g_readSlots.Give();
    }
  };
  const size_t helpers = std::min(reads.size(), kRefreshReadsInFlight) - 1;
  // Reserved first, so that nothing throws while threads are running unjoined.
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  const size_t limit = g_refreshThreadLimit.load();
  for (size_t t = 0; t < helpers && threads.size() < limit; ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

void RefreshOneAddress(AddressRefreshRecord& record, bool withProtection) {
  std::vector<AddressRefreshRecord*> one{&record};
  ReadThroughPool(one, withProtection);
}

void RefreshAddressesParallel(std::vector<AddressRefreshRecord>& records, bool withProtection) {
  std::vector<AddressRefreshRecord*> all;
  all.reserve(records.size());
  for (AddressRefreshRecord& record : records) all.push_back(&record);
  ReadThroughPool(all, withProtection);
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
  for (const Utxo& u : list) AddOutpointKeys(listed, u.txid, u.vout);
  DropPendingOutputs([&](const PendingOutput& p) {
    return std::memcmp(p.hash160, hash160, 20) == 0 &&
           (IsOutpointSpent(p.txid, p.vout) || !listed.count(OutpointKey(p.txid, p.vout)));
  });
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
