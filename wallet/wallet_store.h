// The data folder shared with the wallet app, the wallet list under the store lock, bind files and
// the app registration.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The data folder path, created on every call.
std::string DataFolder();
// A new identifier: "w" and the Unix time in milliseconds.
std::string NewWalletId();

// Scoped guard of the store lock: a recursive in-process mutex plus an exclusive lock of byte 0 of
// "wallets.lock", held by the outermost guard. Nested guards in one process are allowed.
struct StoreLock {
  StoreLock();
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
};

// The wallet list document: always an object whose "wallets" is an array. Caller holds StoreLock.
nlohmann::json LoadWalletList();
// Writes the document as "wallets.json"; true when the file was replaced. Caller holds StoreLock.
bool SaveWalletList(const nlohmann::json& document);

struct WalletEntry {
  std::string id;
  std::string name;
};

std::string SanitiseBindName(std::string instance);
std::string BindFilePath();
void MigrateLegacyWallet();
// Called once at start-up before any other operation of the engine.
void RegisterAppInstance(const std::string& instance, const std::string& appName);
std::string BoundWalletFilePath();      // "" when no wallet is bound
std::vector<WalletEntry> ListWallets();
std::string WalletDisplayName(const std::string& walletId);
void RenameWalletToPaymail(const std::string& walletId);
std::string ReadBoundWalletId();
void WriteBoundWalletId(const std::string& walletId);

// True for 1 to 64 letters, digits, '_' and '-': the only wallet ids used in a path.
bool IsSafeWalletId(const std::string& walletId);
