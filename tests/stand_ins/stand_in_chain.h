// A small in-memory chain behind the HTTPS stand-in: it holds transactions and their unspent outputs, judges
// every broadcast as the network would (its own parser, inputs that exist and are unspent, P2PKH signatures
// under the FORKID sighash, outputs within inputs) and serves from that state what the game reads:
//
//   WhatsOnChain (WOC_API_BASE)   GET /address/A/unspent/all, /unspent, /unconfirmed/unspent,
//                                     /unconfirmed/history, /confirmed/history; GET /tx/T, /tx/T/hex,
//                                     /tx/T/decoded; POST /tx/raw {"txhex"}
//   the operator (SERVICE_DOMAIN) POST /oi/submit {"txhex"}; GET /oi/tx/T; GET /oi/oracle/brikfall/txids
//   ARC (ARC_TX_URL)              POST {"rawTx"}
//   the indexer (ORDINALS_API_BASE) GET /txos/address/A/unspent, /bsv20/A/unspent (?limit=&offset=)
//
// Refusals carry the node's words: "Missing inputs" (an input unknown, or spent by a mined transaction),
// "258: txn-mempool-conflict" (spent by an unmined one), "257: txn-already-known" (a repeat),
// "16: bad-txns-in-belowout", "16: mandatory-script-verify-flag-failed (...)", "TX decode failed". WhatsOnChain
// answers them as HTTP 400 text "unexpected response code 500: " + reason and takes a transaction with 200 and
// its txid as a JSON string; the relay answers 200 {"ok":true,"txid"} or {"ok":false,"error"}; ARC answers 200
// with "txStatus" SEEN_ON_NETWORK (MINED once mined), DOUBLE_SPEND_ATTEMPTED for a conflict or REJECTED, the
// reason in "extraInfo".
//
// WhatsOnChain's unspent lists page confirmed outputs by 1,000 (with a "nextPageToken", taken back as ?token=);
// the indexer pages by ?limit= (default 100) and ?offset=.
//
// Every request is recorded by the HTTPS stand-in (stand_in::Requests); the chain keeps its own log of
// broadcasts. Scripts of the HTTPS stand-in win over the chain, so one route can still be scripted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/stand_ins/chain_tx.h"
#include "tests/stand_ins/https_stand_in.h"

namespace stand_in::chain {

struct Outpoint {
  std::string txid;  // display order, lower case; empty when seeding failed
  uint32_t vout = 0;
};

// One unspent output as the chain holds it.
struct Coin {
  std::string txid;
  uint32_t vout = 0;
  int64_t value = 0;
  std::string address;
  bool confirmed = false;
};

// One transaction the chain holds.
struct ChainTx {
  Tx tx;                  // raw bytes, txid and parsed outputs (address, data of OP_RETURN outputs)
  bool confirmed = false;
  int height = 0;         // block height once mined
  bool broadcast = false; // taken from a broadcast (false: seeded by the test)
  std::string endpoint;   // "relay", "woc" or "arc" for a broadcast
};

// One broadcast as received.
struct Broadcast {
  std::string endpoint;  // "relay", "woc" or "arc"
  std::string txid;      // of the parsed transaction; empty when it did not parse
  bool accepted = false;
  std::string reason;    // the refusal, empty when accepted
};

// Makes the HTTPS stand-in route its unscripted requests to the chain. stand_in::Reset removes the route, so
// call it after each Reset (the fixture does).
void Install();
// Answers request as the installed route does; false when it is not the chain's. For a handler that plays
// more of a host and hands the rest on to the chain.
bool Serve(const RecordedRequest& request, Reply& reply);
// Forgets every transaction, coin, mark, fault and log entry.
void Reset();

// ---- seeding
// A mined (or, with confirmed false, unmined) coin of value on address; empty txid when the address does
// not decode.
Outpoint Fund(const std::string& address, int64_t value, bool confirmed = true);
// Several coins on one address in one transaction, vouts 0..n-1.
std::vector<Outpoint> FundMany(const std::string& address, const std::vector<int64_t>& values, bool confirmed = true);
// A ready-made transaction (another player's score record, say), taken as it is: no signature or amount
// check, and its inputs need not be known; those that are become spent. Its txid, or "" when the hex does
// not parse as a transaction.
std::string SeedTransaction(const std::string& rawHex, bool confirmed = true);
// Marks an output as carrying an inscription (origin "txid_vout" unless given) or a BSV-20 token, for the
// indexer's lists. False when the chain does not know the output.
bool Inscribe(const Outpoint& output, const std::string& contentType = "image/png", const std::string& origin = "");
bool PutToken(const Outpoint& output, const std::string& tick, const std::string& amount);
// Mines every unmined transaction into one new block.
void Mine();
// The mempool forgets an unmined transaction whose outputs nothing spends: its inputs are unspent again and
// no read shows it; a later broadcast of it is judged afresh. False for one the chain does not hold so.
bool Drop(const std::string& txid);

// ---- reading back
std::vector<Coin> Unspent(const std::string& address);
int64_t Balance(const std::string& address);
bool HasTransaction(const std::string& txid);  // any letter case
bool Transaction(const std::string& txid, ChainTx& out);
// The transactions taken from broadcasts, in order of acceptance.
std::vector<ChainTx> Accepted();
std::vector<Broadcast> Broadcasts();

// ---- faults
enum class FaultKind {
  kRateLimit,    // HTTP 429
  kServerError,  // HTTP 500 (or status), with the status's reason phrase as a text body
  kHtml,         // an HTML page, HTTP 200 (or status)
  kDrop,         // the connection closed without an answer
  kTimeout,      // held for holdMs, then closed without an answer
};
struct Fault {
  std::string method;     // "GET", "POST", or "" for both
  // "https://host[:port]/path[?query]" as for stand_in::Script: the exact path (and query, when given), or
  // with a trailing '*' every path and query with that prefix; "" or "*" matches every request.
  std::string url;
  FaultKind kind = FaultKind::kServerError;
  int status = 0;         // replaces the kind's status when not 0
  int holdMs = 0;         // kTimeout: how long the request is held
  int count = -1;         // how many matching requests it takes; -1: every one
  // The request is carried out first (a broadcast is judged and, when valid, taken) and only its answer is
  // replaced by the fault: the "accepted but the answer is lost" case.
  bool afterWork = false;
};
// Faults are tried in the order added; the first that matches and has requests left takes the request.
void AddFault(const Fault& fault);
// Ends every fault: the services answer from the chain again.
void ClearFaults();
// Every request matching url (as for Fault; "" for all) waits ms before its answer.
void SetLatency(const std::string& url, int ms);
// Transactions taken from now on appear in the reads (WhatsOnChain, indexer, operator) only ms after they
// were taken; judging broadcasts sees them at once.
void SetIndexingLag(int ms);

}  // namespace stand_in::chain
