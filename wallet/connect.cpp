#include "wallet/connect.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "identity/paymail_service.h"
#include "platform/os/os.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/json_parse.h"
#include "wallet/store/kivo_files.h"
#include "wallet/store/status_hook.h"
#include "wallet/store/wallet_store.h"
#include "wallet/wallet_settings.h"

namespace {

const long kPollWaitMs = 500;
const int kMaxLooks = 120;

std::mutex g_sleepSeamMutex;
void (*g_pollSleep)(long) = nullptr;

void PollSleep(long milliseconds) {
  void (*sleeper)(long) = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_sleepSeamMutex);
    sleeper = g_pollSleep;
  }
  if (sleeper)
    sleeper(milliseconds);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool WalletIsLoaded() { return !g_walletPrivHex.empty() && !g_walletAddress.empty(); }

// The folder part of a path ("" when it has none).
std::string ParentFolder(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return "";
  return cut == 0 ? std::string("/") : path.substr(0, cut);
}

// Binds the approved wallet only once it has loaded: until then the previous binding and wallet stay,
// and a wallet that will not load leaves them as they were. The status line is sent by the caller,
// after g_walletMutex is released.
std::string BindApprovedWallet(const std::string& approvedId, std::string& statusLine) {
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  const std::string previousId = g_boundWalletId;
  const bool previousLoaded = WalletIsLoaded();
  ForgetWallet();
  if (!approvedId.empty()) g_boundWalletId = approvedId;
  if (!EnsureWalletLoaded()) {
    g_boundWalletId = previousId;
    if (previousLoaded) EnsureWalletLoaded();
    return "error: approved, but the wallet would not load.";
  }
  if (!approvedId.empty()) WriteBoundWalletId(approvedId);
  RefreshPaymailState();
  statusLine = "Connected to Kivo wallet " + WalletDisplayName(g_boundWalletId) + "\n";
  return "success";
}

}  // namespace

void SetConnectPollSleep(void (*sleeper)(long milliseconds)) {
  std::lock_guard<std::mutex> lock(g_sleepSeamMutex);
  g_pollSleep = sleeper;
}

std::string ConnectWallet() {
  if (!g_appRegistered) return "error: connect is for apps, not the Kivo vault.";
  {
    // A bound wallet counts as connected only when it is an HD wallet, as IsWalletConnected says.
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    if (!g_boundWalletId.empty() && EnsureWalletLoaded() && g_isHdWallet) {
      RefreshPaymailState();
      return "success";
    }
  }

  const std::string requestId = WriteConnectRequest();
  if (requestId.empty()) return "error: could not write connect request.";
  LaunchKivo();
  EmitStatusLine("Waiting for Kivo to approve this app...\n");

  std::string approvedId;
  for (int looks = 0;;) {
    PollSleep(kPollWaitMs);
    const std::string reply = PollConnectReply(requestId, approvedId);
    if (reply == "ok") break;
    if (reply == "denied") return "error: connect denied in Kivo.";
    if (++looks == kMaxLooks) return "error: Kivo did not approve in time. Open Kivo and try Connect again.";
  }

  std::string statusLine;
  const std::string result = BindApprovedWallet(approvedId, statusLine);
  // No lock is held here: the hook may call back into the engine.
  if (!statusLine.empty()) EmitStatusLine(statusLine);
  return result;
}

std::string WriteConnectRequest() {
  if (!g_appRegistered) return "";
  const std::string folder = DataFolder();
  os::MakeDirectory(ConnectFolderPath(folder));
  const std::string id = NewWalletId();
  const nlohmann::json request = ConnectRequestDocument(g_appName, id, g_appInstance, os::UnixTimeSeconds());
  // Written whole: the wallet app never sees half a request, and a full disk is an error here.
  if (!os::WriteFileAtomic(ConnectRequestPath(folder, id), JsonText(request), 0600)) return "";
  return id;
}

std::string PollConnectReply(const std::string& requestId, std::string& approvedWalletId) {
  approvedWalletId.clear();
  if (requestId.empty()) return "denied";
  nlohmann::json reply;
  const JsonFileState state = LoadJsonFile(ConnectReplyPath(DataFolder(), requestId), reply);
  if (state == JsonFileState::kMissing) return "pending";
  // Unreadable or torn (read while being written): a denial.
  if (state != JsonFileState::kParsed || !reply.is_object()) return "denied";
  auto ok = reply.find("ok");
  if (ok == reply.end() || !ok->is_boolean() || !ok->get<bool>()) return "denied";
  std::string walletId;
  auto id = reply.find("wallet_id");
  if (id != reply.end()) {
    if (!id->is_string()) return "denied";
    walletId = id->get<std::string>();
  }
  // The id becomes a path below the data folder: only a safe one is taken, of a wallet the list names, whose
  // folder and file really lie in the data folder.
  if (!walletId.empty() && (!IsSafeWalletId(walletId) || !IsListedWallet(walletId) || !IsWalletFileInPlace(walletId)))
    return "denied";
  approvedWalletId = walletId;
  return "ok";
}

bool LaunchKivo() {
  const std::string folder = ParentFolder(os::ExecutablePath());
  // Unknown: the working folder, which start-up made the program's folder.
  return LaunchKivoFrom(folder.empty() ? os::CurrentDirectory() : folder);
}

bool LaunchKivoFrom(const std::string& programFolder) {
  if (os::RegistryFind(KIVO_WINDOW_CLASS)) {
    os::RegistryRaise(KIVO_WINDOW_CLASS);
    return true;
  }
  std::string candidate = programFolder + "/" + KIVO_PROGRAM_NAME;
  if (!os::FileExists(candidate)) {
    const std::string up = ParentFolder(programFolder);
    if (up.empty()) return false;
    candidate = up + "/" + KIVO_PROGRAM_NAME;
  }
  if (!os::FileExists(candidate)) return false;
  return os::StartProcess(candidate, {}, programFolder);
}

std::string DisconnectWallet() {
  {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    if (g_appRegistered) {
      os::RemoveFile(BindFilePath());  // a missing file is fine
      g_boundWalletId.clear();
    }
    ForgetWallet();
  }
  // Sent with no lock held: the hook may call back into the engine.
  EmitStatusLine("This app is no longer connected to a Kivo wallet.\n");
  return "success";
}
