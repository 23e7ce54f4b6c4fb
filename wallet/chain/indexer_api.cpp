#include "wallet/chain/indexer_api.h"

#include <cmath>
#include <cstdint>

#include "wallet/chain/http_client.h"
#include "wallet/chain/utxo_caches.h"
#include "wallet/crypto/base58.h"
#include "wallet/store/json_parse.h"
#include "wallet/wallet_settings.h"

using nlohmann::json;

namespace {

// How a walk over a paged list ended.
enum class ListWalk {
  kWhole,    // every page was read, up to a short one
  kFailed,   // a page could not be had or was not an array, or the list ran past INDEXER_MAX_PAGES
  kStopped,  // an item could not be read
};

// Reads path (under ORDINALS_API_BASE) page by page and hands each item to visit, which returns false to stop
// at an item it cannot read.
template <class Visit>
ListWalk WalkIndexerList(const std::string& path, long timeoutSeconds, Visit visit) {
  try {
    for (size_t page = 0; page < INDEXER_MAX_PAGES; ++page) {
      const std::string url = std::string(ORDINALS_API_BASE) + path + "?limit=" + std::to_string(INDEXER_PAGE_LIMIT) +
                              "&offset=" + std::to_string(page * INDEXER_PAGE_LIMIT);
      std::string body, error;
      if (!HttpGetWithRetry(url, body, error, timeoutSeconds)) return ListWalk::kFailed;
      json doc;
      if (!ParseJsonText(body, doc) || !doc.is_array()) return ListWalk::kFailed;
      for (const json& item : doc)
        if (!visit(item)) return ListWalk::kStopped;
      // A short page ends the list; a longer one means the indexer did not page, so it was the whole list.
      if (doc.size() != INDEXER_PAGE_LIMIT) return ListWalk::kWhole;
    }
  } catch (...) {
  }
  return ListWalk::kFailed;
}

// Only an address that decodes goes into a path.
bool UsableAddress(const std::string& address) {
  uint8_t hash160[20];
  return !address.empty() && DecodeAddress(address, hash160);
}

// The item's "txid": "" when missing; false when it has another type (null included).
bool ReadTxid(const json& item, std::string& txid) {
  txid.clear();
  const auto it = item.find("txid");
  if (it == item.end()) return true;
  if (!it->is_string()) return false;
  txid = it->get<std::string>();
  return true;
}

// The item's "vout": 0 when missing; false when it is not a number.
bool ReadVout(const json& item, uint32_t& vout) {
  vout = 0;
  const auto it = item.find("vout");
  if (it == item.end()) return true;
  if (!it->is_number()) return false;
  vout = JsonVout(*it);
  return true;
}

// Inserts the item's outpoint when its txid is 64 hex digits; false for a txid or vout of the wrong type.
bool InsertItemKey(const json& item, std::unordered_set<std::string>& keys) {
  std::string txid;
  uint32_t vout = 0;
  if (!ReadTxid(item, txid) || !ReadVout(item, vout)) return false;
  if (IsTxidHex(txid)) keys.insert(OutpointKey(txid, vout));
  return true;
}

// The item's amount: "satoshis" when a number, else "value" when a number, truncated; 0 otherwise.
double ItemSatoshis(const json& item) {
  for (const char* name : {"satoshis", "value"}) {
    const auto it = item.find(name);
    if (it != item.end() && it->is_number()) return std::trunc(it->get<double>());
  }
  return 0;
}

bool HasTokenOrInscriptionData(const json& item) {
  const auto data = item.find("data");
  if (data == item.end() || !data->is_object()) return false;
  return data->contains("bsv21") || data->contains("bsv20") || data->contains("insc");
}

}  // namespace

std::string ItemOrigin(const json& item, bool* malformed) {
  if (malformed) *malformed = false;
  if (!item.is_object()) return "";
  const auto origin = item.find("origin");
  if (origin == item.end()) return "";
  if (origin->is_string()) return origin->get<std::string>();
  if (!origin->is_object()) return "";
  const auto outpoint = origin->find("outpoint");
  if (outpoint == origin->end()) return "";
  if (outpoint->is_string()) return outpoint->get<std::string>();
  if (malformed) *malformed = true;
  return "";
}

bool FetchProtectedOutpoints(const std::string& address, std::unordered_set<std::string>& keys) {
  keys.clear();
  if (!UsableAddress(address)) return false;
  const ListWalk inscriptions =
      WalkIndexerList("/txos/address/" + address + "/unspent", INSCRIPTION_LIST_TIMEOUT_S, [&](const json& item) {
        bool malformed = false;
        const std::string origin = ItemOrigin(item, &malformed);
        if (malformed) return false;
        return origin.empty() || InsertItemKey(item, keys);
      });
  if (inscriptions != ListWalk::kWhole) return false;
  WalkIndexerList("/bsv20/" + address + "/unspent", TOKEN_LIST_TIMEOUT_S, [&](const json& item) {
    if (!item.is_object()) return true;
    const auto spend = item.find("spend");
    if (spend != item.end()) {
      if (!spend->is_string()) return false;
      if (!spend->get_ref<const std::string&>().empty()) return true;  // spent: no longer held
    }
    return InsertItemKey(item, keys);
  });
  return true;
}

bool FetchIndexerPlainCoins(const std::string& address, std::vector<Utxo>& coins) {
  coins.clear();
  if (!UsableAddress(address)) return false;
  std::unordered_set<std::string> listed;
  const ListWalk walk =
      WalkIndexerList("/txos/address/" + address + "/unspent", PLAIN_COIN_LIST_TIMEOUT_S, [&](const json& item) {
        if (!item.is_object()) return true;
        bool malformed = false;
        const bool inscribed = !ItemOrigin(item, &malformed).empty();
        if (malformed) return false;
        if (inscribed || HasTokenOrInscriptionData(item)) return true;
        Utxo coin;
        if (!ReadTxid(item, coin.txid)) return false;
        const auto vout = item.find("vout");
        if (vout != item.end() && vout->is_number()) coin.vout = JsonVout(*vout);
        const double sats = ItemSatoshis(item);
        // More than 1 satoshi (1-satoshi outputs are held back as possible inscriptions), and no more than any
        // real output holds: a larger number is not converted.
        if (!IsTxidHex(coin.txid) || !(sats > 1) || sats > static_cast<double>(MAX_SATOSHIS)) return true;
        coin.value = static_cast<int64_t>(sats);
        if (listed.insert(OutpointKey(coin.txid, coin.vout)).second) coins.push_back(std::move(coin));
        return true;
      });
  return walk == ListWalk::kWhole && !coins.empty();
}
