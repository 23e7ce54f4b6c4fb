// Reads of the ordinals indexer (ORDINALS_API_BASE): which outputs of an address carry an inscription or an
// unspent BSV-20 token, so that no payment spends them, and the address's plain coins. The lists are read page
// by page (?limit=&offset=) until a page comes back short. Nothing here throws, takes a lock or touches global
// state, so the refresh threads run these reads at the same time.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "wallet/chain/chain_api.h"

// Items asked for per page: the indexer's own default page size.
constexpr size_t INDEXER_PAGE_LIMIT = 100;
// A list that still has more after this many pages is not read in full: a server that keeps answering full
// pages cannot hold a read forever.
constexpr size_t INDEXER_MAX_PAGES = 100;

// Time-outs of one page, seconds.
constexpr long INSCRIPTION_LIST_TIMEOUT_S = 10;
constexpr long TOKEN_LIST_TIMEOUT_S = 12;
constexpr long PLAIN_COIN_LIST_TIMEOUT_S = 20;

// The inscription origin of an indexer item: its "origin" when that is a string, the "outpoint" of an "origin"
// object; "" when it has none (not an object, no "origin", null or another type). malformed (may be null) is
// set to whether the item holds an "origin" object whose "outpoint" is present but not a string: the read
// that meets such an item ends there.
std::string ItemOrigin(const nlohmann::json& item, bool* malformed = nullptr);

// keys := the OutpointKeys of the address's outputs that carry an inscription (every page of the inscription
// list) or an unspent BSV-20 token. false when the inscription list was not read in full: a failed page, a
// reply that is not an array, an item with a "txid" or "vout" of the wrong type, or more than
// INDEXER_MAX_PAGES pages; keys found before stay. The token list never makes it false: its failure or a
// wrong type in it ends that list with the keys found so far.
bool FetchProtectedOutpoints(const std::string& address, std::unordered_set<std::string>& keys);

// coins := the address's plain coins of more than 1 satoshi (no inscription origin, no "bsv21", "bsv20" or
// "insc" data), each outpoint once; true exactly when the whole list was read and at least one was found.
bool FetchIndexerPlainCoins(const std::string& address, std::vector<Utxo>& coins);
