// The files shared with the Kivo wallet app in the data folder: their names, paths and JSON forms.
// The game and the wallet app must agree on every name here.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

// File and folder names below the data folder.
extern const char* const KIVO_WALLET_LIST_FILE;     // "wallets.json"
extern const char* const KIVO_STORE_LOCK_FILE;      // "wallets.lock"; its byte 0 is the store lock
extern const char* const KIVO_WALLETS_FOLDER;       // "wallets"
extern const char* const KIVO_WALLET_FILE;          // "wallet.json" in a wallet's folder
extern const char* const KIVO_BINDS_FOLDER;         // "binds"
extern const char* const KIVO_LEGACY_WALLET_FILE;   // "veldomark_kivo.json"
extern const char* const KIVO_CONNECT_FOLDER;       // "connect"
extern const char* const KIVO_REQUEST_SUFFIX;       // ".req.json"
extern const char* const KIVO_REPLY_SUFFIX;         // ".rep.json"
// The wallet app's main window class and its program's file name.
extern const char* const KIVO_WINDOW_CLASS;         // "VeldomarkKivoShell"
extern const char* const KIVO_PROGRAM_NAME;         // "Kivo"

// Paths below a data folder (joined with "/"). Identifiers are used as given: check them first.
std::string WalletListPath(const std::string& dataFolder);
std::string StoreLockPath(const std::string& dataFolder);
std::string WalletsFolderPath(const std::string& dataFolder);
std::string WalletFolderPath(const std::string& dataFolder, const std::string& walletId);
std::string WalletFileIn(const std::string& dataFolder, const std::string& walletId);
std::string BindsFolderPath(const std::string& dataFolder);
std::string BindFileIn(const std::string& dataFolder, const std::string& bindName);
std::string LegacyWalletPath(const std::string& dataFolder);
std::string ConnectFolderPath(const std::string& dataFolder);
std::string ConnectRequestPath(const std::string& dataFolder, const std::string& requestId);
std::string ConnectReplyPath(const std::string& dataFolder, const std::string& requestId);

// The document indented by two spaces; bytes that are not UTF-8 are replaced, never an error.
std::string JsonText(const nlohmann::json& document);

// The wallet list's text: indented form and one line break.
std::string WalletListText(const nlohmann::json& document);
// One wallet list entry.
nlohmann::json WalletListEntry(const std::string& walletId, const std::string& name);
// The bind file of one app instance: {"app", "instance", "wallet_id"}; written without a final line break.
nlohmann::json BindFileDocument(const std::string& app, const std::string& instance, const std::string& walletId);
// A connect request: {"app", "id", "instance", "ts"}; written without a final line break.
nlohmann::json ConnectRequestDocument(const std::string& app, const std::string& requestId,
                                      const std::string& instance, int64_t unixSeconds);
// A connect reply: {"ok"} and, when approved with a wallet, "wallet_id".
nlohmann::json ConnectReplyDocument(bool ok, const std::string& walletId);
