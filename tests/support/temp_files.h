// Helpers the test programs share for files: fresh temporary folders, a folder's entries, a file's
// text, and an environment variable set for a test's life.
#pragma once

#include <dirent.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os/os.h"

namespace test_files {

// A new empty folder /tmp/<tag>.XXXXXX (private to the user); "" when it cannot be made.
inline std::string MakeTempDir(const std::string& tag) {
  std::string pattern = "/tmp/" + tag + ".XXXXXX";
  const char* dir = mkdtemp(&pattern[0]);
  return dir ? std::string(dir) : std::string();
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
