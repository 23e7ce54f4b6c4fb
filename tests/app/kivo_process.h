// The wallet-app stand-in as a second process beside the cabinet: started with its arguments (its
// output kept in a file), waited for until its window class is claimed, stopped with SIGTERM. For the
// connect tests and the road test.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "tests/support/temp_files.h"

extern char** environ;

// A private instance registry (XDG_RUNTIME_DIR) while it lives, so no wallet app of the machine is
// found or raised. Made before the cabinet starts, which claims its own class there.
struct PrivateInstanceRegistry {
  PrivateInstanceRegistry() {
    dir = test_files::MakeTempDir("brikfall-connect-run");
    if (dir.empty()) return;
    chmod(dir.c_str(), 0700);
    env = std::make_unique<test_files::ScopedEnv>("XDG_RUNTIME_DIR", dir);
  }
  ~PrivateInstanceRegistry() {
    env.reset();
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
  std::string dir;
  std::unique_ptr<test_files::ScopedEnv> env;
};

class KivoProcess {
 public:
  // The window class the wallet app claims in the instance registry.
  static constexpr const char* kWindowClass = "VeldomarkKivoShell";

  KivoProcess(std::string outputFile) : out_(std::move(outputFile)) {}
  ~KivoProcess() { Stop(); }
  KivoProcess(const KivoProcess&) = delete;
  KivoProcess& operator=(const KivoProcess&) = delete;

  // Runs the stand-in program with args (after the program path); true once its window class is claimed.
  bool Start(const std::vector<std::string>& args) {
    const std::string path = BRIKFALL_KIVO_STAND_IN_PATH;
    std::vector<std::string> all = {path};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      pid_ = 0;
      return false;
    }
    for (int i = 0; i < 1000 && !os::RegistryFind(kWindowClass); ++i) os::SleepMs(10);
    return os::RegistryFind(kWindowClass);
  }
  // Stops the process; its exit code, -1 when it did not exit by itself on the signal (or never ran).
  int Stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // What the process printed so far.
  std::string Output() const { return test_files::FileText(out_); }

 private:
  std::string out_;
  pid_t pid_ = 0;
};
