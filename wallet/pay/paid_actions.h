// The game's three paid actions: the entry of a run, a score record on the chain and a report. Each builds
// its outputs in a fixed order and hands them to the pay routine, which adds inputs, fee and change.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "wallet/crypto/transaction.h"

// The data output: value 0, OP_FALSE OP_RETURN, then one push of the payload bytes as they are.
TxOutput OpReturnOutput(const std::string& payload);

// Each returns a WalletResultText and is called with no lock held. The checks come in this order: a
// connected wallet, a payload (score and report), then each address decoded in output order; a failed
// check makes no request.
// 2,000 sats to houseAddress, then 3,000 to potAddress.
std::string PayArcadeEntry(const std::string& houseAddress, const std::string& potAddress);
// 1 sat to oracleAddress, then the data output of the signed score record. run (the run's entry txid) makes a
// run recorded at most once: pressed again, the journal's score of that run answers (see PayOutputs).
std::string PayArcadeScore(const std::string& oracleAddress, const std::string& payload,
                           const std::string& run = std::string());
// 1,000 sats to REPORT_FEE_ADDRESS, 1 to REPORT_ORACLE_ADDRESS, then the data output of the signed report.
// text (the report's words) makes one text sent at most once, as run does for a score.
std::string PayReport(const std::string& payload, const std::string& text = std::string());

// Test seam: the routine the actions hand their outputs and the held lock to instead of PayOutputs;
// null restores PayOutputs.
using PayRoutine = std::string (*)(std::unique_lock<std::recursive_mutex>& lock, const std::vector<TxOutput>& outputs);
void SetPaidActionsPayRoutine(PayRoutine routine);
