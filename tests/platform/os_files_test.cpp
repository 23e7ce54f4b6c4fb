// Atomic replacement and byte-range locks, checked across processes; the drivable clock.
#include "platform/os/os.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/temp_files.h"
namespace {

using test_files::DirEntries;
using test_files::MakeTempDir;

int WaitChild(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(OsFiles, AtomicWriteReplacesWholeAndAppliesMode) {
  std::string dir = MakeTempDir("os_files_test");
  std::string path = dir + "/data.json";
  ASSERT_TRUE(os::WriteFileAtomic(path, "first", 0600));
  ASSERT_TRUE(os::WriteFileAtomic(path, "second, longer", 0600));
  std::string got;
  ASSERT_TRUE(os::ReadFile(path, got));
  EXPECT_EQ(got, "second, longer");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(DirEntries(dir), std::vector<std::string>{"data.json"});  // no temporary left
  EXPECT_FALSE(os::WriteFileAtomic(dir + "/missing/data.json", "x"));
}

// A replacement that fails in the middle of writing (the file-size limit) or whose process dies
// there must leave the old file whole.
TEST(OsFiles, InterruptedReplacementKeepsOldFile) {
  struct Case {
    const char* name;
    bool dieMidWrite;  // SIGXFSZ kills the writer instead of failing the write
  };
  const Case cases[] = {{"write fails", false}, {"writer dies", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = MakeTempDir("os_files_test");
    std::string path = dir + "/list.json";
    const std::string old = "{\"old\":true}";
    ASSERT_TRUE(os::WriteFileAtomic(path, old));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      signal(SIGXFSZ, c.dieMidWrite ? SIG_DFL : SIG_IGN);
      rlimit lim{4096, 4096};
      setrlimit(RLIMIT_FSIZE, &lim);
      bool ok = os::WriteFileAtomic(path, std::string(1 << 20, 'n'));
      _exit(ok ? 1 : 0);
    }
    int status = WaitChild(pid);
    if (c.dieMidWrite) {
      EXPECT_TRUE(WIFSIGNALED(status));
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was reported as success";
      EXPECT_EQ(DirEntries(dir), std::vector<std::string>{"list.json"});  // temporary removed
    }
    std::string got;
    ASSERT_TRUE(os::ReadFile(path, got));
    EXPECT_EQ(got, old);
  }
}

// Whole reads: files of a known size, and a stream whose size is unknown until its end (a pipe fed by
// another process), which makes the read grow its buffer.
TEST(OsFiles, ReadFileReadsEveryByte) {
  std::string dir = MakeTempDir("os_files_test");
  std::string big;
  for (int i = 0; i < 300000; ++i) big += static_cast<char>('a' + i % 26);
  const std::string texts[] = {"", "x", std::string(4096, 'y'), big};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    ASSERT_TRUE(os::WriteFileAtomic(dir + "/f", text));
    std::string got = "earlier content";
    ASSERT_TRUE(os::ReadFile(dir + "/f", got));
    EXPECT_EQ(got, text);
  }

  std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    bool ok = false;
    if (FILE* out = fopen(fifo.c_str(), "w")) {
      ok = fwrite(big.data(), 1, big.size(), out) == big.size();
      ok = fclose(out) == 0 && ok;
    }
    _exit(ok ? 0 : 1);
  }
  std::string got;
  EXPECT_TRUE(os::ReadFile(fifo, got));
  EXPECT_EQ(got, big);
  EXPECT_EQ(WaitChild(pid), 0);

  std::string none = "kept";
  EXPECT_FALSE(os::ReadFile(dir + "/missing", none));
  EXPECT_FALSE(os::ReadFile(dir, none)) << "a folder";
  EXPECT_EQ(none, "kept");
}

// A file set aside never replaces an earlier aside copy: each gets the next free name.
TEST(OsFiles, MoveAsideTakesTheFirstFreeName) {
  std::string dir = MakeTempDir("os_files_test");
  std::string path = dir + "/settings.json";
  const std::string expected[] = {path + ".bad", path + ".bad.1", path + ".bad.2"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(os::WriteFileAtomic(path, "broken " + std::to_string(i)));
    EXPECT_EQ(os::MoveAside(path, ".bad"), expected[i]);
    EXPECT_FALSE(os::FileExists(path));
  }
  for (int i = 0; i < 3; ++i) {
    std::string got;
    ASSERT_TRUE(os::ReadFile(expected[i], got));
    EXPECT_EQ(got, "broken " + std::to_string(i));
  }
  EXPECT_EQ(os::MoveAside(path, ".bad"), "") << "nothing to move";
  EXPECT_FALSE(os::FileExists(path + ".bad.3"));
}

// One process holds byte 0; another cannot take it without waiting, and a waiting taker gets it
// only after the holder lets go.
TEST(OsFiles, ByteLockExcludesOtherProcess) {
  std::string dir = MakeTempDir("os_files_test");
  std::string lockPath = dir + "/store.lock";
  std::string statePath = dir + "/state";
  os::FileLock lock;
  ASSERT_TRUE(os::LockFileRange(lock, lockPath, 0, 1, true));
  ASSERT_TRUE(os::WriteFileAtomic(statePath, "holding"));
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(pipeFds[0]);
    os::UnlockFileRange(lock);  // the inherited descriptor shares the parent's lock; only the parent lets go
    os::FileLock mine;
    int code = 0;
    if (os::LockFileRange(mine, lockPath, 0, 1, false)) code |= 1;   // must be refused
    if (!os::LockFileRange(mine, lockPath, 1, 1, false)) code |= 2;  // other bytes stay free
    os::UnlockFileRange(mine);
    char b = 't';
    if (write(pipeFds[1], &b, 1) != 1) code |= 4;
    if (!os::LockFileRange(mine, lockPath, 0, 1, true)) code |= 8;
    std::string state;
    if (!os::ReadFile(statePath, state) || state != "released") code |= 16;
    os::UnlockFileRange(mine);
    _exit(code);
  }
  close(pipeFds[1]);
  char b = 0;
  ASSERT_EQ(read(pipeFds[0], &b, 1), 1);
  close(pipeFds[0]);
  os::SleepMs(200);  // give the child time to block on the lock
  ASSERT_TRUE(os::WriteFileAtomic(statePath, "released"));
  os::UnlockFileRange(lock);
  int status = WaitChild(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "child failure bits " << WEXITSTATUS(status);
}

TEST(OsFiles, ByteLockExcludesSecondDescriptionInProcess) {
  std::string dir = MakeTempDir("os_files_test");
  os::FileLock a, b;
  ASSERT_TRUE(os::LockFileRange(a, dir + "/l", 0, 1, false));
  EXPECT_FALSE(os::LockFileRange(b, dir + "/l", 0, 1, false));
  os::UnlockFileRange(a);
  os::UnlockFileRange(a);  // harmless when not held
  EXPECT_TRUE(os::LockFileRange(b, dir + "/l", 0, 1, false));
  os::UnlockFileRange(b);
}

TEST(OsClock, TestDrivenTicksMoveOnlyWhenMoved) {
  os::SetTestTicks(1000);
  os::SleepMs(5);
  EXPECT_EQ(os::TickCount(), 1000u);
  os::AdvanceTestTicks(45000);
  EXPECT_EQ(os::TickCount(), 46000u);
  os::ReleaseTestTicks();
  uint64_t a = os::TickCount();
  os::SleepMs(5);
  EXPECT_GE(os::TickCount(), a);
}

// A sleep on the driven count lasts until the count has moved its length, however long that takes
// in real time; giving the count back to the real clock ends it at once.
TEST(OsClock, SleepsOnTheDrivenCountEndWhenTheCountHasMovedFarEnough) {
  os::SetTestTicks(5000);
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    os::SleepTicks(100);
    woke = true;
  });
  auto waitForSleepers = [](size_t n) {
    for (int i = 0; i < 5000 && os::TestTickSleepers() != n; ++i) os::SleepMs(1);
    return os::TestTickSleepers();
  };
  ASSERT_EQ(waitForSleepers(1), 1u);
  os::AdvanceTestTicks(99);
  os::SleepMs(20);
  EXPECT_FALSE(woke);
  EXPECT_EQ(os::TestTickSleepers(), 1u);
  os::AdvanceTestTicks(1);
  EXPECT_EQ(os::TestTickSleepers(), 0u);   // its time has come, woken or not
  sleeper.join();
  EXPECT_TRUE(woke);

  woke = false;
  std::thread released([&] {
    os::SleepTicks(60000);
    woke = true;
  });
  ASSERT_EQ(waitForSleepers(1), 1u);
  os::ReleaseTestTicks();
  released.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(os::TestTickSleepers(), 0u);
}

}  // namespace
