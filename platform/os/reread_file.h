// A file that is read again and again while other programs may rewrite it at any moment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

// Every Read gives what the file holds at that moment, as opening and reading the path would. The file
// last read stays open in between: while it is open its inode cannot be freed, so no other file gets its
// number, and a path that still names the same device and inode names that very file. Then only its bytes
// can differ, and they are read again through the open descriptor; a file renamed over, removed or
// re-created has another inode and is opened afresh. A look costs a path lookup and the reads, no open.
class RereadFile {
 public:
  RereadFile() = default;
  ~RereadFile() { Close(); }
  RereadFile(const RereadFile&) = delete;
  RereadFile& operator=(const RereadFile&) = delete;

  // Reads path as it is now: true with its bytes in Bytes(); false (no bytes) when it does not open as a
  // regular file or a read fails. *changed, when given, tells whether this outcome differs from the one
  // of the previous Read (always true on the first).
  bool Read(const std::string& path, bool* changed = nullptr);
  const std::string& Bytes() const { return bytes_; }
  void Close();

 private:
  bool ReadOpenFile(size_t knownSize);
  bool Settle(bool readable, bool* changed);

  int fd_ = -1;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
  bool looked_ = false;
  bool readable_ = false;
  std::string bytes_;    // what the last Read found
  std::string scratch_;  // what this Read finds, compared with bytes_
  size_t scratchUsed_ = 0;
};

}  // namespace os
