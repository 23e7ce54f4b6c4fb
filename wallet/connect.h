// The connect protocol with the wallet app: request and reply files, binding, disconnecting.
#pragma once

#include <string>

// The handshake; a WalletResultText ("success", "success: <txid>" or "error: <message>").
std::string ConnectWallet();
// Always "success".
std::string DisconnectWallet();
// An HD wallet is bound and loads. Takes g_walletMutex itself.
bool IsWalletConnected();
// alias + "@" + SERVICE_DOMAIN of the loaded wallet, or "".
std::string FullPaymail();
