#include "platform/os/reread_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

void RereadFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool RereadFile::Read(const std::string& path, bool* changed) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    Close();
    return Settle(false, changed);
  }
  if (fd_ < 0 || static_cast<uint64_t>(st.st_dev) != device_ || static_cast<uint64_t>(st.st_ino) != inode_) {
    Close();
    // Non-blocking, so a FIFO put in the file's place cannot hold the reader; only regular files are read.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Settle(false, changed);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return Settle(false, changed);
    }
    fd_ = fd;
    device_ = static_cast<uint64_t>(st.st_dev);
    inode_ = static_cast<uint64_t>(st.st_ino);
  }
  if (!ReadOpenFile(st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0)) {
    Close();
    return Settle(false, changed);
  }
  return Settle(true, changed);
}

// The file from its start into scratch_: at least the size it had when it was looked up (every write done
// before the look lies within that size or changed it), and on up to a read that comes back short of what
// it was asked for. So an unchanged file costs one read, and a short read before that size (as network file
// systems may give) is read on from.
bool RereadFile::ReadOpenFile(size_t knownSize) {
  const size_t want = std::max<size_t>(knownSize + 1, 4096);
  if (scratch_.size() < want) scratch_.resize(want);
  scratchUsed_ = 0;
  for (;;) {
    if (scratchUsed_ == scratch_.size()) scratch_.resize(scratch_.size() * 2);
    const size_t room = scratch_.size() - scratchUsed_;
    ssize_t n = pread(fd_, &scratch_[scratchUsed_], room, static_cast<off_t>(scratchUsed_));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    scratchUsed_ += static_cast<size_t>(n);
    if (scratchUsed_ >= knownSize && static_cast<size_t>(n) < room) return true;
  }
}

bool RereadFile::Settle(bool readable, bool* changed) {
  bool differs = !looked_ || readable != readable_;
  if (readable && !differs)
    differs = bytes_.size() != scratchUsed_ || bytes_.compare(0, bytes_.size(), scratch_, 0, scratchUsed_) != 0;
  if (differs) {
    if (readable) {
      bytes_.assign(scratch_, 0, scratchUsed_);
    } else {
      bytes_.clear();
    }
  }
  looked_ = true;
  readable_ = readable;
  if (changed) *changed = differs;
  return readable;
}

}  // namespace os
