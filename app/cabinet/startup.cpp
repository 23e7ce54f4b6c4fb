#include "app/cabinet/startup.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "app/cabinet/main_window.h"
#include "app/common/app_art.h"
#include "app/common/app_state.h"
#include "app/common/music.h"
#include "app/common/workers.h"
#include "app/records/ui_settings.h"
#include "identity/encryption_keys.h"
#include "platform/os/os.h"
#include "platform/ui/image.h"
#include "wallet/vd_kivo_wallet.h"

namespace {

constexpr const char* kAppName = "V-Brikfall";
constexpr int kMainWidth = 1320;
constexpr int kMainHeight = 1300;

// Called on the registry's thread: only posts, the window restores itself on the UI thread.
void OnRaiseRequest() {
  if (ui::Hwnd main = g_mainWindow.load()) ui::Post(main, WM_APP_RAISE_SELF, 0, 0);
}

bool RegisterMainWindowClass() {
  // Asked of the layer, not remembered: a restarted layer has no classes.
  if (ui::IsClassRegistered(MAIN_WINDOW_CLASS)) return true;
  ui::WindowClass cls;
  cls.name = MAIN_WINDOW_CLASS;
  cls.proc = MainWindowProc;
  cls.cursor = ui::CURSOR_ARROW;
  cls.has_background = false;   // the window paints its own background
  // The icons go on the window, not the class: they are destroyed with the window.
  return ui::RegisterWindowClass(cls);
}

}  // namespace

std::string ProgramFolder() {
  const std::string exe = os::ExecutablePath();
  const size_t cut = exe.find_last_of("\\/");
  if (exe.empty() || cut == std::string::npos) return "";
  return cut == 0 ? std::string("/") : exe.substr(0, cut);
}

bool EnterProgramFolder() {
  const std::string folder = ProgramFolder();
  return !folder.empty() && os::SetCurrentDirectory(folder);
}

bool HandOverToOtherInstance() {
  if (os::RegistryFind(MAIN_WINDOW_CLASS)) {
    os::RegistryRaise(MAIN_WINDOW_CLASS);
    return true;
  }
  // Claiming is the check that cannot race: two starts at once, one wins.
  std::string why;
  switch (os::RegistryClaim(MAIN_WINDOW_CLASS, OnRaiseRequest, &why)) {
    case os::RegistryClaimResult::Claimed:
      return false;
    case os::RegistryClaimResult::Taken:
      os::RegistryRaise(MAIN_WINDOW_CLASS);
      return true;
    case os::RegistryClaimResult::Unusable:
      break;
  }
  // No owner can be known: a game that does not start would be worse than a second copy.
  std::fprintf(stderr, "%s: starting without the single-instance check: %s\n", kAppName, why.c_str());
  return false;
}

ui::Hwnd StartCabinet(ui::ShowCmd showCmd) {
  LoadUiSettings();
  RegisterAppInstance(ProgramFolder(), kAppName);
  InstallOperatorEncryptionKey();
  curl_global_init(CURL_GLOBAL_ALL);
  {
    std::lock_guard<std::mutex> guard(g_hookMutex);
    g_statusLineHook = PostStatusText;
  }

  g_appArt = LoadAppArt();
  g_icon32 = MakeArtIcon(32);
  g_icon16 = MakeArtIcon(16);
  if (!g_icon16) g_icon16 = g_icon32;

  if (!RegisterMainWindowClass()) return 0;
  ui::CreateParams p;
  p.class_name = MAIN_WINDOW_CLASS;
  p.text = L"V-Brikfall";
  p.style = ui::WS_OVERLAPPEDWINDOW | ui::WS_CLIPCHILDREN;
  p.x = ui::kDefaultPosition;
  p.y = ui::kDefaultPosition;
  p.width = kMainWidth;
  p.height = kMainHeight;
  const ui::Hwnd window = ui::CreateWindowOf(p);
  if (!window) return 0;
  ui::SetWindowIcons(window, g_icon32, g_icon16);

  RestoreWindowPlacement(window);

  // The music thread opens the synthesizer itself: loading the soundfont would hold back the
  // first frame. Until it is open every send is skipped.
  if (!g_musicRunning.load()) {
    g_musicRunning.exchange(true);
    StartMusicThread();
  }

  bool failed = false;
  const bool maximised = ReadMaxFlag(&failed) && !failed;
  ui::ShowWindowAs(window, maximised ? ui::SHOW_MAXIMIZED : showCmd);
  return window;
}

void FinishCabinet() { curl_global_cleanup(); }

void EndProcess(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

int WinMain(ui::ShowCmd showCmd) {
  EnterProgramFolder();
  if (HandOverToOtherInstance()) return 0;
  if (!ui::StartUi()) return 1;
  if (!StartCabinet(showCmd)) return 1;
  const int code = ui::RunMessageLoop();
  // No libcurl clean-up here: a worker may still be inside libcurl or OpenSSL. The caller ends the
  // process without running global clean-up (EndProcess).
  ui::StopUi();
  os::RegistryRelease(MAIN_WINDOW_CLASS);
  return code;
}
