// Broadcasting a signed transaction: the operator's relay first, WhatsOnChain when the relay does not take it,
// and ARC when WhatsOnChain reports missing inputs. A service counts as having taken the transaction only when
// its answer proves it (our txid, or "ok": true from the relay, or a status of ARC that shows the network
// holding it); an answer that proves neither acceptance nor refusal leaves the outcome unknown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "wallet/crypto/transaction.h"

// The answer of a payment whose transaction may or may not have reached the network.
extern const char* const BROADCAST_UNCONFIRMED_TEXT;

// What became of one broadcast.
enum class BroadcastOutcome {
  kAccepted,       // a service proved it holds the transaction
  kUnknown,        // no proof either way: the transaction may be live (a time-out, 5xx, 429, HTML, a reply
                   // without our txid, a status still on its way)
  kInvalid,        // refused for what the transaction is (decode, script or amount rules): no node takes it
  kConflict,       // refused because another unconfirmed transaction spends one of its inputs
  kMissingInputs,  // refused because an input is unknown or already spent
  kRefused,        // refused in words not known here: for good only when it is refused again, see the pay journal
};

struct BroadcastReply {
  BroadcastOutcome outcome = BroadcastOutcome::kUnknown;
  std::string text;    // the WalletResultText: "success: " + txid, or the error
  std::string reason;  // kRefused: the refusal's words (one line of printable ASCII, at most 200 bytes); else ""
};

// The answer of a payment in doubt that names the refusal's reason when there is one: BROADCAST_UNCONFIRMED_TEXT
// for "", else the same text with the reason in brackets after "did not confirm".
std::string UnconfirmedText(const std::string& reason);

// "Missing inputs", "missing inputs" or "missingorspent" anywhere in text (case-sensitive).
bool IsMissingInputsText(const std::string& text);

// Offers rawHex (lower-case hex of a transaction whose id is txid) to the relay, WhatsOnChain and ARC in
// that order. Records nothing locally. The caller holds g_walletMutex.
BroadcastReply SendRawTransaction(const std::string& rawHex, const std::string& txid);

// Called once a transaction is serialised and before its first request, with its txid and raw hex: an empty
// answer lets the broadcast go on; any other text is returned as the result and nothing is sent.
using BeforeBroadcast = std::function<std::string(const std::string& txid, const std::string& rawHex)>;

// Serialises the signed transaction, stores its txid through txidOut (when not null) whatever follows, and
// broadcasts it; an accepted transaction is recorded (AcceptTransaction) before the answer returns. outcome
// (when not null) receives how it ended ("error: serialize failed." counts as kInvalid), and reason (when not
// null) a refusal's words. The caller holds g_walletMutex.
std::string SerialiseAndBroadcast(const std::vector<InputRecord>& inputs, const std::vector<TxOutput>& outputs,
                                  const uint8_t changeHash160[20], std::string* txidOut,
                                  BroadcastOutcome* outcome = nullptr, const BeforeBroadcast& beforeSend = nullptr,
                                  std::string* reason = nullptr);

// Enters a transaction the network holds into the local state: g_lastPaidTxid and RecordBroadcast.
void AcceptTransaction(const std::vector<InputRecord>& inputs, const std::vector<TxOutput>& outputs,
                       const std::string& txid, const uint8_t* changeHash160);

// Whether ARC took the transaction, with proof (see ArcBroadcastOutcome).
bool ArcBroadcast(const std::string& rawHex);
// ARC's answer for the transaction: kAccepted for a status that shows the network holding it, a refusal for
// REJECTED, DOUBLE_SPEND_ATTEMPTED, INVALID, MALFORMED, MINED_IN_STALE_BLOCK, an orphan status or a
// missing-inputs reason, and kUnknown for anything else (a failed request, a reply of another shape, a status
// still on its way, another txid).
BroadcastOutcome ArcBroadcastOutcome(const std::string& rawHex, const std::string& txid);

// The detached background copy to WhatsOnChain: one request, its answer dropped.
void RepostToWhatsOnChain(std::string url, std::string body);

// After a refusal for a conflict or missing inputs: whether the transaction can never confirm because an
// input of it is spent by a transaction the network holds. True when every input's parent is known and at
// least one input is missing from its address's unspent list; spent (when not null) then receives those
// inputs' indexes. A parent that is not known, or a list that cannot be read, answers false. kInvalid is
// refused for good without a request; kAccepted and kUnknown never are. The caller holds g_walletMutex.
bool IsRefusedForGood(BroadcastOutcome outcome, const std::vector<InputRecord>& inputs,
                      std::vector<size_t>* spent = nullptr);
// The indexes of the inputs that a transaction the chain holds has spent: every parent is known and the input
// is missing from its address's unspent list. False (spent empty) when a parent is not known or a list cannot
// be read. Network only; no lock needed.
bool FindInputsSpentOnChain(const std::vector<InputRecord>& inputs, std::vector<size_t>& spent);

// ---- Test seams (never set in a release run)
struct BroadcastTimeouts {
  long relaySeconds = 2;
  long copySeconds = 15;
  long whatsOnChainSeconds = 60;
  long arcSeconds = 60;
};
// Replaces the time-outs of the requests; null: back to the ones above.
void SetBroadcastTimeoutsForTest(const BroadcastTimeouts* timeouts);
// Points of a broadcast where a test may stop the process.
enum class BroadcastPoint { kBeforeFirstRequest, kAfterFirstRequest };
void SetBroadcastPointHookForTest(void (*hook)(BroadcastPoint point));
// Background copies whose request has not finished yet.
size_t BackgroundCopiesInFlight();
