// A scripted random generator for message encryption, set for one test's life: each draw takes the next
// scripted entry (which must have the drawn length), or is refused when the entry is a failure or the script
// has run out; with passThrough the draws past the script come from the library's generator.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/rand.h>

#include "identity/ecies.h"
#include "tests/support/bie1_decrypt.h"

namespace random_script {

struct Draw {
  std::vector<uint8_t> bytes;
  bool fails = false;
};

inline Draw Bytes(const std::string& hex) { return Draw{bie1_test::FromHex(hex), false}; }
inline Draw Repeat(uint8_t byte, size_t length) { return Draw{std::vector<uint8_t>(length, byte), false}; }
inline Draw Failure() { return Draw{{}, true}; }

class ScopedScript {
 public:
  explicit ScopedScript(std::vector<Draw> draws, bool passThrough = false)
      : draws_(std::move(draws)), passThrough_(passThrough) {
    SetEncryptionRandomSource([this](uint8_t* out, size_t length) { return Next(out, length); });
  }
  ~ScopedScript() { SetEncryptionRandomSource(nullptr); }
  ScopedScript(const ScopedScript&) = delete;
  ScopedScript& operator=(const ScopedScript&) = delete;

  // The lengths asked for, in order.
  const std::vector<size_t>& asked() const { return asked_; }

 private:
  bool Next(uint8_t* out, size_t length) {
    asked_.push_back(length);
    if (next_ >= draws_.size()) return passThrough_ && RAND_bytes(out, static_cast<int>(length)) == 1;
    const Draw& draw = draws_[next_++];
    if (draw.fails || draw.bytes.size() != length) return false;
    std::memcpy(out, draw.bytes.data(), length);
    return true;
  }

  std::vector<Draw> draws_;
  bool passThrough_;
  size_t next_ = 0;
  std::vector<size_t> asked_;
};

}  // namespace random_script
