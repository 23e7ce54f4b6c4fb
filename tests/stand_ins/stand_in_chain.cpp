/*
 * Keeps a small blockchain in memory and answers HTTP requests from it as an explorer, a relay, a
 * broadcast endpoint and an indexer. Transactions enter by funding, seeding or a judged broadcast,
 * and AddTxLocked links each into the output and address tables that the reads use. Those tables
 * refer to transactions by their position in g_txs, so entries keep their place until Reset and
 * Drop only marks them. Handle takes the mutex, applies latency and faults, and dispatches by
 * host. Functions named Locked need the mutex held, as do helpers such as WocBroadcast and TxJson;
 * the public functions take it themselves.
 */
#include "tests/stand_ins/stand_in_chain.h"

#include "app/app_settings.h"
#include "tests/stand_ins/https_stand_in.h"
#include "wallet/wallet_settings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace stand_in::chain {
namespace {

using nlohmann::json;

constexpr size_t kWocConfirmedPage = 1000;
constexpr size_t kIndexerDefaultLimit = 100;
// The height at the start and after Reset. Confirmed funding made then sits at 800000, and the
// first Mine makes 800001.
constexpr int kFirstHeight = 800000;
const char* const kOracleGame = "brikfall";

// The visible time is on the steady clock that NowMs reads; 0 makes the transaction visible at
// once. It affects the HTTP reads only, not the judging of broadcasts.
struct StoredTx {
  ChainTx c;
  int64_t visibleAtMs = 0;
  bool dropped = false;  // gone from the mempool (Drop): seen by nothing
};

// The spender is recorded as soon as it is added, even while the indexing lag still hides it from
// the reads.
struct Output {
  std::string txid;
  uint32_t vout = 0;
  int64_t value = 0;
  std::string address;
  size_t tx = 0;        // index into g_txs
  long spentBy = -1;    // index of the spending transaction
};

struct Inscription {
  std::string origin;
  std::string contentType;
};

// The amount stays text and is handed out as it was given, with no parsing or rounding.
struct Token {
  std::string tick;
  std::string amount;
};

// Which requests a fault or a latency takes.
struct UrlPattern {
  std::string host;  // "" for any
  std::string path;  // path, with "?query" when one was given
  bool prefix = false;
};

// The pattern is worked out once when the fault is added. The fault's own count is decreased in
// place as requests use it up.
struct FaultState {
  Fault fault;
  UrlPattern pattern;
};

struct Latency {
  UrlPattern pattern;
  int ms = 0;
};

std::mutex g_mutex;  // guards everything below
// Positions in this vector serve as transaction ids in the other tables, so nothing may be erased
// from the middle.
std::vector<StoredTx> g_txs;
std::unordered_map<std::string, size_t> g_txByid;
std::map<std::string, Output> g_outputs;                           // "txid:vout" of every spendable output
std::unordered_map<std::string, std::vector<std::string>> g_outputsOf;  // address -> output keys, oldest first
std::unordered_map<std::string, std::vector<size_t>> g_historyOf;       // address -> transactions, oldest first
std::map<std::string, Inscription> g_inscriptions;
std::map<std::string, Token> g_tokens;
// Positions of the accepted broadcasts, in order of acceptance. Funded and seeded transactions are
// not among them.
std::vector<size_t> g_accepted;
std::vector<Broadcast> g_broadcasts;
std::vector<FaultState> g_faults;
std::vector<Latency> g_latency;
int g_lagMs = 0;
int g_height = kFirstHeight;
// Raised for each funding transaction and not set back by Reset.
uint64_t g_nonce = 0;

// The steady clock keeps the lag correct when the system time is changed.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Stored keys join txid and vout with ":", while the indexer's outpoints use "_"; the two forms
// are not interchangeable.
std::string Key(const std::string& txid, uint32_t vout) { return txid + ":" + std::to_string(vout); }

// Host (lower case, no port) and path of a URL.
std::pair<std::string, std::string> SplitUrl(const std::string& url) {
  std::string rest = url;
  const size_t scheme = rest.find("://");
  if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
  // A query can follow the host directly, so the host ends at "/" or "?". For example,
  // "HOST:8443/a?b=1" gives "host" and "/a?b=1".
  const size_t slash = rest.find_first_of("/?");
  std::string host = rest.substr(0, slash);
  const size_t colon = host.rfind(':');
  if (colon != std::string::npos) host.resize(colon);
  return {Lower(host), slash == std::string::npos ? std::string() : rest.substr(slash)};
}

std::string PathOf(const std::string& url) {
  std::string path = SplitUrl(url).second;
  const size_t q = path.find('?');
  return q == std::string::npos ? path : path.substr(0, q);
}

UrlPattern PatternOf(const std::string& url) {
  UrlPattern p;
  // An empty host and an empty prefix match every request.
  if (url.empty() || url == "*") {
    p.prefix = true;
    return p;
  }
  std::tie(p.host, p.path) = SplitUrl(url);
  if (!p.path.empty() && p.path.back() == '*') {
    p.prefix = true;
    p.path.pop_back();
  }
  return p;
}

bool Matches(const UrlPattern& p, const RecordedRequest& req) {
  if (!p.host.empty() && p.host != req.host) return false;
  // A prefix is held against the target, query included. A pattern without "*" is held against the
  // path alone, unless it has a query itself, in which case the whole target must be equal.
  if (p.prefix) return req.target.compare(0, p.path.size(), p.path) == 0;
  return p.path.find('?') == std::string::npos ? p.path == req.path : p.path == req.target;
}

std::map<std::string, std::string> QueryOf(const std::string& target) {
  std::map<std::string, std::string> q;
  const size_t mark = target.find('?');
  if (mark == std::string::npos) return q;
  const std::string query = target.substr(mark + 1);
  size_t at = 0;
  // Once the last pair is read, "at" is one past the length and the loop ends. "/x?limit=5&flag"
  // gives limit "5" and flag "". Values are not percent-decoded, and a repeated name keeps its
  // last value.
  while (at <= query.size()) {
    const size_t amp = std::min(query.find('&', at), query.size());
    const std::string pair = query.substr(at, amp - at);
    const size_t eq = pair.find('=');
    if (!pair.empty()) q[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
    at = amp + 1;
  }
  return q;
}

size_t QueryNumber(const std::map<std::string, std::string>& q, const char* name, size_t fallback) {
  const auto it = q.find(name);
  // Anything but plain digits, such as "-1", gives the fallback. A "0" is a valid number and is
  // returned as 0.
  if (it == q.end() || it->second.empty() || it->second.find_first_not_of("0123456789") != std::string::npos)
    return fallback;
  return static_cast<size_t>(std::strtoull(it->second.c_str(), nullptr, 10));
}

bool Visible(const StoredTx& t, int64_t now) { return !t.dropped && now >= t.visibleAtMs; }

// Adds a transaction to the chain: its inputs that the chain knows become spent, its outputs spendable.
size_t AddTxLocked(Tx tx, bool confirmed, bool broadcast, const std::string& endpoint, int64_t visibleAt) {
  // Taken before the entry is appended, so it is the position the transaction will have. Nothing
  // is validated here; broadcasts are judged beforehand.
  const size_t index = g_txs.size();
  StoredTx stored;
  stored.c.confirmed = confirmed;
  stored.c.height = confirmed ? g_height : 0;
  stored.c.broadcast = broadcast;
  stored.c.endpoint = endpoint;
  stored.visibleAtMs = visibleAt;
  // A set, so an address that both spends and receives in one transaction gets a single history
  // entry.
  std::set<std::string> touched;
  for (const TxIn& in : tx.inputs) {
    const auto it = g_outputs.find(Key(in.prevTxid, in.prevVout));
    // Funding and seeded transactions may spend outputs that this chain does not hold; such inputs
    // are passed over.
    if (it == g_outputs.end()) continue;
    // The first spender stays recorded. A seeded transaction that spends the same output again
    // does not take its place.
    if (it->second.spentBy < 0) it->second.spentBy = static_cast<long>(index);
    touched.insert(it->second.address);
  }
  for (uint32_t i = 0; i < tx.outputs.size(); ++i) {
    const TxOut& out = tx.outputs[i];
    // Data outputs are left out of the table, so they are neither listed nor spendable.
    if (out.isData) continue;
    Output o{tx.txid, i, out.value, out.address, index, -1};
    g_outputs[Key(tx.txid, i)] = o;
    // An output without an address can still be found by its key, but appears in no address list.
    if (!out.address.empty()) {
      g_outputsOf[out.address].push_back(Key(tx.txid, i));
      touched.insert(out.address);
    }
  }
  for (const std::string& address : touched)
    if (!address.empty()) g_historyOf[address].push_back(index);
  // The next line moves tx away, so its txid has to be used before that.
  g_txByid[tx.txid] = index;
  stored.c.tx = std::move(tx);
  g_txs.push_back(std::move(stored));
  return index;
}

Outpoint FundLocked(const std::vector<TxOut>& outputs, bool confirmed) {
  Tx tx;
  std::string why;
  // A failed parse returns an empty txid, which FundMany takes as failure. On success only output
  // 0 is named, and the caller derives the others.
  if (!ParseTx(MakeFundingTx(outputs, ++g_nonce), tx, why)) return {};
  const std::string txid = tx.txid;
  // The visible time 0 means that funding ignores the indexing lag.
  AddTxLocked(std::move(tx), confirmed, false, "", 0);
  return {txid, 0};
}

// ---- judging a broadcast

enum class Verdict { kAccepted, kRepeat, kConflict, kMissing, kInvalid };

// The verdict starts as kInvalid, so a check that fails needs to set only the reason.
struct Judgement {
  Verdict verdict = Verdict::kInvalid;
  std::string reason;
  std::string txid;
  size_t index = 0;  // of the transaction, for kAccepted and kRepeat
};

// Checks run from form to amounts to signatures, and the first failure decides, apart from missing
// inputs, which are reported after all inputs were looked at. The tables change only in the last
// step, so a refused transaction leaves no trace in them.
Judgement JudgeLocked(const std::string& hex, const std::string& endpoint) {
  Judgement j;
  Tx tx;
  const std::vector<uint8_t> raw = Unhex(hex);
  if (raw.empty() || !ParseTx(raw, tx, j.reason)) {
    j.reason = "TX decode failed";
    return j;
  }
  j.txid = tx.txid;
  // Must come before the input checks: a transaction already held has marked its own inputs as
  // spent and would otherwise be judged a conflict with itself.
  const auto known = g_txByid.find(tx.txid);
  if (known != g_txByid.end()) {
    j.verdict = Verdict::kRepeat;
    j.reason = "257: txn-already-known";
    j.index = known->second;
    return j;
  }
  if (tx.inputs.empty()) {
    j.reason = "16: bad-txns-vin-empty";
    return j;
  }
  if (tx.outputs.empty()) {
    j.reason = "16: bad-txns-vout-empty";
    return j;
  }
  // Each value is checked before it is added and the loop ends once the sum passes kMaxMoney, so
  // the sum cannot overflow.
  int64_t totalOut = 0;
  for (const TxOut& out : tx.outputs) {
    if (out.value < 0) j.reason = "16: bad-txns-vout-negative";
    else if (out.value > kMaxMoney) j.reason = "16: bad-txns-vout-toolarge";
    else if ((totalOut += out.value) > kMaxMoney) j.reason = "16: bad-txns-txouttotal-toolarge";
    if (!j.reason.empty()) return j;
  }
  std::set<std::string> seen;
  std::vector<const Output*> prevouts;
  bool missing = false;
  for (const TxIn& in : tx.inputs) {
    const std::string key = Key(in.prevTxid, in.prevVout);
    // Two inputs naming the same output would count its value twice in the input total.
    if (!seen.insert(key).second) {
      j.reason = "16: bad-txns-inputs-duplicate";
      return j;
    }
    const auto it = g_outputs.find(key);
    if (it == g_outputs.end()) {
      // The loop goes on after a missing input, so a mempool conflict or a duplicate in a later
      // input is reported in its place.
      missing = true;
      prevouts.push_back(nullptr);
      continue;
    }
    const Output& prev = it->second;
    if (prev.spentBy >= 0) {
      // An unmined spender makes this a conflict, even if the lag still hides that spender from
      // the reads.
      if (!g_txs[static_cast<size_t>(prev.spentBy)].c.confirmed) {
        j.verdict = Verdict::kConflict;
        j.reason = "258: txn-mempool-conflict";
        return j;
      }
      missing = true;  // spent in a block: gone, as if it never was
    }
    // The pointers stay good because nothing is added to or removed from g_outputs until the
    // checks are over.
    prevouts.push_back(&prev);
  }
  // Past this point each entry of prevouts is set, so the loops below can follow the pointers
  // without a test.
  if (missing) {
    j.verdict = Verdict::kMissing;
    j.reason = "Missing inputs";
    return j;
  }
  int64_t totalIn = 0;
  for (const Output* prev : prevouts) totalIn += prev->value;  // each at most kMaxMoney: no overflow here
  // Only a shortfall is refused. Inputs of 1000 with outputs of 1000 pass, so a transaction
  // without a fee is accepted.
  if (totalIn < totalOut) {
    j.reason = "16: bad-txns-in-belowout, value in (" + std::to_string(totalIn) + ") < value out (" +
               std::to_string(totalOut) + ")";
    return j;
  }
  // Computed once for the whole transaction and shared by the checks of all its inputs.
  const Bip143Hashes hashes = ComputeBip143Hashes(tx);
  for (size_t i = 0; i < tx.inputs.size(); ++i) {
    const Output& prev = *prevouts[i];
    // The script comes from the stored funding transaction, as Output itself keeps only the
    // address and the value.
    const std::vector<uint8_t>& prevScript = g_txs[prev.tx].c.tx.outputs[prev.vout].script;
    if (!VerifyP2pkhSpend(tx, i, hashes, prevScript, prev.value, j.reason)) return j;
  }
  j.verdict = Verdict::kAccepted;
  // The lag is fixed at acceptance: with 5000 set, the reads show the transaction five seconds
  // later, while a repeat or a conflict is noticed at once.
  j.index = AddTxLocked(std::move(tx), false, true, endpoint, NowMs() + g_lagMs);
  g_accepted.push_back(j.index);
  return j;
}

Judgement BroadcastLocked(const std::string& hex, const std::string& endpoint) {
  Judgement j = JudgeLocked(hex, endpoint);
  // Refused attempts are logged too, with an empty txid when the hex did not decode.
  g_broadcasts.push_back({endpoint, j.txid, j.verdict == Verdict::kAccepted, j.reason});
  return j;
}

// The hex of a broadcast body's member; false when the body is no JSON object with that string.
bool BodyHex(const std::string& body, const char* member, std::string& hex) {
  // With exceptions turned off, bad JSON gives a discarded value, which is not an object and so
  // returns false.
  const json doc = json::parse(body, nullptr, false);
  if (!doc.is_object() || !doc.contains(member) || !doc[member].is_string()) return false;
  hex = doc[member].get<std::string>();
  return true;
}

Reply WocBroadcast(const std::string& body) {
  std::string hex;
  if (!BodyHex(body, "txhex", hex)) return Text(400, "unexpected response code 500: TX decode failed");
  const Judgement j = BroadcastLocked(hex, "woc");
  // Success is the txid as a quoted JSON string. A repeat is not accepted here and gets 400 with
  // its reason.
  if (j.verdict == Verdict::kAccepted) return Json(200, json(j.txid).dump());
  return Text(400, "unexpected response code 500: " + j.reason);
}

Reply RelayBroadcast(const std::string& body) {
  std::string hex;
  if (!BodyHex(body, "txhex", hex)) return Json(400, json{{"ok", false}, {"error", "no txhex"}}.dump());
  const Judgement j = BroadcastLocked(hex, "relay");
  if (j.verdict == Verdict::kAccepted) return Json(200, json{{"ok", true}, {"txid", j.txid}}.dump());
  // A refusal by the chain is still status 200, so the caller has to read "ok". Status 400 is kept
  // for a body without the hex.
  return Json(200, json{{"ok", false}, {"error", j.reason}}.dump());
}

Reply ArcBroadcast(const std::string& body) {
  std::string hex;
  if (!BodyHex(body, "rawTx", hex))
    return Json(400, json{{"status", 400}, {"title", "Bad request"}, {"detail", "no rawTx"}}.dump());
  const Judgement j = BroadcastLocked(hex, "arc");
  std::string status = "REJECTED";
  // Unlike the other two endpoints, a repeat counts as success here and reports the state of the
  // transaction already held.
  if (j.verdict == Verdict::kAccepted || j.verdict == Verdict::kRepeat)
    status = g_txs[j.index].c.confirmed ? "MINED" : "SEEN_ON_NETWORK";
  else if (j.verdict == Verdict::kConflict)
    status = "DOUBLE_SPEND_ATTEMPTED";
  json answer = {{"txid", j.txid}, {"txStatus", status}, {"status", 200}, {"title", "OK"}};
  answer["extraInfo"] = j.verdict == Verdict::kAccepted || j.verdict == Verdict::kRepeat ? "" : j.reason;
  // A newly accepted transaction is unmined, so only a repeat can have a height other than 0.
  answer["blockHeight"] = j.verdict == Verdict::kRepeat && g_txs[j.index].c.confirmed ? g_txs[j.index].c.height : 0;
  return Json(200, answer.dump());
}

// ---- reads

json TxJson(const StoredTx& t) {
  const Tx& tx = t.c.tx;
  json vin = json::array();
  for (const TxIn& in : tx.inputs) {
    // A zero txid with the highest index marks a coinbase input, which spends no output and is
    // shown by its script alone.
    if (in.prevTxid == std::string(64, '0') && in.prevVout == 0xFFFFFFFFu) {
      vin.push_back({{"coinbase", Hex(in.scriptSig)}, {"sequence", in.sequence}});
      continue;
    }
    vin.push_back({{"txid", in.prevTxid},
                   {"vout", in.prevVout},
                   {"scriptSig", {{"hex", Hex(in.scriptSig)}}},
                   {"sequence", in.sequence}});
  }
  json vout = json::array();
  for (size_t i = 0; i < tx.outputs.size(); ++i) {
    const TxOut& out = tx.outputs[i];
    json spk = {{"hex", Hex(out.script)}};
    if (!out.address.empty()) {
      spk["type"] = "pubkeyhash";
      spk["reqSigs"] = 1;
      spk["addresses"] = json::array({out.address});
    } else {
      spk["type"] = out.isData ? "nulldata" : "nonstandard";
    }
    // Values are stored in satoshis and shown in whole coins: 150000000 becomes 1.5.
    vout.push_back({{"value", static_cast<double>(out.value) / 1e8}, {"n", i}, {"scriptPubKey", spk}});
  }
  json j = {{"txid", tx.txid},         {"hash", tx.txid}, {"version", tx.version},
            {"size", tx.raw.size()},   {"locktime", tx.lockTime},
            {"vin", vin},              {"vout", vout}};
  if (t.c.confirmed) {
    j["blockheight"] = t.c.height;
    // The block that holds the transaction counts as the first confirmation: mined at 800000 with
    // the chain at 800002 gives 3.
    j["confirmations"] = g_height - t.c.height + 1;
  } else {
    j["confirmations"] = 0;
  }
  return j;
}

// A transaction hidden by the lag gives null just like an unknown one, so both end in 404. The
// pointer goes into g_txs and holds only until a transaction is added.
const StoredTx* VisibleTxLocked(const std::string& txid, int64_t now) {
  const auto it = g_txByid.find(Lower(txid));
  if (it == g_txByid.end() || !Visible(g_txs[it->second], now)) return nullptr;
  return &g_txs[it->second];
}

// What the reads see of one output now: listed at all, its transaction mined, spent by an unmined one.
struct OutputView {
  bool listed = false;
  bool confirmed = false;
  bool spentInMempool = false;
};

OutputView ViewLocked(const Output& o, int64_t now) {
  OutputView v;
  const StoredTx& t = g_txs[o.tx];
  if (!Visible(t, now)) return v;
  v.confirmed = t.c.confirmed;
  if (o.spentBy >= 0) {
    const StoredTx& spender = g_txs[static_cast<size_t>(o.spentBy)];
    // A spender that the reads cannot see yet is ignored, so the output still looks unspent during
    // the lag.
    if (Visible(spender, now)) {
      // Spent in a block: the view returns with listed still false.
      if (spender.c.confirmed) return v;
      v.spentInMempool = true;
    }
  }
  v.listed = true;
  return v;
}

json UtxoItem(const Output& o, const OutputView& v) {
  json item = {{"tx_hash", o.txid}, {"tx_pos", o.vout}, {"value", o.value}};
  if (v.confirmed) item["height"] = g_txs[o.tx].c.height;
  return item;
}

// "all" (confirmed paged, flagged when spent by an unmined transaction, then every unmined one),
// "confirmed" (the old list: mined outputs, also those an unmined transaction spends, no flag) or
// "unconfirmed".
Reply UnspentLocked(const std::string& address, const std::string& which, const RecordedRequest& req) {
  const int64_t now = NowMs();
  // The page token is simply the number of confirmed outputs to skip.
  const size_t from = QueryNumber(QueryOf(req.target), "token", 0);
  json confirmed = json::array(), unconfirmed = json::array();
  size_t confirmedSeen = 0;
  bool more = false;
  // Indexing with an unknown address adds an empty list, so the answer is an empty result and not
  // an error.
  for (const std::string& key : g_outputsOf[address]) {
    const Output& o = g_outputs[key];
    const OutputView v = ViewLocked(o, now);
    if (!v.listed) continue;
    json item = UtxoItem(o, v);
    if (v.confirmed) {
      if (confirmedSeen++ < from) continue;
      // The loop does not stop at a full page, because unmined outputs may follow. With 2500
      // confirmed outputs, the first two pages carry tokens "1000" and "2000", and the third holds
      // 500 and no token.
      if (confirmed.size() == kWocConfirmedPage) {
        more = true;
        continue;
      }
      if (which == "all") {
        item["isSpentInMempoolTx"] = v.spentInMempool;
        item["status"] = "confirmed";
      }
      confirmed.push_back(item);
    } else if (!v.spentInMempool) {
      item["isSpentInMempoolTx"] = false;
      if (which == "all") item["status"] = "unconfirmed";
      unconfirmed.push_back(item);
    }
  }
  // This form is a bare array without a wrapper or a page token, so a caller is not told that more
  // outputs exist.
  if (which == "confirmed") return Json(200, confirmed.dump());
  json doc = {{"address", address}, {"error", ""}};
  if (which == "unconfirmed") {
    doc["result"] = unconfirmed;
  } else {
    // In the result the unmined outputs come before the confirmed page. They are not paged and so
    // appear again with each token.
    for (json& item : confirmed) unconfirmed.push_back(std::move(item));
    doc["result"] = unconfirmed;
    if (more) doc["nextPageToken"] = std::to_string(from + kWocConfirmedPage);
  }
  return Json(200, doc.dump());
}

Reply HistoryLocked(const std::string& address, bool confirmed, const RecordedRequest& req) {
  const int64_t now = NowMs();
  const size_t limit = QueryNumber(QueryOf(req.target), "limit", kWocConfirmedPage);
  std::vector<size_t> list;
  for (size_t index : g_historyOf[address])
    if (Visible(g_txs[index], now) && g_txs[index].c.confirmed == confirmed) list.push_back(index);
  // Mined history newest first; the unmined in the order they arrived.
  if (confirmed)
    std::stable_sort(list.begin(), list.end(), [](size_t a, size_t b) {
      // Within one block the transaction added later comes first. Positions 3 and 5 at 800001 and
      // 7 at 800002 are listed as 7, 5, 3.
      return g_txs[a].c.height != g_txs[b].c.height ? g_txs[a].c.height > g_txs[b].c.height : a > b;
    });
  json result = json::array();
  for (size_t i = 0; i < list.size() && i < limit; ++i) {
    json item = {{"tx_hash", g_txs[list[i]].c.tx.txid}};
    if (confirmed) item["height"] = g_txs[list[i]].c.height;
    result.push_back(item);
  }
  return Json(200, json{{"address", address}, {"error", ""}, {"result", result}}.dump());
}

Reply NotFound() { return Text(404, "Not Found"); }

bool ServeWocLocked(const RecordedRequest& req, Reply& reply) {
  // The base path comes from the setting, so the routes follow it when it changes.
  const std::string base = PathOf(WOC_API_BASE);
  if (req.path.compare(0, base.size(), base) != 0) return false;
  const std::string path = req.path.substr(base.size());
  if (req.method == "POST") {
    // Returning false here and below means not served, and Handle then reports the request as not
    // handled unless a fault takes it.
    if (path != "/tx/raw") return false;
    reply = WocBroadcast(req.body);
    return true;
  }
  if (req.method != "GET") return false;
  if (path.compare(0, 9, "/address/") == 0) {
    const std::string rest = path.substr(9);
    const size_t slash = rest.find('/');
    if (slash == std::string::npos) return false;
    const std::string address = rest.substr(0, slash), what = rest.substr(slash);
    if (what == "/unspent/all") reply = UnspentLocked(address, "all", req);
    else if (what == "/unspent") reply = UnspentLocked(address, "confirmed", req);
    else if (what == "/unconfirmed/unspent") reply = UnspentLocked(address, "unconfirmed", req);
    else if (what == "/unconfirmed/history") reply = HistoryLocked(address, false, req);
    else if (what == "/confirmed/history") reply = HistoryLocked(address, true, req);
    else return false;
    return true;
  }
  if (path.compare(0, 4, "/tx/") == 0) {
    std::string txid = path.substr(4), form;
    const size_t slash = txid.find('/');
    if (slash != std::string::npos) {
      form = txid.substr(slash);
      txid.resize(slash);
    }
    // The bare form and "/decoded" both give the JSON; any other ending is left unserved.
    if (!form.empty() && form != "/hex" && form != "/decoded") return false;
    const StoredTx* t = VisibleTxLocked(txid, NowMs());
    if (!t) reply = NotFound();
    else if (form == "/hex") reply = Text(200, Hex(t->c.tx.raw));
    else reply = Json(200, TxJson(*t).dump());
    return true;
  }
  return false;
}

bool ServeServiceLocked(const RecordedRequest& req, Reply& reply) {
  if (req.method == "POST" && req.path == "/oi/submit") {
    reply = RelayBroadcast(req.body);
    return true;
  }
  if (req.method != "GET") return false;
  if (req.path.compare(0, 7, "/oi/tx/") == 0) {
    const StoredTx* t = VisibleTxLocked(req.path.substr(7), NowMs());
    reply = t ? Json(200, TxJson(*t).dump()) : NotFound();
    return true;
  }
  if (req.path == std::string("/oi/oracle/") + kOracleGame + "/txids") {
    const auto q = QueryOf(req.target);
    const size_t limit = QueryNumber(q, "limit", 2000), offset = QueryNumber(q, "offset", 0);
    const int64_t now = NowMs();
    std::vector<size_t> list;
    // The history also holds transactions that only spend from the oracle address. The inner loop
    // keeps those that pay it and lists each once, however many outputs do so.
    for (size_t index : g_historyOf[ARCADE_ORACLE_ADDRESS]) {
      const StoredTx& t = g_txs[index];
      if (!Visible(t, now)) continue;
      for (const TxOut& out : t.c.tx.outputs)
        if (out.address == ARCADE_ORACLE_ADDRESS) {
          list.push_back(index);
          break;
        }
    }
    std::reverse(list.begin(), list.end());  // newest first
    json txids = json::array();
    // The offset is applied after the reversal, so offset 0 starts at the newest. An offset past
    // the end gives an empty list.
    for (size_t i = offset; i < list.size() && txids.size() < limit; ++i) txids.push_back(g_txs[list[i]].c.tx.txid);
    reply = Json(200, json{{"txids", txids}}.dump());
    return true;
  }
  return false;
}

// The indexer's item of one unspent output.
json IndexerItem(const Output& o, const std::string& key) {
  const std::string outpoint = o.txid + "_" + std::to_string(o.vout);
  json item = {{"txid", o.txid},   {"vout", o.vout},   {"outpoint", outpoint},
               {"satoshis", o.value}, {"owner", o.address}, {"spend", ""}};
  const StoredTx& t = g_txs[o.tx];
  // Null, not 0, stands for an unmined output.
  item["height"] = t.c.confirmed ? json(t.c.height) : json(nullptr);
  item["origin"] = nullptr;
  item["data"] = nullptr;
  const auto insc = g_inscriptions.find(key);
  const auto token = g_tokens.find(key);
  // When an output has been marked both as an inscription and as a token, the inscription is
  // shown.
  if (insc != g_inscriptions.end()) {
    const json file = {{"insc", {{"file", {{"type", insc->second.contentType}}}}}};
    item["origin"] = {{"outpoint", insc->second.origin}, {"data", file}};
    item["data"] = file;
  } else if (token != g_tokens.end()) {
    item["data"] = {{"bsv20", {{"tick", token->second.tick}, {"amt", token->second.amount}, {"op", "transfer"}}}};
  }
  return item;
}

bool ServeIndexerLocked(const RecordedRequest& req, Reply& reply) {
  const std::string base = PathOf(ORDINALS_API_BASE);
  if (req.method != "GET" || req.path.compare(0, base.size(), base) != 0) return false;
  const std::string path = req.path.substr(base.size());
  std::string address;
  bool tokens = false;
  const std::string unspent = "/unspent";
  // The ending is checked first and the beginning second, so the address is what lies between
  // them.
  if (path.size() > unspent.size() && path.compare(path.size() - unspent.size(), unspent.size(), unspent) == 0) {
    const std::string head = path.substr(0, path.size() - unspent.size());
    if (head.compare(0, 14, "/txos/address/") == 0) address = head.substr(14);
    if (head.compare(0, 7, "/bsv20/") == 0) {
      address = head.substr(7);
      tokens = true;
    }
  }
  // No address means that neither form fitted. A further "/" means the path has more parts than
  // either form.
  if (address.empty() || address.find('/') != std::string::npos) return false;
  const auto q = QueryOf(req.target);
  const size_t limit = QueryNumber(q, "limit", kIndexerDefaultLimit), offset = QueryNumber(q, "offset", 0);
  const int64_t now = NowMs();
  json items = json::array();
  size_t seen = 0;
  for (const std::string& key : g_outputsOf[address]) {
    const Output& o = g_outputs[key];
    const OutputView v = ViewLocked(o, now);
    // Outputs spent by a visible unmined transaction are left out entirely, where the explorer's
    // full list flags the confirmed ones.
    if (!v.listed || v.spentInMempool) continue;
    const auto token = g_tokens.find(key);
    // Outputs without a token are skipped before the offset is counted, so pages of the token list
    // count tokens only.
    if (tokens && token == g_tokens.end()) continue;
    if (seen++ < offset) continue;
    // The answer has no sign that more items follow; a caller goes on by raising the offset.
    if (items.size() == limit) break;
    if (tokens) {
      const StoredTx& t = g_txs[o.tx];
      items.push_back({{"txid", o.txid},
                       {"vout", o.vout},
                       {"outpoint", o.txid + "_" + std::to_string(o.vout)},
                       {"owner", o.address},
                       {"tick", token->second.tick},
                       {"amt", token->second.amount},
                       {"op", "transfer"},
                       {"status", 1},
                       {"spend", ""},
                       {"height", t.c.confirmed ? json(t.c.height) : json(nullptr)}});
    } else {
      items.push_back(IndexerItem(o, key));
    }
  }
  reply = Json(200, items.dump());
  return true;
}

bool ServeLocked(const RecordedRequest& req, Reply& reply) {
  if (req.host == WocHost()) return ServeWocLocked(req, reply);
  if (req.host == ServiceHost() || req.host == "www." + ServiceHost()) return ServeServiceLocked(req, reply);
  if (req.host == ArcHost()) {
    // Only a POST to the exact path is taken; all else on this host is left unserved.
    if (req.method != "POST" || req.path != PathOf(ARC_TX_URL)) return false;
    reply = ArcBroadcast(req.body);
    return true;
  }
  if (req.host == OrdinalsHost()) return ServeIndexerLocked(req, reply);
  return false;
}

Reply FaultReply(const Fault& f) {
  Reply r;
  switch (f.kind) {
    case FaultKind::kRateLimit:
      // A status of 0 in the fault picks the default of its kind, here 429.
      r = Text(f.status ? f.status : 429, "Too Many Requests");
      break;
    case FaultKind::kServerError: {
      const int status = f.status ? f.status : 500;
      r = Text(status, status == 404   ? "Not Found"
                       : status == 502 ? "Bad Gateway"
                       : status == 503 ? "Service Unavailable"
                       : status == 500 ? "Internal Server Error"
                                       : "Error");
      break;
    }
    case FaultKind::kHtml:
      // By default a web page with status 200, so a client that looks only at the status takes it
      // for success. The text contains "txid" although it carries no transaction.
      r = Text(f.status ? f.status : 200,
               "<!DOCTYPE html><html><head><title>Just a moment...</title></head><body><form action=\"/search\">"
               "<input name=\"txid\" placeholder=\"txid\"></form></body></html>");
      r.contentType = "text/html";
      break;
    case FaultKind::kDrop:
      r.dropConnection = true;
      break;
    case FaultKind::kTimeout:
      r.dropConnection = true;
      // The connection is held for holdMs and then dropped, which differs from kDrop only in the
      // wait.
      r.delayMs = f.holdMs;
      break;
  }
  return r;
}

bool Handle(const RecordedRequest& req, Reply& reply) {
  std::lock_guard<std::mutex> lock(g_mutex);
  int latency = 0;
  for (const Latency& l : g_latency)
    if (Matches(l.pattern, req)) latency += l.ms;
  const Fault* fault = nullptr;
  for (FaultState& f : g_faults) {
    // The first matching fault in order of adding wins. A count of 0 is used up and skipped, and a
    // negative count never runs out.
    if (f.fault.count == 0 || (!f.fault.method.empty() && f.fault.method != req.method) ||
        !Matches(f.pattern, req))
      continue;
    if (f.fault.count > 0) --f.fault.count;
    fault = &f.fault;
    break;
  }
  bool served = false;
  // With afterWork the request takes effect and only its reply is replaced, so a broadcast can be
  // accepted while the client sees a failure.
  if (!fault || fault->afterWork) served = ServeLocked(req, reply);
  if (fault) reply = FaultReply(*fault);
  else if (!served) return false;
  // Added to any delay already set, so a timeout fault lasts for its hold time plus the latency.
  reply.delayMs += latency;
  return true;
}

}  // namespace

void Install() { SetFallbackHandler(Handle); }

// Lets another fallback handler pass on the requests it does not serve, with the same faults and
// latency applied.
bool Serve(const RecordedRequest& request, Reply& reply) { return Handle(request, reply); }

void Reset() {
  // All tables are cleared under one lock, since a leftover position would point into an emptied
  // g_txs.
  std::lock_guard<std::mutex> lock(g_mutex);
  g_txs.clear();
  g_txByid.clear();
  g_outputs.clear();
  g_outputsOf.clear();
  g_historyOf.clear();
  g_inscriptions.clear();
  g_tokens.clear();
  g_accepted.clear();
  g_broadcasts.clear();
  g_faults.clear();
  g_latency.clear();
  g_lagMs = 0;
  g_height = kFirstHeight;
}

Outpoint Fund(const std::string& address, int64_t value, bool confirmed) {
  const std::vector<Outpoint> out = FundMany(address, {value}, confirmed);
  return out.empty() ? Outpoint{} : out.front();
}

std::vector<Outpoint> FundMany(const std::string& address, const std::vector<int64_t>& values, bool confirmed) {
  const std::vector<uint8_t> script = ScriptForAddress(address);
  // An address that gives no script, or an empty list of values, funds nothing and returns an
  // empty list.
  if (script.empty() || values.empty()) return {};
  std::vector<TxOut> outputs;
  for (int64_t v : values) outputs.push_back(TxOut{v, script, address, false, {}});
  std::lock_guard<std::mutex> lock(g_mutex);
  const Outpoint first = FundLocked(outputs, confirmed);
  if (first.txid.empty()) return {};
  std::vector<Outpoint> result;
  // One transaction carries all the values, so the outpoints share its txid and output i holds
  // values[i].
  for (uint32_t i = 0; i < values.size(); ++i) result.push_back({first.txid, i});
  return result;
}

std::string SeedTransaction(const std::string& rawHex, bool confirmed) {
  Tx tx;
  std::string why;
  const std::vector<uint8_t> raw = Unhex(rawHex);
  if (raw.empty() || !ParseTx(raw, tx, why)) return "";
  std::lock_guard<std::mutex> lock(g_mutex);
  // Seeding a known transaction changes nothing: it keeps its confirmed state whatever the
  // argument says.
  if (g_txByid.count(tx.txid)) return tx.txid;
  const std::string txid = tx.txid;
  // Neither signatures nor amounts are checked for a seeded transaction, but inputs that the chain
  // knows do become spent.
  AddTxLocked(std::move(tx), confirmed, false, "", 0);
  return txid;
}

bool Inscribe(const Outpoint& output, const std::string& contentType, const std::string& origin) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const std::string key = Key(Lower(output.txid), output.vout);
  if (!g_outputs.count(key)) return false;
  // Without an origin the output becomes its own, in the "txid_vout" form. Marking an output again
  // replaces the earlier mark.
  g_inscriptions[key] = {origin.empty() ? Lower(output.txid) + "_" + std::to_string(output.vout) : origin, contentType};
  return true;
}

bool PutToken(const Outpoint& output, const std::string& tick, const std::string& amount) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const std::string key = Key(Lower(output.txid), output.vout);
  // The output has to exist already, so fund or seed it first; a spent one still qualifies.
  if (!g_outputs.count(key)) return false;
  g_tokens[key] = {tick, amount};
  return true;
}

bool Drop(const std::string& txid) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto it = g_txByid.find(Lower(txid));
  if (it == g_txByid.end()) return false;
  const size_t index = it->second;
  StoredTx& t = g_txs[index];
  if (t.c.confirmed) return false;
  for (uint32_t i = 0; i < t.c.tx.outputs.size(); ++i) {
    const auto out = g_outputs.find(Key(t.c.tx.txid, i));
    // A transaction whose output has been spent stays, because its spender would lose its input.
    // Chained transactions are therefore dropped from the last to the first.
    if (out != g_outputs.end() && out->second.spentBy >= 0) return false;
  }
  for (const TxIn& in : t.c.tx.inputs) {
    const auto prev = g_outputs.find(Key(in.prevTxid, in.prevVout));
    // Only an output that records this transaction as its spender is freed, so one first spent by
    // another transaction stays spent.
    if (prev != g_outputs.end() && prev->second.spentBy == static_cast<long>(index)) prev->second.spentBy = -1;
  }
  for (uint32_t i = 0; i < t.c.tx.outputs.size(); ++i) {
    const std::string key = Key(t.c.tx.txid, i);
    const auto out = g_outputs.find(key);
    if (out == g_outputs.end()) continue;
    // The key has to leave the address list together with the table entry, or the indexed lookup
    // in the reads would create an empty output for it.
    std::vector<std::string>& keys = g_outputsOf[out->second.address];
    keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
    g_outputs.erase(out);
  }
  for (auto& history : g_historyOf)
    history.second.erase(std::remove(history.second.begin(), history.second.end(), index), history.second.end());
  g_accepted.erase(std::remove(g_accepted.begin(), g_accepted.end(), index), g_accepted.end());
  // With the txid forgotten, the same hex can be broadcast again; it is then judged anew and gets
  // a new position.
  g_txByid.erase(it);
  // The entry itself stays in place so that the positions held elsewhere remain right; the log of
  // broadcasts is kept as well.
  t.dropped = true;
  return true;
}

void Mine() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The height rises even when nothing waits to be mined, which adds a confirmation to the older
  // transactions.
  ++g_height;
  for (StoredTx& t : g_txs)
    if (!t.c.confirmed && !t.dropped) {
      // Transactions still hidden by the lag are mined too, but keep their visible time.
      t.c.confirmed = true;
      t.c.height = g_height;
    }
}

std::vector<Coin> Unspent(const std::string& address) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<Coin> coins;
  const auto it = g_outputsOf.find(address);
  if (it == g_outputsOf.end()) return coins;
  for (const std::string& key : it->second) {
    const Output& o = g_outputs[key];
    // Reads the chain's own state without the lag, so an output is gone as soon as an unmined
    // transaction spends it.
    if (o.spentBy < 0) coins.push_back({o.txid, o.vout, o.value, o.address, g_txs[o.tx].c.confirmed});
  }
  return coins;
}

int64_t Balance(const std::string& address) {
  int64_t sum = 0;
  // Unspent takes the mutex, which is not recursive, so this function must not hold it.
  for (const Coin& c : Unspent(address)) sum += c.value;
  return sum;
}

bool HasTransaction(const std::string& txid) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // True from the moment a transaction is added, even before the HTTP reads show it; false again
  // after Drop.
  return g_txByid.count(Lower(txid)) > 0;
}

bool Transaction(const std::string& txid, ChainTx& out) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto it = g_txByid.find(Lower(txid));
  if (it == g_txByid.end()) return false;
  // A copy, so it does not follow a later Mine. When the txid is unknown, out is left untouched.
  out = g_txs[it->second].c;
  return true;
}

std::vector<ChainTx> Accepted() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<ChainTx> out;
  // The state is read now and not at acceptance, so a transaction mined since then shows as
  // confirmed.
  for (size_t index : g_accepted) out.push_back(g_txs[index].c);
  return out;
}

std::vector<Broadcast> Broadcasts() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_broadcasts;
}

void AddFault(const Fault& fault) {
  const UrlPattern pattern = PatternOf(fault.url);
  std::lock_guard<std::mutex> lock(g_mutex);
  // Faults are tried in the order they were added, so a narrow one must be added before a broad
  // one to take its requests first.
  g_faults.push_back({fault, pattern});
}

void ClearFaults() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Latencies stay in force; only Reset removes those.
  g_faults.clear();
}

void SetLatency(const std::string& url, int ms) {
  const UrlPattern pattern = PatternOf(url);
  std::lock_guard<std::mutex> lock(g_mutex);
  // A second call for the same URL adds to the first instead of replacing it.
  g_latency.push_back({pattern, ms});
}

void SetIndexingLag(int ms) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Applies to broadcasts accepted from now on; earlier ones keep the time they were given.
  g_lagMs = ms;
}

}  // namespace stand_in::chain
