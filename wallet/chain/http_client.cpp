// The engine's HTTP client and the request code shared with the application.
#include "wallet/chain/http_client.h"

#include "wallet/wallet_settings.h"

#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

const char* const RATE_LIMIT_TEXT =
    "HTTP 429 \xE2\x80\x93 WhatsOnChain is rate-limiting. Wait a few seconds and try again.";
const char* const ENGINE_USER_AGENT = "Veldomark-Kivo/0.1";

namespace {

const char* const kEnDashSeparator = " \xE2\x80\x93 ";

std::mutex g_seamMutex;
std::vector<std::string> g_connectOverrides;
std::string g_caBundleOverride;
void (*g_retrySleep)(long) = nullptr;

void RetrySleep(long milliseconds) {
  void (*sleeper)(long) = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_seamMutex);
    sleeper = g_retrySleep;
  }
  if (sleeper)
    sleeper(milliseconds);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The body of one transfer with its limit; a refused write marks the overflow.
struct BodySink {
  std::string* body;
  std::size_t limit;
  bool overflow;
};

size_t AppendWithinLimit(char* data, size_t size, size_t nmemb, BodySink* sink) {
  const size_t n = size * nmemb;
  if (n > sink->limit || sink->body->size() > sink->limit - n) {
    sink->overflow = true;
    return 0;
  }
  sink->body->append(data, n);
  return n;
}

std::string DecimalStatus(long status) { return "HTTP " + std::to_string(status); }

// Opens a connection's socket only when the request's check allows the address: a refused address is
// never connected to (libcurl then tries the host's next address, or fails to connect).
curl_socket_t OpenCheckedSocket(void* spec, curlsocktype purpose, curl_sockaddr* address) {
  const ConnectAddressCheck check = static_cast<const HttpRequestSpec*>(spec)->connectCheck;
  if (purpose != CURLSOCKTYPE_IPCXN || !check(&address->addr, socklen_t(address->addrlen))) return CURL_SOCKET_BAD;
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace

size_t CurlAppendToString(char* data, size_t size, size_t nmemb, std::string* sink) {
  const size_t n = size * nmemb;
  if (n > HTTP_MAX_BODY_BYTES || sink->size() > HTTP_MAX_BODY_BYTES - n) return 0;
  sink->append(data, n);
  return n;
}

curl_slist* PinHostResolve(CURL* handle, const std::string& url, const std::string& domain,
                           const std::string& address) {
  if (!handle || domain.empty() || address.empty() || url.find(domain) == std::string::npos) return nullptr;
  const std::string bare = domain + ":443:" + address;
  const std::string www = "www." + domain + ":443:" + address;
  curl_slist* list = curl_slist_append(nullptr, bare.c_str());
  if (!list) return nullptr;
  curl_slist* both = curl_slist_append(list, www.c_str());
  if (!both) {
    curl_slist_free_all(list);
    return nullptr;
  }
  curl_easy_setopt(handle, CURLOPT_RESOLVE, both);
  curl_easy_setopt(handle, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
  return both;
}

curl_slist* PinServiceHostResolve(CURL* handle, const std::string& url) {
  return PinHostResolve(handle, url, SERVICE_DOMAIN, SERVICE_HOST_ADDRESS);
}

curl_slist* PinBareServiceDomain(CURL* handle) {
  const std::string domain = SERVICE_DOMAIN;
  const std::string address = SERVICE_HOST_ADDRESS;
  if (!handle || domain.empty() || address.empty()) return nullptr;
  curl_slist* list = curl_slist_append(nullptr, (domain + ":443:" + address).c_str());
  if (list) curl_easy_setopt(handle, CURLOPT_RESOLVE, list);
  return list;
}

std::string HttpErrorText(long status, const std::string& body) {
  if (status == 429) return RATE_LIMIT_TEXT;
  if (body.empty() || body.find("<html") != std::string::npos || body.find("<HTML") != std::string::npos ||
      body.find("<!DOCTYPE") != std::string::npos)
    return DecimalStatus(status);
  std::string copy = body;
  while (!copy.empty() && (copy.back() == '\n' || copy.back() == '\r' || copy.back() == ' ')) copy.pop_back();
  if (copy.size() > 120) copy.resize(120);
  return DecimalStatus(status) + kEnDashSeparator + copy;
}

std::vector<std::string> ServicePortEntries(const std::string& url, ServiceHostPin pin) {
  const std::string domain = SERVICE_DOMAIN;
  const std::string address = SERVICE_HOST_ADDRESS;
  const std::string port = SERVICE_HOST_PORT;
  if (domain.empty() || address.empty() || port.empty() || port == "443") return {};
  if (pin == ServiceHostPin::kBareDomain) return {domain + ":443:" + address + ":" + port};
  if (url.find(domain) == std::string::npos) return {};
  return {domain + ":443:" + address + ":" + port, "www." + domain + ":443:" + address + ":" + port};
}

curl_slist* ApplyCommonCurlOptions(CURL* handle, long maxRedirects, const std::vector<std::string>& pinnedPorts) {
  if (!handle) return nullptr;
  // Worker threads make requests: libcurl must not use signals for its time-outs.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // Only https, also where a redirect points: a hostile answer cannot send us to plain http or a file.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  if (maxRedirects >= 0) {
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, maxRedirects);
  } else {
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  }
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);

  std::string caBundle;
  std::vector<std::string> overrides;
  {
    std::lock_guard<std::mutex> lock(g_seamMutex);
    caBundle = g_caBundleOverride;
    overrides = g_connectOverrides;
  }
  // The test overrides come first: the first entry that matches a request is the one used.
  overrides.insert(overrides.end(), pinnedPorts.begin(), pinnedPorts.end());
  if (caBundle.empty()) caBundle = HTTP_CA_BUNDLE;
  if (!caBundle.empty()) {
    // A configured bundle is trusted alone: the system's certificate folder is not consulted.
    curl_easy_setopt(handle, CURLOPT_CAINFO, caBundle.c_str());
    curl_easy_setopt(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }

  curl_slist* connectTo = nullptr;
  for (const std::string& entry : overrides) {
    curl_slist* next = curl_slist_append(connectTo, entry.c_str());
    if (!next) break;
    connectTo = next;
  }
  if (connectTo) curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connectTo);
  return connectTo;
}

namespace {

// A thread's handle for its reads, kept between them so that the next read to the same host reuses the open
// connection (and its TLS session) instead of a new handshake; cleaned up when the thread ends.
struct ReadHandle {
  CURL* handle = nullptr;
  ~ReadHandle() {
    if (handle) curl_easy_cleanup(handle);
  }
};

// Only reads reuse a connection: a repeated POST could send a broadcast twice, and the service host's pinned
// address must not stay in a handle's name cache for other requests. A request with an address check opens its
// own: the check runs when a connection opens, and one left open by an unchecked read would pass it by.
bool ReusesConnection(const HttpRequestSpec& spec) {
  const std::string domain = SERVICE_DOMAIN;
  return !spec.post && !spec.connectCheck && !domain.empty() && spec.url.find(domain) == std::string::npos;
}

}  // namespace

HttpOutcome PerformHttpRequest(const HttpRequestSpec& spec, std::string& body) {
  HttpOutcome outcome;
  body.clear();
  static thread_local ReadHandle readHandle;
  const bool reuse = ReusesConnection(spec);
  CURL* handle = nullptr;
  if (reuse) {
    if (!readHandle.handle) readHandle.handle = curl_easy_init();
    handle = readHandle.handle;
    // Every option back to its default; the open connections and TLS sessions stay.
    if (handle) curl_easy_reset(handle);
  } else {
    handle = curl_easy_init();
  }
  if (!handle) {
    outcome.initFailed = true;
    return outcome;
  }
  curl_slist* headers = nullptr;
  if (spec.jsonContentType) headers = curl_slist_append(nullptr, "Content-Type: application/json");

  BodySink sink{&body, spec.maxBodyBytes, false};
  curl_easy_setopt(handle, CURLOPT_URL, spec.url.c_str());
  if (spec.post) {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, spec.postBody.c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(spec.postBody.size()));
  }
  if (headers) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  if (spec.timeoutMs > 0)
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, spec.timeoutMs);
  else if (spec.timeoutSeconds > 0)
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, spec.timeoutSeconds);
  if (spec.connectCheck) {
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, OpenCheckedSocket);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, const_cast<HttpRequestSpec*>(&spec));
  }
  if (spec.connectTimeoutSeconds > 0) curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, spec.connectTimeoutSeconds);
  if (spec.userAgent) curl_easy_setopt(handle, CURLOPT_USERAGENT, spec.userAgent);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, AppendWithinLimit);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
  // A declared length past the limit is refused before any byte is read.
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(spec.maxBodyBytes));
  curl_slist* connectTo =
      ApplyCommonCurlOptions(handle, spec.maxRedirects, ServicePortEntries(spec.url, spec.servicePin));
  curl_slist* resolve = spec.servicePin == ServiceHostPin::kBareDomain ? PinBareServiceDomain(handle)
                                                                       : PinServiceHostResolve(handle, spec.url);

  outcome.result = curl_easy_perform(handle);
  long status = 0;
  if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) outcome.status = status;
  outcome.bodyTooLarge = sink.overflow || outcome.result == CURLE_FILESIZE_EXCEEDED;
  curl_slist_free_all(headers);
  if (!reuse) curl_easy_cleanup(handle);
  curl_slist_free_all(resolve);
  curl_slist_free_all(connectTo);
  return outcome;
}

std::string HttpTransportErrorText(const HttpOutcome& outcome) {
  if (outcome.initFailed) return "curl init failed";
  if (outcome.bodyTooLarge) return "response body too large";
  if (outcome.result != CURLE_OK) return curl_easy_strerror(outcome.result);
  return "";
}

bool HostAnswered(const HttpOutcome& outcome) {
  return HttpTransportErrorText(outcome).empty() && outcome.status < 500;
}

namespace {

// One attempt: true when a status came back (the caller decides on it); false with error set otherwise.
bool Attempt(const HttpRequestSpec& spec, std::string& body, std::string& error, long& status) {
  error.clear();
  const HttpOutcome outcome = PerformHttpRequest(spec, body);
  error = HttpTransportErrorText(outcome);
  status = outcome.status;
  return error.empty();
}

}  // namespace

bool HttpGetWithRetry(const std::string& url, std::string& body, std::string& error, long timeoutSeconds) {
  HttpRequestSpec spec;
  spec.url = url;
  spec.timeoutSeconds = timeoutSeconds;
  spec.connectTimeoutSeconds = 8;
  spec.maxRedirects = HTTP_MAX_REDIRECTS;
  spec.userAgent = ENGINE_USER_AGENT;
  static const long kWaits[] = {400, 800, 1600};
  for (int attempt = 1;; ++attempt) {
    long status = 0;
    if (!Attempt(spec, body, error, status)) return false;
    if (status == 429) {
      if (attempt >= 4) {
        error = RATE_LIMIT_TEXT;
        return false;
      }
      RetrySleep(kWaits[attempt - 1]);
      continue;
    }
    if (status >= 200 && status <= 299) return true;
    error = HttpErrorText(status, body);
    return false;
  }
}

bool HttpPostJson(const std::string& url, const std::string& json, std::string& response, std::string& error,
                  long timeoutSeconds, int attempts) {
  HttpRequestSpec spec;
  spec.url = url;
  spec.post = true;
  spec.postBody = json;
  spec.jsonContentType = true;
  spec.timeoutSeconds = timeoutSeconds;
  spec.connectTimeoutSeconds = 8;
  spec.maxRedirects = -1;
  spec.userAgent = ENGINE_USER_AGENT;
  if (attempts < 1) attempts = 1;
  for (int made = 1;; ++made) {
    long status = 0;
    if (!Attempt(spec, response, error, status)) return false;
    if (status == 429) {
      if (made >= attempts) {
        error = RATE_LIMIT_TEXT;
        return false;
      }
      RetrySleep(400L << (made - 1));
      continue;
    }
    if (status >= 200 && status <= 299) return true;
    error = HttpErrorText(status, response);
    return false;
  }
}

bool HttpGet(const std::string& url, std::string& body, std::string& error) {
  HttpRequestSpec spec;
  spec.url = url;
  spec.timeoutSeconds = 12;
  spec.maxRedirects = HTTP_MAX_REDIRECTS;
  long status = 0;
  if (!Attempt(spec, body, error, status)) return false;
  if (status >= 200 && status <= 299) return true;
  error = DecimalStatus(status);
  return false;
}

void SetHttpConnectOverrides(const std::vector<std::string>& entries) {
  std::lock_guard<std::mutex> lock(g_seamMutex);
  g_connectOverrides = entries;
}

void SetHttpCaBundleOverride(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_seamMutex);
  g_caBundleOverride = path;
}

void SetHttpRetrySleep(void (*sleeper)(long milliseconds)) {
  std::lock_guard<std::mutex> lock(g_seamMutex);
  g_retrySleep = sleeper;
}
