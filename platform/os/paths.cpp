// Paths, the environment and plain file-system queries.
#include "platform/os/os.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

namespace {

// Thin wrappers over POSIX calls that report failure as false or an empty string, or drop it
// silently in the case of SyncFolder. MakeDirectories builds a path from the top down and has
// SyncFolder flush the parent of each folder it creates. SyncFolder first calls the observer held
// here, which is null until one is set and atomic so that it can be swapped while other threads
// sync.
std::atomic<void (*)(const std::string&)> g_folderSyncObserver{nullptr};

}  // namespace

std::string ExecutablePath() {
  std::string buf(PATH_MAX, '\0');
  ssize_t n = readlink("/proc/self/exe", &buf[0], buf.size());
  // readlink adds no terminator and cuts a long target silently, so a completely filled buffer
  // counts as failure.
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return "";
  buf.resize(static_cast<size_t>(n));
  return buf;
}

std::string CurrentDirectory() {
  std::string buf(PATH_MAX, '\0');
  if (!getcwd(&buf[0], buf.size())) return "";
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

bool SetCurrentDirectory(const std::string& path) { return chdir(path.c_str()) == 0; }

std::string GetEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool MakeDirectory(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  if (mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return true;
  // A folder that is already there is success; stat follows links, so a link to a folder passes
  // too.
  if (errno != EEXIST) return false;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirectories(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  // Each folder made here is an entry of its parent: the parent is flushed, or a power cut may lose the new
  // folder with whatever is later written and flushed into it.
  const auto make = [mode](const std::string& folder) {
    if (mkdir(folder.c_str(), static_cast<mode_t>(mode)) == 0) {
      const size_t slash = folder.find_last_of('/');
      // "a/b" flushes "a", "/a" flushes "/", and "a" flushes ".".
      SyncFolder(slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash));
      return true;
    }
    struct stat st;
    // errno is tested before stat runs, since stat may overwrite it.
    return errno == EEXIST && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  // Starting at 1 skips a leading slash: "/a/b" makes "/a" here and "/a/b" after the loop.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    // The result is ignored because a missing parent makes the final make fail. In "a//b" the part
    // "a/" is skipped.
    if (!part.empty() && part.back() != '/') make(part);
  }
  return make(path);
}

void SyncFolder(const std::string& path) {
  if (void (*observer)(const std::string&) = g_folderSyncObserver.load()) observer(path);
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

void SetFolderSyncObserverForTest(void (*observer)(const std::string& path)) { g_folderSyncObserver.store(observer); }

std::string FileVersion(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return "";
  // The change time also moves on a chmod, so that gives a new version too.
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
}

bool SetFileMode(const std::string& path, unsigned mode) {
  return chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool IsRealFolder(const std::string& path) {
  struct stat st;
  // lstat does not follow a final link, so a link to a folder is false here, though FileExists
  // accepts it.
  return !path.empty() && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return !path.empty() && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace os
