/*
 * Looks up the public key that the identity service publishes for an alias and remembers each
 * result in a mutex-guarded map. A lookup first settles the cases that need no request, then tries
 * the map, and after that fetches one JSON document, whose key text must pass a format and curve
 * check before it is stored or returned. Failures go into the same map as empty keys with a
 * shorter life. The mutex is released before the request, so threads that miss together may each
 * ask the service.
 */
#include "identity/identity_keys.h"

#include <vector>

#include "identity/signing_strings.h"
#include "platform/os/os.h"
#include "wallet/chain/http_client.h"
#include "wallet/chain/service_api.h"
#include "wallet/crypto/hex.h"
#include "wallet/crypto/keys.h"
#include "wallet/store/json_parse.h"
#include "wallet/wallet_settings.h"

using nlohmann::json;

IdentityKeyCache g_identityKeyCache;
std::mutex g_identityKeyCacheMutex;

namespace {

// An answer is one small object; a body far larger is refused before it is parsed.
constexpr std::size_t kLookupMaxBodyBytes = std::size_t{64} << 10;

// Scaled by 1,000,000 so that ages compare directly with the nanosecond limits of the header.
int64_t MonotonicNowNs() { return static_cast<int64_t>(os::TickCount()) * 1000000; }

bool IsFresh(const IdentityKeyCacheEntry& entry, int64_t now) {
  // The stored result picks its own limit: an empty key expires after 120 seconds, a found one
  // after 1800. An entry exactly at its limit is already stale.
  const int64_t maxAge = entry.pubkeyHex.empty() ? IDENTITY_KEY_FAILURE_AGE_NS : IDENTITY_KEY_MAX_AGE_NS;
  return now - entry.fetchedAt < maxAge;
}

// Compression has to parse the point first, so its success doubles as the curve check; the output
// is discarded.
bool OnCurve(const std::vector<uint8_t>& octets) {
  uint8_t compressed[33];
  return CompressPubkey(octets.data(), octets.size(), compressed);
}

}  // namespace

std::string PublishedIdentityKey(const std::string& text) {
  if (text.size() != 66) return "";
  const std::vector<uint8_t> bytes = HexToBytes(text);
  if (bytes.size() != 33 || (bytes[0] != 0x02 && bytes[0] != 0x03) || !OnCurve(bytes)) return "";
  return BytesToHex(bytes.data(), bytes.size());
}

void SplitPaymail(const std::string& text, std::string& local, std::string& domain) {
  // Cleared before the early return, so a caller can take two empty parts to mean that there is no
  // usable paymail.
  local.clear();
  domain.clear();
  const std::string trimmed = TrimSigningWhitespace(text);
  const size_t at = trimmed.find('@');
  if (at == std::string::npos || at == 0 || at + 1 == trimmed.size()) return;
  local = trimmed.substr(0, at);
  domain = trimmed.substr(at + 1);
}

bool IdentityServiceGetJson(const std::string& url, json& out, long timeoutSeconds, bool* answered) {
  out = nullptr;
  HttpRequestSpec spec;
  spec.url = url;
  spec.timeoutSeconds = timeoutSeconds;
  spec.maxRedirects = HTTP_MAX_REDIRECTS;
  spec.servicePin = ServiceHostPin::kBareDomain;
  spec.maxBodyBytes = kLookupMaxBodyBytes;
  std::string body;
  const HttpOutcome outcome = PerformHttpRequest(spec, body);
  // Set before the status and body are judged: a 404 returns false with answered true, a time-out
  // returns false with answered false.
  if (answered) *answered = HostAnswered(outcome);
  if (!HttpTransportErrorText(outcome).empty() || outcome.status != 200 || body.empty()) return false;
  return ParseJsonText(body, out);
}

std::string ResolveIdentityPubkey(const std::string& handle, const std::string& paymail,
                                  const IdentityLookupRules& rules, bool* answered) {
  bool ignored = true;
  // Starts as true because an empty handle or a foreign paymail is decided here and says nothing
  // about the service.
  bool& told = answered ? *answered : ignored;
  told = true;
  const std::string h = NormalizeHandle(handle);
  if (h.empty()) return "";
  const std::string alias = LowerAscii(h);
  const std::string serviceDomain = LowerAscii(SERVICE_DOMAIN);
  if (!paymail.empty()) {
    // The same alias at another domain is another identity, which this service cannot vouch for.
    std::string local, domain;
    SplitPaymail(paymail, local, domain);
    const std::string l = NormalizeHandle(local);
    if (!l.empty() && !domain.empty() && LowerAscii(l) == alias && LowerAscii(domain) != serviceDomain) return "";
  }
  const std::string key = alias + "@" + serviceDomain;
  {
    std::lock_guard<std::mutex> lock(g_identityKeyCacheMutex);
    const auto it = g_identityKeyCache.find(key);
    // An expired entry is passed over and overwritten later. With useRememberedFailure off, a
    // fresh key still answers but a fresh failure does not.
    if (it != g_identityKeyCache.end() && IsFresh(it->second, MonotonicNowNs()) &&
        (rules.useRememberedFailure || !it->second.pubkeyHex.empty())) {
      told = it->second.answered;
      return it->second.pubkeyHex;
    }
  }

  // The alias comes from chain data: BsvaliasIdUrl encodes it as one path segment.
  json answer;
  std::string published;
  bool serviceAnswered = false;
  if (IdentityServiceGetJson(BsvaliasIdUrl(alias), answer, rules.timeoutSeconds, &serviceAnswered))
    published = PublishedIdentityKey(RecordField(answer, "pubkey", "publicKey"));
  told = serviceAnswered || !published.empty();

  std::lock_guard<std::mutex> lock(g_identityKeyCacheMutex);
  const int64_t now = MonotonicNowNs();
  // A new alias gets a default entry with an empty key, so the condition below holds and even a
  // failure is stored.
  IdentityKeyCacheEntry& entry = g_identityKeyCache[key];
  // A failure is remembered briefly, so one unregistered actor costs one request per board, but it never
  // displaces a fresh key that another thread stored meanwhile.
  if (!published.empty() || entry.pubkeyHex.empty() || !IsFresh(entry, now)) entry = {published, now, told};
  return published;
}
