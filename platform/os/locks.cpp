// Exclusive byte-range locks on open file descriptions.
#include "platform/os/os.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace os {

bool LockFileRange(FileLock& lock, const std::string& path, uint64_t offset, uint64_t length, bool wait) {
  UnlockFileRange(lock);
  // Close-on-exec: a started program must not inherit (and so keep) the lock.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;
  int rc;
  do {
    rc = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    close(fd);
    return false;
  }
  lock.fd = fd;
  return true;
}

void UnlockFileRange(FileLock& lock) {
  if (lock.fd < 0) return;
  close(lock.fd);  // closing the last descriptor of the description drops its locks
  lock.fd = -1;
}

}  // namespace os
