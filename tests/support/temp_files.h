// Helpers the test programs share for files: fresh temporary folders, a folder's entries, a file's
// text, files that cannot be read, and an environment variable set for a test's life.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "platform/os/os.h"

namespace test_files {

// Removes, when the test program ends, the folders that MakeTempDir made in this process (a forked child that
// exits leaves its parent's folders alone).
inline void RemoveAtExit(const std::string& dir) {
  static std::mutex mutex;
  static std::vector<std::string> dirs;
  static const pid_t owner = getpid();
  std::lock_guard<std::mutex> lock(mutex);
  if (getpid() != owner) return;
  if (dirs.empty()) {
    std::atexit([] {
      if (getpid() != owner) return;
      std::lock_guard<std::mutex> lock(mutex);
      for (const std::string& d : dirs) {
        std::error_code ignored;
        std::filesystem::remove_all(d, ignored);
      }
    });
  }
  dirs.push_back(dir);
}

// A new empty folder /tmp/<tag>.XXXXXX (private to the user), gone when the test program ends; "" when it
// cannot be made.
inline std::string MakeTempDir(const std::string& tag) {
  std::string pattern = "/tmp/" + tag + ".XXXXXX";
  const char* dir = mkdtemp(&pattern[0]);
  if (!dir) return std::string();
  RemoveAtExit(dir);
  return dir;
}

// The names in a folder but "." and "..", in the order the folder lists them; empty when unreadable.
inline std::vector<std::string> DirEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

// The whole file, or "<missing>" when it cannot be read (so a comparison shows what went wrong).
inline std::string FileText(const std::string& path) {
  std::string text;
  return os::ReadFile(path, text) ? text : std::string("<missing>");
}

// A JSON text of arrays nested depth levels: "[[[...]]]".
inline std::string NestedArrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Ways to put something at path that exists but cannot be read. Mode 000 stops every user but root;
// a Unix socket's node cannot be opened by anyone, root included, yet a rename replaces it like a file.
enum class Unreadable { kMode000, kSocketNode };

// True when this kind can be made by the running user (root reads files of mode 000).
inline bool CanMakeUnreadable(Unreadable kind) { return kind != Unreadable::kMode000 || geteuid() != 0; }

// Puts the unreadable thing at path (a mode-000 file holds text); false when it could not be made.
inline bool PutUnreadable(Unreadable kind, const std::string& path, const std::string& text) {
  if (kind == Unreadable::kMode000) {
    return os::WriteFileAtomic(path, text, 0600) && chmod(path.c_str(), 0) == 0;
  }
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);  // the node stays
  return ok;
}

// True when path still holds what PutUnreadable put there (for a mode-000 file: the same text).
inline bool StillUnreadable(Unreadable kind, const std::string& path, const std::string& text) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  if (kind == Unreadable::kSocketNode) return S_ISSOCK(st.st_mode);
  if (!S_ISREG(st.st_mode) || (st.st_mode & 0777) != 0) return false;
  chmod(path.c_str(), 0600);
  std::string now;
  bool same = os::ReadFile(path, now) && now == text;
  chmod(path.c_str(), 0);
  return same;
}

inline const char* UnreadableName(Unreadable kind) {
  return kind == Unreadable::kMode000 ? "a file of mode 000" : "a socket in the file's place";
}

// Keeps an environment variable's value (or its absence) and puts it back when it goes; the
// two-argument form also sets it.
class ScopedEnv {
 public:
  explicit ScopedEnv(const char* name) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (old) old_ = old;
  }
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name) { setenv(name, value.c_str(), 1); }
  ~ScopedEnv() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

}  // namespace test_files
