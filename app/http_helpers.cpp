// The application's HTTP GETs and text helpers.
#include "app/http_helpers.h"

#include "platform/os/utf8.h"
#include "wallet/http_client.h"
#include "wallet/json_parse.h"

const char* const APP_USER_AGENT = "V-Brikfall/1";

namespace {

// One GET with the application's options; the engine's request code does the rest.
HttpOutcome AppGet(const std::string& url, long timeoutSeconds, std::size_t maxBody, std::string& body) {
  HttpRequestSpec spec;
  spec.url = url;
  spec.timeoutSeconds = timeoutSeconds;
  spec.maxRedirects = HTTP_MAX_REDIRECTS;
  spec.userAgent = APP_USER_AGENT;
  spec.maxBodyBytes = maxBody;
  return PerformHttpRequest(spec, body);
}

// A body counts when the transfer finished within its size limit, the status is below 400 and
// something came: an empty 200 is a failure too.
bool Received(const HttpOutcome& o, const std::string& body) {
  return !o.initFailed && !o.bodyTooLarge && o.result == CURLE_OK && o.status < 400 && !body.empty();
}

}  // namespace

std::wstring Utf8ToWide(const std::string& utf8) { return os::DecodeUtf8(utf8); }

// A bare JSON number or string parses but still gives false, so a caller that gets true has an
// object or an array.
bool HttpGetJson(const std::string& url, nlohmann::json& document) {
  std::string body;
  const HttpOutcome o = AppGet(url, 14, APP_MAX_JSON_BYTES, body);
  if (!Received(o, body)) return false;
  if (!ParseJsonText(body, document)) return false;
  return document.is_object() || document.is_array();
}

// On false, body may still hold text, such as an error page, so go by the return value and not by
// whether body is empty.
bool HttpGetText(const std::string& url, std::string& body, std::size_t maxBytes) {
  body.clear();
  const HttpOutcome o = AppGet(url, 12, maxBytes, body);
  return Received(o, body);
}

