// The application's HTTP GETs and text helpers.
#include "app/http_helpers.h"

#include "wallet/http_client.h"

#include <cmath>
#include <limits>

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

namespace {

// std::stoll with base 10: leading white space, an optional sign, digits; the rest is ignored.
int64_t ParseDecimalInt64(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t value = 0;
  size_t digits = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
    const uint64_t d = static_cast<uint64_t>(s[i] - '0');
    if (value > (limit - d) / 10) return 0;  // out of range
    value = value * 10 + d;
  }
  if (digits == 0) return 0;
  if (negative) return value == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min()
                                                    : -static_cast<int64_t>(value);
  return static_cast<int64_t>(value);
}

}  // namespace

int64_t ReadJsonInt64(const nlohmann::json& object, const char* key) {
  try {
    if (!key || !object.is_object()) return 0;
    const auto it = object.find(key);
    if (it == object.end()) return 0;
    const nlohmann::json& v = *it;
    if (v.is_number_unsigned()) return static_cast<int64_t>(v.get<uint64_t>());
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_float()) {
      const double d = std::trunc(v.get<double>());
      // Outside [-2^63, 2^63) (or NaN) the conversion would be undefined.
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return 0;
      return static_cast<int64_t>(d);
    }
    if (v.is_string()) return ParseDecimalInt64(v.get_ref<const std::string&>());
  } catch (...) {
  }
  return 0;
}
