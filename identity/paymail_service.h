// The player's paymail alias at the operator's service: settling the loaded wallet's alias, the signed claim
// of the alias, and the host role (which sets the registry's quota) that the service grants the identity.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

// The repeat key (alias|address|ordAddress|avatar) of the last claim accepted in this process; "" at start.
// Touched only by ClaimPaymailOnce, which runs on one thread at a time.
extern std::string g_lastPaymailClaim;

// The settled alias: leading "@", "$" and blanks and trailing blanks, CR and LF removed, cut at the first
// "@", A-Z lower-cased; every other byte kept.
std::string NormalisePaymailAlias(std::string alias);
// The "error" text of a JSON object reply when it is a non-empty string; else "". Never throws.
std::string ServiceErrorText(const std::string& body);
// The signed claim text: "VD-PAYMAIL-CLAIM|" alias "|" pubkey "|" address "|" avatar "|" [ordAddress "|"] ts,
// with the alias normalised and the pubkey lower-cased.
std::string PaymailClaimMessage(const std::string& alias, const std::string& pubkeyHex, const std::string& address,
                                const std::string& avatar, const std::string& ordAddress, int64_t ts);
// The claim's POST body (keys in ascending order; "ordAddress" only when not empty).
nlohmann::json PaymailClaimBody(const std::string& alias, const std::string& pubkeyHex, const std::string& address,
                                const std::string& avatar, const std::string& ordAddress,
                                const std::string& signature, int64_t ts);
// Signs and posts the claim of alias for the identity key; "" when the service accepted it, else the reason.
// Uses the network; the caller holds no lock.
std::string ClaimPaymail(const std::string& alias, const std::string& pubkeyHex, const std::string& address,
                         const std::string& avatar, const std::string& ordAddress);
// ClaimPaymail unless these values were already accepted in this process; errors are dropped (the next
// status refresh tries again). The caller holds no lock.
void ClaimPaymailOnce(const std::string& alias, const std::string& pubkeyHex, const std::string& address,
                      const std::string& avatar, const std::string& ordAddress);
// Settles g_paymailAlias of a loaded HD wallet (from the wallet file, else the registry) and records it in
// the registry and the wallet list. No network. The caller holds g_walletMutex.
void EnsurePaymail();
// Re-reads the wallet file's alias and avatar, settles the alias and stores the avatar. The caller holds
// g_walletMutex.
void RefreshPaymailState();
// Asks the service for the identity's host role and stores it in the registry; failures change nothing.
// The caller holds no lock.
void FetchPaymailQuota();
// The settled alias of the loaded wallet, "" when no wallet loads. Takes g_walletMutex itself.
std::string CurrentPaymailName();
// alias + "@" + SERVICE_DOMAIN of the loaded wallet, or "".
std::string FullPaymail();
