// The instance registry between processes, and the shell's address check.
#include "platform/os/os.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/temp_files.h"

namespace {

// Each test gets its own runtime folder.
struct RegistryTest : ::testing::Test {
  std::string dir;
  test_files::ScopedEnv saved{"XDG_RUNTIME_DIR"};
  void SetUp() override {
    dir = test_files::MakeTempDir("os_registry_test");
    ASSERT_FALSE(dir.empty());
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }
};

int ChildStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST_F(RegistryTest, OtherProcessFindsOwnerAndRaiseRuns) {
  std::atomic<int> raised{0};
  ASSERT_TRUE(os::RegistryClaim("KivoWindow", [&] { raised++; }));
  EXPECT_FALSE(os::RegistryClaim("KivoWindow", [] {}));  // already ours
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int code = 0;
    if (!os::RegistryFind("KivoWindow")) code |= 1;
    if (!os::RegistryRaise("KivoWindow")) code |= 2;
    if (os::RegistryFind("OtherWindow")) code |= 4;
    if (os::RegistryClaim("KivoWindow", [] {})) code |= 8;  // a live owner exists
    _exit(code);
  }
  EXPECT_EQ(ChildStatus(pid), 0);
  EXPECT_EQ(raised.load(), 1);  // the reply came after the callback ran
  os::RegistryRelease("KivoWindow");
  EXPECT_FALSE(os::RegistryFind("KivoWindow"));
  EXPECT_FALSE(os::RegistryRaise("KivoWindow"));
}

TEST_F(RegistryTest, DeadOwnerIsNotFound) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Dies holding the class: its lock file and socket file stay behind.
    _exit(os::RegistryClaim("GameWindow", [] {}) ? 0 : 1);
  }
  ASSERT_EQ(ChildStatus(pid), 0);
  EXPECT_FALSE(os::RegistryFind("GameWindow"));
  EXPECT_FALSE(os::RegistryRaise("GameWindow"));
  std::atomic<int> raised{0};
  ASSERT_TRUE(os::RegistryClaim("GameWindow", [&] { raised++; }));  // the stale entry is taken over
  EXPECT_TRUE(os::RegistryRaise("GameWindow"));
  EXPECT_EQ(raised.load(), 1);
  os::RegistryRelease("GameWindow");
}

TEST_F(RegistryTest, PrivateFolderUnderTmpWithoutRuntimeDir) {
  unsetenv("XDG_RUNTIME_DIR");
  std::string name = "RegistryTestWindow" + std::to_string(getpid());
  ASSERT_TRUE(os::RegistryClaim(name, [] {}));
  std::string folder = "/tmp/veldomark-" + std::to_string(getuid());
  struct stat st;
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_TRUE(os::RegistryFind(name));
  os::RegistryRelease(name);
}

TEST(OsShell, OpenUrlRefusesAllButHttps) {
  const char* refused[] = {"http://example.com/", "file:///etc/passwd", "javascript:alert(1)", "https://",
                           "-https://x", "https://a b", "https://a\nb", ""};
  for (const char* url : refused) EXPECT_FALSE(os::ShellOpenUrl(url)) << url;
  EXPECT_FALSE(os::StartProcess("/nonexistent/program", {"x"}));
}

// Arguments reach the program as they are: shell syntax in one is not run.
TEST(OsShell, StartProcessPassesArgumentsLiterally) {
  const std::string dir = test_files::MakeTempDir("os_process_test");
  ASSERT_FALSE(dir.empty());
  std::string odd = dir + "/a b;c";  // a shell would split it into other files
  ASSERT_TRUE(os::StartProcess("/usr/bin/touch", {odd}));
  for (int i = 0; i < 500 && !os::FileExists(odd); ++i) os::SleepMs(10);
  EXPECT_TRUE(os::FileExists(odd));
  EXPECT_FALSE(os::FileExists(dir + "/a"));
}

}  // namespace
