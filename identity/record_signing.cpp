#include "identity/record_signing.h"

#include <mutex>
#include <vector>

#include "identity/identity_keys.h"
#include "identity/identity_signature.h"
#include "identity/json_fields.h"
#include "identity/paymail_service.h"
#include "identity/signing_strings.h"
#include "platform/os/os.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/wallet_settings.h"

using nlohmann::json;

namespace {

const char kNotVerifiedText[] = "identity signature did not verify against " SERVICE_DOMAIN " PKI";

// EnsurePaymail needs both the lock and a loaded wallet, hence the order. The alias is copied out
// while the lock is still held.
std::string LoadedAlias() {
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  if (!EnsureWalletLoaded()) return "";
  EnsurePaymail();
  return g_paymailAlias;
}

}  // namespace

bool SignRecord(json& record, std::string& error) {
  const std::string alias = LoadedAlias();
  if (alias.empty()) {
    error = "Connect Kivo";
    return false;
  }
  try {
    record["actor"] = alias;
    const std::string full = FullPaymail();
    if (!full.empty()) record["paymail"] = full;
    const auto ts = record.find("ts");
    if (ts == record.end() || !ts->is_number()) record["ts"] = os::UnixTimeSeconds();

    std::string pubkey, signature, signError;
    if (!IdentitySign(BuildSigningString(record), pubkey, signature, signError)) {
      error = signError;
      return false;
    }
    record["pubkey"] = pubkey;
    record["sig"] = signature;
  } catch (...) {
    // Only a value that is no object (an array, a text) cannot take the fields: it could never verify.
    error = kNotVerifiedText;
    return false;
  }
  // The player is waiting on this very check: a failure remembered for the board's sake is asked again.
  IdentityLookupRules selfCheck;
  selfCheck.useRememberedFailure = false;
  if (!VerifyRecordWith(record, selfCheck)) {
    error = kNotVerifiedText;
    return false;
  }
  return true;
}

std::string RecordSignerKey(const json& record) {
  try {
    if (!record.is_object()) return "";
    const std::string protocol = RecordField(record, "protocol");
    if (protocol != RECORD_PROTOCOL && protocol != RECORD_PROTOCOL_OLD) return "";

    const std::string type = RecordField(record, "type");
    std::string channel = RecordField(record, "channel");
    if (channel.empty()) channel = RecordField(record, "location");
    const std::string handle = RecordField(record, "handle");
    const std::string actor = RecordField(record, "actor");
    const std::string pubkey = RecordField(record, "pubkey", "publicKey");
    const std::string sig = RecordField(record, "sig", "signature");
    if (type.empty() || channel.empty() || handle.empty() || actor.empty() || pubkey.empty() || sig.empty())
      return "";
    if (ReadJsonInt64(record, "ts") < 1) return "";
    if (!VerifySignedMessage(BuildSigningString(record), pubkey, sig)) return "";

    std::vector<uint8_t> bytes;
    if (!HexDecode(pubkey, bytes)) return "";
    // VerifyRecord compares keys as text, so the key is brought to one spelling first.
    return CompressedPubkeyHex(bytes);
  } catch (...) {
    return "";
  }
}

bool VerifyRecord(const json& record) { return VerifyRecordWith(record, IdentityLookupRules{}); }

bool VerifyRecordWith(const json& record, const IdentityLookupRules& rules) {
  try {
    const std::string key = RecordSignerKey(record);
    if (key.empty()) return false;
    // The signer is the actor; the handle only takes part through the signing string.
    const std::string registered =
        ResolveIdentityPubkey(RecordField(record, "actor"), RecordField(record, "paymail"), rules);
    return !registered.empty() && key == registered;
  } catch (...) {
    return false;
  }
}
