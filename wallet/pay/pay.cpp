#include "wallet/pay/pay.h"

#include <cstring>

#include "wallet/chain/chain_api.h"
#include "wallet/chain/utxo_caches.h"
#include "wallet/chain/wallet_refresh.h"
#include "wallet/crypto/base58.h"
#include "wallet/pay/broadcast.h"
#include "wallet/pay/face_value.h"
#include "wallet/pay/funding.h"
#include "wallet/store/hd_wallet.h"

namespace {

constexpr char kJournalFailed[] = "error: the pay journal could not be written.";

// One transaction of this call that reached the signing step and was serialised.
struct Attempt {
  std::string txid;
  std::vector<InputRecord> inputs;
  std::vector<TxOutput> outputs;
  int64_t sum = 0;
  int64_t fee = 0;
};

// Ends the sending mark however an attempt ends.
struct SendingScope {
  ~SendingScope() { EndSending(); }
};

bool BeginsWithSuccess(const std::string& text) { return text.compare(0, 7, "success") == 0; }

// The newest transaction of the call that the chain holds, recorded and answered as the payment; "" for none.
std::string KnownAmong(const std::vector<Attempt>& attempts, const uint8_t changeHash160[20]) {
  for (auto it = attempts.rbegin(); it != attempts.rend(); ++it) {
    if (!IsTxKnown(it->txid)) continue;
    const std::string text = SuccessFromTxid(it->txid, it->inputs, it->outputs, changeHash160);
    if (text.empty()) continue;
    // A payment the file does not show used would be handed out again by a later settle.
    if (!SetJournalState(it->txid, JournalState::kSent)) return kJournalFailed;
    return FinishPaySuccess(it->sum, it->fee, text);
  }
  return "";
}

// Signs every input; false at the first that fails.
bool SignAll(std::vector<InputRecord>& inputs, const std::vector<TxOutput>& outputs, const uint8_t changeHash160[20]) {
  SighashHashes hashes;
  if (!ComputeSighashHashes(inputs, outputs, hashes)) return false;
  for (InputRecord& input : inputs) {
    const bool own = !input.privHex.empty();
    const std::string& priv = own ? input.privHex : g_walletPrivHex;
    const std::string& pub = input.pubHex.empty() ? g_walletPubHex : input.pubHex;
    if (!SignInputWithHashes(input, hashes, own ? input.hash160 : changeHash160, priv, pub)) return false;
  }
  return true;
}

}  // namespace

std::string FinishPaySuccess(int64_t sum, int64_t fee, std::string text) {
  if (BeginsWithSuccess(text)) ApplyPaymentToFaceValue(sum + fee);
  return text;
}

std::string SuccessFromTxid(const std::string& txid, const std::vector<InputRecord>& lastInputs,
                            const std::vector<TxOutput>& lastOutputs, const uint8_t changeHash160[20]) {
  if (!IsTxidHex(txid)) return "";
  g_lastPaidTxid = txid;
  if (!lastInputs.empty())
    RecordBroadcast(lastInputs, lastOutputs, txid, changeHash160);
  else
    RecoverTxOutputs(txid);
  return "success: " + txid;
}

std::string PayOutputs(std::unique_lock<std::recursive_mutex>& lock, const std::vector<TxOutput>& outputs,
                       PayKind kind, const std::string& subject) {
  int64_t sum = 0;
  for (const TxOutput& output : outputs) sum += output.value;
  int64_t fee = 0;
  if (!EnsureWalletLoaded()) return "error: no Veldomark Kivo wallet. Use kivo create first.";
  if (!g_isHdWallet) return "error: need an HD Kivo wallet.";
  uint8_t change[20];
  if (!DecodeAddress(g_walletAddress, change)) return "error: kivo address decode failed.";

  // Earlier payments whose outcome was not known are settled first; one of this kind still in doubt holds
  // this one back, so that one action is never paid twice.
  SettlePayJournal();
  std::string paid;
  if (kind == PayKind::kEntry && TakePaidPayment(kind, paid)) return "success: " + paid;
  // The same run or the same report again: its own transaction answers, as its first answer would have.
  const std::string subjectKey = PaySubject(kind, subject);
  PayJournalEntry same;
  if (FindSubjectPayment(kind, subjectKey, same)) {
    if (same.state == JournalState::kUnsettled) return UnconfirmedText(same.reason);
    g_lastPaidTxid = same.txid;
    return "success: " + same.txid;
  }
  std::string doubt;
  if (HasUnsettledPayment(kind, &doubt)) return UnconfirmedText(doubt);

  std::vector<Attempt> attempts;
  for (int a = 0; a < 3; ++a) {
    std::string error;
    const bool refreshed = a == 0 ? RefreshWalletUtxos(lock, error) : RefreshStaleWalletUtxos(lock, error);
    if (!refreshed) return "error: " + error;

    // Not enough is answered only from what the chain says now: until the last attempt, a shortfall goes on to
    // the next, whose refresh reads every address not read from the chain within the fresh age.
    std::vector<InputRecord> inputs;
    int64_t total = 0, awaiting = 0;
    if (!CollectSpendableInputsAndWaiting(inputs, total, awaiting)) {
      const std::string known = KnownAmong(attempts, change);
      if (!known.empty()) return known;
      if (a < 2) continue;
      return awaiting > 0 ? "error: " + IndexerWaitText(awaiting) : "error: you have 0 in your Kivo wallet.";
    }
    std::vector<TxOutput> txOutputs;
    int64_t newFee = 0;
    if (!FundPayment(inputs, txOutputs, change, outputs, newFee, error)) {
      const std::string known = KnownAmong(attempts, change);
      if (!known.empty()) return known;
      if (a < 2) continue;
      // The coins that wait for the indexer would have paid: that, not a want of funds, is the reason.
      if (awaiting > 0 && total + awaiting >= sum + newFee) return "error: " + IndexerWaitText(awaiting);
      return "error: " + error;
    }
    fee = newFee;

    if (!SignAll(inputs, txOutputs, change)) {
      const std::string known = KnownAmong(attempts, change);
      return known.empty() ? "error: signing failed." : known;
    }
    std::string txid, rawHex;
    BroadcastOutcome outcome = BroadcastOutcome::kInvalid;
    const SendingScope sending;
    const auto journal = [&](const std::string& id, const std::string& hex) -> std::string {
      // Marked before the entry is written: another process must not settle it while this one still waits.
      if (!MarkSending(id)) return kJournalFailed;
      rawHex = hex;
      PayJournalEntry entry;
      entry.txid = id;
      entry.rawHex = hex;
      entry.kind = kind;
      entry.inputs = JournalInputsOf(inputs, change);
      entry.spent = sum + fee;
      entry.time = JournalNow();
      entry.subject = subjectKey;
      return JournalPayment(entry) ? std::string() : std::string(kJournalFailed);
    };
    std::string reason;
    std::string result = SerialiseAndBroadcast(inputs, txOutputs, change, &txid, &outcome, journal, &reason);
    if (rawHex.empty()) return result;  // nothing was sent: serialisation or the journal failed
    attempts.push_back({txid, inputs, txOutputs, sum, fee});

    // A child refused for missing inputs whose parent is one of ours that the network lost: the parent goes
    // again, then the same child.
    if (outcome == BroadcastOutcome::kMissingInputs && ResendOwnParents(inputs)) {
      const BroadcastReply again = SendRawTransaction(rawHex, txid);
      outcome = again.outcome;
      result = again.text;
      reason = again.reason;
      if (outcome == BroadcastOutcome::kAccepted) AcceptTransaction(inputs, txOutputs, txid, change);
    }
    if (outcome == BroadcastOutcome::kAccepted) {
      if (!SetJournalState(txid, JournalState::kSent)) return kJournalFailed;
      return FinishPaySuccess(sum, fee, result);
    }
    const std::string known = KnownAmong(attempts, change);
    if (!known.empty()) return known;

    std::vector<size_t> spentInputs;
    if (!IsRefusedForGood(outcome, inputs, &spentInputs)) {
      // In doubt; a reason is kept, and the same words again after the chain was asked end it for good.
      if (!reason.empty()) SetJournalReason(txid, reason);
      return UnconfirmedText(reason);
    }
    // Refused for good: this transaction can never confirm, so a new one cannot pay twice.
    DropJournalEntry(txid);
    if (outcome == BroadcastOutcome::kInvalid) return result;
    for (size_t i : spentInputs) MarkOutpointSpentForAWhile(inputs[i].txid, inputs[i].vout);
    PurgeSpentFromCaches();
    if (outcome == BroadcastOutcome::kMissingInputs) SweepIndexerPlainCoins(lock);
  }
  const std::string known = KnownAmong(attempts, change);
  return known.empty() ? "error: broadcast failed after retry." : known;
}
