// The pay routine behind every payment of the game: it funds the requested outputs from the wallet's
// coins with fee and change, signs every input and broadcasts the transaction, with up to three attempts.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "wallet/crypto/transaction.h"
#include "wallet/pay/pay_journal.h"

// Pays outputs in their order (the change output follows them). The caller has locked g_walletMutex
// through lock; it is locked again on return, though network requests may release it meanwhile.
// A WalletResultText: "success: " and the txid, or "error: " and the reason.
//
// kind names the action paid for. While a payment of the same kind is in doubt (its outcome unknown, see the
// pay journal) no second one is made: the answer is UnconfirmedText of its refusal's words. An entry found paid
// after its answer was lost is used by the next entry: "success: " and its txid, with no new transaction.
// subject (not "") names what is paid for (a run, a report's text): while the journal holds a payment of that
// kind for it, no other is made; one that went out answers "success: " and its txid.
std::string PayOutputs(std::unique_lock<std::recursive_mutex>& lock, const std::vector<TxOutput>& outputs,
                       PayKind kind = PayKind::kOther, const std::string& subject = std::string());

// When text begins with "success": ApplyPaymentToFaceValue(sum + fee) first. Returns text unchanged.
std::string FinishPaySuccess(int64_t sum, int64_t fee, std::string text);
// For a txid the chain already holds: "" unless txid is 64 hex digits; else g_lastPaidTxid := txid, the
// transaction recorded (RecordBroadcast of lastInputs and lastOutputs, or RecoverTxOutputs without inputs) and
// "success: " + txid.
std::string SuccessFromTxid(const std::string& txid, const std::vector<InputRecord>& lastInputs,
                            const std::vector<TxOutput>& lastOutputs, const uint8_t changeHash160[20]);
