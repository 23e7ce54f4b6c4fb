// Helpers the application shares: UTF-8 to wide text for windows, the application's two HTTP GETs, and
// (from the engine) the tolerant reader of integer fields in JSON records.
#pragma once

#include <nlohmann/json.hpp>

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "identity/json_fields.h"  // ReadJsonInt64, shared with the signing strings
#include "wallet/chain/http_client.h"

// The user agent of both application GETs.
extern const char* const APP_USER_AGENT;

// Largest body HttpGetJson accepts (chain transactions of score records with long tapes run to about 12 MB).
constexpr std::size_t APP_MAX_JSON_BYTES = std::size_t{32} << 20;
// Largest body HttpGetText accepts (the release page, avatar images).
constexpr std::size_t APP_MAX_TEXT_BYTES = std::size_t{8} << 20;

// Decodes UTF-8 into code points (std::wstring holds UTF-32 here). Each ill-formed sequence (its maximal valid
// prefix, or one stray byte) becomes U+FFFD; zero bytes are kept; an empty input gives an empty result.
std::wstring Utf8ToWide(const std::string& utf8);

// GET of a JSON document, one try, 14 s. True when the transfer succeeded with a status below 400, a non-empty
// body that parses, and the value is an object or array; the parsed value replaces document whenever it parses.
bool HttpGetJson(const std::string& url, nlohmann::json& document);

// GET of text, one try, 12 s. True when the transfer succeeded with a status below 400 and a non-empty body
// of at most maxBytes; body holds whatever was received in every case.
bool HttpGetText(const std::string& url, std::string& body, std::size_t maxBytes = APP_MAX_TEXT_BYTES);

// GET of a body of at most maxBytes, one try, 14 s (as HttpGetJson's); true as HttpGetText's. outcome tells a
// body that was too large, or a host that gave no answer, from the other failures.
bool HttpGetBody(const std::string& url, std::size_t maxBytes, std::string& body, HttpOutcome& outcome);


// ---- Requests to the hosts that players name (their public profiles and avatar images)

// Whether a connection to address may be opened for such a request: not loopback, not private (10/8, 172.16/12,
// 192.168/16, the shared 100.64/10, IPv6 unique-local and site-local), not link-local, not unspecified (0/8, ::),
// also when the IPv4 address travels inside an IPv6 one. Anything but IPv4 and IPv6 is refused.
bool IsPublicAddress(const sockaddr* address, socklen_t length);

// HttpGetJson and HttpGetText for those hosts: every connection, redirects included, only to an address that
// IsPublicAddress allows (in the test build, PLAYER_HOSTS_MAY_BE_LOCAL, local addresses too); a total
// time-out of timeoutMs.
bool HttpGetPlayerJson(const std::string& url, nlohmann::json& document, long timeoutMs);
bool HttpGetPlayerText(const std::string& url, std::string& body, std::size_t maxBytes, long timeoutMs);

// Test seam of the test build: which local addresses those requests may still reach (every one when empty, the
// default). Tests narrow it to watch the refusal; a build without PLAYER_HOSTS_MAY_BE_LOCAL ignores it.
using LocalAddressAllowance = std::function<bool(const sockaddr* address, socklen_t length)>;
void SetLocalAddressAllowanceForTest(LocalAddressAllowance allowance);
