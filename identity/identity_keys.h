// The identity keys that the operator's service publishes for the aliases of its own domain, looked up on
// demand and kept for a while so that a board of records by the same players costs few requests.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

// One looked-up alias: its compressed key (66 lower-case hex digits), or "" for a lookup that found none,
// when it was stored (monotonic clock, nanoseconds), and whether the service answered at all (a failure
// without an answer says nothing of the alias).
struct IdentityKeyCacheEntry {
  std::string pubkeyHex;
  int64_t fetchedAt = 0;
  bool answered = true;
};

// Key: lower(alias) + "@" + lower(SERVICE_DOMAIN). Entries are added or overwritten, never removed.
using IdentityKeyCache = std::map<std::string, IdentityKeyCacheEntry>;
extern IdentityKeyCache g_identityKeyCache;
// Guards g_identityKeyCache alone; never held during a request or together with another lock.
extern std::mutex g_identityKeyCacheMutex;

// How long a published key is used (30 minutes) and how long a failed lookup is remembered before the
// service is asked again (2 minutes), in nanoseconds.
constexpr int64_t IDENTITY_KEY_MAX_AGE_NS = 1800000000000;
constexpr int64_t IDENTITY_KEY_FAILURE_AGE_NS = 120000000000;

// How one lookup goes: its request's time-out, and whether a failure remembered from an earlier lookup may
// answer it (the board's many records may; a player's own check of a record just signed asks again).
struct IdentityLookupRules {
  long timeoutSeconds = 15;
  bool useRememberedFailure = true;
};

// The identity key registered at the service for handle, as 66 lower-case hex digits; "" when there is none,
// the lookup failed, or paymail names the same alias at another domain. answered (when given) := false when
// the "" comes from a service that did not answer (no connection, a time-out, a server error), now or in the
// remembered failure. Safe from several threads at once.
std::string ResolveIdentityPubkey(const std::string& handle, const std::string& paymail,
                                  const IdentityLookupRules& rules = {}, bool* answered = nullptr);

// One GET of a JSON document from the service (timeoutSeconds, the bare service domain pinned, no user agent, a
// body of at most 64 KiB). out is null first; true only for status 200 with a non-empty body that parses as JSON.
// answered (when given) := whether the service gave an answer of its own: the exchange completed with a status
// below 500.
bool IdentityServiceGetJson(const std::string& url, nlohmann::json& out, long timeoutSeconds = 15,
                            bool* answered = nullptr);

// Splits a trimmed paymail at its first "@" into local part and domain; both stay "" when there is no "@" or it
// stands first or last. The domain may hold further "@".
void SplitPaymail(const std::string& text, std::string& local, std::string& domain);

// The compressed key of a service answer's key text: exactly 66 hex digits (either case) of a point on the
// curve beginning 02 or 03, returned in lower case; anything else gives "".
std::string PublishedIdentityKey(const std::string& text);
