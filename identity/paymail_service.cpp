#include "identity/paymail_service.h"

#include <mutex>

#include "identity/identity_signature.h"
#include "identity/paymail_registry.h"
#include "identity/signing_strings.h"
#include "platform/os/os.h"
#include "wallet/chain/http_client.h"
#include "wallet/chain/service_api.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/json_parse.h"
#include "wallet/store/wallet_store.h"
#include "wallet/wallet_settings.h"

using nlohmann::json;

// The alias, addresses and avatar of the last claim that succeeded, joined by "|"; empty until one
// has.
std::string g_lastPaymailClaim;

namespace {

constexpr long kClaimTimeoutSeconds = 25;
constexpr int kClaimAttempts = 4;

}  // namespace

// Unlike NormalizePaymailName it keeps characters outside the registry's set: "@Bob!" becomes
// "bob!" here and "bob" there.
std::string NormalisePaymailAlias(std::string alias) {
  size_t first = 0;
  while (first < alias.size() && (alias[first] == '@' || alias[first] == '$' || alias[first] == ' ')) ++first;
  alias.erase(0, first);
  while (!alias.empty() && (alias.back() == ' ' || alias.back() == '\r' || alias.back() == '\n')) alias.pop_back();
  const size_t at = alias.find('@');
  if (at != std::string::npos) alias.resize(at);
  return LowerAscii(alias);
}

std::string ServiceErrorText(const std::string& body) {
  json reply;
  if (!ParseJsonText(body, reply) || !reply.is_object()) return "";
  auto it = reply.find("error");
  if (it == reply.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

// This is the exact text that gets signed, so its alias, key and optional field must be formed as
// in PaymailClaimBody, or the signature would not match what is sent.
std::string PaymailClaimMessage(const std::string& alias, const std::string& pubkeyHex, const std::string& address,
                                const std::string& avatar, const std::string& ordAddress, int64_t ts) {
  std::string message = "VD-PAYMAIL-CLAIM|";
  message += NormalisePaymailAlias(alias) + "|";
  message += LowerAscii(pubkeyHex) + "|";
  message += address + "|";
  message += avatar + "|";
  // An empty avatar keeps its separator, but an empty ordAddress leaves out field and separator:
  // without both, address A and ts 5 end the text in "A||5".
  if (!ordAddress.empty()) message += ordAddress + "|";
  message += std::to_string(ts);
  return message;
}

json PaymailClaimBody(const std::string& alias, const std::string& pubkeyHex, const std::string& address,
                      const std::string& avatar, const std::string& ordAddress, const std::string& signature,
                      int64_t ts) {
  json body = json::object();
  body["address"] = address;
  body["alias"] = NormalisePaymailAlias(alias);
  body["avatar"] = avatar;
  if (!ordAddress.empty()) body["ordAddress"] = ordAddress;
  body["pubkey"] = LowerAscii(pubkeyHex);
  body["sig"] = signature;
  body["ts"] = ts;
  return body;
}

std::string ClaimPaymail(const std::string& alias, const std::string& pubkeyHex, const std::string& address,
                         const std::string& avatar, const std::string& ordAddress) {
  const std::string a = NormalisePaymailAlias(alias);
  const std::string p = LowerAscii(pubkeyHex);
  if (a.empty() || p.empty()) return "need alias and pubkey";
  // Read once and used for both the signed text and the body; two readings could fall in different
  // seconds.
  const int64_t ts = os::UnixTimeSeconds();

  std::string signerKey, signature, error;
  if (!IdentitySign(PaymailClaimMessage(a, p, address, avatar, ordAddress, ts), signerKey, signature, error)) {
    return error;
  }
  signerKey = LowerAscii(signerKey);
  // The wallet signs with its own key, so a claim for any other key is stopped before it is sent.
  if (!signerKey.empty() && signerKey != p) return "identity pubkey mismatch";

  // Texts that are not valid UTF-8 are replaced rather than thrown on; the service then refuses the claim.
  const std::string body = PaymailClaimBody(a, p, address, avatar, ordAddress, signature, ts)
                               .dump(-1, ' ', false, json::error_handler_t::replace);
  std::string reply, transportError;
  if (HttpPostJson(PaymailClaimUrl(), body, reply, transportError, kClaimTimeoutSeconds, kClaimAttempts)) return "";
  // The service's own reason is preferred to the transport error, and the fixed text is left for a
  // reply that gives neither.
  const std::string serviceError = ServiceErrorText(reply);
  if (!serviceError.empty()) return serviceError;
  if (!transportError.empty()) return transportError;
  return "paymail host refused";
}

void ClaimPaymailOnce(const std::string& alias, const std::string& pubkeyHex, const std::string& address,
                      const std::string& avatar, const std::string& ordAddress) {
  if (alias.empty() || pubkeyHex.empty()) return;
  const std::string key = alias + "|" + address + "|" + ordAddress + "|" + avatar;
  if (key == g_lastPaymailClaim) return;
  // Only success is remembered, so a failed claim is tried again at the next call, and a changed
  // address or avatar makes a new key and a new claim.
  if (ClaimPaymail(alias, pubkeyHex, address, avatar, ordAddress).empty()) g_lastPaymailClaim = key;
}

void EnsurePaymail() {
  if (!g_isHdWallet || g_identityPubHex.empty()) return;
  g_paymailAlias = NormalisePaymailAlias(g_paymailAlias);
  // Remembers whether the wallet already had an alias, because the next step may fill it from the
  // registry.
  const bool fromWallet = !g_paymailAlias.empty();
  if (!fromWallet) {
    g_paymailAlias = PaymailNameForPubkey(g_identityPubHex);
    if (g_paymailAlias.empty()) return;
  }
  // A name held by another identity, or a full quota, leaves the alias in use all the same.
  ClaimPaymailName(g_identityPubHex);
  RenameWalletToPaymail(g_boundWalletId);
  // An alias found in the registry is new to the wallet and has to be saved there.
  if (!fromWallet) SaveWallet();
}

void RefreshPaymailState() {
  ReloadWalletMetadata();
  // Runs before SetAvatar so that a name recorded now already has its entry when the avatar is
  // written to the identity's names.
  EnsurePaymail();
  if (!g_identityPubHex.empty()) SetAvatar();
}

void FetchPaymailQuota() {
  std::string key;
  {
    // Only the key is copied under the lock, which ends with this block, so other threads can use
    // the wallet during the request.
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    if (EnsureWalletLoaded()) key = LowerAscii(g_identityPubHex);
  }
  if (key.empty()) return;

  std::string body, error;
  if (!HttpGet(PaymailQuotaUrl(key), body, error)) return;
  std::string role;
  json reply;
  if (!ParseJsonText(body, reply) || !reply.is_object()) return;
  auto it = reply.find("role");
  // A reply without a role clears the stored one, while a role of another type, like a failed
  // request, leaves it as it was.
  if (it != reply.end()) {
    if (!it->is_string()) return;
    role = it->get<std::string>();
  }
  SetHostRole(role);
}

std::string CurrentPaymailName() {
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  if (!EnsureWalletLoaded()) return "";
  EnsurePaymail();
  // The returned copy is made before the lock is released.
  return g_paymailAlias;
}

std::string FullPaymail() {
  std::string alias;
  {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    if (EnsureWalletLoaded()) {
      EnsurePaymail();
      alias = g_paymailAlias;
    }
  }
  return alias.empty() ? std::string() : alias + "@" + SERVICE_DOMAIN;
}
