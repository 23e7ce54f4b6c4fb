// The instance registry between processes, and the shell's address check.
#include "platform/os/os.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <string>
#include <vector>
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
  ASSERT_EQ(os::RegistryClaim("KivoWindow", [&] { raised++; }), os::RegistryClaimResult::Claimed);
  EXPECT_EQ(os::RegistryClaim("KivoWindow", [] {}), os::RegistryClaimResult::Taken);  // already ours
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int code = 0;
    if (!os::RegistryFind("KivoWindow")) code |= 1;
    if (!os::RegistryRaise("KivoWindow")) code |= 2;
    if (os::RegistryFind("OtherWindow")) code |= 4;
    if (os::RegistryClaim("KivoWindow", [] {}) != os::RegistryClaimResult::Taken) code |= 8;  // a live owner exists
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
    _exit(os::RegistryClaim("GameWindow", [] {}) == os::RegistryClaimResult::Claimed ? 0 : 1);
  }
  ASSERT_EQ(ChildStatus(pid), 0);
  EXPECT_FALSE(os::RegistryFind("GameWindow"));
  EXPECT_FALSE(os::RegistryRaise("GameWindow"));
  std::atomic<int> raised{0};
  // The stale entry is taken over.
  ASSERT_EQ(os::RegistryClaim("GameWindow", [&] { raised++; }), os::RegistryClaimResult::Claimed);
  EXPECT_TRUE(os::RegistryRaise("GameWindow"));
  EXPECT_EQ(raised.load(), 1);
  os::RegistryRelease("GameWindow");
}

TEST_F(RegistryTest, PrivateFolderUnderTmpWithoutRuntimeDir) {
  unsetenv("XDG_RUNTIME_DIR");
  std::string name = "RegistryTestWindow" + std::to_string(getpid());
  ASSERT_EQ(os::RegistryClaim(name, [] {}), os::RegistryClaimResult::Claimed);
  std::string folder = "/tmp/veldomark-" + std::to_string(getuid());
  struct stat st;
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_TRUE(os::RegistryFind(name));
  os::RegistryRelease(name);
}

// A runtime folder whose socket path would not fit an address: nobody can own the class there, so
// the claim says the registry is unusable (never that a live owner exists).
TEST_F(RegistryTest, TooLongSocketPathIsUnusableNotTaken) {
  std::string longDir = dir + "/";
  longDir += std::string(110 - longDir.size(), 'r');
  ASSERT_EQ(mkdir(longDir.c_str(), 0700), 0);
  setenv("XDG_RUNTIME_DIR", longDir.c_str(), 1);
  std::string why;
  EXPECT_EQ(os::RegistryClaim("GameWindow", [] {}, &why), os::RegistryClaimResult::Unusable);
  EXPECT_NE(why.find("longer than 107 bytes"), std::string::npos) << why;
  EXPECT_EQ(why.find('\n'), std::string::npos);
  EXPECT_FALSE(os::RegistryFind("GameWindow"));
  EXPECT_FALSE(os::RegistryRaise("GameWindow"));
}

// What another user could have made first under a shared parent is refused as it stands (never
// repaired and then trusted); a missing folder is made private.
TEST(OsPrivateFolder, RefusesFoldersOthersCouldUse) {
  const std::string parent = test_files::MakeTempDir("os_private_folder_test");
  ASSERT_FALSE(parent.empty());
  ASSERT_EQ(mkdir((parent + "/mine").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((parent + "/open").c_str(), 0700), 0);
  ASSERT_EQ(chmod((parent + "/open").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((parent + "/group").c_str(), 0750), 0);
  ASSERT_EQ(symlink((parent + "/mine").c_str(), (parent + "/link").c_str()), 0);
  ASSERT_TRUE(os::WriteFileAtomic(parent + "/file", "x"));
  struct Case {
    const char* name;
    bool usable;
    const char* reason;
  };
  const Case cases[] = {
      {"missing", true, ""},
      {"mine", true, ""},
      {"open", false, "open to other users (mode 0777)"},
      {"group", false, "open to other users (mode 0750)"},
      {"link", false, "is not a folder"},
      {"file", false, "is not a folder"},
  };
  for (const Case& c : cases) {
    const std::string path = parent + "/" + c.name;
    std::string why;
    const std::string got = os::PrivateFolder(parent, c.name, &why);
    EXPECT_EQ(got, c.usable ? path : std::string()) << c.name;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << c.name;
    if (c.usable) {
      EXPECT_EQ(st.st_mode & 0777, 0700u) << c.name;
    }
  }
  struct stat st;
  ASSERT_EQ(stat((parent + "/open").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0777u);  // left as it was found
  std::error_code ignored;
  std::filesystem::remove_all(parent, ignored);
}

// The folder under /tmp squatted before the user's first start: the claim is unusable, so the
// program starts (without the guard) instead of taking the squatter for a running copy. Each case
// runs as a fresh uid of its own, so the real folder of this user is never touched.
TEST(OsPrivateFolder, SquattedFolderUnderTmpMakesTheRegistryUnusable) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the claim runs as another uid";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  struct Case {
    const char* what;
    unsigned mode;
    bool ownedByNobody;
  };
  const Case cases[] = {{"the user's own folder open to all", 0777, false},
                        {"another user's private folder", 0700, true}};
  test_files::ScopedEnv noRuntime{"XDG_RUNTIME_DIR"};
  unsetenv("XDG_RUNTIME_DIR");
  uid_t uid = static_cast<uid_t>(3000000 + getpid() % 1000000);
  for (const Case& c : cases) {
    ++uid;
    const std::string folder = "/tmp/veldomark-" + std::to_string(uid);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    ASSERT_EQ(chown(folder.c_str(), c.ownedByNobody ? nobody->pw_uid : uid, c.ownedByNobody ? nobody->pw_gid : uid), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (setgid(uid) != 0 || setuid(uid) != 0) _exit(90);
      switch (os::RegistryClaim("GameWindow", [] {})) {
        case os::RegistryClaimResult::Unusable: _exit(0);
        case os::RegistryClaimResult::Taken: _exit(1);
        case os::RegistryClaimResult::Claimed: _exit(2);
      }
      _exit(3);
    }
    EXPECT_EQ(ChildStatus(pid), 0) << c.what << " (1: taken, 2: claimed)";
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
}

TEST(OsShell, OpenUrlRefusesAllButHttps) {
  // The test seam sees what would reach the browser, so nothing is opened here.
  std::vector<std::string> opened;
  os::SetShellOpenHook([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  const char* refused[] = {"http://example.com/", "file:///etc/passwd", "javascript:alert(1)", "https://",
                           "-https://x", "https://a b", "https://a\nb", ""};
  for (const char* url : refused) EXPECT_FALSE(os::ShellOpenUrl(url)) << url;
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(os::ShellOpenUrl("HTTPS://release.localhost/brikfall/"));
  EXPECT_EQ(opened, std::vector<std::string>{"HTTPS://release.localhost/brikfall/"});
  os::SetShellOpenHook(nullptr);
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

// The program starts in the working folder it is given; a folder that is missing refuses the start.
TEST(OsShell, StartProcessInAWorkingFolder) {
  const std::string dir = test_files::MakeTempDir("os_process_test");
  ASSERT_FALSE(dir.empty());
  ASSERT_TRUE(os::StartProcess("/bin/sh", {"-c", "pwd > here.txt"}, dir));
  const std::string out = dir + "/here.txt";
  for (int i = 0; i < 500 && test_files::FileText(out) != dir + "\n"; ++i) os::SleepMs(10);
  EXPECT_EQ(test_files::FileText(out), dir + "\n");
  EXPECT_FALSE(os::StartProcess("/bin/sh", {"-c", "true"}, dir + "/missing"));
}

}  // namespace
