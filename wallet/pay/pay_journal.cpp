#include "wallet/pay/pay_journal.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "platform/os/os.h"
#include "wallet/chain/chain_api.h"
#include "wallet/chain/utxo_caches.h"
#include "wallet/crypto/ascii.h"
#include "wallet/crypto/base58.h"
#include "wallet/crypto/hashes.h"
#include "wallet/crypto/hex.h"
#include "wallet/pay/broadcast.h"
#include "wallet/pay/face_value.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/json_parse.h"
#include "wallet/store/wallet_addresses.h"
#include "wallet/store/wallet_steps.h"
#include "wallet/store/wallet_store.h"

using nlohmann::json;

namespace {

std::vector<PayJournalEntry> g_entries;
std::vector<json> g_unread;  // entries of the file that could not be read: written back as they were
std::string g_loadedTag;
std::string g_version;       // os::FileVersion of the file as last read or written
bool g_loaded = false;
bool g_unreadable = false;   // the file exists but could not be read: it is never written over
// When each sent entry was last looked at (JournalNow), this process only.
std::unordered_map<std::string, int64_t> g_lastLook;
std::atomic<int64_t (*)()> g_clock{nullptr};
os::FileLock g_sending;  // the sending mark of this process's payment, while it sends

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

const char* StateName(JournalState state) {
  switch (state) {
    case JournalState::kPaid: return "paid";
    case JournalState::kSent: return "sent";
    case JournalState::kUnsettled: break;
  }
  return "unsettled";
}

bool IntegerAt(const json& object, const char* name, int64_t& out) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_number_integer()) return false;
  out = it->get<int64_t>();
  return true;
}

bool BoolAt(const json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

bool IsAmount(int64_t value) { return value >= 0 && value <= MAX_SATOSHIS; }

// Adds value to sum; false when either leaves 0 .. MAX_SATOSHIS.
bool AddAmount(int64_t& sum, int64_t value) {
  if (!IsAmount(value) || value > MAX_SATOSHIS - sum) return false;
  sum += value;
  return true;
}

// The transaction's outputs, each and all together within what any real transaction holds; false otherwise.
bool ReadSoundOutputs(const std::string& rawHex, std::vector<TxOutput>& outputs) {
  if (!ReadTransactionOutputs(HexToBytes(rawHex), outputs)) return false;
  int64_t sum = 0;
  for (const TxOutput& output : outputs)
    if (!AddAmount(sum, output.value)) return false;
  return true;
}

// One entry of the file; false for one that is not whole or holds a value no real payment has (it is kept
// as written, see g_unread).
bool ReadEntry(const json& item, PayJournalEntry& e) {
  if (!item.is_object()) return false;
  e.txid = LowerAscii(JsonStringMember(item, "txid"));
  e.rawHex = LowerAscii(JsonStringMember(item, "hex"));
  const std::vector<uint8_t> raw = HexToBytes(e.rawHex);
  if (!IsTxidHex(e.txid) || raw.empty() || TransactionIdHex(raw) != e.txid) return false;
  std::vector<TxOutput> outputs;
  if (!ReadSoundOutputs(e.rawHex, outputs)) return false;
  const std::string kind = JsonStringMember(item, "kind");
  e.kind = kind == "entry" ? PayKind::kEntry : kind == "score" ? PayKind::kScore
                           : kind == "report" ? PayKind::kReport : PayKind::kOther;
  const std::string state = JsonStringMember(item, "state");
  e.state = state == "paid" ? JournalState::kPaid : state == "sent" ? JournalState::kSent : JournalState::kUnsettled;
  IntegerAt(item, "spent", e.spent);
  IntegerAt(item, "time", e.time);
  if (!IsAmount(e.spent)) return false;
  e.subject = JsonStringMember(item, "subject");
  e.reason = JsonStringMember(item, "reason");
  e.held = BoolAt(item, "held");
  e.mined = BoolAt(item, "mined");
  const auto inputs = item.find("inputs");
  if (inputs == item.end() || !inputs->is_array()) return false;
  int64_t total = 0;
  for (const json& in : *inputs) {
    if (!in.is_object()) return false;
    JournalInput input;
    input.txid = JsonStringMember(in, "txid");
    int64_t vout = -1;
    if (!IsTxidHex(input.txid) || !IntegerAt(in, "vout", vout) || vout < 0 || vout > UINT32_MAX) return false;
    input.vout = static_cast<uint32_t>(vout);
    IntegerAt(in, "value", input.value);
    if (!AddAmount(total, input.value)) return false;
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
          {"spent", e.spent}, {"time", e.time}, {"subject", e.subject}, {"reason", e.reason},
          {"held", e.held}, {"mined", e.mined}, {"inputs", inputs}};
}

int StateRank(JournalState state) {
  switch (state) {
    case JournalState::kUnsettled: return 0;
    case JournalState::kPaid: return 1;
    case JournalState::kSent: return 2;
  }
  return 0;
}

void Load() {
  g_entries.clear();
  g_unread.clear();
  g_unreadable = false;
  g_loadedTag = WalletFileTag();
  g_loaded = true;
  const std::string path = PayJournalPath();
  g_version = os::FileVersion(path);
  json doc;
  switch (LoadJsonFile(path, doc)) {
    case JsonFileState::kMissing: return;
    case JsonFileState::kUnreadable: g_unreadable = true; return;
    case JsonFileState::kMalformed:
      if (os::MoveAside(path, ".bad").empty()) g_unreadable = true;
      g_version = os::FileVersion(path);
      return;
    case JsonFileState::kParsed: break;
  }
  const auto list = doc.is_object() ? doc.find("payments") : doc.end();
  if (!doc.is_object() || list == doc.end() || !list->is_array()) {
    if (os::MoveAside(path, ".bad").empty()) g_unreadable = true;
    g_version = os::FileVersion(path);
    return;
  }
  // A time after now (a clock set back, a damaged file) counts from now, so no entry is kept for ever.
  const int64_t now = JournalNow();
  for (json& item : *list) {
    PayJournalEntry e;
    if (!ReadEntry(item, e)) {
      g_unread.push_back(std::move(item));
      continue;
    }
    e.time = std::min(e.time, now);
    g_entries.push_back(std::move(e));
  }
}

// The journal in memory is the file's: read again when another process (or another wallet) changed it.
void Sync() {
  if (!g_loaded || g_loadedTag != WalletFileTag() || os::FileVersion(PayJournalPath()) != g_version) Load();
}

// Old sent entries that the chain holds go; the newest JOURNAL_SENT_KEEP of the last day stay. A sent entry
// the chain has not shown stays until it does or is given up.
void PruneSent() {
  const int64_t oldest = JournalNow() - JOURNAL_SENT_KEEP_SECONDS;
  size_t sentSeen = 0;
  for (size_t i = g_entries.size(); i-- > 0;) {
    const PayJournalEntry& e = g_entries[i];
    if (e.state != JournalState::kSent || !(e.held || e.mined)) continue;
    if (++sentSeen > JOURNAL_SENT_KEEP || e.time < oldest)
      g_entries.erase(g_entries.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

bool Save() {
  const std::string tag = WalletFileTag();
  if (g_unreadable || tag.empty() || tag == "wallet") return false;
  PruneSent();
  os::MakeDirectories(DataFolder() + "/tx_hist");
  json doc = {{"payments", json::array()}};
  for (const PayJournalEntry& e : g_entries) doc["payments"].push_back(EntryJson(e));
  for (const json& item : g_unread) doc["payments"].push_back(item);
  const std::string path = PayJournalPath();
  const bool ok = os::WriteFileAtomic(path, doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n", 0600);
  g_version = os::FileVersion(path);
  return ok;
}

PayJournalEntry* Find(const std::string& txid) {
  const std::string id = LowerAscii(txid);
  for (PayJournalEntry& e : g_entries)
    if (e.txid == id) return &e;
  return nullptr;
}

// One change of the journal: the file as it is now, changed by change (which says whether it changed
// anything) and written back, all under the lock that every process of the wallet takes. A write that fails
// leaves memory as the file is. false when nothing was written.
bool Change(const std::function<bool()>& change) {
  const std::string tag = WalletFileTag();
  if (tag.empty() || tag == "wallet") return false;  // a wallet nothing identifies has no journal
  os::MakeDirectories(DataFolder() + "/tx_hist");
  os::FileLock lock;
  const bool locked = os::LockFileRange(lock, PayJournalPath() + ".lock", 0, 1, true);
  Sync();
  bool written = false;
  if (change()) {
    written = Save();
    if (!written) Load();
  }
  if (locked) os::UnlockFileRange(lock);
  return written;
}

// The network holds the entry's transaction: it enters the local state as any accepted payment does. Values
// the journal cannot vouch for are not recorded as coins.
void RecordPaid(const PayJournalEntry& e, bool held) {
  std::vector<TxOutput> outputs;
  if (ReadSoundOutputs(e.rawHex, outputs)) {
    uint8_t change[20];
    const bool haveChange = DecodeAddress(g_walletAddress, change);
    AcceptTransaction(InputRecordsOf(e.inputs), outputs, e.txid, haveChange ? change : nullptr);
    ApplyPaymentToFaceValue(e.spent);
  }
  Change([&] {
    PayJournalEntry* f = Find(e.txid);
    if (!f || f->state != JournalState::kUnsettled) return false;
    f->state = f->kind == PayKind::kEntry ? JournalState::kPaid : JournalState::kSent;
    f->held = held;
    return true;
  });
}

std::string SendingPath() { return PayJournalPath() + ".sending"; }

// The byte of a txid's sending mark: the txid is a hash already. Two txids on one byte only delay a settle.
uint64_t SendingByte(const std::string& txid) {
  if (!IsTxidHex(txid)) return 0;
  return std::stoull(txid.substr(0, 6), nullptr, 16);
}

// Another process holds the sending mark of txid: its payment is still waiting on the answer.
bool SentElsewhere(const std::string& txid) {
  const std::string path = SendingPath();
  if (!os::FileExists(path)) return false;  // no payment has marked anything
  os::FileLock probe;
  if (!os::LockFileRange(probe, path, SendingByte(txid), 1, false)) return true;
  os::UnlockFileRange(probe);
  return false;
}

// ---- settling: what the requests found, kept for the step that records it

enum class Verdict {
  kHeld,      // the chain holds it
  kAccepted,  // a service took it again, without the chain showing it yet
  kRefused,   // refused with a reason for the first time
  kDropped,   // refused for good, or given up
  kNoAnswer,  // nothing settles it
};

struct Look {
  PayJournalEntry entry;  // as it was when the look began
  Verdict verdict = Verdict::kNoAnswer;
  bool mined = false;
  std::string reason;
  bool spentKnown = false;     // the chain's unspent lists were read for the inputs
  std::vector<size_t> spent;   // inputs a transaction the chain holds has spent
};

const PayJournalEntry* FindIn(const std::vector<PayJournalEntry>& all, const std::string& txid) {
  const std::string id = LowerAscii(txid);
  for (const PayJournalEntry& e : all)
    if (e.txid == id) return &e;
  return nullptr;
}

// Sends again the own parents of inputs that the network does not hold; the unsettled ones it takes are
// added to taken. Requests only.
bool ResendParentsOf(const std::vector<PayJournalEntry>& all, const std::vector<InputRecord>& inputs, int depth,
                     std::vector<std::string>& taken) {
  bool sent = false;
  std::unordered_set<std::string> tried;
  for (const InputRecord& input : inputs) {
    const PayJournalEntry* parent = FindIn(all, input.txid);
    if (!tried.insert(LowerAscii(input.txid)).second || !parent) continue;
    if (IsTxKnown(parent->txid)) continue;
    BroadcastReply reply = SendRawTransaction(parent->rawHex, parent->txid);
    if (reply.outcome == BroadcastOutcome::kMissingInputs && depth > 1 &&
        ResendParentsOf(all, InputRecordsOf(parent->inputs), depth - 1, taken))
      reply = SendRawTransaction(parent->rawHex, parent->txid);
    if (reply.outcome != BroadcastOutcome::kAccepted) continue;
    sent = true;
    if (parent->state == JournalState::kUnsettled) taken.push_back(parent->txid);
  }
  return sent;
}

// The requests of one look. Touches no engine state.
void LookUp(Look& look, const std::vector<PayJournalEntry>& all, int64_t now, std::vector<std::string>& taken) {
  const PayJournalEntry& e = look.entry;
  const int64_t confirmations = TxConfirmations(e.txid);
  if (confirmations >= 0) {
    look.verdict = Verdict::kHeld;
    look.mined = confirmations >= 1;
    return;
  }
  const std::vector<InputRecord> inputs = InputRecordsOf(e.inputs);
  BroadcastReply reply = SendRawTransaction(e.rawHex, e.txid);
  if (reply.outcome == BroadcastOutcome::kMissingInputs && ResendParentsOf(all, inputs, kParentDepth, taken))
    reply = SendRawTransaction(e.rawHex, e.txid);
  if (reply.outcome == BroadcastOutcome::kAccepted) {
    look.verdict = Verdict::kAccepted;
  } else if (IsRefusedForGood(reply.outcome, inputs, &look.spent)) {
    look.verdict = Verdict::kDropped;
    look.spentKnown = reply.outcome != BroadcastOutcome::kInvalid;
  } else if (!reply.reason.empty()) {
    // The chain was asked first and does not hold it: a reason that comes again is the answer for good.
    look.verdict = e.reason.empty() ? Verdict::kRefused : Verdict::kDropped;
    look.reason = reply.reason;
  }
  // Nothing settled it for too long: given up, so its coins are not held for ever. One the last look found on
  // the chain has just gone from it: its doubt starts now (see Record).
  if (look.verdict != Verdict::kDropped && !e.held && e.time < now - JOURNAL_DOUBT_SECONDS)
    look.verdict = Verdict::kDropped;
  if (look.verdict == Verdict::kDropped && !look.spentKnown)
    look.spentKnown = FindInputsSpentOnChain(inputs, look.spent);
}

// Records what a look found; the caller holds g_walletMutex.
void Record(const Look& look, int64_t now) {
  const PayJournalEntry& planned = look.entry;
  PayJournalEntry current;
  if (!FindJournalEntry(planned.txid, current)) return;
  if (look.verdict == Verdict::kHeld) {
    if (current.state == JournalState::kUnsettled) RecordPaid(current, true);
    // Written only when something changed: the file may be large.
    Change([&] {
      PayJournalEntry* f = Find(planned.txid);
      if (!f || (f->held && (f->mined || !look.mined) && f->reason.empty())) return false;
      if (!f->held) f->time = std::max(f->time, now);
      f->held = true;
      f->mined = f->mined || look.mined;
      f->reason.clear();
      return true;
    });
    return;
  }
  if (look.verdict != Verdict::kDropped) {
    if (look.verdict == Verdict::kAccepted && current.state == JournalState::kUnsettled) RecordPaid(current, false);
    Change([&] {
      PayJournalEntry* f = Find(planned.txid);
      if (!f) return false;
      bool changed = false;
      if (f->held) {  // the chain held it at the last look and no longer does
        f->held = false;
        f->time = now;
        changed = true;
      }
      if (look.verdict == Verdict::kRefused && f->reason != look.reason) {
        f->reason = look.reason;
        changed = true;
      }
      return changed;
    });
    return;
  }
  // Another process, or a payment of this one, found it meanwhile: its finding stands.
  const bool dropped = Change([&] {
    const auto it = std::find_if(g_entries.begin(), g_entries.end(),
                                 [&](const PayJournalEntry& e) { return e.txid == planned.txid; });
    if (it == g_entries.end() || it->state != planned.state || it->held != planned.held || it->time != planned.time)
      return false;
    current = *it;
    g_entries.erase(it);
    return true;
  });
  if (!dropped) return;
  g_lastLook.erase(planned.txid);
  const std::vector<InputRecord> inputs = InputRecordsOf(current.inputs);
  if (current.state != JournalState::kUnsettled) ForgetBroadcast(inputs, current.txid);
  for (size_t i : look.spent) MarkOutpointSpentForAWhile(inputs[i].txid, inputs[i].vout);
  if (!look.spentKnown) return;
  // The others are unspent on the chain: they count again at once.
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (std::find(look.spent.begin(), look.spent.end(), i) != look.spent.end()) continue;
    const std::string address = AddressFromHash160(inputs[i].hash160);
    if (!IsOutpointSpent(inputs[i].txid, inputs[i].vout))
      AddCachedUtxo(address, {inputs[i].txid, inputs[i].vout, inputs[i].value});
  }
}

}  // namespace

std::string PayJournalPath() { return DataFolder() + "/tx_hist/" + WalletFileTag() + "_pay_journal.json"; }

int64_t JournalNow() {
  int64_t (*clock)() = g_clock.load();
  return clock ? clock() : os::UnixTimeSeconds();
}

void SetJournalClockForTest(int64_t (*now)()) { g_clock.store(now); }

void LoadPayJournal() { Load(); }

void ForgetPayJournal() {
  g_entries.clear();
  g_unread.clear();
  g_loaded = false;
  g_unreadable = false;
  g_loadedTag.clear();
  g_version.clear();
  g_lastLook.clear();
}

bool JournalPayment(const PayJournalEntry& entry) {
  return Change([&] {
    if (PayJournalEntry* e = Find(entry.txid)) {
      const JournalState state = StateRank(e->state) > StateRank(entry.state) ? e->state : entry.state;
      *e = entry;
      e->state = state;
    } else {
      g_entries.push_back(entry);
    }
    return true;
  });
}

bool SetJournalState(const std::string& txid, JournalState state) {
  bool changing = false;
  const bool written = Change([&] {
    PayJournalEntry* e = Find(txid);
    if (!e || StateRank(state) <= StateRank(e->state)) return false;
    e->state = state;
    changing = true;
    return true;
  });
  return written || !changing;
}

void SetJournalReason(const std::string& txid, const std::string& reason) {
  Change([&] {
    PayJournalEntry* e = Find(txid);
    if (!e || e->reason == reason) return false;
    e->reason = reason;
    return true;
  });
}

void DropJournalEntry(const std::string& txid) {
  const std::string id = LowerAscii(txid);
  Change([&] {
    const auto it =
        std::remove_if(g_entries.begin(), g_entries.end(), [&](const PayJournalEntry& e) { return e.txid == id; });
    if (it == g_entries.end()) return false;
    g_entries.erase(it, g_entries.end());
    return true;
  });
  g_lastLook.erase(id);
}

bool FindJournalEntry(const std::string& txid, PayJournalEntry& out) {
  Sync();
  const PayJournalEntry* e = Find(txid);
  if (!e) return false;
  out = *e;
  return true;
}

std::vector<PayJournalEntry> JournalEntries() {
  Sync();
  return g_entries;
}

std::unordered_set<std::string> UnsettledInputKeys() {
  Sync();
  std::unordered_set<std::string> keys;
  for (const PayJournalEntry& e : g_entries) {
    if (e.state != JournalState::kUnsettled) continue;
    for (const JournalInput& in : e.inputs) AddOutpointKeys(keys, in.txid, in.vout);
  }
  return keys;
}

bool HasUnsettledPayment(PayKind kind, std::string* reason) {
  Sync();
  for (const PayJournalEntry& e : g_entries) {
    if (e.kind != kind || e.state != JournalState::kUnsettled) continue;
    if (reason) *reason = e.reason;
    return true;
  }
  return false;
}

bool FindSubjectPayment(PayKind kind, const std::string& subject, PayJournalEntry& out) {
  if (subject.empty()) return false;
  Sync();
  for (auto it = g_entries.rbegin(); it != g_entries.rend(); ++it) {
    if (it->kind != kind || it->subject != subject) continue;
    out = *it;
    return true;
  }
  return false;
}

bool TakePaidPayment(PayKind kind, std::string& txid) {
  bool taken = false;
  // Taken only once the file says so: an entry still "paid" there would start a second run.
  const bool written = Change([&] {
    for (PayJournalEntry& e : g_entries) {
      if (e.kind != kind || e.state != JournalState::kPaid) continue;
      txid = e.txid;
      e.state = JournalState::kSent;
      taken = true;
      return true;
    }
    return false;
  });
  if (!written) txid.clear();
  return written && taken;
}

std::string PaySubject(PayKind kind, const std::string& text) {
  if (text.empty() || g_mnemonic.empty()) return "";
  const std::string message = std::string(KindName(kind)) + ":" + text;
  uint8_t mac[32];
  if (!HmacSha256(reinterpret_cast<const uint8_t*>(g_mnemonic.data()), g_mnemonic.size(),
                  reinterpret_cast<const uint8_t*>(message.data()), message.size(), mac))
    return "";
  return BytesToHex(mac, 32);
}

std::vector<JournalInput> JournalInputsOf(const std::vector<InputRecord>& inputs, const uint8_t signerHash160[20]) {
  std::vector<JournalInput> out;
  out.reserve(inputs.size());
  for (const InputRecord& in : inputs) {
    JournalInput j;
    j.txid = in.txid;
    j.vout = in.vout;
    j.value = in.value;
    std::memcpy(j.hash160, in.privHex.empty() ? signerHash160 : in.hash160, 20);
    out.push_back(std::move(j));
  }
  return out;
}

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

bool MarkSending(const std::string& txid) {
  os::MakeDirectories(DataFolder() + "/tx_hist");
  return os::LockFileRange(g_sending, SendingPath(), SendingByte(txid), 1, true);
}

void EndSending() { os::UnlockFileRange(g_sending); }

void SettlePayJournal(std::unique_lock<std::recursive_mutex>* release) {
  Sync();
  const int64_t now = JournalNow();
  std::vector<Look> looks;
  for (const PayJournalEntry& e : g_entries) {
    if (e.state == JournalState::kUnsettled && SentElsewhere(e.txid)) continue;
    if (e.state != JournalState::kUnsettled) {
      if (e.mined) continue;
      const auto last = g_lastLook.find(e.txid);
      if (last != g_lastLook.end() && last->second > now - JOURNAL_WATCH_SECONDS) continue;
      g_lastLook[e.txid] = now;
    }
    Look look;
    look.entry = e;
    looks.push_back(std::move(look));
  }
  if (looks.empty()) return;
  const std::vector<PayJournalEntry> all = g_entries;  // the parents that may have to go again

  const std::string tag = WalletFileTag();
  if (release) release->unlock();
  std::vector<std::string> taken;
  for (Look& look : looks) LookUp(look, all, now, taken);
  if (release) {
    release->lock();
    // Another wallet was loaded meanwhile: what was found belongs to the one that is gone.
    if (!EnsureWalletLoaded() || WalletFileTag() != tag) return;
  }
  for (const std::string& txid : taken) {
    PayJournalEntry parent;
    if (FindJournalEntry(txid, parent) && parent.state == JournalState::kUnsettled) RecordPaid(parent, false);
  }
  for (const Look& look : looks) Record(look, now);
}

bool ResendOwnParents(const std::vector<InputRecord>& inputs) {
  const std::vector<PayJournalEntry> all = JournalEntries();
  std::vector<std::string> taken;
  const bool sent = ResendParentsOf(all, inputs, kParentDepth, taken);
  for (const std::string& txid : taken) {
    PayJournalEntry parent;
    if (FindJournalEntry(txid, parent) && parent.state == JournalState::kUnsettled) RecordPaid(parent, false);
  }
  return sent;
}

namespace {

// The journal of the wallet's payments is read when it loads and dropped when it is forgotten.
[[maybe_unused]] const bool kStepsRegistered =
    RegisterWalletSteps(kPayStepRank, {LoadPayJournal, nullptr, ForgetPayJournal});

}  // namespace
