/*
 * Holds the current wallet's signed payments in one list in memory and mirrors that list to a JSON
 * file. Functions that read or change the list load it first if the wallet's file tag has changed;
 * those that change it then rewrite the whole file. Settling takes each unsettled payment, asks
 * whether the chain knows it, and otherwise sends it again, after its lost parents where needed.
 * The result is recorded as paid, dropped as refused, or left unsettled for the next round.
 */
#include "wallet/pay_journal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "identity/signing_strings.h"
#include "platform/os/os.h"
#include "wallet/base58.h"
#include "wallet/broadcast.h"
#include "wallet/chain_api.h"
#include "wallet/hd_wallet.h"
#include "wallet/hex.h"
#include "wallet/json_parse.h"
#include "wallet/status_refresh.h"
#include "wallet/utxo_caches.h"
#include "wallet/wallet_addresses.h"
#include "wallet/wallet_store.h"

using nlohmann::json;

namespace {

// Kept in the order written, oldest first; PruneSent and TakePaidPayment rely on that order.
std::vector<PayJournalEntry> g_entries;
std::string g_loadedTag;
bool g_loaded = false;
bool g_unreadable = false;  // the file exists but could not be read: it is never written over

// Own parents are sent again through this many generations of lost transactions.
constexpr int kParentDepth = 8;

const char* KindName(PayKind kind) {
  switch (kind) {
    case PayKind::kEntry: return "entry";
    case PayKind::kScore: return "score";
    case PayKind::kReport: return "report";
    case PayKind::kOther: break;
  }
  return "other";
}

// ReadEntry must know these words: a state it does not recognise loads as unsettled, so the
// payment is checked again and its inputs stay held back.
const char* StateName(JournalState state) {
  switch (state) {
    case JournalState::kPaid: return "paid";
    case JournalState::kSent: return "sent";
    case JournalState::kUnsettled: break;
  }
  return "unsettled";
}

// Leaves out untouched when the member is missing or not an integer, so the caller's default
// stands.
bool IntegerAt(const json& object, const char* name, int64_t& out) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_number_integer()) return false;
  out = it->get<int64_t>();
  return true;
}

// One entry of the file; false for one that is not whole (it is left out).
bool ReadEntry(const json& item, PayJournalEntry& e) {
  if (!item.is_object()) return false;
  e.txid = LowerAscii(JsonStringMember(item, "txid"));
  e.rawHex = LowerAscii(JsonStringMember(item, "hex"));
  const std::vector<uint8_t> raw = HexToBytes(e.rawHex);
  // The id is computed again from the raw bytes, so an entry whose hex and txid disagree is not
  // loaded.
  if (!IsTxidHex(e.txid) || raw.empty() || TransactionIdHex(raw) != e.txid) return false;
  const std::string kind = JsonStringMember(item, "kind");
  e.kind = kind == "entry" ? PayKind::kEntry : kind == "score" ? PayKind::kScore
                           : kind == "report" ? PayKind::kReport : PayKind::kOther;
  const std::string state = JsonStringMember(item, "state");
  e.state = state == "paid" ? JournalState::kPaid : state == "sent" ? JournalState::kSent : JournalState::kUnsettled;
  IntegerAt(item, "spent", e.spent);
  IntegerAt(item, "time", e.time);
  const auto inputs = item.find("inputs");
  if (inputs == item.end() || !inputs->is_array()) return false;
  for (const json& in : *inputs) {
    if (!in.is_object()) return false;
    JournalInput input;
    input.txid = JsonStringMember(in, "txid");
    int64_t vout = -1;
    // The range is checked before the cast to 32 bits, where 4294967296 would turn into output 0.
    if (!IsTxidHex(input.txid) || !IntegerAt(in, "vout", vout) || vout < 0 || vout > UINT32_MAX) return false;
    input.vout = static_cast<uint32_t>(vout);
    IntegerAt(in, "value", input.value);
    const std::vector<uint8_t> h = HexToBytes(JsonStringMember(in, "hash160"));
    if (h.size() == 20) std::memcpy(input.hash160, h.data(), 20);
    e.inputs.push_back(std::move(input));
  }
  return true;
}

json EntryJson(const PayJournalEntry& e) {
  json inputs = json::array();
  for (const JournalInput& in : e.inputs)
    inputs.push_back({{"txid", in.txid}, {"vout", in.vout}, {"value", in.value},
                      {"hash160", BytesToHex(in.hash160, 20)}});
  return {{"txid", e.txid}, {"hex", e.rawHex}, {"kind", KindName(e.kind)}, {"state", StateName(e.state)},
          {"spent", e.spent}, {"time", e.time}, {"inputs", inputs}};
}

void Load() {
  g_entries.clear();
  g_unreadable = false;
  g_loadedTag = WalletFileTag();
  // Set before the file is read, so a failed read is not repeated by every later call for the same
  // wallet.
  g_loaded = true;
  const std::string path = PayJournalPath();
  json doc;
  switch (LoadJsonFile(path, doc)) {
    case JsonFileState::kMissing: return;
    case JsonFileState::kUnreadable: g_unreadable = true; return;
    case JsonFileState::kMalformed:
      // If the bad file cannot be moved away it counts as unreadable, which stops Save from
      // replacing it.
      if (os::MoveAside(path, ".bad").empty()) g_unreadable = true;
      return;
    case JsonFileState::kParsed: break;
  }
  const auto list = doc.is_object() ? doc.find("payments") : doc.end();
  if (!doc.is_object() || list == doc.end() || !list->is_array()) {
    if (os::MoveAside(path, ".bad").empty()) g_unreadable = true;
    return;
  }
  for (const json& item : *list) {
    PayJournalEntry e;
    if (ReadEntry(item, e)) g_entries.push_back(std::move(e));
  }
}

void EnsureLoaded() {
  if (!g_loaded || g_loadedTag != WalletFileTag()) Load();
}

// Old sent entries go; the newest JOURNAL_SENT_KEEP of the last day stay.
void PruneSent() {
  const int64_t now = os::UnixTimeSeconds();
  size_t sentSeen = 0;
  // Walks from the newest entry back, so an erase shifts only entries already visited. With 18
  // recent sent entries, the first 16 met stay and the two oldest go.
  for (size_t i = g_entries.size(); i-- > 0;) {
    const PayJournalEntry& e = g_entries[i];
    if (e.state != JournalState::kSent) continue;
    if (++sentSeen > JOURNAL_SENT_KEEP || now - e.time > JOURNAL_SENT_KEEP_SECONDS)
      g_entries.erase(g_entries.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// Pruning happens here too, so a save can remove entries from memory and invalidate any pointer or
// reference into g_entries.
bool Save() {
  const std::string tag = WalletFileTag();
  if (g_unreadable || tag.empty() || tag == "wallet") return false;
  PruneSent();
  os::MakeDirectories(DataFolder() + "/tx_hist");
  json doc = {{"payments", json::array()}};
  for (const PayJournalEntry& e : g_entries) doc["payments"].push_back(EntryJson(e));
  // The replace handler substitutes bytes that are not valid UTF-8, where dump would otherwise
  // throw.
  return os::WriteFileAtomic(PayJournalPath(), doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n", 0600);
}

// The pointer holds only until g_entries next changes, which includes a reload or the pruning in
// Save.
PayJournalEntry* Find(const std::string& txid) {
  const std::string id = LowerAscii(txid);
  for (PayJournalEntry& e : g_entries)
    if (e.txid == id) return &e;
  return nullptr;
}

// The network holds the entry's transaction: it enters the local state as any accepted payment does.
void RecordPaid(const std::string& txid) {
  PayJournalEntry* e = Find(txid);
  if (!e) return;
  std::vector<TxOutput> outputs;
  ReadTransactionOutputs(HexToBytes(e->rawHex), outputs);
  uint8_t change[20];
  const bool haveChange = DecodeAddress(g_walletAddress, change);
  // Copied now so that nothing needs e once AcceptTransaction has run; SetJournalState looks the
  // entry up afresh.
  const int64_t spent = e->spent;
  const PayKind kind = e->kind;
  AcceptTransaction(InputRecordsOf(e->inputs), outputs, e->txid, haveChange ? change : nullptr);
  ApplyPaymentToFaceValue(spent);
  // The state moves last: a stop before this point leaves the entry unsettled in the file, to be
  // settled again. An entry payment becomes paid so that TakePaidPayment can hand it out; other
  // kinds go straight to sent.
  SetJournalState(txid, kind == PayKind::kEntry ? JournalState::kPaid : JournalState::kSent);
}

// depth counts the generations left, this one included. Starting from 8, the direct parents are
// tried at 8 and the eighth generation at 1, where the recursion ends.
bool ResendParents(const std::vector<InputRecord>& inputs, int depth) {
  bool sent = false;
  std::unordered_set<std::string> tried;
  for (const InputRecord& input : inputs) {
    PayJournalEntry parent;
    // Several inputs may spend outputs of one parent; tried makes sure it is handled once per
    // call.
    if (!tried.insert(LowerAscii(input.txid)).second || !FindJournalEntry(input.txid, parent)) continue;
    if (IsTxKnown(parent.txid)) continue;
    BroadcastReply reply = SendRawTransaction(parent.rawHex, parent.txid);
    // A parent may lack its own parents. Those go first, and it gets one more try only if at least
    // one of them was accepted.
    if (reply.outcome == BroadcastOutcome::kMissingInputs && depth > 1 &&
        ResendParents(InputRecordsOf(parent.inputs), depth - 1))
      reply = SendRawTransaction(parent.rawHex, parent.txid);
    if (reply.outcome != BroadcastOutcome::kAccepted) continue;
    sent = true;
    // Parents in state paid or sent are not recorded again, as RecordPaid would apply their spent
    // amount to the face value a second time.
    if (parent.state == JournalState::kUnsettled) RecordPaid(parent.txid);
  }
  return sent;
}

}  // namespace

std::string PayJournalPath() { return DataFolder() + "/tx_hist/" + WalletFileTag() + "_pay_journal.json"; }

void LoadPayJournal() { Load(); }

void ForgetPayJournal() {
  g_entries.clear();
  g_loaded = false;
  g_unreadable = false;
  g_loadedTag.clear();
}

bool JournalPayment(const PayJournalEntry& entry) {
  EnsureLoaded();
  // An entry that did not reach the file must not hold anything back either.
  const std::vector<PayJournalEntry> before = g_entries;
  if (PayJournalEntry* e = Find(entry.txid))
    *e = entry;
  else
    g_entries.push_back(entry);
  if (Save()) return true;
  // Puts back the whole list, including sent entries that Save pruned before the write failed.
  g_entries = before;
  return false;
}

// The new state applies in memory even when the write fails, as the result of Save is not passed
// on.
void SetJournalState(const std::string& txid, JournalState state) {
  EnsureLoaded();
  PayJournalEntry* e = Find(txid);
  if (!e) return;
  e->state = state;
  Save();
}

void DropJournalEntry(const std::string& txid) {
  EnsureLoaded();
  const std::string id = LowerAscii(txid);
  const auto it =
      std::remove_if(g_entries.begin(), g_entries.end(), [&](const PayJournalEntry& e) { return e.txid == id; });
  // No match means no change, so the file is not rewritten.
  if (it == g_entries.end()) return;
  g_entries.erase(it, g_entries.end());
  Save();
}

bool FindJournalEntry(const std::string& txid, PayJournalEntry& out) {
  EnsureLoaded();
  const PayJournalEntry* e = Find(txid);
  if (!e) return false;
  out = *e;
  return true;
}

std::vector<PayJournalEntry> JournalEntries() {
  EnsureLoaded();
  return g_entries;
}

std::unordered_set<std::string> UnsettledInputKeys() {
  EnsureLoaded();
  std::unordered_set<std::string> keys;
  for (const PayJournalEntry& e : g_entries) {
    // Dropping or recording an entry therefore ends its hold on the inputs at the next call.
    if (e.state != JournalState::kUnsettled) continue;
    for (const JournalInput& in : e.inputs) {
      keys.insert(OutpointKey(in.txid, in.vout));
      keys.insert(OutpointKey(ReverseTxidHex(in.txid), in.vout));
    }
  }
  return keys;
}

// Looks only at the journal and asks no network, so the answer is as fresh as the last
// SettlePayJournal.
bool HasUnsettledPayment(PayKind kind) {
  EnsureLoaded();
  return std::any_of(g_entries.begin(), g_entries.end(), [&](const PayJournalEntry& e) {
    return e.kind == kind && e.state == JournalState::kUnsettled;
  });
}

// Hands out the oldest match, one per call, and marks it sent so that the same payment cannot
// serve two entries. txid is left alone when there is none.
bool TakePaidPayment(PayKind kind, std::string& txid) {
  EnsureLoaded();
  for (PayJournalEntry& e : g_entries) {
    if (e.kind != kind || e.state != JournalState::kPaid) continue;
    // Copied before Save, because an entry older than a day may be pruned by that very save once
    // it is marked sent.
    txid = e.txid;
    e.state = JournalState::kSent;
    Save();
    return true;
  }
  return false;
}

std::vector<JournalInput> JournalInputsOf(const std::vector<InputRecord>& inputs, const uint8_t signerHash160[20]) {
  std::vector<JournalInput> out;
  out.reserve(inputs.size());
  for (const InputRecord& in : inputs) {
    JournalInput j;
    j.txid = in.txid;
    j.vout = in.vout;
    j.value = in.value;
    // An empty privHex marks an input signed with the main key. Only the key's hash goes into the
    // journal, not the private key.
    std::memcpy(j.hash160, in.privHex.empty() ? signerHash160 : in.hash160, 20);
    out.push_back(std::move(j));
  }
  return out;
}

// privHex stays unset in the result, so these records serve for bookkeeping and finding parents,
// not for signing.
std::vector<InputRecord> InputRecordsOf(const std::vector<JournalInput>& inputs) {
  std::vector<InputRecord> out;
  out.reserve(inputs.size());
  for (const JournalInput& j : inputs) {
    InputRecord in;
    in.txid = j.txid;
    in.vout = j.vout;
    in.value = j.value;
    std::memcpy(in.hash160, j.hash160, 20);
    out.push_back(std::move(in));
  }
  return out;
}

void SettlePayJournal() {
  EnsureLoaded();
  // The txids are gathered first because recording and dropping change g_entries, which would
  // break a loop running over it.
  std::vector<std::string> unsettled;
  for (const PayJournalEntry& e : g_entries)
    if (e.state == JournalState::kUnsettled) unsettled.push_back(e.txid);
  for (const std::string& txid : unsettled) {
    PayJournalEntry e;
    // Looked up again because settling an earlier payment may have sent and recorded this one as
    // its parent.
    if (!FindJournalEntry(txid, e) || e.state != JournalState::kUnsettled) continue;
    if (IsTxKnown(txid)) {
      RecordPaid(txid);
      continue;
    }
    const std::vector<InputRecord> inputs = InputRecordsOf(e.inputs);
    BroadcastReply reply = SendRawTransaction(e.rawHex, txid);
    // The second attempt is made only after a parent was accepted. Replies that are neither
    // accepted nor refused for good, such as an unknown outcome, leave the entry unsettled and its
    // inputs held.
    if (reply.outcome == BroadcastOutcome::kMissingInputs && ResendParents(inputs, kParentDepth))
      reply = SendRawTransaction(e.rawHex, txid);
    if (reply.outcome == BroadcastOutcome::kAccepted)
      RecordPaid(txid);
    else if (IsRefusedForGood(reply.outcome, inputs))
      DropJournalEntry(txid);
  }
}

bool ResendOwnParents(const std::vector<InputRecord>& inputs) {
  EnsureLoaded();
  // Also false when the parents are already known to the network or not in the journal, since
  // nothing was sent.
  return ResendParents(inputs, kParentDepth);
}
