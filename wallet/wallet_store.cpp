#include "wallet/wallet_store.h"

#include "platform/os/os.h"

// Minimal form until the wallet store lands: the data folder is real, nothing is bound.

std::string DataFolder() {
  std::string base = os::GetEnv("LOCALAPPDATA");
  if (base.empty()) {
    std::string xdg = os::GetEnv("XDG_DATA_HOME");
    std::string home = os::GetEnv("HOME");
    if (!xdg.empty()) base = xdg;
    else if (!home.empty()) base = home + "/.local/share";
  }
  std::string folder = base.empty() ? std::string("Veldomark") : base + "/Veldomark";
  os::MakeDirectory(base.empty() ? folder : base, 0700);
  os::MakeDirectory(folder, 0700);
  return folder;
}

std::string NewWalletId() { return "w" + std::to_string(os::UnixTimeMillis()); }
StoreLock::StoreLock() {}
StoreLock::~StoreLock() {}
nlohmann::json LoadWalletList() { return nlohmann::json{{"wallets", nlohmann::json::array()}}; }
bool SaveWalletList(const nlohmann::json&) { return false; }
std::string SanitiseBindName(std::string instance) { return instance; }
std::string BindFilePath() { return ""; }
void MigrateLegacyWallet() {}
void RegisterAppInstance(const std::string&, const std::string&) {}
std::string BoundWalletFilePath() { return ""; }
std::vector<WalletEntry> ListWallets() { return {}; }
std::string WalletDisplayName(const std::string& walletId) { return walletId; }
void RenameWalletToPaymail(const std::string&) {}
std::string ReadBoundWalletId() { return ""; }
void WriteBoundWalletId(const std::string&) {}
bool IsSafeWalletId(const std::string&) { return false; }
