/*
 * Plays the wallet app through JSON files in one data folder: the wallet list, a file for each
 * wallet, and request and reply pairs in the connect folder. Changes to the list or a wallet file
 * read, edit and write while the store lock is held, so callers that take the same lock cannot
 * lose each other's edits. The readers take no lock. A request is pending until a reply file with
 * its id exists, so writing the reply is what takes it off the list. KivoApp repeats that
 * answering on a thread of its own and holds the window class until Stop.
 */
#include "tests/stand_ins/kivo_stand_in.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "identity/paymail_service.h"
#include "wallet/store/kivo_files.h"

using nlohmann::json;

namespace {

// Extraction from a stream stops after the first JSON value, so text that follows it is ignored.
// Empty or malformed text gives null, which fails the callers' is_object tests.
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

// With the replace handler, invalid UTF-8 in a name is written as the replacement character; the
// default handler would throw from dump.
std::string Pretty(const json& doc) { return doc.dump(2, ' ', false, json::error_handler_t::replace); }

const char kWindowClass[] = "VeldomarkKivoShell";
const char kRequestSuffix[] = ".req.json";
const char kReplySuffix[] = ".rep.json";

std::string ConnectFolder(const std::string& dataFolder) { return dataFolder + "/connect"; }

// The text must be longer than the ending, so a file named just ".req.json" does not match and no
// empty id is cut from it.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A missing member, a member of another type and a null document all give "", so callers treat ""
// as absent.
std::string StringField(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A request the wallet app takes: an object naming itself by its file's id, with the app, its
// instance and the time, made at notBefore or later.
bool IsWellFormedRequest(const std::string& dataFolder, const std::string& id, int64_t notBefore) {
  std::string text;
  if (!os::ReadFile(ConnectFolder(dataFolder) + "/" + id + kRequestSuffix, text)) return false;
  json request = ParseOrEmpty(text);
  // The id inside must equal the one in the file name, so a request copied under another name is
  // not answered.
  if (!request.is_object() || StringField(request, "id") != id) return false;
  auto app = request.find("app"), instance = request.find("instance"), ts = request.find("ts");
  // The time must be an integer and the bound is inclusive: with notBefore 1000, a ts of 1000
  // passes, while 999 and 1000.5 fail.
  return app != request.end() && app->is_string() && instance != request.end() && instance->is_string() &&
         ts != request.end() && ts->is_number_integer() && ts->get<int64_t>() >= notBefore;
}

}  // namespace

bool KivoLockStore(KivoStoreHold& hold, const std::string& dataFolder) {
  // The lock file lies in this folder, so the folder has to exist before the lock is taken.
  os::MakeDirectories(dataFolder, 0700);
  return os::LockFileRange(hold.lock, dataFolder + "/wallets.lock", 0, 1, true);
}

void KivoUnlockStore(KivoStoreHold& hold) { os::UnlockFileRange(hold.lock); }

json KivoReadWalletList(const std::string& dataFolder) {
  std::string text;
  json doc = os::ReadFile(dataFolder + "/wallets.json", text) ? ParseOrEmpty(text) : json();
  if (!doc.is_object()) doc = json::object();
  // Only the bad part is replaced: a document with a broken "wallets" keeps its "active". Callers
  // can then index and append without checks of their own.
  if (!doc.contains("wallets") || !doc["wallets"].is_array()) doc["wallets"] = json::array();
  return doc;
}

bool KivoEditWalletList(const std::string& dataFolder, const std::function<void(json&)>& edit) {
  KivoStoreHold hold;
  if (!KivoLockStore(hold, dataFolder)) return false;
  json doc = KivoReadWalletList(dataFolder);
  // The edit works on a copy read before it ran, so a list change it made through another function
  // here would be overwritten by the write below.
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
  // The lock is held, so two creations in the same millisecond get different ids, such as
  // w1700000000000 and w1700000000001.
  for (;; ++ms) {
    id = "w" + std::to_string(ms);
    if (!os::FileExists(dataFolder + "/wallets/" + id)) break;
  }
  std::string folder = dataFolder + "/wallets/" + id;
  json wallet{{"mnemonic", mnemonic}, {"version", 2}, {"backup", false},
              {"recv", json::array({0, 0, 0, 0, 0, 0})}, {"show", 0}};
  // The wallet file is written before the list entry, so a failure here leaves no entry that
  // points to a missing wallet.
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

std::string KivoFindWallet(const std::string& dataFolder, const std::string& key) {
  // StringField gives "" for a missing member, so an empty key would match the first entry without
  // an id.
  if (key.empty()) return "";
  json list = KivoReadWalletList(dataFolder);
  // The whole list is tried by id before any name is looked at, so a wallet named like another
  // wallet's id does not hide that wallet.
  for (const char* field : {"id", "name"}) {
    for (const auto& entry : list["wallets"]) {
      if (entry.is_object() && StringField(entry, field) == key) return StringField(entry, "id");
    }
  }
  const std::string alias = NormalisePaymailAlias(key);
  for (const auto& entry : list["wallets"]) {
    if (!entry.is_object()) continue;
    const std::string id = StringField(entry, "id");
    std::string text;
    if (id.empty() || !os::ReadFile(WalletFileIn(dataFolder, id), text)) continue;
    const std::string published = StringField(ParseOrEmpty(text), "paymail");
    // Both sides are normalised before they are compared. The empty check keeps wallets without a
    // published name from matching a key that normalises to "".
    if (!published.empty() && NormalisePaymailAlias(published) == alias) return id;
  }
  return "";
}

bool KivoPublishName(const std::string& dataFolder, const std::string& walletId, const std::string& alias) {
  KivoStoreHold hold;
  if (!KivoLockStore(hold, dataFolder)) return false;
  std::string text;
  // The file is read and written back whole, so its other members survive. A missing or unreadable
  // file makes the call fail and is not created.
  json wallet = os::ReadFile(WalletFileIn(dataFolder, walletId), text) ? ParseOrEmpty(text) : json();
  bool ok = wallet.is_object();
  if (ok) {
    wallet["paymail"] = alias;
    ok = os::WriteFileAtomic(WalletFileIn(dataFolder, walletId), Pretty(wallet), 0600);
  }
  KivoUnlockStore(hold);
  return ok;
}

std::vector<std::string> KivoPendingRequests(const std::string& dataFolder) {
  std::vector<std::string> ids;
  std::error_code error;
  // With the error argument, a connect folder that does not exist gives an empty range instead of
  // an exception.
  for (const auto& entry : std::filesystem::directory_iterator(ConnectFolder(dataFolder), error)) {
    const std::string name = entry.path().filename().string();
    if (!EndsWith(name, kRequestSuffix)) continue;
    // The sizeof counts the closing NUL, hence the minus one: "a1.req.json" has 11 characters, the
    // suffix 9, and "a1" is left.
    const std::string id = name.substr(0, name.size() - (sizeof kRequestSuffix - 1));
    if (!os::FileExists(ConnectFolder(dataFolder) + "/" + id + kReplySuffix)) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<std::string> KivoAnswerRequests(const std::string& dataFolder, const KivoAnswer& answer,
                                            int64_t notBefore) {
  std::vector<std::string> seen;
  for (const std::string& id : KivoPendingRequests(dataFolder)) {
    if (!IsWellFormedRequest(dataFolder, id, notBefore)) continue;
    seen.push_back(id);
    // A silent answer still reports the id. With no reply written, the request stays pending and
    // is seen again on the next call.
    if (answer.kind == KivoAnswer::kSilent) continue;
    json reply{{"ok", answer.kind == KivoAnswer::kApprove}};
    if (answer.kind == KivoAnswer::kApprove && !answer.walletId.empty()) reply["wallet_id"] = answer.walletId;
    os::WriteFileAtomic(ConnectFolder(dataFolder) + "/" + id + kReplySuffix, Pretty(reply), 0600);
  }
  return seen;
}

KivoApp::KivoApp(std::string dataFolder, KivoAnswer answer)
    : dataFolder_(std::move(dataFolder)), answer_(std::move(answer)) {}

// A std::thread destroyed while joinable ends the process, and both the watcher and the raise
// callback use this object, so they are stopped first.
KivoApp::~KivoApp() { Stop(); }

bool KivoApp::OpenWindow(std::function<void()> onRaise) {
  // A second call while the window is open succeeds but drops its onRaise; the first one stays in
  // use.
  if (windowOpen_) return true;
  windowOpen_ = os::RegistryClaim(kWindowClass, [this, onRaise = std::move(onRaise)] {
                  raises_.fetch_add(1);
                  if (onRaise) onRaise();
                }) == os::RegistryClaimResult::Claimed;
  return windowOpen_;
}

void KivoApp::Watch(uint32_t periodMs, std::function<void(const std::string&)> onRequest) {
  if (watcher_.joinable()) return;
  // Cleared here so that Watch can start again after a Stop, which leaves the flag set.
  stop_.store(false);
  // A request's time is in whole seconds: one made in this second counts as made after the call.
  const int64_t since = os::UnixTimeSeconds();
  watcher_ = std::thread([this, periodMs, since, onRequest = std::move(onRequest)] {
    std::set<std::string> seen;   // a silent app sees the same requests at every look
    while (!stop_.load()) {
      for (const std::string& id : KivoAnswerRequests(dataFolder_, answer_, since)) {
        // Replies are written before the ids come back, so onRequest runs after the attempt to
        // answer.
        if (seen.insert(id).second && onRequest) onRequest(id);
      }
      // Sleeping in steps of 10 ms lets Stop take effect quickly. A period of 25 waits three
      // steps, about 30 ms.
      for (uint32_t waited = 0; waited < periodMs && !stop_.load(); waited += 10) os::SleepMs(10);
    }
  });
}

// Can be called repeatedly. It joins the watcher, so it must not be called from onRequest, which
// runs on that thread.
void KivoApp::Stop() {
  stop_.store(true);
  if (watcher_.joinable()) watcher_.join();
  if (windowOpen_) os::RegistryRelease(kWindowClass);
  windowOpen_ = false;
}
