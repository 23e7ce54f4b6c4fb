// The instance registry: a lock file per class held by the owning process, and a Unix socket on
// which the owner takes raise requests. Both live in a private per-user runtime folder.
#include "platform/os/os.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace os {

namespace {

// The exchange is one line each way, and both sides compare the whole line with its line feed, so
// a cut-off message does not match.
const char kRaiseRequest[] = "raise\n";
const char kRaiseReply[] = "ok\n";
const int kIoTimeoutMs = 2000;

// Everything one claimed class holds. The server thread keeps a raw pointer to it, so CloseClaim
// must join the thread before the Claim is destroyed. The value -1 marks a descriptor not opened,
// which lets CloseClaim also clean up a half-built claim.
struct Claim {
  int lockFd = -1;
  int listenFd = -1;
  int wakePipe[2] = {-1, -1};
  std::string socketPath;
  std::function<void()> onRaise;
  std::thread server;
};

// Guards the map of this process's own claims; claims of other processes are seen only through the
// lock files.
std::mutex g_mutex;
// Never destroyed: a server thread may still run while the program exits.
std::map<std::string, std::unique_ptr<Claim>>& Claims() {
  static auto* claims = new std::map<std::string, std::unique_ptr<Claim>>();
  return *claims;
}

// $XDG_RUNTIME_DIR, else the private folder /tmp/veldomark-<uid>; "" (and why) when neither is usable.
std::string RuntimeFolder(std::string& why) {
  std::string dir = GetEnv("XDG_RUNTIME_DIR");
  if (!dir.empty()) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dir;
  }
  return PrivateFolder("/tmp", "veldomark-" + std::to_string(getuid()), &why);
}

// The class name as a file-name part: plain characters kept, anything else hex-escaped.
std::string EncodeName(const std::string& name) {
  // The "%" is escaped as well, so two different names cannot give the same file name, and no "/"
  // can get through: "My App/1" becomes "My%20App%2f1".
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The owner and those looking for it meet only through these paths, so every process must derive
// them in the same way from the class name.
bool EntryPaths(const std::string& className, std::string& lockPath, std::string& socketPath, std::string& why) {
  if (className.empty()) {
    why = "no class name";
    return false;
  }
  std::string dir = RuntimeFolder(why);
  if (dir.empty()) return false;
  std::string base = dir + "/veldomark-instance-" + EncodeName(className);
  lockPath = base + ".lock";
  socketPath = base + ".sock";
  // A path that just fills sun_path is refused too, because the terminating zero needs a byte.
  if (socketPath.size() >= sizeof(sockaddr_un{}.sun_path)) {
    why = "the socket path " + socketPath + " is longer than " + std::to_string(sizeof(sockaddr_un{}.sun_path) - 1) +
          " bytes";
    return false;
  }
  return true;
}

// The call that failed and the system's reason, as one line.
std::string Failure(const std::string& what, const std::string& path) {
  // Call this straight after the failing call: a later call, such as a close during clean-up, may
  // change errno.
  return what + " " + path + ": " + std::strerror(errno);
}

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
  // The copy below leaves out the terminating zero; this clearing supplies it.
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  return true;
}

void SetTimeouts(int fd) {
  // 2000 ms splits into 2 s and 0 microseconds. The limit applies to each single send or receive,
  // not to a whole exchange.
  timeval tv{kIoTimeoutMs / 1000, (kIoTimeoutMs % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Reads until a line ends, the peer closes, or limit bytes came.
std::string ReadLine(int fd, size_t limit) {
  // On a timeout, an error or a close, what came so far is returned, and the caller's comparison
  // decides whether it is a full message.
  std::string got;
  char c;
  while (got.size() < limit) {
    ssize_t n = recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += c;
    if (c == '\n') break;
  }
  return got;
}

void SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // With MSG_NOSIGNAL a peer that has gone gives an error instead of a SIGPIPE, which could end
    // the process. The failure is not reported; a requester notices it by the missing reply.
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Asks the kernel for the peer's user id rather than relying on anything the peer sends. A failed
// query counts as a stranger.
bool PeerIsUs(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

// The owner's thread: it takes one connection at a time until the wake pipe is written. The
// onRaise callback runs on this thread, so it must not release its own class, since CloseClaim
// would then join the thread from within itself.
void Serve(Claim* claim) {
  for (;;) {
    pollfd fds[2] = {{claim->listenFd, POLLIN, 0}, {claim->wakePipe[0], POLLIN, 0}};
    int rc = poll(fds, 2, -1);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the listener, so a shutdown wins over a connection that is waiting.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int conn = accept4(claim->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;
    SetTimeouts(conn);
    if (PeerIsUs(conn) && ReadLine(conn, 64) == kRaiseRequest) {
      if (claim->onRaise) claim->onRaise();
      // The reply follows the callback, so a callback that runs past the requester's 2 s receive
      // limit makes RegistryRaise return false.
      SendAll(conn, kRaiseReply, sizeof kRaiseReply - 1);
    }
    close(conn);
  }
}

// The thread is stopped first, because it still polls the descriptors closed below. A claim whose
// thread never started skips that step.
void CloseClaim(Claim& claim) {
  if (claim.server.joinable()) {
    char b = 1;
    while (write(claim.wakePipe[1], &b, 1) < 0 && errno == EINTR) {
    }
    claim.server.join();
  }
  if (claim.listenFd >= 0) {
    // The socket file is removed while the lock is still held; after the lock is dropped, a new
    // owner's socket could be at this path.
    unlink(claim.socketPath.c_str());
    close(claim.listenFd);
  }
  for (int& fd : claim.wakePipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  if (claim.lockFd >= 0) close(claim.lockFd);  // drops the lock last: the socket is gone first
  claim.listenFd = claim.lockFd = -1;
}

// Whether another open file description holds the class's lock.
bool LockHeld(const std::string& lockPath) {
  // Opened without O_CREAT, so merely asking leaves no lock file behind; a file that cannot be
  // opened reads as not held.
  int fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  // F_OFD_GETLK takes no lock: it sets l_type to F_UNLCK when the lock could be had, else
  // describes the one in the way. These locks belong to the open file description, so a claim of
  // this same process is seen too, and closing fd here does not drop it.
  bool held = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  close(fd);
  return held;
}

}  // namespace

// Creates the folder or accepts an existing one, but only if it is a real folder of this user that
// is closed to everyone else. Its parent must already exist.
std::string PrivateFolder(const std::string& parent, const std::string& name, std::string* why) {
  std::string dir = parent + "/" + name;
  std::string reason;
  struct stat st;
  // mkdir never follows a link or replaces what exists: whatever is there is judged by lstat.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    reason = Failure("cannot create", dir);
  } else if (lstat(dir.c_str(), &st) != 0) {
    reason = Failure("cannot inspect", dir);
  } else if (!S_ISDIR(st.st_mode)) {
    reason = dir + " is not a folder";
  } else if (st.st_uid != getuid()) {
    reason = dir + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  } else if ((st.st_mode & 077) != 0) {
    // Mode 0755 is refused, as 0755 & 077 is 055; 0700 leaves 0. Four octal digits and the zero
    // fit the buffer.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    reason = dir + " is open to other users (mode " + mode + ")";
  } else {
    return dir;
  }
  if (why) *why = reason;
  return "";
}

RegistryClaimResult RegistryClaim(const std::string& className, std::function<void()> onRaise, std::string* why) {
  std::string lockPath, socketPath, reason;
  auto unusable = [&](const std::string& text) {
    if (why) *why = text;
    return RegistryClaimResult::Unusable;
  };
  if (!EntryPaths(className, lockPath, socketPath, reason)) return unusable(reason);
  // Held to the end, so two threads cannot claim the same class at once.
  std::lock_guard<std::mutex> guard(g_mutex);
  if (Claims().count(className)) return RegistryClaimResult::Taken;  // already ours

  auto claim = std::make_unique<Claim>();
  claim->socketPath = socketPath;
  claim->onRaise = std::move(onRaise);
  claim->lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (claim->lockFd < 0) return unusable(Failure("cannot open", lockPath));
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  // F_OFD_SETLK does not wait: a lock held elsewhere fails at once with EAGAIN or EACCES, which is
  // told apart from a real error.
  if (fcntl(claim->lockFd, F_OFD_SETLK, &fl) != 0) {
    const bool held = errno == EAGAIN || errno == EACCES;
    reason = Failure("cannot lock", lockPath);
    CloseClaim(*claim);
    return held ? RegistryClaimResult::Taken : unusable(reason);  // held: a live process owns the class
  }

  // Holding the lock, any socket file left is a dead owner's.
  unlink(socketPath.c_str());
  sockaddr_un addr;
  claim->listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (claim->listenFd < 0 || !MakeAddress(socketPath, addr) ||
      bind(claim->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(claim->listenFd, 8) != 0 || pipe2(claim->wakePipe, O_CLOEXEC) != 0) {
    reason = Failure("cannot listen on", socketPath);
    // The lock goes too: a lock without a socket would pass for an owner that never answers.
    CloseClaim(*claim);
    return unusable(reason);
  }
  // Moving the unique_ptr into the map does not move the Claim, so the thread's pointer stays
  // valid. The thread starts only now, when the listener and the pipe it polls exist.
  Claim* raw = claim.get();
  claim->server = std::thread(Serve, raw);
  Claims()[className] = std::move(claim);
  return RegistryClaimResult::Claimed;
}

void RegistryRelease(const std::string& className) {
  std::unique_ptr<Claim> claim;
  {
    std::lock_guard<std::mutex> guard(g_mutex);
    auto it = Claims().find(className);
    if (it == Claims().end()) return;
    claim = std::move(it->second);
    Claims().erase(it);
  }
  // Closing happens outside g_mutex, because joining may wait for a running callback, which may
  // itself use the registry. Until the lock file is closed, a new claim of the class still gets
  // Taken.
  CloseClaim(*claim);
}

bool RegistryFind(const std::string& className) {
  std::string lockPath, socketPath, why;
  if (!EntryPaths(className, lockPath, socketPath, why)) return false;
  return LockHeld(lockPath);
}

// True only when the owner's full reply came back, which it sends after its callback returns.
bool RegistryRaise(const std::string& className) {
  std::string lockPath, socketPath, why;
  if (!EntryPaths(className, lockPath, socketPath, why)) return false;
  // A socket file may outlive its owner, so the lock decides whether anyone is there to ask.
  if (!LockHeld(lockPath)) return false;
  sockaddr_un addr;
  if (!MakeAddress(socketPath, addr)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  SetTimeouts(fd);
  bool ok = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    SendAll(fd, kRaiseRequest, sizeof kRaiseRequest - 1);
    ok = ReadLine(fd, 16) == kRaiseReply;
  }
  close(fd);
  return ok;
}

}  // namespace os
