// The pay routine behind every payment of the game: it funds the requested outputs from the wallet's
// coins with fee and change, signs every input and broadcasts the transaction.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "wallet/transaction.h"

// Pays outputs in their order (the change output follows them). The caller has locked g_walletMutex
// through lock; it is locked again on return, though network requests may release it meanwhile.
// A WalletResultText: "success: " and the txid, or "error: " and the reason.
std::string PayOutputs(std::unique_lock<std::recursive_mutex>& lock, const std::vector<TxOutput>& outputs);
