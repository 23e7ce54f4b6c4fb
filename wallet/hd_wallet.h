// The HD wallet: its state in memory, the wallet file shared with the wallet app, and its summary.
#pragma once

#include <mutex>
#include <string>

// Guards all wallet state of the engine and the identity layer.
extern std::recursive_mutex g_walletMutex;

struct WalletSummary {
  std::string address;
  std::string paymail;
  bool isHd = false;
};

// Loads the bound wallet when it is not loaded; true when a wallet is loaded afterwards.
// The caller holds g_walletMutex.
bool EnsureWalletLoaded();
// Re-reads "recv", "ord_avatar" and "paymail" of a loaded wallet. The caller holds g_walletMutex.
void ReloadWalletMetadata();
// Takes g_walletMutex itself; clears its outputs first; true when a wallet was found.
bool GetWalletSummary(std::string& address, std::string& paymail, bool& isHd);
// Takes g_walletMutex itself; "" when no wallet loads.
std::string GetMainAddress();
// Wipes and empties the wallet state. The caller holds g_walletMutex.
void ForgetWallet();
