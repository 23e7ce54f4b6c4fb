// The wallet app's side of the shared data folder, played for tests and the local tool: it creates
// wallets from a given mnemonic and edits the wallet list under the store lock, as the wallet app does,
// and answers connect requests (approve, deny or stay silent) with its window found and raised.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/os/os.h"

// The store lock as the wallet app takes it: byte 0 of "wallets.lock" in the data folder.
struct KivoStoreHold {
  os::FileLock lock;
};
// Waits for and takes the store lock; false when the lock file cannot be opened.
bool KivoLockStore(KivoStoreHold& hold, const std::string& dataFolder);
void KivoUnlockStore(KivoStoreHold& hold);

// The wallet list as the wallet app reads it: an object with a "wallets" array ({} on any error).
nlohmann::json KivoReadWalletList(const std::string& dataFolder);
// Under the store lock: reads the list, lets edit change it, writes it back whole (atomically).
bool KivoEditWalletList(const std::string& dataFolder, const std::function<void(nlohmann::json&)>& edit);

// Creates a wallet from mnemonic: "wallets/<id>/wallet.json" (mode 0600; the mnemonic, version 2,
// backup, recv and show; no derived keys) and its list entry, which becomes active when none is.
// Returns the new id ("" on failure).
std::string KivoCreateWallet(const std::string& dataFolder, const std::string& mnemonic, const std::string& name);
// The id of the listed wallet whose id, else whose name, is key, else whose published paymail name is key as
// the game settles it (the game renames a wallet to that name); "" when none.
std::string KivoFindWallet(const std::string& dataFolder, const std::string& key);
// Publishes alias as the paymail name of the wallet walletId, as the wallet app keeps it ("paymail" in its
// wallet file). False when the file cannot be read or written.
bool KivoPublishName(const std::string& dataFolder, const std::string& walletId, const std::string& alias);

// ---- connect requests

// How the wallet app answers a connect request.
struct KivoAnswer {
  enum Kind { kApprove, kDeny, kSilent };
  Kind kind = kSilent;
  std::string walletId;  // approve: the wallet the reply names; "" gives a reply without "wallet_id"
};

// The ids of the request files in the connect folder that have no reply yet, in name order.
std::vector<std::string> KivoPendingRequests(const std::string& dataFolder);
// Answers every pending request as answer says (silence writes nothing); each reply is written whole
// (atomically). Requests whose "ts" is before notBefore (Unix seconds) are left alone and not seen. Returns
// the ids of the requests it saw.
std::vector<std::string> KivoAnswerRequests(const std::string& dataFolder, const KivoAnswer& answer,
                                            int64_t notBefore = 0);

// The wallet app running: its main window (the window class claimed in the instance registry, each
// raise counted) and a watcher that answers the connect folder's requests.
class KivoApp {
 public:
  KivoApp(std::string dataFolder, KivoAnswer answer);
  ~KivoApp();
  KivoApp(const KivoApp&) = delete;
  KivoApp& operator=(const KivoApp&) = delete;

  // Claims the window class; false when a live owner exists or the registry is unusable. onRaise
  // (optional) runs on the registry's thread after each raise is counted.
  bool OpenWindow(std::function<void()> onRaise = nullptr);
  // Looks at the connect folder every periodMs on a thread of its own, until Stop; onRequest
  // (optional) runs on that thread once for each request seen. Requests made before the call (left
  // by an earlier attempt) are never answered.
  void Watch(uint32_t periodMs, std::function<void(const std::string& requestId)> onRequest = nullptr);
  // Ends the watcher and gives up the window class.
  void Stop();
  int Raises() const { return raises_.load(); }

 private:
  std::string dataFolder_;
  KivoAnswer answer_;
  bool windowOpen_ = false;
  std::atomic<int> raises_{0};
  std::atomic<bool> stop_{false};
  std::thread watcher_;
};
