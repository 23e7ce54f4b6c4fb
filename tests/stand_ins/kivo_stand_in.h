// The wallet app's side of the shared data folder, played for tests and the local tool: it creates
// wallets from a given mnemonic and edits the wallet list under the store lock, as the wallet app does.
#pragma once

#include <functional>
#include <string>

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

