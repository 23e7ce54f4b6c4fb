// The connect protocol with the wallet app: request and reply files, binding, disconnecting.
#pragma once

#include <string>

// The handshake: asks the wallet app to approve this app and loads the approved wallet. A
// WalletResultText ("success" or "error: <message>"). Blocks for up to about a minute; the connect
// worker's call. Takes g_walletMutex itself, only while it checks and while it binds.
std::string ConnectWallet();
// Unbinds this instance (its bind file is deleted) and forgets the wallet. Always "success".
std::string DisconnectWallet();

// Writes a new connect request file whole; its id, or "" when the process is not registered or the
// file could not be written.
std::string WriteConnectRequest();
// One look at the request's reply: "pending" (no reply yet), "denied" (a refusal, or a reply that is
// unreadable, malformed, or names a wallet that is unsafe as a path, missing from the wallet list, or whose
// folder or file is not in place) or "ok". For "ok", approvedWalletId is the wallet
// the reply names ("" when it names none); nothing is bound here.
std::string PollConnectReply(const std::string& requestId, std::string& approvedWalletId);
// Raises the running wallet app, else starts its program found beside this program or one folder up;
// true when a window was raised or the start was accepted.
bool LaunchKivo();
// LaunchKivo for a program that lives in programFolder.
bool LaunchKivoFrom(const std::string& programFolder);

// Replaces the wait between two looks at the reply (milliseconds); null: back to the real sleep.
void SetConnectPollSleep(void (*sleeper)(long milliseconds));
