// The HD wallet: loading it from the wallet file shared with the wallet app, saving what the game learned,
// its summary and its contacts. Its state in memory is in wallet_state.h.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "wallet/store/wallet_state.h"

struct WalletSummary {
  std::string address;
  std::string paymail;
  bool isHd = false;
};

// Loads the bound wallet when it is not loaded; true when a wallet is loaded afterwards. A failed load
// leaves the wallet state empty, as ForgetWallet does. The caller holds g_walletMutex.
bool EnsureWalletLoaded();
// Fills the key globals of an HD wallet from g_mnemonic; for a legacy wallet true when
// g_walletAddress is set. The caller holds g_walletMutex.
bool DeriveWalletKeys();
// Records what the game learned (the paymail alias, identity and main address) in the bound wallet's
// file: under the store lock, re-read, only those keys changed, replaced atomically. False when no
// wallet is bound, the file is unreadable or holds another wallet, or the write fails.
// The caller holds g_walletMutex.
bool SaveWallet();
// Re-reads "recv", "ord_avatar" and "paymail" of a loaded wallet. The caller holds g_walletMutex.
void ReloadWalletMetadata();
// The bound wallet's file; the legacy single-wallet file when no wallet is bound.
// The caller holds g_walletMutex.
std::string WalletFilePath();
// Takes g_walletMutex itself; clears its outputs first; true when a wallet was found.
bool GetWalletSummary(std::string& address, std::string& paymail, bool& isHd);
// Takes g_walletMutex itself; "" when no wallet loads.
std::string GetMainAddress();
// An HD wallet is bound and loads. Takes g_walletMutex itself.
bool IsWalletConnected();
// The address of m/44'/236'/5'/0/g_recvCounters[5] of an HD wallet; "" for a legacy wallet or on
// failure. The caller holds g_walletMutex.
std::string OrdinalsReceiveAddress();
// Wipes and empties the wallet state and its caches; no file is touched and the binding stays.
// The caller holds g_walletMutex.
void ForgetWallet();

// The text without ' ', TAB, CR and LF at either end.
std::string TrimWhitespace(std::string text);
// A contact's destination: trimmed, leading '@'/'$' removed; an address (26+ characters starting
// with '1') as it is, else lower-cased with "@" + SERVICE_DOMAIN cut off.
std::string NormaliseContactDest(std::string text);
// g_contacts := the document's "contacts" (empty when absent; entries with an empty dest dropped,
// notes trimmed and cut to 80 bytes). An entry holding a value of the wrong type empties the list.
void LoadContacts(const nlohmann::json& document);
// Sets the document's "contacts" from g_contacts; leaves the document alone when there are none.
void SaveContacts(nlohmann::json& document);
