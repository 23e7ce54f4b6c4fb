// Starting programs and opening web addresses, never through a shell.
#include "platform/os/os.h"

#include <cerrno>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace os {

namespace {

std::mutex g_shellHookMutex;
std::function<bool(const std::string&)> g_shellHook;

// Reaps the child so that it leaves no zombie; the caller never waits for it. Without a thread to
// spare the child stays a zombie until the program ends, which is harmless.
void ReapInBackground(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
}

bool Spawn(const std::string& program, const std::vector<std::string>& args, bool searchPath,
           const std::string& workingFolder) {
  if (program.empty()) return false;
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  int rc = workingFolder.empty() ? 0 : posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  pid_t pid = 0;
  if (rc == 0) {
    rc = searchPath ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                    : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  ReapInBackground(pid);
  return true;
}

bool IsHttpsAddress(const std::string& url) {
  static const char kScheme[] = "https://";
  const size_t n = sizeof kScheme - 1;
  if (url.size() <= n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  // No control characters or spaces: the address must stay one plain argument.
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

bool StartProcess(const std::string& path, const std::vector<std::string>& args, const std::string& workingFolder) {
  return Spawn(path, args, false, workingFolder);
}

bool ShellOpenUrl(const std::string& url) {
  if (!IsHttpsAddress(url)) return false;
  {
    std::lock_guard<std::mutex> lock(g_shellHookMutex);
    if (g_shellHook) return g_shellHook(url);
  }
  return Spawn("xdg-open", {url}, true, std::string());
}

void SetShellOpenHook(std::function<bool(const std::string&)> hook) {
  std::lock_guard<std::mutex> lock(g_shellHookMutex);
  g_shellHook = std::move(hook);
}

}  // namespace os
