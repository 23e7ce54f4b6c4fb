// The local paymail registry "veldomark_paymail.json" in the data folder: which identity key holds which
// name, the name recorded last, each identity's avatar and ordinals address, and the host role. Every
// operation below takes g_paymailRegistryMutex for its whole run and loads the file afresh.
#pragma once

#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

// The document while an operation runs (null at start-up); guarded, with the file, by the mutex below.
extern nlohmann::json g_paymailRegistry;
extern std::mutex g_paymailRegistryMutex;
// The legacy folder, relative to the current directory (the program's folder), read when the data folder
// holds no registry yet.
extern std::string g_userInfoFolder;

// DataFolder() + "/veldomark_paymail.json".
std::string PaymailRegistryPath();
// Registry form of a name: leading "@", "$" and blanks and trailing blanks, CR and LF removed, cut at the
// first "@", lower-cased, then only a-z, 0-9, ".", "_" and "-" kept.
std::string NormalizePaymailName(std::string name);
// Names one identity may hold under role (any case): "architect" -1 (unlimited), "dev" 20, else 10.
int QuotaForRole(std::string role);
// True for 26 to 35 bytes that begin with "1" and hold no "_": a P2PKH address, not an inscription origin.
bool LooksLikeAddress(const std::string& text);
// Loads the file into g_paymailRegistry (a file that is not JSON or not an object gives {}; no file: the
// legacy file, copied to the data folder; neither, or a file that cannot be read: null). The caller holds
// g_paymailRegistryMutex.
void LoadPaymailRegistry();
// Writes g_paymailRegistry to the data folder by atomic replacement; false when it could not be written.
// A file the last load could not read is never written over; one it could not parse is first moved
// aside to "veldomark_paymail.json.bad" (".bad.1", ... when taken). The caller holds g_paymailRegistryMutex.
bool SavePaymailRegistry();
// The name held by the identity: "self" when it is the identity's, else its smallest name; "" when none.
std::string PaymailNameForPubkey(const std::string& pubkeyHex);
// Records NormalizePaymailName(g_paymailAlias) as a name of the identity (with g_walletAddress) and as
// "self". "" on success, else the reason (name taken, quota reached, ...). The caller holds g_walletMutex.
std::string ClaimPaymailName(const std::string& identityPubkeyHex);
// Stores the host role the service reports ("dev", "agent", "operator", "architect"; anything else removes
// it). Never creates the registry file; writes only on a change.
void SetHostRole(const std::string& role);
// Records ordAddress (only a P2PKH address) as the ordinals address of the identity g_identityPubHex. The
// caller holds g_walletMutex; the registry file is never created by this call.
void SetOrdAddress(const std::string& ordAddress);
// Stores g_ordAvatar (empty: removes it) as the avatar of the identity g_identityPubHex and saves; "" on
// success, else the reason. The caller holds g_walletMutex.
std::string SetAvatar();
