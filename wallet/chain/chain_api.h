// Reads of the chain through WhatsOnChain (WOC_API_BASE): the unspent outputs of an address, whether a
// transaction is known, and the wallet's own outputs of a transaction broadcast earlier. Every request goes
// through HttpGetWithRetry; nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "wallet/chain/utxo.h"

// Time-outs of the reads, seconds.
constexpr long UTXO_LIST_TIMEOUT_S = 10;
constexpr long TX_LOOKUP_TIMEOUT_S = 25;
// WhatsOnChain pages its unspent lists (1,000 outputs a page, "nextPageToken" for the next). A list that still
// goes on after this many pages is not read in full: a server that keeps naming a next page cannot hold a
// read forever.
constexpr size_t WOC_MAX_UTXO_PAGES = 100;

// A JSON number as an output index: a fraction truncated toward zero, then taken as uint32; 0 for a
// non-number or a float outside the 64-bit range.
uint32_t JsonVout(const nlohmann::json& number);
// The sum of the values, stopping at INT64_MAX instead of overflowing.
int64_t SumUtxoValues(const std::vector<Utxo>& list);

// Appends the outputs that an unspent list (an array, or an object with a "result" array) holds: entries
// spent in the mempool, without a 64-hex txid, or with a value that is not an integer from 1 to
// MAX_SATOSHIS are skipped. false when doc has neither shape (out is not cleared).
bool ParseUtxoList(const nlohmann::json& doc, std::vector<Utxo>& out);

// The unspent outputs of one address: "/unspent/all", else the confirmed and the unconfirmed list together,
// each list read page by page to its end; sorted by value, each outpoint once, without those an unconfirmed
// transaction spends. utxos is cleared first; confirmedOk (may be null) tells whether a list with the confirmed
// outputs was read. On false, error holds the text of the last failed read; a list that runs past
// WOC_MAX_UTXO_PAGES makes it false with "utxo list too long" and sets cut (may be null).
bool FetchAddressUtxos(const std::string& address, std::vector<Utxo>& utxos, std::string& error,
                       bool* confirmedOk = nullptr, bool* cut = nullptr);
// Larger value first; equal values in no defined order.
void SortUtxosByValue(std::vector<Utxo>& list);
// Removes the outputs that the last 16 unconfirmed transactions of the address spend; on any failure the
// list stays as far as it was filtered.
void DropMempoolSpent(const std::string& address, std::vector<Utxo>& utxos);

// Whether WhatsOnChain holds the transaction, with proof: its raw hex hashes to txid, or its JSON names
// txid. false with no request for a txid that is not 64 hex digits.
bool IsTxKnown(const std::string& txid);
// The transaction's confirmations when WhatsOnChain holds it as IsTxKnown asks (0 while unmined), or -1.
int64_t TxConfirmations(const std::string& txid);
// Adds the wallet's own unspent P2PKH outputs of the transaction to g_pendingOutputs, with exact values
// from its raw hex (checked to hash to txid); true when it added one. The caller holds g_walletMutex.
bool RecoverTxOutputs(const std::string& txid);
