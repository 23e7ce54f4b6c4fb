#include "wallet/chain/utxo_caches.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "platform/os/os.h"
#include "wallet/crypto/ascii.h"
#include "wallet/crypto/base58.h"
#include "wallet/crypto/keys.h"
#include "wallet/store/json_parse.h"
#include "wallet/store/wallet_addresses.h"
#include "wallet/store/wallet_steps.h"
#include "wallet/store/wallet_store.h"

std::vector<UtxoCacheEntry> g_utxoCache;
std::vector<OrdProtectEntry> g_ordProtectCache;
std::unordered_set<std::string> g_spentOutpoints;
// Outpoint keys (both byte orders) that a refusal named spent, with the steady-clock time their mark ends.
std::unordered_map<std::string, int64_t> g_spentHints;
std::vector<PendingOutput> g_pendingOutputs;
std::string g_lastBroadcastTxid;
std::string g_lastPaidTxid;
bool g_indexerDown = false;
int64_t g_indexerDownTime = 0;

namespace {

// The loaded wallet's outpoints that the indexer ever listed as carrying an inscription or token, and those
// known to carry none: on the wallet's outputs when a complete protection read of their address found them
// unlisted, or the own outputs of a broadcast. Both sets live on in the protection snapshot.
std::unordered_set<std::string> g_knownProtected;
std::unordered_set<std::string> g_knownPlain;

int64_t (*g_testClock)() = nullptr;

UtxoCacheEntry* FindEntry(const std::string& address) {
  for (UtxoCacheEntry& e : g_utxoCache)
    if (e.address == address) return &e;
  return nullptr;
}

bool ListHas(const std::vector<Utxo>& list, const std::string& txid, uint32_t vout) {
  return std::any_of(list.begin(), list.end(),
                     [&](const Utxo& u) { return SameOutpoint(u.txid, u.vout, txid, vout); });
}

bool PendingHas(const std::string& txid, uint32_t vout) {
  return std::any_of(g_pendingOutputs.begin(), g_pendingOutputs.end(),
                     [&](const PendingOutput& p) { return SameOutpoint(p.txid, p.vout, txid, vout); });
}

void AddSpentKeys(const std::string& txid, uint32_t vout) { AddOutpointKeys(g_spentOutpoints, txid, vout); }

bool IndexerCountsAsDown(int64_t now) { return g_indexerDown && now - g_indexerDownTime < ORD_PROTECT_NS; }

// Listed by the indexer for any of the wallet's addresses, now or in an earlier run.
bool IsListedProtected(const Utxo& utxo) {
  const std::string key = OutpointKey(utxo.txid, utxo.vout);
  return g_knownProtected.count(key) > 0 ||
         std::any_of(g_ordProtectCache.begin(), g_ordProtectCache.end(),
                     [&](const OrdProtectEntry& e) { return e.keys.count(key) > 0; });
}

// Adds the non-empty strings of the object's array member (none when it is missing); false when the member is
// not an array.
bool AddStrings(const nlohmann::json& doc, const char* member, std::unordered_set<std::string>& to) {
  const auto list = doc.find(member);
  if (list == doc.end()) return true;
  if (!list->is_array()) return false;
  for (const auto& key : *list)
    if (key.is_string() && !key.get_ref<const std::string&>().empty()) to.insert(key.get<std::string>());
  return true;
}

// The keys of a protection snapshot; false when it has another shape.
bool AddProtectionKeys(const nlohmann::json& doc) {
  return doc.is_object() && AddStrings(doc, "protected", g_knownProtected) && AddStrings(doc, "plain", g_knownPlain);
}

// A snapshot of the loaded wallet is replaced whole, under a lock file beside it (the file itself is replaced by
// a rename), after merge has added what another process of the same wallet wrote there: neither loses the
// other's keys. A file that cannot be read is never written over; one of another shape goes aside first.
// Nothing for a wallet that nothing identifies (the tag "wallet").
template <class Merge, class Build>
void SaveMergedSnapshot(const std::string& path, Merge merge, Build build) {
  const std::string tag = WalletFileTag();
  if (tag.empty() || tag == "wallet") return;
  os::MakeDirectories(DataFolder() + "/ord_snap");
  os::FileLock lock;
  const bool locked = os::LockFileRange(lock, path + ".lock", 0, 1, true);
  nlohmann::json stored;
  const JsonFileState state = LoadJsonFile(path, stored);
  bool writable = state == JsonFileState::kMissing;
  if (state == JsonFileState::kParsed) writable = merge(stored);
  if (!writable && state != JsonFileState::kUnreadable) writable = !os::MoveAside(path, ".bad").empty();
  if (writable) os::WriteFileAtomic(path, build().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), 0600);
  if (locked) os::UnlockFileRange(lock);
}

nlohmann::json KeyArray(const std::unordered_set<std::string>& keys) {
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& key : keys) list.push_back(key);
  return list;
}

// The keys of a snapshot document; false when it has another shape.
bool AddSnapshotKeys(const nlohmann::json& doc) {
  return doc.is_object() && doc.contains("outpoints") && AddStrings(doc, "outpoints", g_spentOutpoints);
}

}  // namespace

int64_t SteadyNowNs() {
  if (g_testClock) return g_testClock();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SetSteadyClockForTest(int64_t (*now)()) { g_testClock = now; }

std::string OutpointKey(const std::string& txid, uint32_t vout) {
  return LowerAscii(txid) + ":" + std::to_string(vout);
}

std::string ReverseTxidHex(const std::string& txid) {
  if (txid.size() != 64) return "";
  std::string out;
  out.reserve(64);
  for (size_t pair = 32; pair-- > 0;) out.append(txid, 2 * pair, 2);
  return LowerAscii(out);
}

bool AddOutpointKeys(std::unordered_set<std::string>& keys, const std::string& txid, uint32_t vout) {
  const bool added = keys.insert(OutpointKey(txid, vout)).second;
  const std::string reversed = ReverseTxidHex(txid);
  if (!reversed.empty()) keys.insert(OutpointKey(reversed, vout));
  return added;
}

bool SameOutpoint(const std::string& txidA, uint32_t voutA, const std::string& txidB, uint32_t voutB) {
  if (voutA != voutB) return false;
  const std::string a = LowerAscii(txidA), b = LowerAscii(txidB);
  if (a == b) return true;
  const std::string reversed = ReverseTxidHex(a);
  return !reversed.empty() && reversed == b;
}

bool IsOutpointSpent(const std::string& txid, uint32_t vout) {
  const std::string key = OutpointKey(txid, vout);
  if (g_spentOutpoints.count(key)) return true;
  const std::string reversed = ReverseTxidHex(txid);
  const std::string reversedKey = reversed.empty() ? std::string() : OutpointKey(reversed, vout);
  if (!reversedKey.empty() && g_spentOutpoints.count(reversedKey)) return true;
  if (g_spentHints.empty()) return false;
  const int64_t now = SteadyNowNs();
  for (const std::string* k : {&key, &reversedKey}) {
    const auto hint = g_spentHints.find(*k);
    if (hint == g_spentHints.end()) continue;
    if (now < hint->second) return true;
    g_spentHints.erase(hint);  // the spender never showed up: the coin may be offered again
  }
  return false;
}

void MarkOutpointSpentForAWhile(const std::string& txid, uint32_t vout) {
  const int64_t until = SteadyNowNs() + SPENT_HINT_NS;
  g_spentHints[OutpointKey(txid, vout)] = until;
  const std::string reversed = ReverseTxidHex(txid);
  if (!reversed.empty()) g_spentHints[OutpointKey(reversed, vout)] = until;
}

void MarkOutpointSpent(const std::string& txid, uint32_t vout) {
  AddSpentKeys(txid, vout);
  SaveSpentSnapshot();
}

void MarkInputsSpent(const std::vector<InputRecord>& inputs) {
  for (const InputRecord& input : inputs) AddSpentKeys(input.txid, input.vout);
  if (!inputs.empty()) SaveSpentSnapshot();
}

std::string SpentSnapshotPath() { return DataFolder() + "/ord_snap/" + WalletFileTag() + "_spent.json"; }

namespace {

// The spent snapshot's save: the file's marks are added first (another process of the wallet may have written
// some), then those of removed leave both the set and the file.
void SaveSnapshot(const std::unordered_set<std::string>& removed) {
  SaveMergedSnapshot(SpentSnapshotPath(), AddSnapshotKeys, [&] {
    for (const std::string& key : removed) g_spentOutpoints.erase(key);
    return nlohmann::json{{"outpoints", KeyArray(g_spentOutpoints)}};
  });
}

}  // namespace

void SaveSpentSnapshot() { SaveSnapshot({}); }

void LoadSpentSnapshot() {
  nlohmann::json doc;
  if (ReadJsonFile(SpentSnapshotPath(), doc)) AddSnapshotKeys(doc);
}

void StoreUtxoCache(const std::string& address, const std::vector<Utxo>& list, bool listOk, bool keepOld) {
  const int64_t now = SteadyNowNs();
  UtxoCacheEntry* entry = FindEntry(address);
  if (!listOk) {
    if (!entry) g_utxoCache.push_back({address, list, now, false});
    return;
  }
  std::vector<Utxo> merged = list;
  if (keepOld && entry)
    for (const Utxo& old : entry->utxos)
      if (!IsOutpointSpent(old.txid, old.vout) && !ListHas(merged, old.txid, old.vout)) merged.push_back(old);
  uint8_t hash160[20];
  if (DecodeAddress(address, hash160))
    for (const PendingOutput& p : g_pendingOutputs)
      if (!IsOutpointSpent(p.txid, p.vout) && !ListHas(merged, p.txid, p.vout) &&
          std::memcmp(p.hash160, hash160, 20) == 0)
        merged.push_back({p.txid, p.vout, p.value});
  if (!entry) {
    g_utxoCache.push_back({address, {}, now, false});
    entry = &g_utxoCache.back();
  }
  entry->utxos = std::move(merged);
  entry->fetchTime = now;
  entry->complete = true;
  if (!keepOld) entry->readTime = now;
}

void AddCachedUtxo(const std::string& address, const Utxo& utxo) {
  if (address.empty() || !IsTxidHex(utxo.txid)) return;
  const int64_t now = SteadyNowNs();
  UtxoCacheEntry* entry = FindEntry(address);
  if (!entry) {
    g_utxoCache.push_back({address, {utxo}, now, true});
    return;
  }
  if (!ListHas(entry->utxos, utxo.txid, utxo.vout)) entry->utxos.push_back(utxo);
  entry->fetchTime = now;
  entry->complete = true;
}

void MarkUtxoCacheIncomplete(const std::string& address) {
  UtxoCacheEntry* entry = FindEntry(address);
  if (entry)
    entry->complete = false;
  else
    g_utxoCache.push_back({address, {}, SteadyNowNs(), false});
}

bool IsUtxoCacheFresh(const std::string& address) {
  const int64_t now = SteadyNowNs();
  const UtxoCacheEntry* entry = FindEntry(address);
  return entry && entry->complete && now - entry->fetchTime < UTXO_FRESH_NS;
}

bool IsUtxoCacheReadRecently(const std::string& address) {
  const int64_t now = SteadyNowNs();
  const UtxoCacheEntry* entry = FindEntry(address);
  return entry && entry->complete && entry->readTime != 0 && now - entry->readTime < UTXO_FRESH_NS;
}

bool GetCachedUtxos(const std::string& address, std::vector<Utxo>& out, bool& complete) {
  out.clear();
  complete = false;
  const UtxoCacheEntry* entry = FindEntry(address);
  if (!entry) return false;
  out = entry->utxos;
  complete = entry->complete;
  return true;
}

void PurgeSpentFromCaches() {
  for (UtxoCacheEntry& e : g_utxoCache)
    e.utxos.erase(std::remove_if(e.utxos.begin(), e.utxos.end(),
                                 [](const Utxo& u) { return IsOutpointSpent(u.txid, u.vout); }),
                  e.utxos.end());
}

std::string ProtectionSnapshotPath() {
  return DataFolder() + "/ord_snap/" + WalletFileTag() + "_protected.json";
}

void SaveProtectionSnapshot() {
  SaveMergedSnapshot(ProtectionSnapshotPath(), AddProtectionKeys, [] {
    // A plain coin this program spent will not be offered again: its key is no longer worth keeping.
    std::unordered_set<std::string> plain;
    for (const std::string& key : g_knownPlain)
      if (!g_spentOutpoints.count(key)) plain.insert(key);
    return nlohmann::json{{"plain", KeyArray(plain)}, {"protected", KeyArray(g_knownProtected)}};
  });
}

void LoadProtectionSnapshot() {
  nlohmann::json doc;
  if (ReadJsonFile(ProtectionSnapshotPath(), doc)) AddProtectionKeys(doc);
}

bool IsKnownPlain(const Utxo& utxo) { return g_knownPlain.count(OutpointKey(utxo.txid, utxo.vout)) > 0; }

void StoreOrdProtection(const std::string& address, const std::unordered_set<std::string>& keys, bool ok) {
  const int64_t now = SteadyNowNs();
  // What the read teaches is kept for good: the keys it lists and, when it is complete, the address's coins it
  // does not list.
  bool learned = false;
  for (const std::string& key : keys) learned |= g_knownProtected.insert(key).second;
  if (ok) {
    if (const UtxoCacheEntry* entry = FindEntry(address))
      for (const Utxo& u : entry->utxos) {
        const std::string key = OutpointKey(u.txid, u.vout);
        if (!keys.count(key) && !g_knownProtected.count(key)) learned |= g_knownPlain.insert(key).second;
      }
  }
  if (learned) SaveProtectionSnapshot();
  // The keys listed before stay: a read that failed, or an index that has not caught up, must not make an
  // inscription spendable.
  std::unordered_set<std::string> merged = keys;
  for (const OrdProtectEntry& e : g_ordProtectCache)
    if (e.address == address) merged.insert(e.keys.begin(), e.keys.end());
  g_ordProtectCache.erase(std::remove_if(g_ordProtectCache.begin(), g_ordProtectCache.end(),
                                         [&](const OrdProtectEntry& e) { return e.address == address; }),
                          g_ordProtectCache.end());
  g_ordProtectCache.push_back({address, std::move(merged), ok, now});
  if (!ok) {
    g_indexerDown = true;
    g_indexerDownTime = now;
  }
}

bool IsOrdProtectionFresh(const std::string& address) {
  const int64_t now = SteadyNowNs();
  return std::any_of(g_ordProtectCache.begin(), g_ordProtectCache.end(), [&](const OrdProtectEntry& e) {
    return e.address == address && e.complete && now - e.fetchTime < ORD_PROTECT_NS;
  });
}

bool IsUtxoProtected(const std::string& address, const Utxo& utxo) {
  if (IsListedProtected(utxo)) return true;
  const int64_t now = SteadyNowNs();
  if (IndexerCountsAsDown(now)) return utxo.value == 1;
  const OrdProtectEntry* entry = nullptr;
  for (const OrdProtectEntry& e : g_ordProtectCache)
    if (e.address == address && now - e.fetchTime < ORD_PROTECT_NS) {
      entry = &e;
      break;
    }
  if (!entry) return utxo.value == 1;
  return !entry->complete && utxo.value == 1;
}

bool IsUtxoAwaitingIndexer(const std::string& address, const Utxo& utxo) {
  if (address.empty() || IsOrdProtectionFresh(address)) return false;
  return !IsKnownPlain(utxo);
}

bool IsProtectedAnywhere(const Utxo& utxo) {
  if (IsListedProtected(utxo)) return true;
  return IndexerCountsAsDown(SteadyNowNs()) && utxo.value == 1;
}

void WipePendingKey(PendingOutput& output) { os::WipeString(output.privHex); }

void RecordBroadcast(const std::vector<InputRecord>& inputs, const std::vector<TxOutput>& outputs,
                     const std::string& txid, const uint8_t* changeHash160) {
  if (IsTxidHex(txid)) g_lastBroadcastTxid = txid;
  MarkInputsSpent(inputs);
  PurgeSpentFromCaches();
  DropPendingOutputs([](const PendingOutput& p) { return IsOutpointSpent(p.txid, p.vout); });
  bool learned = false;
  for (uint32_t i = 0; i < outputs.size(); ++i) {
    const TxOutput& output = outputs[i];
    uint8_t h[20];
    if (output.value < 1 || !ReadP2pkhScript(output.script, h) || !IsOwnHash160(h, inputs, changeHash160)) continue;
    if (PendingHas(txid, i)) continue;
    PendingOutput pending;
    pending.txid = txid;
    pending.vout = i;
    pending.value = output.value;
    std::memcpy(pending.hash160, h, 20);
    const std::string address = AddressForHash160(h);
    const auto source = std::find_if(inputs.begin(), inputs.end(), [&](const InputRecord& in) {
      return !in.privHex.empty() && std::memcmp(in.hash160, h, 20) == 0;
    });
    if (source != inputs.end()) {
      pending.privHex = source->privHex;
      pending.pubHex = source->pubHex;
      if (pending.pubHex.empty() && !PubkeyFromPrivHex(pending.privHex, pending.pubHex)) continue;
    } else {
      // The key of the output's own address: the main key signs only for the main address.
      uint8_t check[20];
      if (!KeysForAddress(address, pending.privHex, pending.pubHex, check)) continue;
    }
    g_pendingOutputs.push_back(std::move(pending));
    AddCachedUtxo(address, {txid, i, output.value});
    // An own output of this program's transaction carries no inscription: it is spent from while the indexer
    // is down.
    learned |= g_knownPlain.insert(OutpointKey(txid, i)).second;
  }
  if (learned) SaveProtectionSnapshot();
}

void ForgetBroadcast(const std::vector<InputRecord>& inputs, const std::string& txid) {
  std::unordered_set<std::string> removed;
  for (const InputRecord& input : inputs) AddOutpointKeys(removed, input.txid, input.vout);
  for (const std::string& key : removed) g_spentOutpoints.erase(key);
  if (!removed.empty()) SaveSnapshot(removed);
  // Funding screened these coins before it spent them, and the protection snapshot let their plain marks go
  // with the spend: given back, they are known plain again, after a restart too.
  bool relearned = false;
  for (const InputRecord& input : inputs) relearned |= g_knownPlain.insert(OutpointKey(input.txid, input.vout)).second;
  if (relearned) SaveProtectionSnapshot();
  const auto fromIt = [&](const std::string& id) { return SameOutpoint(id, 0, txid, 0); };
  DropPendingOutputs([&](const PendingOutput& p) { return fromIt(p.txid); });
  for (UtxoCacheEntry& entry : g_utxoCache)
    entry.utxos.erase(std::remove_if(entry.utxos.begin(), entry.utxos.end(), [&](const Utxo& u) { return fromIt(u.txid); }),
                      entry.utxos.end());
  if (SameOutpoint(g_lastBroadcastTxid, 0, txid, 0)) g_lastBroadcastTxid.clear();
}

void ResetUtxoCaches() {
  g_spentHints.clear();
  g_knownProtected.clear();
  g_knownPlain.clear();
  g_utxoCache.clear();
  g_ordProtectCache.clear();
  g_indexerDown = false;
}

std::string AddressForHash160(const uint8_t hash160[20]) {
  // An address that decodes to a hash160 is that hash160's one Base58Check text.
  if (IsOwnHash160(hash160, {}, nullptr)) return AddressFromHash160(hash160);
  for (const UtxoCacheEntry& entry : g_utxoCache) {
    uint8_t decoded[20];
    if (DecodeAddress(entry.address, decoded) && std::memcmp(decoded, hash160, 20) == 0) return entry.address;
  }
  return "";
}

namespace {

void LoadSnapshots() {
  LoadSpentSnapshot();
  LoadProtectionSnapshot();
}

void ForgetCoins() {
  g_spentOutpoints.clear();
  for (PendingOutput& output : g_pendingOutputs) os::WipeString(output.privHex);
  g_pendingOutputs.clear();
  g_lastBroadcastTxid.clear();
  ResetUtxoCaches();
}

// The spent set and the protection learned come back with the wallet; the coins go with it.
[[maybe_unused]] const bool kStepsRegistered = RegisterWalletSteps(kChainStepRank, {LoadSnapshots, nullptr, ForgetCoins});

}  // namespace
