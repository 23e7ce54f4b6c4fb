// The encryption-key directory: handles and their files, the key-file forms, the replace rules by time in
// memory and on disk, names that must not become paths, and the operator's file written at start-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "identity/encryption_keys.h"
#include "identity/identity_settings.h"
#include "identity/paymail_registry.h"
#include "tests/identity/key_directory_fixture.h"
#include "tests/support/fixture_wallet_keys.h"
#include "tests/support/operator_test_key.h"

namespace {

using test_files::DirEntries;
using identity_test::Upper;
using test_files::FileText;

// Checks the encryption-key directory through three views of one handle: Cached shows memory, File
// and DirEntries show the disk, and LookupEncPub shows the result of weighing one against the
// other by time. StoreEncPub changes memory and file, while WriteByHand changes a file behind
// memory's back, so a test can make the two disagree. A lookup may itself change memory, so the
// order of calls inside a test matters. The last test covers InstallOperatorEncryptionKey, which
// writes the operator's file with time 0.
const std::string kKeyA = fixture::kEncryption.pub;
// Has to be a valid key different from kKeyA, since the tests tell by the key which store or file
// won.
const std::string kKeyB = fixture::kIdentity.pub;

using EncryptionKeysTest = identity_test::KeyDirectoryTest;

TEST_F(EncryptionKeysTest, HandlesThatNormaliseAlikeShareOneEntryAndOneFile) {
  // "  @Op " loses its outer blanks, then the "@", then its capitals, which leaves "op".
  for (const char* handle : {"  @Op ", "$op", "OP", "op"}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(EncryptionKeyFilePath(handle), folder_ + "/encpub-op.txt");
  }
  StoreEncPub("  @Op ", kKeyA, 100);
  EXPECT_EQ(File("encpub-op.txt"), kKeyA + "\n100\n");
  EXPECT_EQ(Cached("op").pubHex, kKeyA);
  EXPECT_EQ(LookupEncPub("$op"), kKeyA);
  EXPECT_EQ(LookupEncPub("OP"), kKeyA);
  // Also shows that no second file appeared under a raw spelling and no temporary file was left
  // behind.
  EXPECT_EQ(DirEntries(folder_), std::vector<std::string>{"encpub-op.txt"});

  // Nothing is trimmed after the "@": memory keeps " op" apart, but its file name is normalised once more.
  EXPECT_EQ(NormalizeEncHandle("@ op"), " op");
  // Two memory entries, " op" and "op", therefore share one file, and the store below overwrites
  // the file of "op" without touching its entry.
  EXPECT_EQ(EncryptionKeyFilePath("@ op"), folder_ + "/encpub-op.txt");
  StoreEncPub("@ op", kKeyB, 200);
  EXPECT_EQ(Cached(" op").pubHex, kKeyB);
  EXPECT_EQ(Cached("op").pubHex, kKeyA);
  EXPECT_EQ(File("encpub-op.txt"), kKeyB + "\n200\n");
  // Memory holds A at 100 for "op" and the file now holds B at 200, so the file wins.
  EXPECT_EQ(LookupEncPub("op"), kKeyB) << "the shared file holds a later time";

  // One leading sign is dropped, not a run of them: "$$x" becomes "$x".
  EXPECT_EQ(NormalizeEncHandle("\t$$x \n"), "$x");
  EXPECT_EQ(LookupEncPub("  @ "), "") << "no handle";
}

TEST_F(EncryptionKeysTest, KeyFileLinesAreReadInTheirTolerantForms) {
  // The cuts at 10 and 40 lose no digit, so removing the blanks gives kKeyA back.
  const std::string spaced = kKeyA.substr(0, 10) + "  " + kKeyA.substr(10, 30) + "\t" + kKeyA.substr(40);
  const struct {
    const char* what;
    std::string content;
    std::string pubHex;
    int64_t ts;
  } cases[] = {
      {"as written", kKeyA + "\n1700000000\n", kKeyA, 1700000000},
      {"upper case", Upper(kKeyA) + "\n5\n", kKeyA, 5},
      {"blanks and a tab inside", spaced + "\n5\n", kKeyA, 5},
      {"CR LF", "  " + kKeyA + " \r\n7\r\n", kKeyA, 7},
      {"0x prefix", "0x" + kKeyA + "\n7\n", kKeyA, 7},
      {"no second line", kKeyA, kKeyA, 0},
      {"empty second line", kKeyA + "\n\n", kKeyA, 0},
      {"no digits", kKeyA + "\nabc\n", kKeyA, 0},
      {"trailing text", kKeyA + "\n  1700000000xyz\n", kKeyA, 1700000000},
      {"a sign", kKeyA + "\n -42\n", kKeyA, -42},
      {"a plus", kKeyA + "\n+42\n", kKeyA, 42},
      {"the largest time", kKeyA + "\n9223372036854775807\n", kKeyA, INT64_MAX},
      {"the smallest time", kKeyA + "\n-9223372036854775808\n", kKeyA, INT64_MIN},
      {"out of range", kKeyA + "\n9223372036854775808\n", kKeyA, 0},
      {"far out of range", kKeyA + "\n-99999999999999999999\n", kKeyA, 0},
      {"32 bytes", kKeyA.substr(2) + "\n5\n", "", 0},
      {"65 bytes",
       "0443bdc4700d96c8084bff1ac971ecfd505e2c606e56b158e92b232a2af92b56ad"
       "0e2e4a4b1d89dd77403064492e4f7d2258d5e3411db1b7c86ad5afd116191119\n5\n",
       "", 0},
      {"not hex", "zz" + kKeyA.substr(2) + "\n5\n", "", 0},
      {"empty file", "", "", 0},
      {"key on line 2", "\n" + kKeyA + "\n", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteByHand("encpub-zed.txt", c.content);
    // The file was written as "zed" and is read as "Zed", so the reader must normalise the handle
    // itself.
    const EncryptionKeyFile file = ReadEncryptionKeyFile("Zed");
    EXPECT_EQ(file.pubHex, c.pubHex);
    EXPECT_EQ(file.ts, c.ts);
  }
  os::RemoveFile(folder_ + "/encpub-zed.txt");
  // A missing file gives the same empty key and time 0 as an invalid one; callers can't tell them
  // apart from this result.
  const EncryptionKeyFile missing = ReadEncryptionKeyFile("zed");
  EXPECT_EQ(missing.pubHex, "");
  EXPECT_EQ(missing.ts, 0);
}

// Each step removes the file first, so a step that writes nothing leaves none.
TEST_F(EncryptionKeysTest, AnEntryIsReplacedOnlyByAnEqualOrLaterTime) {
  // The steps build on each other: memory carries over, so B at 50 is refused because the first
  // step left A at 100. Reordering them changes the expected values.
  const struct {
    std::string key;
    int64_t ts;
    const char* cachedKey;   // "A" or "B"
    int64_t cachedTs;
    // False for a refused store and also for an exact repeat, which leaves memory as it was and
    // needs no write.
    bool written;
  } steps[] = {
      {kKeyA, 100, "A", 100, true},
      {kKeyB, 50, "A", 100, false},
      {kKeyB, 0, "A", 100, false},
      {kKeyB, 200, "B", 200, true},
      {kKeyB, 200, "B", 200, false},   // the same key and time again
      {kKeyA, 200, "A", 200, true},    // an equal time replaces
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.key == kKeyA ? "A" : "B") + " at " + std::to_string(s.ts));
    os::RemoveFile(folder_ + "/encpub-op.txt");
    // The key goes in with upper-case digits and is expected back in lower case, so the repeated
    // step must still count as the same key.
    StoreEncPub("@op", Upper(s.key), s.ts);
    const EncryptionKeyFile held = Cached("op");
    EXPECT_EQ(held.pubHex, std::string(s.cachedKey) == "A" ? kKeyA : kKeyB);
    EXPECT_EQ(held.ts, s.cachedTs);
    EXPECT_EQ(os::FileExists(folder_ + "/encpub-op.txt"), s.written);
    if (s.written) {
      EXPECT_EQ(File("encpub-op.txt"), held.pubHex + "\n" + std::to_string(held.ts) + "\n");
    }
  }

  // A time of 0 sets a handle that memory does not hold; an invalid key or an empty handle does nothing.
  StoreEncPub("new", kKeyA, 0);
  EXPECT_EQ(File("encpub-new.txt"), kKeyA + "\n0\n");
  // Two digits short, so 32 bytes where a compressed key has 33.
  StoreEncPub("bad", kKeyA.substr(2), 10);
  StoreEncPub(" $ ", kKeyA, 10);
  EXPECT_EQ(Cached("bad").pubHex, "<none>");
  EXPECT_EQ(Cached("").pubHex, "<none>");
  EXPECT_FALSE(os::FileExists(folder_ + "/encpub-bad.txt"));
}

TEST_F(EncryptionKeysTest, AHandWrittenFileWinsUnlessMemoryHoldsALaterTime) {
  StoreEncPub("op", kKeyA, 100);

  // From here the file changes without StoreEncPub, so each lookup has to read it again and
  // compare its time with the one in memory.
  WriteByHand("encpub-op.txt", kKeyB + "\n0\n");
  EXPECT_EQ(LookupEncPub("op"), kKeyA) << "time 0 against a positive time in memory";
  WriteByHand("encpub-op.txt", kKeyB + "\n99\n");
  EXPECT_EQ(LookupEncPub("op"), kKeyA) << "an earlier time";
  WriteByHand("encpub-op.txt", kKeyB + "\n100\n");
  EXPECT_EQ(LookupEncPub("op"), kKeyB) << "an equal time";
  EXPECT_EQ(Cached("op").ts, 100);
  WriteByHand("encpub-op.txt", kKeyA + "\n300\n");
  EXPECT_EQ(LookupEncPub("@OP"), kKeyA) << "a later time";
  EXPECT_EQ(Cached("op").ts, 300);
  // The time 400 is later than 300 but carries no weight without a valid key.
  WriteByHand("encpub-op.txt", "garbage\n400\n");
  EXPECT_EQ(LookupEncPub("op"), kKeyA) << "a broken file counts as absent";
  os::RemoveFile(folder_ + "/encpub-op.txt");
  EXPECT_EQ(LookupEncPub("op"), kKeyA) << "memory keeps what it learned";

  WriteByHand("encpub-zed.txt", kKeyB + "\n0\n");
  EXPECT_EQ(LookupEncPub("zed"), kKeyB) << "time 0 when memory holds nothing";
  // The lookup put the file's key into memory together with its time 0, so any later time can
  // still replace it.
  EXPECT_EQ(Cached("zed").ts, 0);
  EXPECT_EQ(LookupEncPub("nobody"), "");
}

TEST_F(EncryptionKeysTest, HandlesThatAreNoPlainFileNameStayInMemoryOnly) {
  // The sign is stripped before the name is judged: "$.x" becomes ".x" and fails for its leading
  // dot.
  for (const char* handle : {"../evil", "@../../evil", "a/b", "..", ".hidden", "$.x", "op@brikfall.test",
                             "two words", "caf\xc3\xa9", "semi;colon", "back\\slash"}) {
    SCOPED_TRACE(handle);
    // An empty path is the signal that the handle has no file; storing and looking up then work
    // from memory alone.
    EXPECT_EQ(EncryptionKeyFilePath(handle), "");
    StoreEncPub(handle, kKeyA, 10);
    EXPECT_EQ(LookupEncPub(handle), kKeyA);
    EXPECT_EQ(ReadEncryptionKeyFile(handle).pubHex, "");
  }
  // Nothing was written, neither in the key folder nor beside or above it.
  EXPECT_TRUE(DirEntries(folder_).empty());
  for (const std::string& name : DirEntries(root_)) EXPECT_NE(name, "evil") << name;
  // Dots are accepted after the first character, even two in a row, because without a separator
  // "x..y" is still one file name.
  for (const char* handle : {"a.b", "a_b-c.9", "x..y"}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(EncryptionKeyFilePath(handle), folder_ + "/encpub-" + handle + ".txt");
  }
}

TEST_F(EncryptionKeysTest, AnUnwritableFolderKeepsTheKeyInMemory) {
  WriteByHand("not-a-folder", "x");
  // A folder can't be created below a plain file, whatever rights the test runs with; removing
  // write permission would not stop root.
  g_userInfoFolder = folder_ + "/not-a-folder/userinfo";
  StoreEncPub("op", kKeyA, 100);
  // The failed write must not undo the entry already made in memory.
  EXPECT_EQ(LookupEncPub("op"), kKeyA);
  EXPECT_EQ(Cached("op").ts, 100);
}

TEST_F(EncryptionKeysTest, TheOperatorsFileIsWrittenWhenMissingOrLeftByAnEarlierBuild) {
  // The expected file text is built from the test key, so the comparisons below mean nothing
  // unless the build uses that same key.
  ASSERT_EQ(std::string(OPERATOR_ENCRYPTION_PUBKEY), operator_test_key::kPub);
  const std::string path = EncryptionKeyFilePath(OPERATOR_HANDLE);
  ASSERT_FALSE(path.empty());
  // With time 0 the installed key gives way to one published with a positive time.
  const std::string installed = std::string(operator_test_key::kPub) + "\n0\n";

  InstallOperatorEncryptionKey();
  EXPECT_EQ(FileText(path), installed);
  EXPECT_EQ(LookupEncPub(OPERATOR_HANDLE), operator_test_key::kPub);

  const struct {
    std::string content;
    bool replaced;
  } cases[] = {
      {kKeyB + "\n5\n", false},   // published with a real time: the operator's own
      {"broken", false},          // no key at all: not this build's file
      {kKeyB + "\n0\n", true},    // an earlier build's key
      {kKeyB + "\n", true},        // no time: time 0 as well
  };
  for (const auto& c : cases) {
    // Writes straight to the path, so memory doesn't learn of the content before the install runs.
    ASSERT_TRUE(os::WriteFileAtomic(path, c.content, 0644));
    InstallOperatorEncryptionKey();
    EXPECT_EQ(FileText(path), c.replaced ? installed : c.content) << c.content;
    // The kept file with time 5 is not looked up: that would bring its key into memory, where 5
    // outranks the installed time 0 in the later cases.
    if (c.replaced) {
      EXPECT_EQ(LookupEncPub(OPERATOR_HANDLE), operator_test_key::kPub) << c.content;
    }
  }
}

}  // namespace
