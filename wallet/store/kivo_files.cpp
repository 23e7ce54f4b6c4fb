/*
 * Defines where the shared files lie under the data folder and what their JSON looks like. The
 * path functions only join strings, and the document functions only build values; nothing here
 * touches the disk. Longer paths are built from the shorter ones, so changing a folder name moves
 * everything below it.
 */
#include "wallet/store/kivo_files.h"

const char* const KIVO_WALLET_LIST_FILE = "wallets.json";
const char* const KIVO_STORE_LOCK_FILE = "wallets.lock";
const char* const KIVO_WALLETS_FOLDER = "wallets";
const char* const KIVO_WALLET_FILE = "wallet.json";
const char* const KIVO_BINDS_FOLDER = "binds";
const char* const KIVO_LEGACY_WALLET_FILE = "veldomark_kivo.json";
const char* const KIVO_CONNECT_FOLDER = "connect";
const char* const KIVO_REQUEST_SUFFIX = ".req.json";
const char* const KIVO_REPLY_SUFFIX = ".rep.json";
const char* const KIVO_WINDOW_CLASS = "VeldomarkKivoShell";
const char* const KIVO_PROGRAM_NAME = "Kivo";

std::string WalletListPath(const std::string& dataFolder) { return dataFolder + "/" + KIVO_WALLET_LIST_FILE; }
std::string StoreLockPath(const std::string& dataFolder) { return dataFolder + "/" + KIVO_STORE_LOCK_FILE; }
std::string WalletsFolderPath(const std::string& dataFolder) { return dataFolder + "/" + KIVO_WALLETS_FOLDER; }
// The identifier enters the path unchanged, so it has to be fit for a folder name already. For
// data folder "d" and id "w1", WalletFileIn gives "d/wallets/w1/wallet.json".
std::string WalletFolderPath(const std::string& dataFolder, const std::string& walletId) {
  return WalletsFolderPath(dataFolder) + "/" + walletId;
}
std::string WalletFileIn(const std::string& dataFolder, const std::string& walletId) {
  return WalletFolderPath(dataFolder, walletId) + "/" + KIVO_WALLET_FILE;
}
std::string BindsFolderPath(const std::string& dataFolder) { return dataFolder + "/" + KIVO_BINDS_FOLDER; }
std::string BindFileIn(const std::string& dataFolder, const std::string& bindName) {
  return BindsFolderPath(dataFolder) + "/" + bindName + ".json";
}
std::string LegacyWalletPath(const std::string& dataFolder) { return dataFolder + "/" + KIVO_LEGACY_WALLET_FILE; }
std::string ConnectFolderPath(const std::string& dataFolder) { return dataFolder + "/" + KIVO_CONNECT_FOLDER; }
// Request and reply share the id and differ only in the suffix: "r7" gives "r7.req.json" and
// "r7.rep.json" in the same folder.
std::string ConnectRequestPath(const std::string& dataFolder, const std::string& requestId) {
  return ConnectFolderPath(dataFolder) + "/" + requestId + KIVO_REQUEST_SUFFIX;
}
std::string ConnectReplyPath(const std::string& dataFolder, const std::string& requestId) {
  return ConnectFolderPath(dataFolder) + "/" + requestId + KIVO_REPLY_SUFFIX;
}

// Indents by two spaces and keeps non-ASCII characters as UTF-8. Invalid UTF-8 is replaced by
// U+FFFD; the library's default handler would throw instead.
std::string JsonText(const nlohmann::json& document) {
  return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string WalletListText(const nlohmann::json& document) { return JsonText(document) + "\n"; }

nlohmann::json WalletListEntry(const std::string& walletId, const std::string& name) {
  return nlohmann::json{{"id", walletId}, {"name", name}};
}

nlohmann::json BindFileDocument(const std::string& app, const std::string& instance, const std::string& walletId) {
  return nlohmann::json{{"app", app}, {"instance", instance}, {"wallet_id", walletId}};
}

nlohmann::json ConnectRequestDocument(const std::string& app, const std::string& requestId,
                                      const std::string& instance, int64_t unixSeconds) {
  return nlohmann::json{{"app", app}, {"id", requestId}, {"instance", instance}, {"ts", unixSeconds}};
}

nlohmann::json ConnectReplyDocument(bool ok, const std::string& walletId) {
  nlohmann::json reply{{"ok", ok}};
  // "wallet_id" appears only in a positive reply with a non-empty id, so a reader has to expect it
  // to be absent even when "ok" is true.
  if (ok && !walletId.empty()) reply["wallet_id"] = walletId;
  return reply;
}
