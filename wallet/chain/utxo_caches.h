// The wallet's book of coins between network reads: UTXO caches, inscription protection, the set of
// outpoints this program spent (carried over restarts by a snapshot file), and the own outputs of recent
// broadcasts. Nothing here touches the network; every operation expects g_walletMutex held.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "wallet/chain/utxo.h"
#include "wallet/crypto/transaction.h"

// The unspent outputs of one address.
struct UtxoCacheEntry {
  std::string address;
  std::vector<Utxo> utxos;
  int64_t fetchTime = 0;   // steady-clock nanoseconds of the last store
  bool complete = false;   // the list came from a successful read (or was completed by a broadcast)
  int64_t readTime = 0;    // steady-clock nanoseconds of the last store of a whole list read from the chain
};

// The outpoints of one address that carry an inscription or token and must not be spent.
struct OrdProtectEntry {
  std::string address;
  std::unordered_set<std::string> keys;  // every key the indexer listed for the address since the wallet loaded
  bool complete = false;   // the last protection read succeeded
  int64_t fetchTime = 0;
};

// One own output of a transaction this program broadcast, or that RecoverTxOutputs found again.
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
extern std::unordered_set<std::string> g_spentOutpoints; // outpoint keys spent by this program, both byte orders
extern std::vector<PendingOutput> g_pendingOutputs;      // own outputs of recent broadcasts, insertion order

// Removes the pending outputs for which drop is true, keeping the order of the rest; the private keys of the
// removed ones are wiped before their memory goes.
template <class Drop>
void DropPendingOutputs(Drop drop);
// Wipes a pending output's private key.
void WipePendingKey(PendingOutput& output);
extern std::string g_lastBroadcastTxid;
// The last transaction a payment found accepted or already known (set by broadcasting and the pay routine);
// kept when the wallet is forgotten.
extern std::string g_lastPaidTxid;
extern bool g_indexerDown;                               // the last protection read failed
extern int64_t g_indexerDownTime;                        // steady-clock nanoseconds of that failure

// Ages, nanoseconds: a cache entry is fresh, a protection entry or an indexer failure counts, this long.
constexpr int64_t UTXO_FRESH_NS = 8000000000LL;
constexpr int64_t ORD_PROTECT_NS = 20000000000LL;

// Nanoseconds of the steady clock, as the ages are measured.
int64_t SteadyNowNs();
// Tests drive the clock with their own function; null goes back to the steady clock.
void SetSteadyClockForTest(int64_t (*now)());

// ---- outpoint keys and the spent set
// The txid with ASCII letters lower-cased, ":", the vout in decimal.
std::string OutpointKey(const std::string& txid, uint32_t vout);
// For exactly 64 characters: the 32 byte pairs in reverse order, lower-cased (not checked to be hex); else "".
std::string ReverseTxidHex(const std::string& txid);
// Adds txid:vout to keys in both byte orders of txid, so that one lookup finds the outpoint in either; true when
// the key as given was not there before.
bool AddOutpointKeys(std::unordered_set<std::string>& keys, const std::string& txid, uint32_t vout);
// Same vout, and txids equal ignoring case or equal once one is byte-reversed.
bool SameOutpoint(const std::string& txidA, uint32_t voutA, const std::string& txidB, uint32_t voutB);
// Spent by this program, or named spent by an error reply less than SPENT_HINT_NS ago.
bool IsOutpointSpent(const std::string& txid, uint32_t vout);
// Adds both byte orders and saves the snapshot.
void MarkOutpointSpent(const std::string& txid, uint32_t vout);
// MarkOutpointSpent for every input, with one save of the snapshot for all: a save rewrites the whole file
// and waits for the disk, so one per input would make a transaction of many inputs slow to record.
void MarkInputsSpent(const std::vector<InputRecord>& inputs);
// How long an outpoint that a refusal showed spent stays out of payments. Such a mark lives in memory only: it
// never reaches the snapshot, so one lagging node's answer cannot hide a good coin for longer than this.
constexpr int64_t SPENT_HINT_NS = 300000000000LL;
// Marks the outpoint spent (both byte orders) until SPENT_HINT_NS from now; the snapshot is not touched.
void MarkOutpointSpentForAWhile(const std::string& txid, uint32_t vout);
// DataFolder() + "/ord_snap/" + WalletFileTag() + "_spent.json".
std::string SpentSnapshotPath();
// Writes the spent set as {"outpoints":[...]} (compact) by atomic replacement, under a lock file beside it,
// after adding what another process of the same wallet wrote there. Nothing for the tag "wallet".
void SaveSpentSnapshot();
// Adds the loaded wallet's stored spent outpoints to g_spentOutpoints (not emptied first).
void LoadSpentSnapshot();
// DataFolder() + "/ord_snap/" + WalletFileTag() + "_protected.json": what the indexer taught about the wallet's
// outputs, {"plain":[...],"protected":[...]} (compact), saved and merged as the spent snapshot is.
std::string ProtectionSnapshotPath();
void SaveProtectionSnapshot();
// Adds the loaded wallet's stored keys to what this run knows (not emptied first).
void LoadProtectionSnapshot();

// ---- UTXO cache
// Stores one read of the address: a failed read (listOk false) changes an existing entry not at all, else
// makes an incomplete one; a good read replaces the list (keeping the old unspent outputs with keepOld) and
// adds the unspent pending outputs that pay to the address.
void StoreUtxoCache(const std::string& address, const std::vector<Utxo>& list, bool listOk, bool keepOld);
// Adds one output (once) and makes the entry complete and fresh; ignored for an empty address or a txid
// that is not 64 hex digits.
void AddCachedUtxo(const std::string& address, const Utxo& utxo);
// The address's list is known not to be whole: its entry (made empty when there is none) is no longer complete,
// so nothing is spent from it until a read of the whole list.
void MarkUtxoCacheIncomplete(const std::string& address);
// A complete entry stored less than 8 s ago.
bool IsUtxoCacheFresh(const std::string& address);
// A complete entry whose whole list was read from the chain less than 8 s ago: a broadcast that added an
// output to it, or a sweep of the indexer's coins, does not count as such a read.
bool IsUtxoCacheReadRecently(const std::string& address);
// A copy of the entry's outputs and its flag; false (out empty, complete false) when the address has none.
bool GetCachedUtxos(const std::string& address, std::vector<Utxo>& out, bool& complete);
// Removes spent outputs from every entry; times and flags stay.
void PurgeSpentFromCaches();

// ---- protection
// A key once listed for the wallet stays protected for good (the protection snapshot carries it over restarts),
// whatever the age of its entry and whatever later reads found; beyond that, while the indexer is down or the
// address has no complete answer younger than 20 s, every 1-satoshi output is protected, and every output not
// known plain waits (IsUtxoAwaitingIndexer).

// Stores one protection read of the address: its entry takes the new keys beside those listed before, the
// read's completeness and the time; ok false marks the indexer down from now. A complete read makes the coins
// of the address's cache entry that it does not list known plain. What is newly learned is saved.
void StoreOrdProtection(const std::string& address, const std::unordered_set<std::string>& keys, bool ok);
// The address's protection entry is complete and younger than 20 s.
bool IsOrdProtectionFresh(const std::string& address);
// Listed in any protection entry; else 1-satoshi outputs while the indexer is down, while the address has no
// entry younger than 20 s, or while that entry is incomplete.
bool IsUtxoProtected(const std::string& address, const Utxo& utxo);
// The address has no complete protection answer younger than 20 s (its read failed, or was never made), and
// the output is not known plain: it is not spent until the indexer answers. Outputs of no address (the pending
// outputs, own by construction) never wait.
bool IsUtxoAwaitingIndexer(const std::string& address, const Utxo& utxo);
// For outputs whose address is not at hand: listed in any protection entry, else the indexer-down rule.
bool IsProtectedAnywhere(const Utxo& utxo);

// ---- after a broadcast, and on forgetting the wallet
// Marks the inputs spent (MarkInputsSpent), purges them from the caches and pending outputs, and takes the
// transaction's own P2PKH outputs as pending outputs (keyed with the key of their own address), into their
// address's cache entry and as known plain. changeHash160 may be null.
void RecordBroadcast(const std::vector<InputRecord>& inputs, const std::vector<TxOutput>& outputs,
                     const std::string& txid, const uint8_t* changeHash160);
// Undoes RecordBroadcast for a transaction that the network does not keep: its inputs are no longer marked
// spent (in memory and in the snapshot) and are known plain again, and its outputs leave the pending outputs and
// the caches.
void ForgetBroadcast(const std::vector<InputRecord>& inputs, const std::string& txid);
// Empties the UTXO and protection caches, what is known protected or plain and the spent marks of refusals,
// and clears the indexer-down flag.
void ResetUtxoCaches();
// The own address with that hash160 (also an address only the UTXO cache knows), or "".
std::string AddressForHash160(const uint8_t hash160[20]);

template <class Drop>
void DropPendingOutputs(Drop drop) {
  size_t kept = 0;
  for (size_t i = 0; i < g_pendingOutputs.size(); ++i) {
    if (drop(static_cast<const PendingOutput&>(g_pendingOutputs[i]))) {
      WipePendingKey(g_pendingOutputs[i]);
      continue;
    }
    if (kept != i) std::swap(g_pendingOutputs[kept], g_pendingOutputs[i]);
    ++kept;
  }
  g_pendingOutputs.resize(kept);  // what is cut holds only wiped keys
}
