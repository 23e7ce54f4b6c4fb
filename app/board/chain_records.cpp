#include "app/board/chain_records.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "app/app_settings.h"
#include "app/common/http_helpers.h"
#include "app/common/threads.h"
#include "identity/signing_strings.h"
#include "platform/os/os.h"
#include "wallet/chain/chain_api.h"
#include "wallet/chain/service_api.h"
#include "wallet/crypto/hex.h"
#include "wallet/store/json_parse.h"

using nlohmann::json;

const char* const BOARD_GAME = "brikfall";

namespace {

const char kScoreType[] = "arcade_score";

// How long the oracle's list is waited for alone before WhatsOnChain's lists are asked as well, and how long
// the lists are waited for at most: the records need the rest of the load's budget.
constexpr uint64_t kOracleAloneMs = 3000;
constexpr uint64_t kListWaitMs = 6000;

// Runs the job on a thread of its own, or here when none can start.
void RunDetached(const std::function<void()>& job) {
  if (!StartDetachedThread(job)) job();
}

// The list requests of one gathering. Shared with their threads, which may outlive the wait for them.
struct ListFetch {
  std::mutex mutex;
  std::condition_variable changed;
  bool oracleDone = false, oracleOk = false;
  json oracle;
  bool wocStarted = false;
  bool wocDone[3] = {false, false, false}, wocOk[3] = {false, false, false};
  json woc[3];
};

// Whether the oracle's answer is its list: an object with a "txids" array (an empty one counts).
bool IsOracleList(const json& document) {
  if (!document.is_object()) return false;
  const auto txids = document.find("txids");
  return txids != document.end() && txids->is_array();
}

// Waits on fetch's condition until ready() or the tick count reaches untilTick; true when ready.
template <typename Ready>
bool WaitUntil(ListFetch& fetch, std::unique_lock<std::mutex>& lock, uint64_t untilTick, Ready ready) {
  while (!ready())
    if (!WaitSliceUntil(fetch.changed, lock, untilTick)) return false;
  return true;
}

// The transaction document as the board needs it, built while it is parsed: only "blockheight" and, of
// each output object in "vout", its "scriptPubKey" (a text, or an object's "hex" text) and its "hex" text.
// Everything else (the raw transaction, script assembly, inputs) is parsed and dropped, so a huge document
// never stands in memory as a tree.
class TxOutlineBuilder {
 public:
  explicit TxOutlineBuilder(json& root) : root_(root) {}

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t v) { return Scalar([v] { return json(v); }, false); }
  bool number_unsigned(json::number_unsigned_t v) { return Scalar([v] { return json(v); }, false); }
  bool number_float(json::number_float_t v, const json::string_t&) { return Scalar([v] { return json(v); }, false); }
  // Moved only when kept: a dropped text stays in the parser's buffer, which the next text reuses.
  bool string(json::string_t& v) { return Scalar([&v] { return json(std::move(v)); }, true); }
  bool binary(json::binary_t&) { return true; }
  bool key(json::string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool start_object(std::size_t) { return Open(false); }
  bool start_array(std::size_t) { return Open(true); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

 private:
  enum class Part { kRoot, kVout, kOutput, kScript, kSkip };
  struct Frame {
    Part part;
    json* node;  // null for a skipped container
  };

  Part Parent() const { return open_.empty() ? Part::kSkip : open_.back().part; }

  template <typename Make>
  bool Scalar(Make make, bool isText) {
    if (open_.empty()) return false;  // a document that is one scalar is no transaction
    const Part parent = Parent();
    const bool keep = (parent == Part::kRoot && key_ == "blockheight") ||
                      (isText && parent == Part::kOutput && (key_ == "scriptPubKey" || key_ == "hex")) ||
                      (isText && parent == Part::kScript && key_ == "hex");
    if (keep) (*open_.back().node)[key_] = make();
    return true;
  }

  bool Open(bool array) {
    if (open_.size() >= static_cast<size_t>(JSON_MAX_DEPTH)) return false;
    if (open_.empty()) {
      root_ = array ? json::array() : json::object();
      open_.push_back({array ? Part::kSkip : Part::kRoot, &root_});
      return true;
    }
    const Part parent = Parent();
    Part part = Part::kSkip;
    json* node = nullptr;
    if (parent == Part::kRoot && array && key_ == "vout") {
      part = Part::kVout;
      node = &((*open_.back().node)[key_] = json::array());
    } else if (parent == Part::kVout && !array) {
      part = Part::kOutput;
      open_.back().node->push_back(json::object());
      node = &open_.back().node->back();
    } else if (parent == Part::kOutput && !array && key_ == "scriptPubKey") {
      part = Part::kScript;
      node = &((*open_.back().node)[key_] = json::object());
    }
    open_.push_back({part, node});
    return true;
  }

  bool Close() {
    open_.pop_back();
    return true;
  }

  json& root_;
  std::vector<Frame> open_;
  json::string_t key_;
};

// The outline of a transaction document; false when the text is not one JSON object or array.
bool ParseTxOutline(const std::string& text, json& tx) {
  try {
    json outline;
    TxOutlineBuilder builder(outline);
    if (!json::sax_parse(text, &builder, json::input_format_t::json, true)) return false;
    if (!outline.is_object() && !outline.is_array()) return false;
    tx = std::move(outline);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// A transaction document is first asked for with room for this much; records of ordinary runs need a few
// kilobytes. A larger one is asked again with room for CHAIN_TX_MAX_BYTES, and only this many of those at
// once, so the board's bodies in memory stay bounded whatever the chain holds.
constexpr size_t kSmallTxBytes = size_t{1} << 20;
constexpr int kLargeTxAtOnce = 2;

struct LargeTxGate {
  std::mutex mutex;
  std::condition_variable freed;
  int running = 0;
};

LargeTxGate& TheLargeTxGate() {
  static LargeTxGate* const gate = new LargeTxGate;
  return *gate;
}

// The application's GET with room for maxBytes of body, telling a body that was too large apart from other
// failures.
bool GetTxBody(const std::string& url, std::size_t maxBytes, std::string& body, bool& tooLarge, bool& answered) {
  HttpOutcome o;
  const bool ok = HttpGetBody(url, maxBytes, body, o);
  tooLarge = o.bodyTooLarge;
  answered = tooLarge || HostAnswered(o);  // a body too large is the host's answer too: no record of ours
  return ok;
}

// One transaction document from url, read as its outline; answered as GetTxBody's.
bool GetTxOutline(const std::string& url, json& tx, bool& answered) {
  std::string body;
  bool tooLarge = false;
  if (GetTxBody(url, kSmallTxBytes, body, tooLarge, answered)) return ParseTxOutline(body, tx);
  if (!tooLarge) return false;
  std::string().swap(body);
  LargeTxGate& gate = TheLargeTxGate();
  {
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.freed.wait(lock, [&] { return gate.running < kLargeTxAtOnce; });
    ++gate.running;
  }
  const bool ok = GetTxBody(url, CHAIN_TX_MAX_BYTES, body, tooLarge, answered) && ParseTxOutline(body, tx);
  std::string().swap(body);
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    --gate.running;
  }
  gate.freed.notify_one();
  return ok;
}

// The first non-empty script text of an output: its scriptPubKey's "hex", the scriptPubKey as a string,
// or the output's own "hex".
std::string OutputScriptHex(const json::object_t& output) {
  const auto spk = FindScriptPubKey(output);
  if (spk != output.end()) {
    if (spk->second.is_object()) {
      const auto hex = spk->second.find("hex");
      if (hex != spk->second.end() && hex->is_string() && !hex->get_ref<const std::string&>().empty())
        return hex->get<std::string>();
    } else if (spk->second.is_string() && !spk->second.get_ref<const std::string&>().empty()) {
      return spk->second.get<std::string>();
    }
  }
  const auto hex = output.find("hex");
  if (hex != output.end() && hex->second.is_string()) return hex->second.get<std::string>();
  return "";
}

// A text field of the record: absent is "", a value of another type is unreadable.
bool ReadTextField(const json& record, const char* key, std::string& out) {
  out.clear();
  const auto it = record.find(key);
  if (it == record.end()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

void AddTxidFrom(std::vector<std::string>& ids, const json& item) {
  const json* text = nullptr;
  if (item.is_string()) {
    text = &item;
  } else if (item.is_object()) {
    // A "tx_hash" string decides alone, even when it is no id; "txid" is read only without one.
    const auto hash = item.find("tx_hash");
    const auto txid = item.find("txid");
    if (hash != item.end() && hash->is_string()) text = &*hash;
    else if (txid != item.end() && txid->is_string()) text = &*txid;
  }
  // Case variants of one id are one transaction; anything but hex digits could reach a URL.
  if (text && IsTxidHex(text->get_ref<const std::string&>()))
    ids.push_back(LowerAscii(text->get<std::string>()));
}

void CollectTxids(const json& listDocument, std::vector<std::string>& ids) {
  if (listDocument.is_array()) {
    for (const json& item : listDocument) AddTxidFrom(ids, item);
    return;
  }
  if (!listDocument.is_object()) return;
  for (const char* key : {"txids", "result"}) {
    const auto list = listDocument.find(key);
    if (list == listDocument.end() || !list->is_array()) continue;
    for (const json& item : *list) AddTxidFrom(ids, item);
  }
}

ScoreTxidList GatherScoreTxids(uint64_t deadlineTick) {
  const uint64_t start = os::TickCount();
  const uint64_t listsUntil = std::min(deadlineTick, start + kListWaitMs);
  auto fetch = std::make_shared<ListFetch>();
  RunDetached([fetch] {
    json document;
    const bool ok = HttpGetJson(OracleTxidsUrl(), document);
    std::lock_guard<std::mutex> lock(fetch->mutex);
    fetch->oracleOk = ok && IsOracleList(document);
    if (fetch->oracleOk) fetch->oracle = std::move(document);
    fetch->oracleDone = true;
    fetch->changed.notify_all();
  });

  std::unique_lock<std::mutex> lock(fetch->mutex);
  WaitUntil(*fetch, lock, std::min(listsUntil, start + kOracleAloneMs), [&] { return fetch->oracleDone; });
  if (!fetch->oracleOk) {
    // The oracle failed or is slow: WhatsOnChain's three lists are asked at once, while the oracle may still
    // answer. Their ids count in this order.
    fetch->wocStarted = true;
    lock.unlock();
    const std::string base = std::string(WOC_API_BASE) + "/address/" + ARCADE_ORACLE_ADDRESS;
    const char* const suffixes[3] = {"/unconfirmed/history?limit=50", "/unspent", "/confirmed/history?limit=50"};
    for (int i = 0; i < 3; ++i) {
      RunDetached([fetch, url = base + suffixes[i], i] {
        json document;
        const bool ok = HttpGetJson(url, document);
        std::lock_guard<std::mutex> guard(fetch->mutex);
        fetch->wocOk[i] = ok;
        if (ok) fetch->woc[i] = std::move(document);
        fetch->wocDone[i] = true;
        fetch->changed.notify_all();
      });
    }
    lock.lock();
    WaitUntil(*fetch, lock, listsUntil, [&] {
      const bool wocDone = fetch->wocDone[0] && fetch->wocDone[1] && fetch->wocDone[2];
      return fetch->oracleOk || (fetch->oracleDone && wocDone);
    });
  }

  ScoreTxidList list;
  std::vector<std::string> raw;
  if (fetch->oracleOk) {
    CollectTxids(fetch->oracle, raw);
    list.read = true;
  } else {
    for (int i = 0; i < 3; ++i) {
      if (!fetch->wocOk[i]) continue;
      CollectTxids(fetch->woc[i], raw);
      list.read = true;
    }
  }
  // The oracle's list, or every one of WhatsOnChain's lists read (an oracle that has not answered by then
  // counts as failed): nothing is missing that the sources would give. A list that failed may have held
  // the only records.
  list.whole = fetch->oracleOk || (fetch->wocOk[0] && fetch->wocOk[1] && fetch->wocOk[2]);
  lock.unlock();

  std::set<std::string> seen;
  for (std::string& id : raw) {
    if (list.ids.size() >= SCORE_TXID_LIMIT) break;
    if (seen.insert(id).second) list.ids.push_back(std::move(id));
  }
  return list;
}

bool FetchChainTx(const std::string& txid, json& tx, bool* answered) {
  bool service = false, woc = false;
  const bool ok = GetTxOutline(OiTxUrl(txid), tx, service) ||
                  GetTxOutline(std::string(WOC_API_BASE) + "/tx/" + ServicePathSegment(txid), tx, woc);
  if (answered) *answered = ok || service || woc;
  return ok;
}

json::object_t::const_iterator FindScriptPubKey(const json::object_t& output) { return output.find("scriptPubKey"); }

bool ReadOpReturnPush(const std::string& scriptHex, std::string& data) {
  if (scriptHex.size() < 4 || scriptHex.size() % 2 != 0) return false;
  const std::vector<uint8_t> s = HexToBytes(scriptHex);
  if (s.empty()) return false;
  const size_t size = s.size();
  const size_t i = s[0] == 0x00 ? 1 : 0;
  if (i + 1 >= size || s[i] != 0x6A) return false;
  const uint8_t op = s[i + 1];
  uint64_t length = 0;
  size_t start = 0;
  if (op >= 0x01 && op <= 0x4B) {
    length = op;
    start = i + 2;
  } else if (op == 0x4C) {
    if (i + 2 >= size) return false;
    length = s[i + 2];
    start = i + 3;
  } else if (op == 0x4D) {
    if (i + 3 >= size) return false;
    length = uint64_t(s[i + 2]) | uint64_t(s[i + 3]) << 8;
    start = i + 4;
  } else if (op == 0x4E) {
    if (i + 5 >= size) return false;
    length = uint64_t(s[i + 2]) | uint64_t(s[i + 3]) << 8 | uint64_t(s[i + 4]) << 16 | uint64_t(s[i + 5]) << 24;
    start = i + 6;
  } else {
    return false;
  }
  // start is at most size here, so the remaining length cannot wrap.
  if (length == 0 || length > size - start) return false;
  data.assign(reinterpret_cast<const char*>(s.data()) + start, static_cast<size_t>(length));
  return true;
}

bool ParseScoreRecord(const std::string& text, json& record) {
  json parsed;
  if (!ParseJsonText(text, parsed) || !parsed.is_object()) return false;
  const auto type = parsed.find("type");
  if (type == parsed.end() || !type->is_string() || type->get_ref<const std::string&>() != kScoreType) return false;
  record = std::move(parsed);
  return true;
}

bool FindScoreRecordInTx(const json& tx, json& record) {
  record = nullptr;
  if (!tx.is_object()) return false;
  const auto vout = tx.find("vout");
  if (vout == tx.end() || !vout->is_array()) return false;
  for (const json& output : *vout) {
    if (!output.is_object()) continue;
    const std::string script = OutputScriptHex(output.get_ref<const json::object_t&>());
    if (script.empty()) continue;
    std::string pushed;
    if (!ReadOpReturnPush(script, pushed)) continue;
    if (ParseScoreRecord(pushed, record)) return true;
  }
  return false;
}

bool ReadChainScoreRecord(const std::string& txid, const json& record, ChainScoreRecord& out) {
  if (!record.is_object()) return false;
  out = ChainScoreRecord{};
  out.txid = txid;
  if (!ReadTextField(record, "game", out.game) || !ReadTextField(record, "handle", out.handle)) return false;
  if (out.handle.empty() && !ReadTextField(record, "actor", out.handle)) return false;
  if (!ReadTextField(record, "paymail", out.paymail) || !ReadTextField(record, "pubkey", out.pubkey) ||
      !ReadTextField(record, "pay_addr", out.pay_addr) || !ReadTextField(record, "entry", out.entry))
    return false;
  out.score = ReadJsonInt64(record, "score");
  out.week = ReadJsonInt64(record, "week");
  out.ts = ReadJsonInt64(record, "ts");
  return true;
}
