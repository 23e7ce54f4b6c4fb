#include "tests/stand_ins/kivo_stand_in.h"

#include <sstream>

using nlohmann::json;

namespace {

json ParseOrEmpty(const std::string& text) {
  try {
    std::istringstream in(text);
    json doc;
    in >> doc;
    return doc;
  } catch (const std::exception&) {
    return json();
  }
}

std::string Pretty(const json& doc) { return doc.dump(2, ' ', false, json::error_handler_t::replace); }

}  // namespace

bool KivoLockStore(KivoStoreHold& hold, const std::string& dataFolder) {
  os::MakeDirectories(dataFolder, 0700);
  return os::LockFileRange(hold.lock, dataFolder + "/wallets.lock", 0, 1, true);
}

void KivoUnlockStore(KivoStoreHold& hold) { os::UnlockFileRange(hold.lock); }

json KivoReadWalletList(const std::string& dataFolder) {
  std::string text;
  json doc = os::ReadFile(dataFolder + "/wallets.json", text) ? ParseOrEmpty(text) : json();
  if (!doc.is_object()) doc = json::object();
  if (!doc.contains("wallets") || !doc["wallets"].is_array()) doc["wallets"] = json::array();
  return doc;
}

bool KivoEditWalletList(const std::string& dataFolder, const std::function<void(json&)>& edit) {
  KivoStoreHold hold;
  if (!KivoLockStore(hold, dataFolder)) return false;
  json doc = KivoReadWalletList(dataFolder);
  edit(doc);
  bool ok = os::WriteFileAtomic(dataFolder + "/wallets.json", Pretty(doc) + "\n", 0600);
  KivoUnlockStore(hold);
  return ok;
}

std::string KivoCreateWallet(const std::string& dataFolder, const std::string& mnemonic, const std::string& name) {
  KivoStoreHold hold;
  if (!KivoLockStore(hold, dataFolder)) return "";
  // "w" and the Unix milliseconds, stepped on while a folder of that name exists.
  int64_t ms = os::UnixTimeMillis();
  std::string id;
  for (;; ++ms) {
    id = "w" + std::to_string(ms);
    if (!os::FileExists(dataFolder + "/wallets/" + id)) break;
  }
  std::string folder = dataFolder + "/wallets/" + id;
  json wallet{{"mnemonic", mnemonic}, {"version", 2}, {"backup", false},
              {"recv", json::array({0, 0, 0, 0, 0, 0})}, {"show", 0}};
  bool ok = os::MakeDirectories(folder, 0700) && os::WriteFileAtomic(folder + "/wallet.json", Pretty(wallet), 0600);
  if (ok) {
    json doc = KivoReadWalletList(dataFolder);
    doc["wallets"].push_back(json{{"id", id}, {"name", name}});
    if (!doc.contains("active") || !doc["active"].is_string() || doc["active"].get<std::string>().empty()) {
      doc["active"] = id;
    }
    ok = os::WriteFileAtomic(dataFolder + "/wallets.json", Pretty(doc) + "\n", 0600);
  }
  KivoUnlockStore(hold);
  return ok ? id : "";
}
