/*
 * Keeps a local JSON registry that ties paymail names to identity keys, with their addresses and
 * avatars. Each lookup or change takes the registry mutex, reloads the file into the shared
 * document and works on that; a change then writes the whole document back. The load also records
 * the state of the file, and the save obeys it, so a load must come before each save. Ownership is
 * decided by comparing lower-case public keys, and names are compared in their normalised form.
 */
#include "identity/paymail_registry.h"

#include "identity/signing_strings.h"
#include "platform/os/os.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/json_parse.h"
#include "wallet/store/wallet_steps.h"
#include "wallet/store/wallet_store.h"
#include "wallet/wallet_settings.h"

using nlohmann::json;

// Members used here: "names" maps a name to its entry (pubkey, address, ord, ordAddress, avatar),
// "avatars" maps a lower-case key to an avatar, "self" is the name claimed last, and "host_role"
// sets the quota. Null or a non-object member is possible after a load, so it is tested before
// use.
json g_paymailRegistry;
std::mutex g_paymailRegistryMutex;
std::string g_userInfoFolder = "userinfo";

namespace {

const char kRegistryFileName[] = "veldomark_paymail.json";

// What the last load found at the registry's place; guarded by g_paymailRegistryMutex.
enum class RegistryFile {
  kUsable,      // missing or read: the next save may replace it
  kDamaged,     // not JSON or not an object: moved aside before the next save replaces it
  kUnreadable,  // could not be read: never written over
};
RegistryFile g_registryFile = RegistryFile::kUsable;

// A member that is missing or not a string reads as "".
std::string Text(const json& object, const char* key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

// Run before a member is indexed: operator[] of the JSON library throws on a string or number, and
// on null it would create the member.
bool HasObject(const json& object, const char* key) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  return it != object.end() && it->is_object();
}

// Only the stored key is lowered, so key must arrive in lower case. It must not be empty either,
// since an entry without a pubkey reads as "" and would match; the callers return early in that
// case.
bool OwnedBy(const json& entry, const std::string& key) {
  return entry.is_object() && LowerAscii(Text(entry, "pubkey")) == key;
}

// The first JSON value of the file; {} when it is not JSON or not an object (damaged).
JsonFileState ReadRegistryFile(const std::string& path, json& document, bool& damaged) {
  JsonFileState state = LoadJsonFile(path, document);
  // A file that parses to an array, say, still returns kParsed, so the state alone does not reveal
  // damage; callers need the flag as well.
  damaged = state == JsonFileState::kMalformed || (state == JsonFileState::kParsed && !document.is_object());
  if (damaged) document = json::object();
  return state;
}

// First non-empty value of field among the identity's entries in ascending name order.
std::string FirstOfIdentity(const json& names, const std::string& key, const char* field) {
  for (auto it = names.begin(); it != names.end(); ++it) {
    if (!OwnedBy(it.value(), key)) continue;
    std::string value = Text(it.value(), field);
    if (!value.empty()) return value;
  }
  return "";
}

}  // namespace

std::string PaymailRegistryPath() { return DataFolder() + "/" + kRegistryFileName; }

// Leading marks go first, because cutting at "@" would otherwise leave nothing of "@Bob". The
// domain is cut next, and any character outside the allowed set is dropped rather than refused: "
// $Al ice" becomes "alice". The result may be empty, which callers must test.
std::string NormalizePaymailName(std::string name) {
  size_t first = 0;
  while (first < name.size() && (name[first] == '@' || name[first] == '$' || name[first] == ' ')) ++first;
  name.erase(0, first);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\r' || name.back() == '\n')) name.pop_back();
  const size_t at = name.find('@');
  if (at != std::string::npos) name.resize(at);
  name = LowerAscii(name);
  std::string out;
  for (char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-') out += c;
  }
  return out;
}

// -1 means no limit. Any role not named here, including "agent", "operator" and a missing one,
// gets 10.
int QuotaForRole(std::string role) {
  role = LowerAscii(role);
  if (role == "architect") return -1;
  if (role == "dev") return 20;
  return 10;
}

// A test of shape only: length, first character and no underscore. No checksum is verified.
bool LooksLikeAddress(const std::string& text) {
  return text.size() >= 26 && text.size() <= 35 && text[0] == '1' && text.find('_') == std::string::npos;
}

// The caller holds g_paymailRegistryMutex. The document is replaced from disk, so changes not yet
// saved are lost and references into the old document must not be kept across this call.
void LoadPaymailRegistry() {
  g_paymailRegistry = nullptr;
  g_registryFile = RegistryFile::kUsable;
  bool damaged = false;
  JsonFileState state = ReadRegistryFile(PaymailRegistryPath(), g_paymailRegistry, damaged);
  if (state == JsonFileState::kUnreadable) {
    // This state makes SavePaymailRegistry refuse, so a change made on top of the failed read
    // cannot replace the file.
    g_registryFile = RegistryFile::kUnreadable;
    return;
  }
  if (state != JsonFileState::kMissing) {
    if (damaged) g_registryFile = RegistryFile::kDamaged;
    return;
  }
  json legacy;
  state = ReadRegistryFile(g_userInfoFolder + "/" + kRegistryFileName, legacy, damaged);
  // Reached only when the data folder has no registry. Once this save succeeds, the next load
  // finds the new file and does not come here again; a malformed legacy file is carried over as an
  // empty object.
  if (state == JsonFileState::kParsed || state == JsonFileState::kMalformed) {
    // The legacy copy stays where it is; from now on the data folder's file is the registry.
    g_paymailRegistry = std::move(legacy);
    SavePaymailRegistry();
  }
}

// The caller holds g_paymailRegistryMutex and has loaded the registry first, as g_registryFile
// must describe the file about to be replaced.
bool SavePaymailRegistry() {
  // A file we could not read may hold every name: it is left as it is.
  if (g_registryFile == RegistryFile::kUnreadable) return false;
  const std::string folder = DataFolder();
  os::MakeDirectories(folder);
  const std::string path = folder + "/" + kRegistryFileName;
  if (g_registryFile == RegistryFile::kDamaged) {
    // The damaged file may still hold names worth repairing by hand: keep it, never replace it.
    if (os::MoveAside(path, ".bad").empty()) return false;
    // The path is free once the move has succeeded, so a repeated save need not move anything
    // again.
    g_registryFile = RegistryFile::kUsable;
  }
  // Invalid UTF-8 in a value is replaced rather than thrown on, so a save never fails half-way.
  const std::string text = g_paymailRegistry.dump(2, ' ', false, json::error_handler_t::replace);
  // Replaced atomically: a crash mid-write never leaves a torn registry that would lose every name.
  return os::WriteFileAtomic(path, text, 0600);
}

std::string PaymailNameForPubkey(const std::string& pubkeyHex) {
  const std::string key = LowerAscii(pubkeyHex);
  if (key.empty()) return "";
  std::lock_guard<std::mutex> lock(g_paymailRegistryMutex);
  LoadPaymailRegistry();
  if (!HasObject(g_paymailRegistry, "names")) return "";
  const json& names = g_paymailRegistry["names"];

  // The name claimed last wins if this key still owns it; a "self" that belongs to another
  // identity is ignored.
  const std::string self = NormalizePaymailName(Text(g_paymailRegistry, "self"));
  if (!self.empty()) {
    auto it = names.find(self);
    if (it != names.end() && OwnedBy(*it, key)) return self;
  }
  std::string best;
  // All entries are scanned because file order is not the order of normalised names: "Zed" sorts
  // before "amy" as stored, yet "amy" is the smaller one and is returned.
  for (auto it = names.begin(); it != names.end(); ++it) {
    if (!OwnedBy(it.value(), key)) continue;
    std::string name = NormalizePaymailName(it.key());
    if (!name.empty() && (best.empty() || name < best)) best = name;
  }
  return best;
}

std::string ClaimPaymailName(const std::string& identityPubkeyHex) {
  const std::string name = NormalizePaymailName(g_paymailAlias);
  if (name.empty()) return "need a paymail name (letters, numbers, _ - .)";
  if (identityPubkeyHex.empty()) return "no Kivo identity pubkey";
  const std::string key = LowerAscii(identityPubkeyHex);

  std::lock_guard<std::mutex> lock(g_paymailRegistryMutex);
  LoadPaymailRegistry();
  if (!HasObject(g_paymailRegistry, "names")) {
    // The root must become an object before a member can be added to it, since a damaged or
    // missing file may have left something else.
    if (!g_paymailRegistry.is_object()) g_paymailRegistry = json::object();
    g_paymailRegistry["names"] = json::object();
  }
  json& names = g_paymailRegistry["names"];

  auto known = names.find(name);
  const bool isKnown = known != names.end() && known->is_object();
  // A name this identity already holds skips the quota, so an identity at its limit can still
  // switch back to it. A value that is not an object counts as unclaimed and is replaced below.
  if (isKnown) {
    const std::string owner = LowerAscii(Text(*known, "pubkey"));
    if (!owner.empty() && owner != key) return name + "@" + SERVICE_DOMAIN + " is already taken";
  } else {
    const int quota = QuotaForRole(Text(g_paymailRegistry, "host_role"));
    if (quota >= 0) {
      int held = 0;
      for (auto it = names.begin(); it != names.end(); ++it) {
        if (OwnedBy(it.value(), key)) ++held;
      }
      // With a quota of 10, an identity holding 9 names may claim a tenth; with 10 held the next
      // new name is refused.
      if (held >= quota) {
        return "paymail quota reached (" + std::to_string(quota) + " free labels per identity)";
      }
    }
  }

  json entry = json::object();
  entry["pubkey"] = identityPubkeyHex;
  if (!g_walletAddress.empty()) entry["address"] = g_walletAddress;
  // Values of the old entry are read through known before names[name] is overwritten. An empty
  // "ord" falls back to the identity's other entries, so a second name starts with what the first
  // one had.
  std::string ord = isKnown ? Text(*known, "ord") : "";
  if (ord.empty()) ord = FirstOfIdentity(names, key, "ord");
  if (!ord.empty()) entry["ord"] = ord;
  std::string avatar = isKnown ? Text(*known, "avatar") : "";
  // Order of choice for the avatar: the old entry, then the "avatars" member, then the identity's
  // other names.
  if (avatar.empty() && HasObject(g_paymailRegistry, "avatars")) {
    avatar = Text(g_paymailRegistry["avatars"], key.c_str());
  }
  if (avatar.empty()) avatar = FirstOfIdentity(names, key, "avatar");
  if (!avatar.empty()) entry["avatar"] = avatar;

  names[name] = std::move(entry);
  g_paymailRegistry["self"] = name;
  if (!SavePaymailRegistry()) return "could not write paymail registry";
  return "";
}

void SetHostRole(const std::string& role) {
  std::string r = LowerAscii(role);
  // An unknown role is treated as none, which removes the member below and brings the quota back
  // to 10.
  if (r != "dev" && r != "agent" && r != "operator" && r != "architect") r.clear();

  std::lock_guard<std::mutex> lock(g_paymailRegistryMutex);
  LoadPaymailRegistry();
  if (!g_paymailRegistry.is_object()) return;
  // A missing member reads as "", so clearing a role that was never set writes no file.
  if (Text(g_paymailRegistry, "host_role") == r) return;
  if (r.empty()) {
    g_paymailRegistry.erase("host_role");
  } else {
    g_paymailRegistry["host_role"] = r;
  }
  SavePaymailRegistry();
}

void SetOrdAddress(const std::string& ordAddress) {
  const std::string key = LowerAscii(g_identityPubHex);
  if (key.empty() || !LooksLikeAddress(ordAddress)) return;

  std::lock_guard<std::mutex> lock(g_paymailRegistryMutex);
  LoadPaymailRegistry();
  if (!HasObject(g_paymailRegistry, "names")) return;
  bool changed = false;
  for (auto& item : g_paymailRegistry["names"].items()) {
    json& entry = item.value();
    if (!OwnedBy(entry, key)) continue;
    auto current = entry.find("ordAddress");
    // An entry that already has this address is skipped, so a repeated call with the same address
    // leaves the file untouched.
    if (current != entry.end() && current->is_string() && current->get_ref<const std::string&>() == ordAddress) {
      continue;
    }
    entry["ordAddress"] = ordAddress;
    // An "ord" that is itself an address is superseded by "ordAddress" and removed; any other
    // value in it is kept.
    if (LooksLikeAddress(Text(entry, "ord"))) entry.erase("ord");
    changed = true;
  }
  if (changed) SavePaymailRegistry();
}

std::string SetAvatar() {
  const std::string key = LowerAscii(g_identityPubHex);
  if (key.empty()) return "no identity pubkey";

  std::lock_guard<std::mutex> lock(g_paymailRegistryMutex);
  LoadPaymailRegistry();
  if (!g_paymailRegistry.is_object()) g_paymailRegistry = json::object();
  if (!HasObject(g_paymailRegistry, "names")) g_paymailRegistry["names"] = json::object();
  if (!HasObject(g_paymailRegistry, "avatars")) g_paymailRegistry["avatars"] = json::object();

  // Kept by key as well as in the entries, so an avatar set before any name is claimed is found by
  // ClaimPaymailName later.
  json& avatars = g_paymailRegistry["avatars"];
  if (g_ordAvatar.empty()) {
    avatars.erase(key);
  } else {
    avatars[key] = g_ordAvatar;
  }
  for (auto& item : g_paymailRegistry["names"].items()) {
    json& entry = item.value();
    if (!OwnedBy(entry, key)) continue;
    // Clearing has to reach the entries too, because ClaimPaymailName would otherwise copy the old
    // avatar from one of them into the next claim.
    if (g_ordAvatar.empty()) {
      entry.erase("avatar");
    } else {
      entry["avatar"] = g_ordAvatar;
    }
  }
  if (!SavePaymailRegistry()) return "could not write paymail registry";
  return "";
}

namespace {

// The registry learns the ordinals address whenever the wallet's keys give it.
[[maybe_unused]] const bool kStepsRegistered =
    RegisterWalletSteps(kIdentityStepRank, {nullptr, nullptr, nullptr, SetOrdAddress});

}  // namespace
