/*
 * Turns chain data into score records in stages that a caller runs in order. GatherScoreTxids
 * yields candidate ids, FetchChainTx turns one id into a JSON document, FindScoreRecordInTx
 * searches its outputs for a record, and ReadChainScoreRecord copies that record into plain
 * fields. The search takes each output's script text, cuts out the pushed bytes and parses them as
 * JSON, moving on to the next output when a step fails. Signatures are not checked here; the
 * record loader does that with the JSON record. No state is kept between calls.
 */
#include "app/chain_records.h"

#include <functional>
#include <set>
#include <system_error>
#include <thread>

#include "app/app_settings.h"
#include "app/http_helpers.h"
#include "identity/signing_strings.h"
#include "wallet/chain_api.h"
#include "wallet/hex.h"
#include "wallet/json_parse.h"
#include "wallet/service_api.h"

using nlohmann::json;

namespace {

const char kScoreType[] = "arcade_score";

// Runs each job on a thread of its own and waits for all; a job whose thread cannot start runs here.
void RunTogether(const std::vector<std::function<void()>>& jobs) {
  std::vector<std::thread> threads;
  for (const auto& job : jobs) {
    try {
      threads.emplace_back(job);
    } catch (const std::system_error&) {
      // Runs on the calling thread, so the jobs after it start only once it has returned.
      job();
    }
  }
  // Jobs may write to the caller's locals by reference, so none may outlive this call; destroying
  // a thread that was not joined would also terminate the program.
  for (std::thread& t : threads) t.join();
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
  // Also reached when scriptPubKey is present but holds no usable text, for instance an object
  // with an empty "hex".
  const auto hex = output.find("hex");
  if (hex != output.end() && hex->second.is_string()) return hex->second.get<std::string>();
  return "";
}

// A text field of the record: absent is "", a value of another type is unreadable.
bool ReadTextField(const json& record, const char* key, std::string& out) {
  out.clear();
  const auto it = record.find(key);
  if (it == record.end()) return true;
  // A JSON null counts as present, so it fails here, unlike a missing key.
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

void AddTxidFrom(std::vector<std::string>& ids, const json& item) {
  // Points into item, so text is copied only after it has passed the id check.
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

std::vector<std::string> GatherScoreTxids() {
  std::vector<std::string> raw;
  json oracle;
  bool fromOracle = false;
  if (HttpGetJson(OracleTxidsUrl(), oracle) && oracle.is_object()) {
    const auto txids = oracle.find("txids");
    // An empty array still counts as the oracle's answer; the address lists are asked only when
    // the request fails or "txids" is not an array.
    if (txids != oracle.end() && txids->is_array()) {
      CollectTxids(oracle, raw);
      fromOracle = true;
    }
  }
  if (!fromOracle) {
    // The three lists are independent, so they are asked at once; their ids still count in this order.
    const std::string base = std::string(WOC_API_BASE) + "/address/" + ARCADE_ORACLE_ADDRESS;
    const char* const suffixes[3] = {"/unconfirmed/history?limit=50", "/unspent", "/confirmed/history?limit=50"};
    json lists[3];
    bool ok[3] = {false, false, false};
    std::vector<std::function<void()>> jobs;
    // The index is captured by value because the loop changes it while threads run. Each job
    // writes only its own elements of ok and lists, so no lock is needed.
    for (int i = 0; i < 3; ++i) jobs.push_back([&, i] { ok[i] = HttpGetJson(base + suffixes[i], lists[i]); });
    RunTogether(jobs);
    for (int i = 0; i < 3; ++i)
      if (ok[i]) CollectTxids(lists[i], raw);
  }

  std::vector<std::string> ids;
  std::set<std::string> seen;
  for (std::string& id : raw) {
    // The limit counts distinct ids: 300 raw ids with 100 repeats leave 200, and all are kept.
    if (ids.size() >= SCORE_TXID_LIMIT) break;
    if (seen.insert(id).second) ids.push_back(std::move(id));
  }
  return ids;
}

bool FetchChainTx(const std::string& txid, json& tx) {
  // Only HttpGetJson's result decides on the fallback; whether the document has outputs is left to
  // the code that reads it.
  if (HttpGetJson(OiTxUrl(txid), tx)) return true;
  return HttpGetJson(std::string(WOC_API_BASE) + "/tx/" + ServicePathSegment(txid), tx);
}

json::object_t::const_iterator FindScriptPubKey(const json::object_t& output) { return output.find("scriptPubKey"); }

bool ReadOpReturnPush(const std::string& scriptHex, std::string& data) {
  if (scriptHex.size() < 4 || scriptHex.size() % 2 != 0) return false;
  const std::vector<uint8_t> s = HexToBytes(scriptHex);
  if (s.empty()) return false;
  const size_t size = s.size();
  // Index of the OP_RETURN byte. For 00 6a 03 61 62 63, i is 1, the push opcode 03 sits at index
  // 2, start is 3 and the 3 remaining bytes give "abc".
  const size_t i = s[0] == 0x00 ? 1 : 0;
  if (i + 1 >= size || s[i] != 0x6A) return false;
  const uint8_t op = s[i + 1];
  uint64_t length = 0;
  size_t start = 0;
  if (op >= 0x01 && op <= 0x4B) {
    // In this range the opcode is itself the byte count, 1 to 75.
    length = op;
    start = i + 2;
  } else if (op == 0x4C) {
    if (i + 2 >= size) return false;
    length = s[i + 2];
    start = i + 3;
  } else if (op == 0x4D) {
    if (i + 3 >= size) return false;
    // Little-endian length: the bytes 2c 01 give 0x2c + 0x01 * 256 = 300.
    length = uint64_t(s[i + 2]) | uint64_t(s[i + 3]) << 8;
    start = i + 4;
  } else if (op == 0x4E) {
    if (i + 5 >= size) return false;
    // Widened before shifting, since a byte promoted to int could overflow into the sign bit at <<
    // 24.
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
  // ParseScoreRecord writes record only on success, so it stays null whenever this returns false.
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
  // Clears what an earlier use left in out; after a false return it may be partly filled.
  out = ChainScoreRecord{};
  out.txid = txid;
  if (!ReadTextField(record, "game", out.game) || !ReadTextField(record, "handle", out.handle)) return false;
  if (out.handle.empty() && !ReadTextField(record, "actor", out.handle)) return false;
  if (!ReadTextField(record, "paymail", out.paymail) || !ReadTextField(record, "pubkey", out.pubkey) ||
      !ReadTextField(record, "pay_addr", out.pay_addr) || !ReadTextField(record, "entry", out.entry))
    return false;
  // The numbers cannot make the read fail; they are taken as ReadJsonInt64 returns them, with no
  // range check here.
  out.score = ReadJsonInt64(record, "score");
  out.week = ReadJsonInt64(record, "week");
  out.ts = ReadJsonInt64(record, "ts");
  return true;
}
