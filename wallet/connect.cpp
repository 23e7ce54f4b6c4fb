#include "wallet/connect.h"

// Until the connect protocol lands no wallet can be connected.

std::string ConnectWallet() { return "error: connecting a Kivo wallet is not available in this build."; }
std::string DisconnectWallet() { return "success"; }
bool IsWalletConnected() { return false; }
std::string FullPaymail() { return ""; }
