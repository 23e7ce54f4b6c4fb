#include "wallet/store/wallet_store.h"

#include <cstdint>
#include <mutex>

#include <openssl/crypto.h>

#include "platform/os/os.h"
#include "wallet/store/json_parse.h"
#include "wallet/store/kivo_files.h"
#include "wallet/store/wallet_state.h"

using nlohmann::json;

bool g_appRegistered = false;
std::string g_appName;
std::string g_appInstance;
std::string g_boundWalletId;

namespace {

std::recursive_mutex g_storeMutex;
uint32_t g_storeLockDepth = 0;
os::FileLock g_storeLockFile;

const size_t kBindNameMax = 96;
// Wallet files hold the mnemonic in the clear: no other user may read them.
const unsigned kSecretFileMode = 0600;
const unsigned kFolderMode = 0700;

std::string StringOr(const json& object, const char* key, const std::string& fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// The usable wallet id of a bind file; "" when the file is missing, corrupt or names no usable id.
std::string ReadBindFile(const std::string& path) {
  json doc;
  if (!ReadJsonFile(path, doc)) return "";
  std::string id = StringOr(doc, "wallet_id", "");
  return IsSafeWalletId(id) ? id : "";
}

void WriteBindFile(const std::string& walletId) {
  json doc = BindFileDocument(g_appName, g_appInstance, walletId);
  os::WriteFileAtomic(BindFilePath(), JsonText(doc), 0600);  // a failure leaves the binding in memory only
}

// Puts the legacy file at walletFile, by a rename or else a flushed copy (copied: the legacy file is
// still there); true when the wallet file is in place.
bool MoveLegacyFile(const std::string& legacy, const std::string& walletFile, bool& copied) {
  copied = false;
  if (os::RenameFile(legacy, walletFile)) {
    os::SetFileMode(walletFile, kSecretFileMode);
    return os::FileExists(walletFile);
  }
  std::string bytes;
  if (!os::ReadFile(legacy, bytes)) return false;
  // Written whole and flushed before anything refers to it.
  bool written = os::WriteFileAtomic(walletFile, bytes, kSecretFileMode);
  if (!bytes.empty()) OPENSSL_cleanse(&bytes[0], bytes.size());  // the wallet's secret
  if (!written) return false;
  copied = true;
  return os::FileExists(walletFile);
}

}  // namespace

bool IsSafeWalletId(const std::string& walletId) {
  if (walletId.empty() || walletId.size() > 64) return false;
  for (unsigned char c : walletId) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string DataFolder() {
  std::string base = os::GetEnv("LOCALAPPDATA");
  if (base.empty()) {
    std::string xdg = os::GetEnv("XDG_DATA_HOME");
    std::string home = os::GetEnv("HOME");
    if (!xdg.empty()) {
      base = xdg;
    } else if (!home.empty()) {
      base = home + "/.local/share";
    } else {
      base = ".";
    }
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string folder = (base == "/" ? "" : base) + "/Veldomark";
  os::MakeDirectories(folder, kFolderMode);
  return folder;
}

std::string NewWalletId() { return "w" + std::to_string(os::UnixTimeMillis()); }

StoreLock::StoreLock() {
  g_storeMutex.lock();
  if (++g_storeLockDepth > 1) return;
  // A lock file that cannot be opened or locked leaves only the in-process lock.
  os::LockFileRange(g_storeLockFile, StoreLockPath(DataFolder()), 0, 1, true);
}

StoreLock::~StoreLock() {
  if (--g_storeLockDepth == 0) os::UnlockFileRange(g_storeLockFile);
  g_storeMutex.unlock();
}

json LoadWalletList(bool* usable) {
  json doc = json::object();
  json read;
  JsonFileState state = LoadJsonFile(WalletListPath(DataFolder()), read);
  bool parsed = state == JsonFileState::kParsed && read.is_object();
  if (parsed) doc = std::move(read);
  if (usable) *usable = parsed || state == JsonFileState::kMissing;
  auto it = doc.find("wallets");
  if (it == doc.end() || !it->is_array()) doc["wallets"] = json::array();
  return doc;
}

bool SaveWalletList(const json& document) {
  return os::WriteFileAtomic(WalletListPath(DataFolder()), WalletListText(document), 0600);
}

std::string SanitiseBindName(std::string instance) {
  for (char& ch : instance) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') {
      ch = static_cast<char>(c - 'A' + 'a');
    } else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
      ch = '_';
    }
  }
  if (instance.size() > kBindNameMax) instance = instance.substr(instance.size() - kBindNameMax);
  if (instance.empty()) instance = "default";
  return instance;
}

std::string BindFilePath() {
  std::string folder = DataFolder();
  os::MakeDirectory(BindsFolderPath(folder), kFolderMode);
  return BindFileIn(folder, SanitiseBindName(g_appInstance));
}

void MigrateLegacyWallet() {
  StoreLock lock;
  std::string folder = DataFolder();
  std::string legacy = LegacyWalletPath(folder);
  if (!os::FileExists(legacy)) return;
  bool usable = false;
  json list = LoadWalletList(&usable);
  // The wallet app already has wallets, or a list we cannot read: leave the file alone.
  if (!usable || !list["wallets"].empty()) return;

  std::string id = NewWalletId();
  os::MakeDirectories(WalletFolderPath(folder, id), kFolderMode);
  std::string walletFile = WalletFileIn(folder, id);
  bool copied = false;
  // The list names the wallet only when its file really is at the new place.
  if (!MoveLegacyFile(legacy, walletFile, copied)) return;

  list["wallets"].push_back(WalletListEntry(id, "Wallet 1"));
  list["active"] = id;
  if (!SaveWalletList(list)) {
    // Without its entry the moved wallet would be unreachable: keep the legacy file instead.
    if (copied) {
      os::RemoveFile(walletFile);
    } else {
      os::RenameFile(walletFile, legacy);
    }
    return;
  }
  if (copied) os::RemoveFile(legacy);
}

void RegisterAppInstance(const std::string& instance, const std::string& appName) {
  std::lock_guard<std::recursive_mutex> walletLock(g_walletMutex);  // ranks before the store lock
  StoreLock lock;
  g_appRegistered = true;
  g_appName = appName.empty() ? "App" : appName;
  g_appInstance = instance.empty() ? "." : instance;
  MigrateLegacyWallet();

  std::string bound = ReadBindFile(BindFilePath());
  if (bound.empty()) {
    json list = LoadWalletList();
    const json& wallets = list["wallets"];
    if (wallets.size() == 1 && wallets[0].is_object()) {
      std::string id = StringOr(wallets[0], "id", "");
      if (IsSafeWalletId(id)) bound = id;
    }
  }
  g_boundWalletId = bound;
  if (!bound.empty()) WriteBindFile(bound);
}

std::string BoundWalletFilePath() {
  std::string id;
  {
    std::lock_guard<std::recursive_mutex> walletLock(g_walletMutex);
    id = g_boundWalletId;
  }
  if (!IsSafeWalletId(id) || !IsWalletFileInPlace(id)) return "";
  return WalletFileIn(DataFolder(), id);
}

bool IsWalletFileInPlace(const std::string& walletId) {
  if (!IsSafeWalletId(walletId)) return false;
  const std::string folder = DataFolder();
  return os::IsRealFolder(WalletsFolderPath(folder)) && os::IsRealFolder(WalletFolderPath(folder, walletId)) &&
         os::IsRegularFile(WalletFileIn(folder, walletId));
}

bool IsListedWallet(const std::string& walletId) {
  for (const WalletEntry& entry : ListWallets())
    if (entry.id == walletId) return true;
  return false;
}

std::vector<WalletEntry> ListWallets() {
  StoreLock lock;
  json list = LoadWalletList();
  std::vector<WalletEntry> out;
  for (const json& item : list["wallets"]) {
    if (!item.is_object()) continue;
    std::string id = StringOr(item, "id", "");
    if (!IsSafeWalletId(id)) continue;  // no usable wallet behind it
    std::string name = StringOr(item, "name", "");
    out.push_back({id, name.empty() ? id : name});
  }
  return out;
}

std::string WalletDisplayName(const std::string& walletId) {
  for (const WalletEntry& entry : ListWallets()) {
    if (entry.id == walletId) return entry.name;
  }
  return walletId;
}

void RenameWalletToPaymail(const std::string& walletId) {
  if (walletId.empty() || g_paymailAlias.empty()) return;
  StoreLock lock;
  bool usable = false;
  json list = LoadWalletList(&usable);
  if (!usable) return;  // saving the empty list read from it would drop every wallet of the app
  for (json& item : list["wallets"]) {
    if (item.is_object() && StringOr(item, "id", "") == walletId) item["name"] = g_paymailAlias;
  }
  SaveWalletList(list);
}

std::string ReadBoundWalletId() {
  if (!g_appRegistered) {
    std::lock_guard<std::recursive_mutex> walletLock(g_walletMutex);
    return g_boundWalletId;
  }
  return ReadBindFile(BindFilePath());
}

void WriteBoundWalletId(const std::string& walletId) {
  if (!g_appRegistered || !IsSafeWalletId(walletId)) return;
  {
    // The connect poll binds from its own thread while others read the id under the wallet mutex.
    std::lock_guard<std::recursive_mutex> walletLock(g_walletMutex);
    g_boundWalletId = walletId;
  }
  WriteBindFile(walletId);
}
