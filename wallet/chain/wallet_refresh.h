// The refresh: brings the UTXO caches and the protection entries up to date from the network through a bounded
// pool of reads, with no lock held while reading; the results are merged under g_walletMutex once the wallet is known
// not to have changed meanwhile. Also the sweep of the indexer's plain coins after missing inputs.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "wallet/chain/chain_api.h"

// The work item of one address's refresh. Callers set the address (and, when they want other than the unspent
// list alone, the two read flags); the thread fills the rest.
struct AddressRefreshRecord {
  std::string address;
  std::vector<Utxo> utxos;                     // what FetchAddressUtxos returned
  bool ok = false;                             // FetchAddressUtxos succeeded
  std::unordered_set<std::string> protectedKeys;  // what FetchProtectedOutpoints returned
  bool protectionOk = false;                   // FetchProtectedOutpoints succeeded
  bool confirmedOk = false;                    // a list holding the confirmed outputs was read
  bool listCut = false;                        // the unspent list ran past its page cap: not read in full
  // Which reads the record asks for. A record whose unspent list is not read leaves the address's cache entry
  // alone at the merge; one whose protection is not read leaves its protection entry alone.
  bool readUtxos = true;
  bool readProtection = false;  // also set by a refresh asked to read protection for every record
};

// One address's refresh: the unspent list when record.readUtxos, the protected outpoints when withProtection or
// record.readProtection (record.readProtection is then true), the two read at the same time. Touches only the
// record; the caller holds no lock.
void RefreshOneAddress(AddressRefreshRecord& record, bool withProtection);

// Reads every record (as RefreshOneAddress) through a pool of at most 16 reads in flight (for every refresh of
// the process together), the calling thread one of its workers, and returns once all have ended; every read is made once, and results are as if the
// records were read one by one. The caller holds no lock (g_walletMutex released).
void RefreshAddressesParallel(std::vector<AddressRefreshRecord>& records, bool withProtection);

// Stores the records in the caches; the caller holds g_walletMutex. Per record: an unspent read goes through
// StoreUtxoCache (a failed one changes an existing entry not at all; one of the unconfirmed list alone keeps the
// earlier outputs) and, when it holds the confirmed outputs, prunes the address's pending outputs; a list cut at
// its page cap makes the address's entry incomplete; a protection
// read goes through StoreOrdProtection (a failed one keeps the keys known and marks the indexer down).
void MergeRefreshRecords(std::vector<AddressRefreshRecord>& records);

// Drops the pending outputs of the address that are spent or that list (a confirmed list) does not hold. The
// caller holds g_walletMutex.
void PrunePendingOutputs(const std::string& address, const std::vector<Utxo>& list);

// The pay routine's refresh, for its first attempt. lock owns g_walletMutex on entry and on return and is
// released while the network is read. Reads the unspent list of every wallet address without a complete cache
// entry (a complete entry is spent from as it stands, however old) and the protection of every address whose
// protection entry is not complete and younger than 20 s. Nothing to read: true without releasing the lock.
// false with error "no wallet" when no wallet loads, or "wallet changed." when another wallet was loaded or none
// is left after the reads; nothing is merged then. Read failures are not reported: they leave the caches as they
// were (or make empty incomplete entries) and count the indexer as down.
bool RefreshWalletUtxos(std::unique_lock<std::recursive_mutex>& lock, std::string& error);

// The same refresh, which also reads again every address whose list was not read from the chain within the
// fresh age (8 s), so that new funds are seen, whatever else (a broadcast paying to it) made its entry fresh;
// entries read more recently are not read again. The pay routine calls it in place
// of RefreshWalletUtxos before its second and its third attempt, that is after any failed funding (and after a
// broadcast answered with a conflict or missing inputs), so that no two attempts fund from the same stale
// entries. Same lock and errors as RefreshWalletUtxos.
bool RefreshStaleWalletUtxos(std::unique_lock<std::recursive_mutex>& lock, std::string& error);

// After a broadcast failed for missing inputs: adds the indexer's plain coins of every wallet address to its
// cache entry (beside the earlier outputs, spent ones left out), one address after another with the lock
// released. lock owns g_walletMutex on entry and on return. Nothing is stored when the wallet changed meanwhile.
void SweepIndexerPlainCoins(std::unique_lock<std::recursive_mutex>& lock);

// ---- Test seam (never set in a release run)
// At most this many pool threads start per refresh beside the calling thread; the rest fail to start as when the
// system has no thread to give. SIZE_MAX (the default) for no limit.
void LimitRefreshThreadsForTest(size_t threads);
