// The identity tests' data folder with an empty encryption-key directory: memory cleared before and after
// each test, the key files in the test's own "userinfo" folder (the own key pair goes with the wallet).
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "identity/encryption_keys.h"
#include "identity/paymail_registry.h"
#include "platform/os/os.h"
#include "tests/identity/identity_fixture.h"

namespace identity_test {

class KeyDirectoryTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    ClearDirectory();
    folder_ = g_userInfoFolder;
  }
  void TearDown() override {
    ClearDirectory();
    DataFolderTest::TearDown();
  }
  static void ClearDirectory() {
    std::lock_guard<std::mutex> lock(g_encryptionKeyCacheMutex);
    g_encryptionKeyCache.clear();
  }
  // The entry memory holds for a normalised handle; {"<none>", -1} when it holds none.
  static EncryptionKeyFile Cached(const std::string& key) {
    std::lock_guard<std::mutex> lock(g_encryptionKeyCacheMutex);
    auto it = g_encryptionKeyCache.find(key);
    return it == g_encryptionKeyCache.end() ? EncryptionKeyFile{"<none>", -1} : it->second;
  }
  void WriteByHand(const std::string& name, const std::string& content) const {
    ASSERT_TRUE(os::MakeDirectories(folder_));
    ASSERT_TRUE(os::WriteFileAtomic(folder_ + "/" + name, content, 0644));
  }
  std::string File(const std::string& name) const { return FileText(folder_ + "/" + name); }

  std::string folder_;   // the key files' folder
};

}  // namespace identity_test
