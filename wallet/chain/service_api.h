// The requests of the operator's service: every address the system asks it, in one place.
// Parts taken from outside (aliases, keys, transaction ids) are percent-encoded as one path segment,
// so they can never change which resource is asked.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

// "https://" + SERVICE_DOMAIN.
std::string ServiceBaseUrl();
// Percent-encodes every byte but ASCII letters, digits and "-._~" (a query value, or a path segment's bytes).
std::string PercentEncode(const std::string& text);
// PercentEncode, with "." and ".." encoded too, so that the result is always a name, never a path step.
std::string ServicePathSegment(const std::string& text);

// GET: the paymail identity record of an identity key (its "frozen" flag).
std::string PaymailIdentityUrl(const std::string& identityKey);
// POST: a raw transaction for broadcast; the body is ServiceSubmitBody.
std::string OiSubmitUrl();
nlohmann::json ServiceSubmitBody(const std::string& rawTxHex);
// GET: the ids of the score transactions.
std::string OracleTxidsUrl();
// GET: one transaction as JSON.
std::string OiTxUrl(const std::string& txid);
// GET: the bsvalias identity of alias@SERVICE_DOMAIN.
std::string BsvaliasIdUrl(const std::string& alias);
// GET: the public profile of name@SERVICE_DOMAIN.
std::string PublicProfileUrl(const std::string& name);
// POST: a signed paymail claim.
std::string PaymailClaimUrl();
// GET: the paymail quota of an identity public key (its host "role").
std::string PaymailQuotaUrl(const std::string& identityPubHex);
