// The wallet engine's HTTP client over the libcurl easy interface, and the request code that the application's
// own GETs share with it. Every request is synchronous on the caller's thread with a fresh handle.
#pragma once

#include <curl/curl.h>
#include <sys/socket.h>

#include <cstddef>
#include <string>
#include <vector>

// The text of a final HTTP 429 (the dash is U+2013).
extern const char* const RATE_LIMIT_TEXT;

// The user agent of the engine's retrying GET and of its POST.
extern const char* const ENGINE_USER_AGENT;

// Largest response body any request accepts: a score transaction with the longest tape, as the chain API
// returns it in JSON (hex of the script and of the whole transaction), is about 12 MB.
constexpr std::size_t HTTP_MAX_BODY_BYTES = std::size_t{32} << 20;

// Redirects a request that follows them takes at most; only https targets are followed.
constexpr long HTTP_MAX_REDIRECTS = 5;

// libcurl write callback: appends size * nmemb bytes to sink and returns that count; refuses (returns 0, which
// ends the transfer) once sink would grow past HTTP_MAX_BODY_BYTES.
size_t CurlAppendToString(char* data, size_t size, size_t nmemb, std::string* sink);

// When url contains SERVICE_DOMAIN, pins SERVICE_DOMAIN and "www." + SERVICE_DOMAIN on port 443 to
// SERVICE_HOST_ADDRESS and resolves IPv4 only; returns the list to free after curl_easy_cleanup, else null.
// A build whose SERVICE_HOST_ADDRESS is empty pins nothing: the service host is resolved like any other.
curl_slist* PinServiceHostResolve(CURL* handle, const std::string& url);

// The same pin for a given domain and address; null (and nothing set) when either is empty.
curl_slist* PinHostResolve(CURL* handle, const std::string& url, const std::string& domain,
                           const std::string& address);

// Pins SERVICE_DOMAIN alone on port 443 to SERVICE_HOST_ADDRESS, whatever the URL; returns the list to free after
// curl_easy_cleanup, or null when nothing was set (no address in this build, or the list could not be built).
curl_slist* PinBareServiceDomain(CURL* handle);

// The error text for a status that is not a success: the rate-limit text for 429, "HTTP <status>" for an empty
// or HTML body, else "HTTP <status> – " and the body's first 120 bytes without trailing blanks and line ends.
std::string HttpErrorText(long status, const std::string& body);

// GET with up to four tries on HTTP 429 (waits 400, 800, 1600 ms). True on 2xx with body filled; else error
// holds the reason and body whatever the last try received.
bool HttpGetWithRetry(const std::string& url, std::string& body, std::string& error, long timeoutSeconds);

// POST of a JSON text with "Content-Type: application/json", at most attempts tries on HTTP 429 (the n-th wait
// 400 * 2^(n-1) ms). True on 2xx; else error holds the reason and response the last reply.
bool HttpPostJson(const std::string& url, const std::string& json, std::string& response, std::string& error,
                  long timeoutSeconds, int attempts);

// Plain GET, one try, 12 s, no user agent. True on 2xx; else error is libcurl's text or "HTTP <status>".
bool HttpGet(const std::string& url, std::string& body, std::string& error);

// ---- One request, shared by the engine's operations and the application's GETs ----

// How a request pins the service host: both names on port 443 with IPv4 only (PinServiceHostResolve), or the
// bare domain alone and nothing else (the identity-key lookup).
enum class ServiceHostPin { kServiceHosts, kBareDomain };

// Whether a request may open a connection to address (of length bytes); asked before every connection,
// redirects included.
using ConnectAddressCheck = bool (*)(const sockaddr* address, socklen_t length);

// What one request sends and how far it follows.
struct HttpRequestSpec {
  std::string url;
  bool post = false;                 // POST of postBody instead of a GET
  std::string postBody;
  bool jsonContentType = false;      // adds "Content-Type: application/json"
  long timeoutSeconds = 0;           // total time-out; 0: none
  long timeoutMs = 0;                // total time-out in milliseconds, instead of timeoutSeconds when set
  long connectTimeoutSeconds = 0;    // 0: libcurl's default
  long maxRedirects = -1;            // redirects followed, at most this many; negative: not followed
  const char* userAgent = nullptr;   // null: none sent
  std::size_t maxBodyBytes = HTTP_MAX_BODY_BYTES;
  ServiceHostPin servicePin = ServiceHostPin::kServiceHosts;
  ConnectAddressCheck connectCheck = nullptr;  // null: any address; set: a connection of its own, never one kept
};

// What became of one request.
struct HttpOutcome {
  bool initFailed = false;    // curl_easy_init failed
  CURLcode result = CURLE_OK; // the transfer's result
  bool bodyTooLarge = false;  // the body passed maxBodyBytes (the transfer was stopped)
  long status = 0;            // the HTTP status, 0 when none
};

// Performs one request: https only (redirects too), signals off, TLS verification on, the service host pinned,
// the body collected into body (cleared first) up to spec.maxBodyBytes.
HttpOutcome PerformHttpRequest(const HttpRequestSpec& spec, std::string& body);

// The error text of a request that did not get a status: "curl init failed", "response body too large", or
// libcurl's text for the result. Empty when the transfer succeeded.
std::string HttpTransportErrorText(const HttpOutcome& outcome);
// The host's own answer, whatever it says: the exchange completed (HttpTransportErrorText is "") with a status
// below 500; not a lost connection, a time-out or a server in trouble.
bool HostAnswered(const HttpOutcome& outcome);

// In a build whose SERVICE_HOST_PORT is not 443: the "HOST:443:SERVICE_HOST_ADDRESS:SERVICE_HOST_PORT" connect
// entries of the names the pin covers for url (both names for a URL that contains SERVICE_DOMAIN, the bare
// domain alone for kBareDomain); none otherwise.
std::vector<std::string> ServicePortEntries(const std::string& url, ServiceHostPin pin);

// Sets what every request of the game shares on handle: https only, redirects to https at most maxRedirects
// (negative: not followed), no signals, the CA bundle of the build, and as connect entries the test overrides
// followed by pinnedPorts. Returns the connect list to free after curl_easy_cleanup, or null.
curl_slist* ApplyCommonCurlOptions(CURL* handle, long maxRedirects,
                                   const std::vector<std::string>& pinnedPorts = {});

// ---- Test seams (never set in a release run) ----

// "HOST:PORT:CONNECT-HOST:CONNECT-PORT" entries handed to every request as CURLOPT_CONNECT_TO, so that tests
// send each configured host to their own stand-in port; the names, TLS checks and Host header stay the same.
void SetHttpConnectOverrides(const std::vector<std::string>& entries);

// A CA bundle path used instead of HTTP_CA_BUNDLE; empty: back to the build setting.
void SetHttpCaBundleOverride(const std::string& path);

// Replaces the sleep between 429 retries (milliseconds); null: back to the real sleep.
void SetHttpRetrySleep(void (*sleeper)(long milliseconds));
