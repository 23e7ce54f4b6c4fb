// Score records read back from the chain: the ids of the candidate transactions, each transaction as JSON,
// the record in its data output, and the record's fields. Nothing here throws or reports: a source, a
// transaction or an output that cannot be read is passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The game word of this game's records and rows.
extern const char* const BOARD_GAME;  // "brikfall"

// One score record as read back, local to a board load.
struct ChainScoreRecord {
  std::string txid;      // the transaction the record was found in
  std::string game;
  std::string handle;    // the record's "handle", else its "actor"
  std::string paymail;
  std::string pubkey;
  std::string pay_addr;
  std::string entry;     // txid of the run's entry payment
  int64_t score = 0;
  int64_t week = 0;      // Monday 00:00 UTC of the recording week, Unix seconds
  int64_t ts = 0;
};

// How many candidate ids a board load reads at most (newest first, as the lists give them).
constexpr std::size_t SCORE_TXID_LIMIT = 2000;
// The largest transaction document the board reads: a score record is at most about 2 MB of text, which a
// document spells about three times over (the script, its assembly, the raw transaction).
constexpr std::size_t CHAIN_TX_MAX_BYTES = std::size_t{16} << 20;

// The candidate ids, and whether a list was read at all and whether it is whole (every source that counts
// gave its list before the wait ended).
struct ScoreTxidList {
  std::vector<std::string> ids;
  bool read = false;
  bool whole = false;
};

// The candidate ids for this week's board, lower case, each once, in first-seen order, at most
// SCORE_TXID_LIMIT: the service's score oracle, else WhatsOnChain's unconfirmed history, unspent outputs and
// confirmed history of the oracle address (asked as well when the oracle has not answered within 3 s). Waits
// for the lists 6 s at most and never past deadlineTick (os::TickCount); requests still running then are
// left to finish on their own. Blocks on the network.
ScoreTxidList GatherScoreTxids(uint64_t deadlineTick);
// Appends the ids that a list document holds (an array of items, or an object's "txids" then "result"
// arrays), in document order, duplicates kept.
void CollectTxids(const nlohmann::json& listDocument, std::vector<std::string>& ids);
// Appends the id that one item holds, lower-cased: a string, else an object's "tx_hash" string, else its
// "txid" string; only when that text is 64 hex digits.
void AddTxidFrom(std::vector<std::string>& ids, const nlohmann::json& item);

// The transaction from the service, else from WhatsOnChain, as the outline the board reads ("blockheight",
// and each output's "scriptPubKey" and "hex"), built while parsing; false when neither answered with a JSON
// object or array of at most CHAIN_TX_MAX_BYTES. A document over 1 MiB is asked for again, two such at once
// at most.
// answered (when given) := whether a host gave an answer of its own (not a lost connection, a time-out or a
// status of 500 or more), so that a false says something of the transaction.
bool FetchChainTx(const std::string& txid, nlohmann::json& tx, bool* answered = nullptr);
// The first output of tx whose script carries an "arcade_score" object; record is null first.
bool FindScoreRecordInTx(const nlohmann::json& tx, nlohmann::json& record);
// The member "scriptPubKey" of an output object, or end().
nlohmann::json::object_t::const_iterator FindScriptPubKey(const nlohmann::json::object_t& output);
// The bytes of the first push behind OP_RETURN (after one optional OP_FALSE) of a script in hex text; false
// for text that is not hex, a script of another form, an empty push or a push that runs past the end.
bool ReadOpReturnPush(const std::string& scriptHex, std::string& data);
// True when text is one JSON object whose "type" is the string "arcade_score"; record receives it only then.
bool ParseScoreRecord(const std::string& text, nlohmann::json& record);
// Fills out from the record; false when a text field (or the "actor" standing in for an empty handle) holds
// a value that is not a string.
bool ReadChainScoreRecord(const std::string& txid, const nlohmann::json& record, ChainScoreRecord& out);
