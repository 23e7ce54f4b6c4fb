/*
 * Reads an address's unspent outputs and single transactions from WhatsOnChain and turns the JSON
 * or raw hex into wallet data. A UTXO read runs through paged lists, entry checks, sorting and
 * duplicate removal, then a last pass drops what unconfirmed transactions already spend.
 * Transaction lookups accept an answer only when it is tied to the requested txid, by hash for raw
 * hex or by the txid the JSON names. RecoverTxOutputs works on the shared g_pendingOutputs and
 * takes no lock itself.
 */
#include "wallet/chain/chain_api.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "wallet/chain/http_client.h"
#include "wallet/chain/service_api.h"
#include "wallet/chain/utxo_caches.h"
#include "wallet/crypto/ascii.h"
#include "wallet/crypto/base58.h"
#include "wallet/crypto/hex.h"
#include "wallet/crypto/transaction.h"
#include "wallet/store/json_parse.h"
#include "wallet/store/wallet_addresses.h"
#include "wallet/wallet_settings.h"

using nlohmann::json;

namespace {

// The unconfirmed transactions whose inputs are looked at, from the end of the history list.
constexpr size_t kMempoolTxLimit = 16;

std::string WocUrl(const std::string& path) { return std::string(WOC_API_BASE) + path; }

// The array that a list reply holds: the document itself, or its "result" member; null for neither.
const json* ListOf(const json& doc) {
  if (doc.is_array()) return &doc;
  if (doc.is_object()) {
    const auto it = doc.find("result");
    if (it != doc.end() && it->is_array()) return &*it;
  }
  return nullptr;
}

bool HasString(const json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string();
}

// The token of the next page that an object reply names; "" when the list ends here.
std::string NextPageToken(const json& doc) {
  // A bare array has no place for a token, so such a reply is always the last page.
  if (!doc.is_object()) return "";
  return JsonStringMember(doc, "nextPageToken");
}

// Reads one list into utxos, following "nextPageToken" page after page. false (lastError set) when a page
// fails or is no list, or when the list still goes on after WOC_MAX_UTXO_PAGES pages (cut set too).
bool ReadPagedList(const std::string& path, std::vector<Utxo>& utxos, std::string& lastError, bool& cut) {
  std::string token;
  try {
    for (size_t page = 0; page < WOC_MAX_UTXO_PAGES; ++page) {
      std::string body, getError;
      // The first page is asked for without a token. Later tokens are server text placed in a
      // query, hence the encoding.
      const std::string url = WocUrl(path) + (token.empty() ? "" : "?token=" + PercentEncode(token));
      if (!HttpGetWithRetry(url, body, getError, UTXO_LIST_TIMEOUT_S)) {
        lastError = getError;
        return false;
      }
      json doc;
      // Outputs are appended page by page, so a failure on page 3 leaves those of pages 1 and 2 in
      // utxos.
      if (!ParseJsonText(body, doc) || !ParseUtxoList(doc, utxos)) {
        lastError = "bad utxo list";
        return false;
      }
      token = NextPageToken(doc);
      if (token.empty()) return true;
    }
  } catch (...) {
    lastError = "bad utxo list";
    return false;
  }
  // Reached only when the last permitted page still named a next one; a list that ends exactly on
  // that page has returned true above.
  cut = true;
  lastError = "utxo list too long";
  return false;
}

// The raw transaction that WhatsOnChain holds for txid, checked to hash to it; empty when there is none.
std::vector<uint8_t> FetchProvenRawTx(const std::string& txid) {
  std::string body, error;
  if (!HttpGetWithRetry(WocUrl("/tx/" + txid + "/hex"), body, error, TX_LOOKUP_TIMEOUT_S)) return {};
  const size_t first = body.find_first_not_of(" \t\r\n");
  const size_t last = body.find_last_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  std::vector<uint8_t> raw = HexToBytes(body.substr(first, last - first + 1));
  // Hashing the bytes ties the answer to the request, so a reply for another transaction counts as
  // none. Lowering txid lets a caller pass upper-case hex.
  if (raw.empty() || TransactionIdHex(raw) != LowerAscii(txid)) return {};
  return raw;
}

}  // namespace

uint32_t JsonVout(const json& number) {
  // The casts keep the low 32 bits: 4294967297 gives 1, and -1 in the branch below gives
  // 4294967295.
  if (number.is_number_unsigned()) return static_cast<uint32_t>(number.get<uint64_t>());
  if (number.is_number_integer()) return static_cast<uint32_t>(number.get<int64_t>());
  if (number.is_number_float()) {
    // 2.9 becomes 2. NaN fails both comparisons of the range test and so gives 0.
    const double t = std::trunc(number.get<double>());
    // Only a value the 64-bit conversion can hold is converted; anything else is no index.
    if (!(t > -9.2e18 && t < 9.2e18)) return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(t));
  }
  return 0;
}

// The room left is compared before adding, so the addition cannot overflow. With sum at the
// maximum minus 5, a value of 10 exceeds the room of 5 and sum becomes the maximum; after that the
// room is 0 and sum stays there.
int64_t SumUtxoValues(const std::vector<Utxo>& list) {
  int64_t sum = 0;
  for (const Utxo& u : list)
    if (u.value > 0) sum = u.value > std::numeric_limits<int64_t>::max() - sum ? std::numeric_limits<int64_t>::max()
                                                                               : sum + u.value;
  return sum;
}

bool ParseUtxoList(const json& doc, std::vector<Utxo>& out) {
  const json* list = ListOf(doc);
  if (!list) return false;
  for (const json& entry : *list) {
    if (!entry.is_object()) continue;
    const auto spent = entry.find("isSpentInMempoolTx");
    // Only a boolean true drops the entry; a missing flag or one of another type keeps it.
    if (spent != entry.end() && spent->is_boolean() && spent->get<bool>()) continue;
    Utxo u;
    u.txid = HasString(entry, "tx_hash") ? JsonStringMember(entry, "tx_hash") : JsonStringMember(entry, "txid");
    const auto pos = entry.find("tx_pos");
    const auto vout = entry.find("vout");
    if (pos != entry.end() && pos->is_number()) u.vout = JsonVout(*pos);
    else if (vout != entry.end() && vout->is_number()) u.vout = JsonVout(*vout);
    const auto value = entry.find("value");
    if (value != entry.end()) {
      if (value->is_number_unsigned()) {
        const uint64_t v = value->get<uint64_t>();
        // Compared while still unsigned, because a huge number could turn negative in the cast.
        // The 0 stored instead is refused by the final check, as are negative values from the
        // branch below.
        u.value = v > static_cast<uint64_t>(MAX_SATOSHIS) ? 0 : static_cast<int64_t>(v);
      } else if (value->is_number_integer()) {
        u.value = value->get<int64_t>();
      }
    }
    if (IsTxidHex(u.txid) && u.value > 0 && u.value <= MAX_SATOSHIS) out.push_back(std::move(u));
  }
  return true;
}

bool FetchAddressUtxos(const std::string& address, std::vector<Utxo>& utxos, std::string& error, bool* confirmedOk,
                       bool* cut) {
  utxos.clear();
  if (confirmedOk) *confirmedOk = false;
  if (cut) *cut = false;
  bool ok = false, listCut = false;
  std::string lastError;
  const std::string base = "/address/" + address;
  ok = ReadPagedList(base + "/unspent/all", utxos, lastError, listCut);
  if (ok && confirmedOk) *confirmedOk = true;
  // A list too long to read in full is not made up from the partial lists either.
  if (!ok && !listCut) {
    const char* fallbacks[] = {"/unspent", "/unconfirmed/unspent"};
    // Both lists are tried even if the first fails, and one success is enough. If only the
    // unconfirmed list is read, the result is true while confirmedOk stays false.
    for (int i = 0; i < 2; ++i) {
      bool fallbackCut = false;
      if (ReadPagedList(base + fallbacks[i], utxos, lastError, fallbackCut)) {
        ok = true;
        if (i == 0 && confirmedOk) *confirmedOk = true;
      } else if (fallbackCut) {
        // A cut list also cancels an earlier success: a full first list with a cut second one
        // still fails.
        listCut = true;
        ok = false;
        break;
      }
    }
  }
  // After false, utxos can still hold outputs from pages that were read, so it must not be taken
  // for the address's full list.
  if (!ok) {
    if (cut) *cut = listCut;
    error = lastError.empty() ? "no utxos" : lastError;
    return false;
  }
  // Sorting comes before duplicate removal, so if an outpoint is listed twice with different
  // values, the larger one is kept. Duplicates can arise when a partly read first list is followed
  // by the fallback lists.
  SortUtxosByValue(utxos);
  std::vector<Utxo> kept;
  kept.reserve(utxos.size());
  // Each outpoint once, in either byte order; the set holds both orders of every kept output.
  std::unordered_set<std::string> seen;
  for (Utxo& u : utxos) {
    if (!AddOutpointKeys(seen, u.txid, u.vout)) continue;
    kept.push_back(std::move(u));
  }
  utxos.swap(kept);
  DropMempoolSpent(address, utxos);
  return true;
}

void SortUtxosByValue(std::vector<Utxo>& list) {
  // The comparison must stay strict: std::sort has undefined behaviour if equal values each
  // compare as coming first.
  std::sort(list.begin(), list.end(), [](const Utxo& a, const Utxo& b) { return a.value > b.value; });
}

void DropMempoolSpent(const std::string& address, std::vector<Utxo>& utxos) {
  if (address.empty() || utxos.empty()) return;
  std::string body, error;
  if (!HttpGetWithRetry(WocUrl("/address/" + address + "/unconfirmed/history"), body, error, UTXO_LIST_TIMEOUT_S))
    return;
  json history;
  if (!ParseJsonText(body, history)) return;
  const json* list = ListOf(history);
  if (!list) return;
  std::vector<std::string> ids;
  // Only valid txids count toward the limit. Of 40 valid entries, the first 24 are not looked at.
  for (auto it = list->rbegin(); it != list->rend() && ids.size() < kMempoolTxLimit; ++it) {
    if (!it->is_object()) continue;
    const std::string id = HasString(*it, "tx_hash") ? JsonStringMember(*it, "tx_hash") : JsonStringMember(*it, "txid");
    if (IsTxidHex(id)) ids.push_back(id);
  }
  std::unordered_set<std::string> spent;
  for (const std::string& id : ids) {
    // A failed lookup skips this one transaction, so outputs that only it spends stay in the list.
    if (!HttpGetWithRetry(WocUrl("/tx/" + id), body, error, UTXO_LIST_TIMEOUT_S)) continue;
    json tx;
    if (!ParseJsonText(body, tx) || !tx.is_object()) continue;
    const auto vin = tx.find("vin");
    if (vin == tx.end() || !vin->is_array()) continue;
    for (const json& input : *vin) {
      // A malformed input ends the scan of this transaction, but keys already gathered from it
      // still count.
      if (!input.is_object()) break;
      const auto txidMember = input.find("txid");
      if (txidMember != input.end() && !txidMember->is_string()) break;
      const std::string inTxid = JsonStringMember(input, "txid");
      const auto voutMember = input.find("vout");
      // An input without a numeric vout is taken to spend output 0.
      const uint32_t inVout = voutMember != input.end() && voutMember->is_number() ? JsonVout(*voutMember) : 0;
      if (inTxid.size() != 64) continue;
      AddOutpointKeys(spent, inTxid, inVout);
    }
  }
  if (spent.empty()) return;
  utxos.erase(std::remove_if(utxos.begin(), utxos.end(),
                             [&](const Utxo& u) {
                               // The txid may be written in either byte order, so both spellings
                               // are looked up.
                               return spent.count(OutpointKey(u.txid, u.vout)) ||
                                      spent.count(OutpointKey(ReverseTxidHex(u.txid), u.vout));
                             }),
              utxos.end());
}

namespace {

// WhatsOnChain's /tx document of txid, when it is one that names txid as its own.
bool FetchOwnTxDocument(const std::string& txid, json& tx) {
  std::string body, error;
  return HttpGetWithRetry(WocUrl("/tx/" + txid), body, error, TX_LOOKUP_TIMEOUT_S) && ParseJsonText(body, tx) &&
         tx.is_object() && LowerAscii(JsonStringMember(tx, "txid")) == LowerAscii(txid);
}

}  // namespace

bool IsTxKnown(const std::string& txid) {
  if (!IsTxidHex(txid)) return false;
  if (!FetchProvenRawTx(txid).empty()) return true;
  json tx;
  return FetchOwnTxDocument(txid, tx);
}

int64_t TxConfirmations(const std::string& txid) {
  if (!IsTxidHex(txid)) return -1;
  json tx;
  if (FetchOwnTxDocument(txid, tx)) {
    // A missing or non-integer count is reported as 0, and a negative one is raised to 0, so that
    // -1 keeps its single meaning of no proof found. That includes failed requests, so -1 does not
    // show that the transaction is absent.
    const auto confirmations = tx.find("confirmations");
    if (confirmations != tx.end() && confirmations->is_number_integer())
      return std::max<int64_t>(confirmations->get<int64_t>(), 0);
    return 0;
  }
  // Raw hex proves that the transaction is held but carries no block data, hence 0 rather than a
  // count.
  return FetchProvenRawTx(txid).empty() ? -1 : 0;
}

bool RecoverTxOutputs(const std::string& txid) {
  if (!IsTxidHex(txid)) return false;
  std::vector<TxOutput> outputs;
  if (!ReadTransactionOutputs(FetchProvenRawTx(txid), outputs)) return false;
  bool found = false;
  // n must advance over skipped outputs too, since it is the vout stored in the pending entry.
  for (uint32_t n = 0; n < outputs.size(); ++n) {
    const TxOutput& output = outputs[n];
    uint8_t hash160[20];
    if (output.value <= 0 || output.value > MAX_SATOSHIS || !ReadP2pkhScript(output.script, hash160)) continue;
    if (IsOutpointSpent(txid, n)) continue;
    // This keeps a repeated call for the same txid from adding an output twice; when everything is
    // already listed, the result is false.
    const bool known = std::any_of(g_pendingOutputs.begin(), g_pendingOutputs.end(), [&](const PendingOutput& p) {
      return SameOutpoint(p.txid, p.vout, txid, n);
    });
    if (known) continue;
    PendingOutput pending;
    // An output whose address yields no wallet keys is left out; otherwise this call fills the key
    // fields and the lines below add the outpoint and value.
    if (!KeysForAddress(AddressFromHash160(hash160), pending.privHex, pending.pubHex, pending.hash160)) continue;
    pending.txid = txid;
    pending.vout = n;
    pending.value = output.value;
    g_pendingOutputs.push_back(std::move(pending));
    found = true;
  }
  return found;
}
