// The application's HTTP GETs and text helpers.
#include "app/common/http_helpers.h"

#include <netinet/in.h>

#include <cstring>
#include <mutex>
#include <utility>

#include "app/app_settings.h"
#include "platform/os/utf8.h"
#include "wallet/chain/http_client.h"
#include "wallet/store/json_parse.h"

const char* const APP_USER_AGENT = "V-Brikfall/1";

namespace {

std::mutex g_allowanceMutex;
LocalAddressAllowance g_localAllowance;

// Decides whether a player request may connect to this address. Public addresses pass at once;
// others are refused unless the build permits local hosts, and then the test allowance decides, an
// empty one accepting them all.
bool PlayerHostAddressAllowed(const sockaddr* address, socklen_t length) {
  if (IsPublicAddress(address, length)) return true;
  if (!PLAYER_HOSTS_MAY_BE_LOCAL) return false;
  LocalAddressAllowance allowance;
  {
    // The function is copied under the lock and called after its release, so a slow allowance, or
    // one that sets a new allowance itself, cannot block on this mutex.
    std::lock_guard<std::mutex> lock(g_allowanceMutex);
    allowance = g_localAllowance;
  }
  return !allowance || allowance(address, length);
}

// One GET with the application's options; the engine's request code does the rest.
HttpOutcome AppGet(HttpRequestSpec spec, std::size_t maxBody, std::string& body) {
  // These options are set here for both kinds of request and replace whatever the caller's spec
  // held; the spec is a copy, so the caller's own is untouched.
  spec.maxRedirects = HTTP_MAX_REDIRECTS;
  spec.userAgent = APP_USER_AGENT;
  spec.maxBodyBytes = maxBody;
  return PerformHttpRequest(spec, body);
}

HttpRequestSpec AppRequest(const std::string& url, long timeoutSeconds) {
  HttpRequestSpec spec;
  spec.url = url;
  spec.timeoutSeconds = timeoutSeconds;
  return spec;
}

HttpRequestSpec PlayerRequest(const std::string& url, long timeoutMs) {
  HttpRequestSpec spec;
  spec.url = url;
  // A time-out of 0 would be none at all: a deadline already past still ends the request at once.
  spec.timeoutMs = timeoutMs > 0 ? timeoutMs : 1;
  // Only player requests carry this check; AppRequest sets none.
  spec.connectCheck = PlayerHostAddressAllowed;
  return spec;
}

// Any status below 400 will do, not just 200, but an empty body counts as a failure even then.
bool Received(const HttpOutcome& o, const std::string& body) {
  return !o.initFailed && !o.bodyTooLarge && o.result == CURLE_OK && o.status < 400 && !body.empty();
}

bool GetJson(const HttpRequestSpec& spec, nlohmann::json& document) {
  std::string body;
  const HttpOutcome o = AppGet(spec, APP_MAX_JSON_BYTES, body);
  if (!Received(o, body)) return false;
  if (!ParseJsonText(body, document)) return false;
  // A bare value such as 42 parses but is refused here, after document has already been replaced.
  return document.is_object() || document.is_array();
}

bool GetText(const HttpRequestSpec& spec, std::string& body, std::size_t maxBytes) {
  body.clear();
  const HttpOutcome o = AppGet(spec, maxBytes, body);
  return Received(o, body);
}

bool IsPublicIpv4(const unsigned char a[4]) {
  return !(a[0] == 0 ||                                 // unspecified, "this network"
           a[0] == 10 ||                                // private
           (a[0] == 100 && (a[1] & 0xC0) == 64) ||      // shared (carrier NAT, overlay networks)
           a[0] == 127 ||                               // loopback
           (a[0] == 169 && a[1] == 254) ||              // link-local
           (a[0] == 172 && (a[1] & 0xF0) == 16) ||      // private
           (a[0] == 192 && a[1] == 168));               // private
}

}  // namespace

std::wstring Utf8ToWide(const std::string& utf8) { return os::DecodeUtf8(utf8); }

bool HttpGetJson(const std::string& url, nlohmann::json& document) { return GetJson(AppRequest(url, 14), document); }

bool HttpGetText(const std::string& url, std::string& body, std::size_t maxBytes) {
  return GetText(AppRequest(url, 12), body, maxBytes);
}

bool HttpGetBody(const std::string& url, std::size_t maxBytes, std::string& body, HttpOutcome& outcome) {
  body.clear();
  outcome = AppGet(AppRequest(url, 14), maxBytes, body);
  return Received(outcome, body);
}

bool IsPublicAddress(const sockaddr* address, socklen_t length) {
  if (!address) return false;
  // The length is checked before the copy, so an address shorter than its family's structure is
  // refused rather than read past its end. Copying also avoids relying on the alignment of the
  // generic pointer.
  if (address->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) {
    sockaddr_in v4;
    std::memcpy(&v4, address, sizeof v4);
    unsigned char a[4];
    std::memcpy(a, &v4.sin_addr, 4);
    return IsPublicIpv4(a);
  }
  if (address->sa_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6))) {
    sockaddr_in6 v6;
    std::memcpy(&v6, address, sizeof v6);
    const unsigned char* a = v6.sin6_addr.s6_addr;
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(a, kMapped, 12) == 0) return IsPublicIpv4(a + 12);
    static const unsigned char kZeros[12] = {};
    if (std::memcmp(a, kZeros, 12) == 0) return false;        // unspecified, loopback, IPv4-compatible
    if ((a[0] & 0xFE) == 0xFC) return false;                  // unique local fc00::/7
    // The mask keeps the top two bits of the second byte, so this covers fe80 to febf and the next
    // line fec0 to feff.
    if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return false;  // link-local fe80::/10
    if (a[0] == 0xFE && (a[1] & 0xC0) == 0xC0) return false;  // site-local fec0::/10
    return true;
  }
  return false;
}

bool HttpGetPlayerJson(const std::string& url, nlohmann::json& document, long timeoutMs) {
  return GetJson(PlayerRequest(url, timeoutMs), document);
}

bool HttpGetPlayerText(const std::string& url, std::string& body, std::size_t maxBytes, long timeoutMs) {
  return GetText(PlayerRequest(url, timeoutMs), body, maxBytes);
}

void SetLocalAddressAllowanceForTest(LocalAddressAllowance allowance) {
  // Checks running on other threads read the function under the same lock; one that has already
  // taken its copy finishes with the old allowance.
  std::lock_guard<std::mutex> lock(g_allowanceMutex);
  g_localAllowance = std::move(allowance);
}

