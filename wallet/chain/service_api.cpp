/*
 * Builds the service's endpoint URLs and the JSON body of a submitted transaction; nothing is sent
 * from here. Each URL starts from ServiceBaseUrl, and a caller's text enters it only through
 * ServicePathSegment, directly or by way of Paymail. The functions share no mutable state, so they
 * need no call order.
 */
#include "wallet/chain/service_api.h"

#include "wallet/wallet_settings.h"

std::string ServiceBaseUrl() { return std::string("https://") + SERVICE_DOMAIN; }

std::string PercentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so a byte from 0x80 up never gives a negative index into kHex: 0xC3 becomes "%C3".
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string ServicePathSegment(const std::string& text) {
  const std::string out = PercentEncode(text);
  // "." and ".." are path steps, not names.
  if (out == "." || out == "..") {
    // PercentEncode leaves dots alone, so they are replaced here: ".." becomes "%2E%2E", while
    // "..." passes unchanged.
    std::string dots;
    for (size_t i = 0; i < out.size(); ++i) dots += "%2E";
    return dots;
  }
  return out;
}

namespace {
// The "@" is added after encoding, so one inside local cannot pose as the separator: "a@b" gives
// "a%40b@" and the domain.
std::string Paymail(const std::string& local) {
  return ServicePathSegment(local) + "@" + ServicePathSegment(SERVICE_DOMAIN);
}
}  // namespace

std::string PaymailIdentityUrl(const std::string& identityKey) {
  return ServiceBaseUrl() + "/api/paymail/identity/" + ServicePathSegment(identityKey);
}
std::string OiSubmitUrl() { return ServiceBaseUrl() + "/oi/submit"; }
nlohmann::json ServiceSubmitBody(const std::string& rawTxHex) { return nlohmann::json{{"txhex", rawTxHex}}; }
std::string OracleTxidsUrl() { return ServiceBaseUrl() + "/oi/oracle/brikfall/txids?limit=2000&offset=0"; }
std::string OiTxUrl(const std::string& txid) { return ServiceBaseUrl() + "/oi/tx/" + ServicePathSegment(txid); }
std::string BsvaliasIdUrl(const std::string& alias) { return ServiceBaseUrl() + "/api/bsvalias/id/" + Paymail(alias); }
std::string PublicProfileUrl(const std::string& name) {
  return ServiceBaseUrl() + "/api/bsvalias/public-profile/" + Paymail(name);
}
std::string PaymailClaimUrl() { return ServiceBaseUrl() + "/api/paymail/claim"; }
std::string PaymailQuotaUrl(const std::string& identityPubHex) {
  return ServiceBaseUrl() + "/api/paymail/quota/" + ServicePathSegment(identityPubHex);
}
