// The application's HTTP GETs and text helpers.
#include "app/http_helpers.h"

#include "wallet/http_client.h"


const char* const APP_USER_AGENT = "V-Brikfall/1";

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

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

bool Received(const HttpOutcome& o, const std::string& body) {
  return !o.initFailed && !o.bodyTooLarge && o.result == CURLE_OK && o.status < 400 && !body.empty();
}

}  // namespace

std::wstring Utf8ToWide(const std::string& utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out.push_back(static_cast<wchar_t>(b));
      ++i;
      continue;
    }
    // Lead byte: the number of continuation bytes and the allowed range of the first one, which excludes
    // overlong forms, surrogates and values above U+10FFFF.
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    uint32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; ++k, ++j) {
      if (j >= n) {
        ok = false;
        break;
      }
      const unsigned char c = static_cast<unsigned char>(utf8[j]);
      const unsigned char min = k == 0 ? lo : 0x80, max = k == 0 ? hi : 0xBF;
      if (c < min || c > max) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    if (ok) {
      out.push_back(static_cast<wchar_t>(cp));
    } else {
      // The valid prefix read so far is one replacement; the offending byte starts over.
      out.push_back(kReplacement);
    }
    i = j;
  }
  return out;
}

bool HttpGetJson(const std::string& url, nlohmann::json& document) {
  std::string body;
  const HttpOutcome o = AppGet(url, 14, APP_MAX_JSON_BYTES, body);
  if (!Received(o, body)) return false;
  try {
    nlohmann::json parsed = nlohmann::json::parse(body);
    document = std::move(parsed);
  } catch (...) {
    return false;
  }
  return document.is_object() || document.is_array();
}

bool HttpGetText(const std::string& url, std::string& body) {
  body.clear();
  const HttpOutcome o = AppGet(url, 12, APP_MAX_TEXT_BYTES, body);
  return Received(o, body);
}

