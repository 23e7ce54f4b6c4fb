/*
 * Sends a signed transaction to the network and sorts the replies into accepted, refused or
 * unknown. The relay is asked first, then WhatsOnChain, and ARC only when WhatsOnChain reports
 * missing inputs. Acceptance needs evidence, such as our own txid in the reply or a chain lookup
 * that finds it; what proves nothing either way stays unknown. A conflict or missing inputs
 * becomes final only after a separate check of the chain shows an input spent. Test settings sit
 * behind one mutex, and an atomic counter follows the detached threads that repeat a post.
 */
#include "wallet/pay/broadcast.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "wallet/chain/chain_api.h"
#include "wallet/chain/http_client.h"
#include "wallet/chain/utxo_caches.h"
#include "wallet/crypto/ascii.h"
#include "wallet/crypto/base58.h"
#include "wallet/crypto/hex.h"
#include "wallet/store/json_parse.h"
#include "wallet/wallet_settings.h"

using nlohmann::json;

const char* const BROADCAST_UNCONFIRMED_TEXT = "error: broadcast did not confirm. Wait a few seconds and try again.";

std::string UnconfirmedText(const std::string& reason) {
  if (reason.empty()) return BROADCAST_UNCONFIRMED_TEXT;
  return "error: broadcast did not confirm (" + reason + "). Wait a few seconds and try again.";
}

namespace {

// Guards g_timeouts and g_pointHook, which tests may replace while a broadcast runs; the copy
// counter is atomic and needs no lock.
std::mutex g_seamMutex;
BroadcastTimeouts g_timeouts;
void (*g_pointHook)(BroadcastPoint) = nullptr;
std::atomic<size_t> g_copiesInFlight{0};

BroadcastTimeouts Timeouts() {
  std::lock_guard<std::mutex> lock(g_seamMutex);
  return g_timeouts;
}

void ReachPoint(BroadcastPoint point) {
  void (*hook)(BroadcastPoint) = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_seamMutex);
    hook = g_pointHook;
  }
  // Called after the lock is released, so a hook may itself use the setters, which take the same
  // non-recursive mutex.
  if (hook) hook(point);
}

bool Contains(const std::string& text, const char* phrase) { return text.find(phrase) != std::string::npos; }

// Our txid in another letter case is still ours; any other text is not.
bool IsOurTxid(const std::string& text, const std::string& txid) { return IsTxidHex(text) && LowerAscii(text) == txid; }

// Node reasons that no later state of the chain can change: the transaction itself breaks a rule.
bool NamesInvalidTransaction(const std::string& text) {
  for (const char* phrase : {"mandatory-script-verify-flag-failed", "non-mandatory-script-verify-flag", "bad-txns-",
                             "TX decode failed", "scriptsig-", "dust", "tx-size"})
    if (Contains(text, phrase)) return true;
  return false;
}

bool NamesConflict(const std::string& text) { return Contains(text, "mempool-conflict"); }

bool NamesAlreadyKnown(const std::string& text) {
  // A mempool conflict counts as possibly known, since the transaction in the mempool may be ours;
  // SendRawTransaction therefore asks the chain before it believes any of these phrases.
  return Contains(text, "mempool-conflict") || Contains(text, "txn-already") || Contains(text, "already have");
}

// A refusal's words from the reply body: one line of printable ASCII without WhatsOnChain's wrapping of the
// node's answer, at most 200 bytes.
std::string RefusalWords(const std::string& body) {
  std::string words;
  for (char c : body) {
    // The cut comes before the wrapping is removed, so the final text can be shorter than 200
    // bytes even for a long reply.
    if (words.size() == 200) break;
    words += c >= 0x20 && c < 0x7F ? c : ' ';
  }
  const char kWrap[] = "unexpected response code ";
  // A search at position 0 only, so it tests for a prefix. "unexpected response code 400: 258:
  // txn-mempool-conflict" becomes "258: txn-mempool-conflict", because only the first colon and
  // blank end the cut.
  if (words.rfind(kWrap, 0) == 0) {
    const size_t colon = words.find(": ");
    if (colon != std::string::npos) words.erase(0, colon + 2);
  }
  const size_t first = words.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  words.erase(0, first);
  while (!words.empty() && words.back() == ' ') words.pop_back();
  return words;
}

BroadcastReply Accepted(const std::string& txid) { return {BroadcastOutcome::kAccepted, "success: " + txid, ""}; }
BroadcastReply Unknown() { return {BroadcastOutcome::kUnknown, BROADCAST_UNCONFIRMED_TEXT, ""}; }

// The relay takes a transaction only with proof: a JSON object whose "ok" is true or whose "txid" is ours.
bool RelayTook(const std::string& body, const std::string& txid) {
  json doc;
  if (!ParseJsonText(body, doc) || !doc.is_object()) return false;
  const auto id = doc.find("txid");
  const bool named = id != doc.end() && id->is_string();
  // Another transaction's txid overrules even an "ok" of true.
  if (named && !IsOurTxid(id->get<std::string>(), txid)) return false;
  const auto ok = doc.find("ok");
  // A boolean "ok" decides when present, so false refuses even beside our txid; the txid suffices
  // alone only without one.
  if (ok != doc.end() && ok->is_boolean()) return ok->get<bool>();
  return named;
}

void StartBackgroundCopy(const std::string& url, const std::string& body) {
  // Counted before the thread exists, so the count never misses a copy that is about to run.
  // RepostToWhatsOnChain takes it back at its end, or the handler below when no thread started.
  ++g_copiesInFlight;
  try {
    std::thread(RepostToWhatsOnChain, url, body).detach();
  } catch (const std::system_error&) {
    // The relay has the transaction already; the copy is only a second path to the network.
    --g_copiesInFlight;
  }
}

// The txid that a 2xx reply of WhatsOnChain names: the body trimmed of quotes and blanks, else the JSON
// string or the "txid" of an object.
std::string WhatsOnChainEcho(const std::string& body) {
  std::string s = body;
  const size_t first = s.find_first_not_of("\" \n");
  s = first == std::string::npos ? std::string() : s.substr(first);
  while (!s.empty() && (s.back() == '"' || s.back() == ' ' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
  // Text of txid length is returned unparsed; the caller's IsOurTxid decides whether it is really
  // our txid.
  if (s.size() == 64) return s;
  json doc;
  if (!ParseJsonText(body, doc)) return s;
  if (doc.is_string()) return doc.get<std::string>();
  if (doc.is_object()) {
    const auto id = doc.find("txid");
    if (id != doc.end() && id->is_string()) return id->get<std::string>();
  }
  return s;
}

// The refusal of a missing-inputs transaction that ARC did not take, or one of ARC's own.
BroadcastOutcome ArcRefusal(const std::string& status, const std::string& extraInfo) {
  // The explicit double-spend status goes first, so extra text naming a broken rule cannot turn a
  // conflict into an invalid transaction.
  if (status == "DOUBLE_SPEND_ATTEMPTED") return BroadcastOutcome::kConflict;
  if (status == "INVALID" || status == "MALFORMED" || NamesInvalidTransaction(extraInfo))
    return BroadcastOutcome::kInvalid;
  return BroadcastOutcome::kMissingInputs;
}

}  // namespace

bool IsMissingInputsText(const std::string& text) {
  return text.find("Missing inputs") != std::string::npos || text.find("missing inputs") != std::string::npos ||
         text.find("missingorspent") != std::string::npos;
}

// Runs on a detached thread, where an escaping exception would end the process, so all are caught.
// The strings are taken by value because the thread may outlive the caller's. The result is
// ignored, as the relay has already accepted.
void RepostToWhatsOnChain(std::string url, std::string body) {
  try {
    std::string response, error;
    HttpPostJson(url, body, response, error, Timeouts().copySeconds, 1);
  } catch (...) {
  }
  --g_copiesInFlight;
}

BroadcastOutcome ArcBroadcastOutcome(const std::string& rawHex, const std::string& txid) {
  std::string response, error;
  if (!HttpPostJson(ARC_TX_URL, json{{"rawTx", rawHex}}.dump(), response, error, Timeouts().arcSeconds, 2))
    return BroadcastOutcome::kUnknown;
  json doc;
  if (!ParseJsonText(response, doc) || !doc.is_object()) return BroadcastOutcome::kUnknown;
  std::string fields[3];
  const char* names[3] = {"txStatus", "extraInfo", "txid"};
  for (int i = 0; i < 3; ++i) {
    const auto it = doc.find(names[i]);
    if (it == doc.end()) continue;
    // A missing field just stays empty, but one of another type makes the whole reply unreadable
    // and settles nothing.
    if (!it->is_string()) return BroadcastOutcome::kUnknown;
    fields[i] = it->get<std::string>();
  }
  const std::string& status = fields[0];
  const std::string& extraInfo = fields[1];
  if (!fields[2].empty() && !IsOurTxid(fields[2], txid)) return BroadcastOutcome::kUnknown;
  static const std::set<std::string> kRefused = {"REJECTED", "DOUBLE_SPEND_ATTEMPTED", "INVALID", "MALFORMED",
                                                 "MINED_IN_STALE_BLOCK"};
  // Refusals are tested before the held statuses, so a reply that names missing inputs is never
  // taken as accepted, whatever its status.
  if (kRefused.count(status) || Contains(status, "ORPHAN") || IsMissingInputsText(extraInfo))
    return ArcRefusal(status, extraInfo);
  static const std::set<std::string> kHeld = {"ACCEPTED_BY_NETWORK", "SEEN_ON_NETWORK", "SEEN_MULTIPLE_NODES",
                                              "MINED", "CONFIRMED"};
  // A status in neither set, an empty one included, leaves the outcome open.
  return kHeld.count(status) ? BroadcastOutcome::kAccepted : BroadcastOutcome::kUnknown;
}

bool ArcBroadcast(const std::string& rawHex) {
  const std::vector<uint8_t> raw = HexToBytes(rawHex);
  if (raw.empty()) return false;
  // The txid is computed from the bytes themselves, so that a reply about another transaction can
  // be told apart.
  return ArcBroadcastOutcome(rawHex, TransactionIdHex(raw)) == BroadcastOutcome::kAccepted;
}

BroadcastReply SendRawTransaction(const std::string& rawHex, const std::string& txid) {
  // One snapshot serves the relay and WhatsOnChain requests, even if a test changes the time-outs
  // in between; ArcBroadcastOutcome reads its own.
  const BroadcastTimeouts timeouts = Timeouts();
  const std::string body = json{{"txhex", rawHex}}.dump();
  const std::string wocUrl = std::string(WOC_API_BASE) + "/tx/raw";

  ReachPoint(BroadcastPoint::kBeforeFirstRequest);
  std::string response, error;
  const bool relayOk = HttpPostJson("https://" + std::string(SERVICE_DOMAIN) + "/oi/submit", body, response, error,
                                    timeouts.relaySeconds, 1);
  ReachPoint(BroadcastPoint::kAfterFirstRequest);
  // A successful post without proof is not enough; the transaction then goes to WhatsOnChain as
  // well. Sending the same bytes twice is harmless, as they have one txid.
  if (relayOk && RelayTook(response, txid)) {
    StartBackgroundCopy(wocUrl, body);
    return Accepted(txid);
  }

  if (HttpPostJson(wocUrl, body, response, error, timeouts.whatsOnChainSeconds, 2)) {
    // When the echo is not our txid, a chain lookup can still confirm it. Failing both, the
    // outcome is unknown rather than refused, as the network may hold the transaction.
    if (IsOurTxid(WhatsOnChainEcho(response), txid) || IsTxKnown(txid)) return Accepted(txid);
    return Unknown();
  }
  // The phrases are looked for in the whole reply: the error text keeps only its first 120 bytes.
  const std::string reply = error + "\n" + response;
  const std::string failed = "error: broadcast failed: " + error;
  const std::string words = RefusalWords(response.empty() ? error : response);
  // Tested ahead of the refusals below: a conflict phrase can be about our own transaction from an
  // earlier attempt, and then the payment has succeeded.
  if (NamesAlreadyKnown(reply) && IsTxKnown(txid)) return Accepted(txid);
  // Must come before NamesInvalidTransaction: "bad-txns-inputs-missingorspent" also contains
  // "bad-txns-" and would otherwise be called invalid for good without a look at the chain.
  if (IsMissingInputsText(reply)) {
    const BroadcastOutcome arc = ArcBroadcastOutcome(rawHex, txid);
    if (arc == BroadcastOutcome::kAccepted) return Accepted(txid);
    // What ARC could not settle, the missing inputs still describe.
    return {arc == BroadcastOutcome::kUnknown ? BroadcastOutcome::kMissingInputs : arc, failed, ""};
  }
  if (NamesConflict(reply)) return {BroadcastOutcome::kConflict, failed, ""};
  if (NamesInvalidTransaction(reply)) return {BroadcastOutcome::kInvalid, failed, ""};
  // A node's refusal in other words (a 400 that does not say the network has it already): kept as the
  // reason; a time-out, a server error, a rate limit or a page of another kind says nothing of the transaction.
  // (A conflict or missing inputs is for good only when the chain shows an input spent: IsRefusedForGood.)
  if (error.rfind("HTTP 400 ", 0) == 0 && !NamesAlreadyKnown(reply) && !words.empty())
    return {BroadcastOutcome::kRefused, failed, words};
  return Unknown();
}

void AcceptTransaction(const std::vector<InputRecord>& inputs, const std::vector<TxOutput>& outputs,
                       const std::string& txid, const uint8_t* changeHash160) {
  // Reached from SerialiseAndBroadcast only with kAccepted, so an open or refused payment changes
  // neither the last txid nor the records.
  g_lastPaidTxid = txid;
  RecordBroadcast(inputs, outputs, txid, changeHash160);
}

// The outcome starts as kInvalid, so a return before sending, from a failed serialisation or a
// refusal by beforeSend, reads as final: nothing has left the process. The reason is written only
// after a send, while txidOut is set as soon as the txid is computed.
std::string SerialiseAndBroadcast(const std::vector<InputRecord>& inputs, const std::vector<TxOutput>& outputs,
                                  const uint8_t changeHash160[20], std::string* txidOut, BroadcastOutcome* outcome,
                                  const BeforeBroadcast& beforeSend, std::string* reason) {
  BroadcastOutcome ignored;
  if (!outcome) outcome = &ignored;
  *outcome = BroadcastOutcome::kInvalid;
  const std::vector<uint8_t> raw = SerializeTransaction(inputs, outputs, false);
  if (raw.empty()) return "error: serialize failed.";
  const std::string txid = TransactionIdHex(raw);
  if (txidOut) *txidOut = txid;
  if (txid.empty()) return "error: serialize failed.";
  const std::string rawHex = BytesToHex(raw.data(), raw.size());
  // Runs when txid and bytes are final but before the first request, the last moment at which the
  // caller can stop the payment; any non-empty text does so and is returned as the result.
  if (beforeSend) {
    const std::string refusal = beforeSend(txid, rawHex);
    if (!refusal.empty()) return refusal;
  }
  const BroadcastReply reply = SendRawTransaction(rawHex, txid);
  *outcome = reply.outcome;
  if (reason) *reason = reply.reason;
  if (reply.outcome == BroadcastOutcome::kAccepted) AcceptTransaction(inputs, outputs, txid, changeHash160);
  return reply.text;
}

// True means that the question was answered, not that an input is spent; spent then holds indexes
// into inputs and may be empty. On false the list may be partly filled and must be ignored.
bool FindInputsSpentOnChain(const std::vector<InputRecord>& inputs, std::vector<size_t>& spent) {
  spent.clear();
  if (inputs.empty()) return false;
  // Each parent is looked up once, however many inputs spend from it. One unknown parent ends the
  // check, because an output missing from the address list could then simply not exist yet.
  std::unordered_set<std::string> parents;
  for (const InputRecord& input : inputs)
    if (parents.insert(LowerAscii(input.txid)).second && !IsTxKnown(input.txid)) return false;
  // Every parent exists: an input that its address no longer lists is spent by another transaction.
  std::vector<std::string> addresses;
  std::vector<std::vector<Utxo>> lists;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::string address = AddressFromHash160(inputs[i].hash160);
    if (address.empty()) return false;
    // addresses and lists run in parallel, and an index equal to their size means not fetched yet.
    // Three inputs of one address cost a single request.
    size_t at = std::find(addresses.begin(), addresses.end(), address) - addresses.begin();
    if (at == addresses.size()) {
      std::vector<Utxo> list;
      std::string error;
      if (!FetchAddressUtxos(address, list, error)) return false;
      addresses.push_back(address);
      lists.push_back(std::move(list));
    }
    const std::vector<Utxo>& list = lists[at];
    const bool listed = std::any_of(list.begin(), list.end(), [&](const Utxo& u) {
      return SameOutpoint(u.txid, u.vout, inputs[i].txid, inputs[i].vout);
    });
    if (!listed) spent.push_back(i);
  }
  return true;
}

bool IsRefusedForGood(BroadcastOutcome outcome, const std::vector<InputRecord>& inputs, std::vector<size_t>* spent) {
  if (spent) spent->clear();
  // A broken rule needs no look at the chain. Of the other outcomes only a conflict and missing
  // inputs go on to it; kRefused and kUnknown are never final here.
  if (outcome == BroadcastOutcome::kInvalid) return true;
  if (outcome != BroadcastOutcome::kConflict && outcome != BroadcastOutcome::kMissingInputs) return false;
  std::vector<size_t> found;
  // A failed lookup and an answer with no spent input both leave the refusal open, and the
  // caller's list stays empty.
  if (!FindInputsSpentOnChain(inputs, found) || found.empty()) return false;
  if (spent) *spent = std::move(found);
  return true;
}

void SetBroadcastTimeoutsForTest(const BroadcastTimeouts* timeouts) {
  std::lock_guard<std::mutex> lock(g_seamMutex);
  // Null brings back the default time-outs.
  g_timeouts = timeouts ? *timeouts : BroadcastTimeouts{};
}

void SetBroadcastPointHookForTest(void (*hook)(BroadcastPoint point)) {
  std::lock_guard<std::mutex> lock(g_seamMutex);
  g_pointHook = hook;
}

// Falls to zero once every started copy has finished its post, successful or not, which lets a
// caller wait for the detached threads.
size_t BackgroundCopiesInFlight() { return g_copiesInFlight.load(); }
