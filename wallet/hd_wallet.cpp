#include "wallet/hd_wallet.h"

// Minimal form until the HD wallet lands: no wallet ever loads.

std::recursive_mutex g_walletMutex;
std::string g_mnemonic;
std::string g_paymailAlias;

bool EnsureWalletLoaded() { return false; }
void ReloadWalletMetadata() {}
bool GetWalletSummary(std::string& address, std::string& paymail, bool& isHd) {
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  address.clear();
  paymail.clear();
  isHd = false;
  return false;
}
std::string GetMainAddress() { return ""; }
void ForgetWallet() {}
