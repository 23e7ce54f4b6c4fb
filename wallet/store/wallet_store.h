// The data folder shared with the wallet app, the wallet list under the store lock, bind files and
// the app registration.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Set by RegisterAppInstance: this process is an app instance (the game), which enables the bind file.
extern bool g_appRegistered;
extern std::string g_appName;       // the app name given at registration
extern std::string g_appInstance;   // the app instance given at registration (the program folder)
// The wallet this instance is bound to; "" = none. Guarded by g_walletMutex.
extern std::string g_boundWalletId;

// The data folder path ("LOCALAPPDATA", else the user's XDG data folder, + "/Veldomark"), created
// (mode 0700) on every call.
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

// The wallet list document: always an object whose "wallets" is an array. A file that exists but
// cannot be read, parse or hold an object reads as an empty list and sets *usable (when given) to
// false: such a list is never written back. Caller holds StoreLock.
nlohmann::json LoadWalletList(bool* usable = nullptr);
// Writes the document as "wallets.json"; true when the file was replaced. Caller holds StoreLock.
bool SaveWalletList(const nlohmann::json& document);

struct WalletEntry {
  std::string id;
  std::string name;
};

// The bind name of an app instance: letters and digits lower-cased, every other byte '_', at most the
// last 96 characters, "default" when empty.
std::string SanitiseBindName(std::string instance);
// DataFolder + "/binds/" + the bind name of g_appInstance + ".json"; creates the binds folder.
std::string BindFilePath();
// Moves the legacy single-wallet file into a new wallet folder when the wallet list is empty.
void MigrateLegacyWallet();
// Called once at start-up before any other operation of the engine: migrates, then binds this instance
// (its bind file, else the list's only wallet) and rewrites the bind file.
void RegisterAppInstance(const std::string& instance, const std::string& appName);
// The bound wallet's "wallet.json"; "" when no wallet is bound or its file is not in place
// (IsWalletFileInPlace).
std::string BoundWalletFilePath();
// The wallet's folder and its "wallet.json" are a real folder and a regular file inside the data folder, with
// no symbolic link on the way (checked without following links): only such a wallet is read or written.
bool IsWalletFileInPlace(const std::string& walletId);
// The wallet list names walletId (exactly). Takes the store lock.
bool IsListedWallet(const std::string& walletId);
// The wallets of the list in order (entries without a usable id skipped; name defaults to the id).
std::vector<WalletEntry> ListWallets();
// The list's name of the wallet, else walletId itself.
std::string WalletDisplayName(const std::string& walletId);
// Names the wallet's entry after g_paymailAlias and saves the list; nothing when either is empty.
void RenameWalletToPaymail(const std::string& walletId);
// Registered: the bind file's wallet id read afresh ("" when none or unusable); else g_boundWalletId.
std::string ReadBoundWalletId();
// Registered and walletId usable: binds this instance to walletId and rewrites its bind file.
void WriteBoundWalletId(const std::string& walletId);

// True for 1 to 64 letters, digits, '_' and '-': the only wallet ids used in a path.
bool IsSafeWalletId(const std::string& walletId);
