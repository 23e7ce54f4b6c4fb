#include "tests/stand_ins/operator_service.h"

#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "identity/identity_signature.h"
#include "identity/json_fields.h"
#include "identity/paymail_service.h"
#include "identity/signing_strings.h"
#include "tests/stand_ins/https_stand_in.h"
#include "tests/stand_ins/stand_in_chain.h"
#include "wallet/store/json_parse.h"
#include "wallet/wallet_settings.h"

using nlohmann::json;

namespace stand_in::service {
namespace {

// The pubkey is stored as CompressedKey returns it, in lower case, so holders can be compared as
// plain text. An empty avatar means none.
struct Name {
  std::string pubkey;
  std::string avatar;
};

std::mutex g_mutex;  // guards everything below
std::map<std::string, Name> g_names;
std::vector<Claim> g_claims;

// The key as 66 lower-case hex digits of a compressed point; "" when it is none.
std::string CompressedKey(const std::string& hex) {
  std::vector<uint8_t> bytes;
  if (!HexDecode(hex, bytes)) return "";
  // The key is compressed and compared with its own lower-case text, so upper-case digits pass,
  // while an uncompressed key changes form and is refused.
  const std::string compressed = CompressedPubkeyHex(bytes);
  return compressed == LowerAscii(hex) ? compressed : "";
}

// An alias the game would claim: settled, not empty, and made of name bytes only.
bool IsAlias(const std::string& alias) {
  // The alias must already equal its normalised form; it is refused, not rewritten, when it does
  // not.
  if (alias.empty() || NormalisePaymailAlias(alias) != alias) return false;
  for (unsigned char c : alias)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')) return false;
  return true;
}

bool StartsWith(const std::string& text, const std::string& head) { return text.compare(0, head.size(), head) == 0; }

// The NAME of "<prefix>NAME@SERVICE_DOMAIN"; "" when path is not of that form.
std::string NameIn(const std::string& path, const std::string& prefix) {
  const std::string suffix = std::string("@") + SERVICE_DOMAIN;
  // The strict length test demands at least one character of name and keeps the subtraction below
  // from wrapping. With the id prefix, "/api/bsvalias/id/bob@" plus the domain gives "bob".
  if (path.size() <= prefix.size() + suffix.size() || !StartsWith(path, prefix) ||
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
    return "";
  return path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
}

Reply Refusal(int status, const std::string& error) { return Json(status, json{{"error", error}}.dump()); }

// Judges a claim as the service does: a settled alias, a compressed key, a signature of that key over the
// claim text, and a name that no other key holds. Caller holds g_mutex.
Reply ClaimLocked(const std::string& body) {
  json claim;
  Claim seen;
  Reply reply;
  if (!ParseJsonText(body, claim) || !claim.is_object()) {
    reply = Refusal(400, "the claim is not a JSON object");
  } else {
    seen.alias = JsonStringMember(claim, "alias");
    seen.pubkey = JsonStringMember(claim, "pubkey");
    const std::string key = CompressedKey(seen.pubkey);
    // The message is rebuilt from the alias and pubkey exactly as sent, since that is the text the
    // sender signed, not the lower-case key.
    const std::string message =
        PaymailClaimMessage(seen.alias, seen.pubkey, JsonStringMember(claim, "address"),
                            JsonStringMember(claim, "avatar"), JsonStringMember(claim, "ordAddress"),
                            ReadJsonInt64(claim, "ts"));
    const auto held = g_names.find(seen.alias);
    if (!IsAlias(seen.alias)) {
      reply = Refusal(400, "need a paymail name (letters, numbers, _ - .)");
    } else if (key.empty()) {
      reply = Refusal(400, "the pubkey is not a compressed public key");
    } else if (!VerifySignedMessage(message, key, JsonStringMember(claim, "sig"))) {
      // The signature is checked before the holder, so a badly signed claim on a taken name gets
      // 400, not 409.
      reply = Refusal(400, "the claim's signature does not verify");
    } else if (held != g_names.end() && held->second.pubkey != key) {
      reply = Refusal(409, seen.alias + "@" + SERVICE_DOMAIN + " is already taken");
    } else {
      // The holder may claim its name again, which replaces the avatar.
      g_names[seen.alias] = Name{key, JsonStringMember(claim, "avatar")};
      seen.accepted = true;
      reply = Json(200, R"({"ok":true})");
    }
  }
  if (!seen.accepted) seen.reason = ServiceErrorText(reply.body);
  // A body that is not a JSON object is logged too, with empty alias and pubkey.
  g_claims.push_back(seen);
  return reply;
}

bool ServeLocked(const RecordedRequest& req, Reply& reply) {
  // Returning false passes the request on, which is how the chain gets to serve its own paths on
  // this same host.
  if (req.host != ServiceHost() && req.host != "www." + ServiceHost()) return false;
  if (req.method == "POST" && req.path == "/api/paymail/claim") {
    reply = ClaimLocked(req.body);
    return true;
  }
  if (req.method != "GET") return false;
  // The key in the path is not looked at: the quota and identity answers are the same for
  // everyone.
  if (StartsWith(req.path, "/api/paymail/quota/")) {
    reply = Json(200, R"({"role":"player"})");
    return true;
  }
  if (StartsWith(req.path, "/api/paymail/identity/")) {
    reply = Json(200, R"({"frozen":false})");
    return true;
  }
  // The id form is tried first, then the profile form; a path that fits neither falls through to
  // the chain.
  for (const bool profile : {false, true}) {
    const std::string name = NameIn(req.path, profile ? "/api/bsvalias/public-profile/" : "/api/bsvalias/id/");
    if (name.empty()) continue;
    const auto known = g_names.find(name);
    if (known == g_names.end()) {
      reply = Refusal(404, "unknown paymail");
    } else if (!profile) {
      reply = Json(200, json{{"pubkey", known->second.pubkey}}.dump());
    } else {
      json answer{{"name", name}};
      if (!known->second.avatar.empty()) answer["avatar"] = known->second.avatar;
      reply = Json(200, answer.dump());
    }
    return true;
  }
  return false;
}

bool Handle(const RecordedRequest& req, Reply& reply) {
  {
    // The inner scope frees this mutex before the chain takes its own, so the two are never held
    // together here.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (ServeLocked(req, reply)) return true;
  }
  return chain::Serve(req, reply);
}

}  // namespace

void Install() { SetFallbackHandler(Handle); }

// Clears the data only; the installed route is left as it is.
void Reset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_names.clear();
  g_claims.clear();
}

bool KnowName(const std::string& alias, const std::string& pubkeyHex) {
  const std::string key = CompressedKey(pubkeyHex);
  if (!IsAlias(alias) || key.empty()) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  // Replaces any earlier holder and its avatar, and logs no claim.
  g_names[alias] = Name{key, ""};
  return true;
}

std::vector<Claim> Claims() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_claims;
}

}  // namespace stand_in::service
