// The local paymail registry: its file, the legacy migration, names and quotas, the identity's avatar and
// ordinals address, the host role, and claims from two threads at once.
#include "identity/paymail_registry.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "identity/signing_strings.h"
#include "tests/identity/identity_fixture.h"
#include "tests/support/temp_files.h"
#include "wallet/wallet_settings.h"

using nlohmann::json;

namespace {

// Drives the local paymail registry through its functions and checks both the text they return and
// the JSON file they leave. A test puts a document in place with WriteRegistry or builds one with
// Claim, calls an operation, then reads the result back through Registry. Part of the input comes
// from wallet globals, which Claim and SetIdentity fill under g_walletMutex, so they go before the
// call that needs them. Where a call must leave the file alone, its text or inode is compared
// before and after.
const std::string kAnn = "02" + std::string(64, 'a');
const std::string kBen = "03" + std::string(64, 'b');
const char kAddress[] = "1BgGZ9tcN4rm9KBzDn7KprQz87SZ26SAMH";
const char kOrdAddress[] = "1F3sAm6ZtwLAUnj7d38pGFxtP3RVEvtsbV";

class PaymailRegistryTest : public identity_test::DataFolderTest {
 protected:
  // Records alias for the identity as EnsurePaymail does: under the wallet mutex, from the wallet globals.
  static std::string Claim(const std::string& alias, const std::string& pubkey, const std::string& address = "") {
    // One lock spans the assignments and the claim, so a second thread cannot put its alias or
    // address in place before ClaimPaymailName reads them. The mutex is recursive, so code below
    // may lock it again on the same thread.
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    g_paymailAlias = alias;
    g_walletAddress = address;
    return ClaimPaymailName(pubkey);
  }
  void WriteRegistry(const json& document) {
    ASSERT_TRUE(os::WriteFileAtomic(registry_, document.dump(2), 0600));
  }
  json Registry() { return identity_test::ReadJson(registry_); }
  static ino_t Inode(const std::string& path) {
    struct stat st;
    // An unchanged number is taken as proof that nothing was saved, which relies on a save putting
    // a new file in place of the old one. A missing file gives 0, so two missing files compare
    // equal.
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  static void SetIdentity(const std::string& pubkey, const std::string& avatar = "") {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    g_identityPubHex = pubkey;
    g_ordAvatar = avatar;
  }
};

TEST(PaymailNames, NormalisedQuotasAndAddresses) {
  // In the first case the leading space, @ and $ go, the text ends at the next @, the inner space
  // is dropped and the rest is lower-cased, which gives bobsmith. Slashes, ?, # and the non-ASCII
  // bytes are dropped too, while dots, underscores and hyphens stay, so the path-like case gives
  // ab..cde.
  struct Name {
    std::string in, out;
  } names[] = {
      {" @$Bob Smith@example", "bobsmith"}, {"ALICE\r\n", "alice"},     {"ann.lee_1-x", "ann.lee_1-x"},
      {"\xC3\x9cnal", "nal"},               {"@@@", ""},                {"a\tb/../c?d#e", "ab..cde"},
      {"\tbob", "bob"},
  };
  for (const Name& n : names) EXPECT_EQ(NormalizePaymailName(n.in), n.out) << "'" << n.in << "'";

  EXPECT_EQ(QuotaForRole("ARCHITECT"), -1);
  EXPECT_EQ(QuotaForRole("Dev"), 20);
  EXPECT_EQ(QuotaForRole("agent"), 10);
  EXPECT_EQ(QuotaForRole("operator"), 10);
  EXPECT_EQ(QuotaForRole(""), 10);

  EXPECT_TRUE(LooksLikeAddress(kAddress));
  // The filler passes, so the form is checked and not a checksum. One plus 25 characters gives 26,
  // the shortest accepted length, and one plus 34 gives 35, the longest.
  EXPECT_TRUE(LooksLikeAddress("1" + std::string(25, 'x')));
  EXPECT_TRUE(LooksLikeAddress("1" + std::string(34, 'x')));
  EXPECT_FALSE(LooksLikeAddress("1" + std::string(24, 'x'))) << "25 bytes";
  EXPECT_FALSE(LooksLikeAddress("1" + std::string(35, 'x'))) << "36 bytes";
  EXPECT_FALSE(LooksLikeAddress("3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLy"));
  // At 35 characters with a leading 1 this passes on length and first character, so the refusal
  // has to come from the characters that follow.
  EXPECT_FALSE(LooksLikeAddress("1abcdef0123456789abcdef0123456789_0")) << "an inscription origin";
}

TEST_F(PaymailRegistryTest, FirstClaimCreatesTheFileThatLaterOperationsRead) {
  EXPECT_EQ(PaymailNameForPubkey(kAnn), "");
  // The role has nowhere to go while there is no registry, and a later claim does not bring it
  // back: the expected file below has no host_role.
  SetHostRole("dev");
  EXPECT_FALSE(os::FileExists(registry_)) << "reading and the host role never create the registry";

  EXPECT_EQ(Claim("@Ann ", kAnn, kAddress), "");
  // The json object type sorts its keys, so the order written here does not matter and dump(2)
  // gives the exact bytes a save must produce.
  const json expected = {{"names", {{"ann", {{"pubkey", kAnn}, {"address", kAddress}}}}}, {"self", "ann"}};
  EXPECT_EQ(identity_test::FileText(registry_), expected.dump(2)) << "two-space indent, no line break at the end";

  std::string upper = kAnn;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  EXPECT_EQ(PaymailNameForPubkey(upper), "ann") << "keys compare in any case";
  EXPECT_EQ(PaymailNameForPubkey(kBen), "");
}

TEST_F(PaymailRegistryTest, UnreadableOrTrailingContentIsHandled) {
  ASSERT_TRUE(os::WriteFileAtomic(registry_, "{\"self\":\"zed\",\"names\":{\"zed\":{\"pubkey\":\"" + kAnn +
                                                 "\"}}} trailing garbage {",
                                  0600));
  EXPECT_EQ(PaymailNameForPubkey(kAnn), "zed") << "the first JSON value is read, the rest ignored";

  ASSERT_TRUE(os::WriteFileAtomic(registry_, "not json", 0600));
  EXPECT_EQ(PaymailNameForPubkey(kAnn), "");
  EXPECT_EQ(Claim("ann", kAnn), "");
  EXPECT_EQ(Registry()["names"]["ann"]["pubkey"], kAnn) << "a broken file is replaced by the next save";
  EXPECT_EQ(identity_test::FileText(registry_ + ".bad"), "not json") << "after it was set aside";

  // This is valid JSON but no object, so it cannot hold names and is set aside like broken text.
  // The .bad name is already in use, so the copy goes to .bad.1.
  ASSERT_TRUE(os::WriteFileAtomic(registry_, "[1, 2]", 0600));
  EXPECT_EQ(Claim("ann", kAnn), "");
  EXPECT_TRUE(Registry().is_object());
  EXPECT_EQ(identity_test::FileText(registry_ + ".bad.1"), "[1, 2]") << "never over the earlier copy";
  EXPECT_EQ(identity_test::FileText(registry_ + ".bad"), "not json");
}

// A registry that does not parse reads as empty, so the next save holds only the new name: the old file
// goes aside first, every byte of it. Reading alone changes nothing.
TEST_F(PaymailRegistryTest, DamagedRegistryIsSetAsideBeforeTheFirstSave) {
  const std::string whole =
      json({{"names", {{"ann", {{"pubkey", kAnn}}}, {"ben", {{"pubkey", kBen}}}}}, {"self", "ben"}}).dump(2);
  // Cutting 12 characters ends the text inside the key self, after its first two letters. Both
  // names are still complete before the cut, yet nothing of them is recovered.
  const std::string cases[] = {whole.substr(0, whole.size() - 12),
                               "{\"names\": " + test_files::NestedArrays(100000) + "}"};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    // Each case needs an empty folder, since the .bad file left by the first would fail the check
    // for its absence in the second. The pair runs in this order because the framework has already
    // called SetUp once and will call TearDown at the end.
    TearDown();
    SetUp();
    ASSERT_TRUE(os::WriteFileAtomic(registry_, text, 0600));
    EXPECT_EQ(PaymailNameForPubkey(kAnn), "");
    SetIdentity(kAnn);
    SetOrdAddress(kOrdAddress);
    EXPECT_EQ(identity_test::FileText(registry_), text) << "only a save moves it";
    EXPECT_FALSE(os::FileExists(registry_ + ".bad"));

    EXPECT_EQ(Claim("cat", kAnn), "");
    EXPECT_EQ(identity_test::FileText(registry_ + ".bad"), text);
    EXPECT_EQ(Registry(), json({{"names", {{"cat", {{"pubkey", kAnn}}}}}, {"self", "cat"}}));
    EXPECT_EQ(Claim("dan", kAnn), "");
    EXPECT_FALSE(os::FileExists(registry_ + ".bad.1")) << "a good file is replaced, not set aside";
  }
}

// A registry that cannot be read may hold every name: no operation writes over it, and the legacy copy
// is not brought in over it either.
TEST_F(PaymailRegistryTest, UnreadableRegistryIsNeverWrittenOver) {
  ASSERT_TRUE(os::MakeDirectories(legacyFolder_));
  ASSERT_TRUE(os::WriteFileAtomic(legacyFolder_ + "/veldomark_paymail.json",
                                  json({{"names", {{"old", {{"pubkey", kAnn}}}}}}).dump(), 0600));
  const std::string text = json({{"names", {{"ann", {{"pubkey", kAnn}}}}}, {"self", "ann"}}).dump(2);
  for (test_files::Unreadable kind : {test_files::Unreadable::kMode000, test_files::Unreadable::kSocketNode}) {
    if (!test_files::CanMakeUnreadable(kind)) continue;
    SCOPED_TRACE(test_files::UnreadableName(kind));
    os::RemoveFile(registry_);
    ASSERT_TRUE(test_files::PutUnreadable(kind, registry_, text));
    // Ann owns ann in the unreadable file and old in the legacy one, so an empty answer shows that
    // neither was used.
    EXPECT_EQ(PaymailNameForPubkey(kAnn), "");
    EXPECT_EQ(Claim("cat", kAnn), "could not write paymail registry");
    SetIdentity(kAnn, "origin_0");
    EXPECT_EQ(SetAvatar(), "could not write paymail registry");
    SetHostRole("dev");
    EXPECT_TRUE(test_files::StillUnreadable(kind, registry_, text));
    EXPECT_FALSE(os::FileExists(registry_ + ".bad"));
  }
}

TEST_F(PaymailRegistryTest, AFailedSaveReportsIt) {
  ASSERT_TRUE(os::MakeDirectory(registry_));  // a folder where the file belongs cannot be replaced
  EXPECT_EQ(Claim("ann", kAnn), "could not write paymail registry");
  SetIdentity(kAnn, "origin_0");
  EXPECT_EQ(SetAvatar(), "could not write paymail registry");
}

TEST_F(PaymailRegistryTest, QuotaOfNewNamesByRole) {
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Claim("n" + std::to_string(i), kAnn), "") << i;
  EXPECT_EQ(Claim("n10", kAnn), "paymail quota reached (10 free labels per identity)");
  EXPECT_FALSE(Registry()["names"].contains("n10"));
  EXPECT_EQ(Registry()["self"], "n9") << "a refusal changes nothing";
  EXPECT_EQ(Claim("N3", kAnn), "") << "an own name can be recorded again";
  EXPECT_EQ(Claim("b0", kBen), "") << "the quota counts per identity";

  // Ann holds ten names and b0 is Ben's, so the limit of 20 leaves room for n10 to n19. The role
  // is planted straight in the file, and the next claim goes by it.
  json doc = Registry();
  doc["host_role"] = "dev";
  WriteRegistry(doc);
  for (int i = 10; i < 20; ++i) ASSERT_EQ(Claim("n" + std::to_string(i), kAnn), "") << i;
  EXPECT_EQ(Claim("n20", kAnn), "paymail quota reached (20 free labels per identity)");

  doc = Registry();
  doc["host_role"] = "architect";
  WriteRegistry(doc);
  for (int i = 20; i < 25; ++i) EXPECT_EQ(Claim("n" + std::to_string(i), kAnn), "") << i;
}

TEST_F(PaymailRegistryTest, NamesOfOthersAndOwnerlessNames) {
  EXPECT_EQ(Claim("bob", kBen), "");
  const std::string before = identity_test::FileText(registry_);
  EXPECT_EQ(Claim("@Bob", kAnn), std::string("bob@") + SERVICE_DOMAIN + " is already taken");
  EXPECT_EQ(identity_test::FileText(registry_), before);

  // An entry without a key is taken over by the first identity, even with a full quota.
  json doc = Registry();
  // This entry has no pubkey, and a0 to a9 fill Ann's quota. A new name would be refused at this
  // point; taking over an existing entry is not counted as one.
  doc["names"]["free"] = {{"address", "1old"}};
  for (int i = 0; i < 10; ++i) doc["names"]["a" + std::to_string(i)] = {{"pubkey", kAnn}};
  WriteRegistry(doc);
  EXPECT_EQ(Claim("free", kAnn), "");
  EXPECT_EQ(Registry()["names"]["free"], json({{"pubkey", kAnn}}));
}

TEST_F(PaymailRegistryTest, RecordingAgainReplacesTheEntry) {
  WriteRegistry({{"names",
                  {{"ann", {{"pubkey", kAnn}, {"address", "1old"}, {"ordAddress", kOrdAddress}, {"avatar", "av_1"},
                            {"ord", "ord_1"}, {"extra", 1}}},
                   {"zed", {{"pubkey", kAnn}, {"ord", "ord_z"}, {"avatar", "av_z"}}}}},
                 {"avatars", {{kAnn, "av_map"}}}});
  EXPECT_EQ(Claim("ann", kAnn, ""), "");
  EXPECT_EQ(Registry()["names"]["ann"], json({{"pubkey", kAnn}, {"ord", "ord_1"}, {"avatar", "av_1"}}))
      << "ordAddress and other keys are gone, ord and avatar stay, no address without a known one";

  // A new name inherits ord from the identity's first entry and the avatar from "avatars".
  EXPECT_EQ(Claim("new", kAnn, kAddress), "");
  // First means first in sorted key order: ann comes before zed, so ord_1 is taken and not ord_z.
  EXPECT_EQ(Registry()["names"]["new"],
            json({{"pubkey", kAnn}, {"address", kAddress}, {"ord", "ord_1"}, {"avatar", "av_map"}}));
}

TEST_F(PaymailRegistryTest, NameForAnIdentityPrefersSelfThenTheSmallest) {
  WriteRegistry({{"self", "zed"},
                 {"names",
                  {{"zed", {{"pubkey", kAnn}}}, {"amy", {{"pubkey", kAnn}}}, {"Bob", {{"pubkey", kAnn}}},
                   {"aaa", {{"pubkey", kBen}}}, {"a", "not an entry"}, {"@@", {{"pubkey", kAnn}}}}}});
  EXPECT_EQ(PaymailNameForPubkey(kAnn), "zed");
  json doc = Registry();
  doc["self"] = "aaa";  // another identity's name
  WriteRegistry(doc);
  // Ann's usable names are amy, bob and zed. In raw byte order Bob would come before amy, as
  // capitals sort before small letters, so this answer shows that normalised forms are compared.
  // The entry a is a string and @@ normalises to nothing, so neither counts.
  EXPECT_EQ(PaymailNameForPubkey(kAnn), "amy");
  doc["names"].erase("amy");
  WriteRegistry(doc);
  EXPECT_EQ(PaymailNameForPubkey(kAnn), "bob") << "names compare in their normalised form";
}

TEST_F(PaymailRegistryTest, HostRoleIsStoredOnlyWhenItChanges) {
  EXPECT_EQ(Claim("ann", kAnn), "");
  // The cases share one file and their order matters: before each null case a role is stored, so
  // its absence afterwards shows that it was removed and not merely left unset.
  struct Case {
    const char* role;
    const char* stored;  // null: absent
  } cases[] = {{"AGENT", "agent"}, {"Default", nullptr}, {"architect", "architect"},
               {"admin", nullptr}, {"Dev", "dev"},       {"", nullptr}};
  for (const Case& c : cases) {
    SetHostRole(c.role);
    const json doc = Registry();
    if (c.stored) {
      EXPECT_EQ(doc.value("host_role", ""), c.stored) << c.role;
    } else {
      EXPECT_FALSE(doc.contains("host_role")) << c.role;
    }
  }
  SetHostRole("operator");
  const ino_t written = Inode(registry_);
  SetHostRole("OPERATOR");
  EXPECT_EQ(Inode(registry_), written) << "the same role is not written again";
}

TEST_F(PaymailRegistryTest, OrdinalsAddressOfTheIdentity) {
  WriteRegistry({{"names",
                  {{"ann", {{"pubkey", kAnn}, {"ord", kAddress}}},
                   {"amy", {{"pubkey", kAnn}, {"ord", "abc_0"}}},
                   {"ben", {{"pubkey", kBen}}}}}});
  const std::string before = identity_test::FileText(registry_);
  SetIdentity(kAnn);
  // Each value fails in its own way: the first has 25 characters, one too few; the second has 34
  // but starts with 3; the third has 31 and starts with 1 but contains an underscore.
  for (const std::string& bad : {std::string("1" + std::string(24, 'x')), std::string("3" + std::string(33, 'x')),
                                std::string("1abcdef0123456789abcdef012345_0")}) {
    SetOrdAddress(bad);
    EXPECT_EQ(identity_test::FileText(registry_), before) << bad;
  }
  SetOrdAddress(kOrdAddress);
  // One call updates both of Ann's entries and leaves Ben's alone. The entry ann held an address
  // in ord, which is removed, while abc_0 does not have the form of an address and stays.
  const json names = Registry()["names"];
  EXPECT_EQ(names["ann"], json({{"pubkey", kAnn}, {"ordAddress", kOrdAddress}})) << "an address in ord is dropped";
  EXPECT_EQ(names["amy"], json({{"pubkey", kAnn}, {"ord", "abc_0"}, {"ordAddress", kOrdAddress}}));
  EXPECT_EQ(names["ben"], json({{"pubkey", kBen}}));

  const ino_t written = Inode(registry_);
  SetOrdAddress(kOrdAddress);
  EXPECT_EQ(Inode(registry_), written) << "nothing changed, nothing written";

  os::RemoveFile(registry_);
  SetOrdAddress(kAddress);
  EXPECT_FALSE(os::FileExists(registry_));
}

TEST_F(PaymailRegistryTest, AvatarOfTheIdentity) {
  SetIdentity("");
  EXPECT_EQ(SetAvatar(), "no identity pubkey");

  WriteRegistry({{"names", {{"ann", {{"pubkey", kAnn}}}, {"ben", {{"pubkey", kBen}, {"avatar", "b_0"}}}}},
                 {"avatars", {{kBen, "b_0"}}}});
  SetIdentity(kAnn, "a_0");
  EXPECT_EQ(SetAvatar(), "");
  json doc = Registry();
  EXPECT_EQ(doc["avatars"], json({{kAnn, "a_0"}, {kBen, "b_0"}}));
  EXPECT_EQ(doc["names"]["ann"]["avatar"], "a_0");

  SetIdentity(kAnn, "");
  EXPECT_EQ(SetAvatar(), "");
  doc = Registry();
  EXPECT_EQ(doc["avatars"], json({{kBen, "b_0"}}));
  EXPECT_FALSE(doc["names"]["ann"].contains("avatar"));
  EXPECT_EQ(doc["names"]["ben"]["avatar"], "b_0");

  os::RemoveFile(registry_);
  // Unlike SetOrdAddress, this creates the registry even when there is no name and no avatar to
  // store.
  EXPECT_EQ(SetAvatar(), "");
  EXPECT_EQ(Registry(), json({{"names", json::object()}, {"avatars", json::object()}})) << "it always saves";
}

TEST_F(PaymailRegistryTest, LegacyRegistryIsCopiedOnce) {
  ASSERT_TRUE(os::MakeDirectories(legacyFolder_));
  const std::string legacy = legacyFolder_ + "/veldomark_paymail.json";
  ASSERT_TRUE(os::WriteFileAtomic(legacy, json({{"names", {{"old", {{"pubkey", kAnn}}}}}}).dump(), 0600));

  EXPECT_EQ(PaymailNameForPubkey(kAnn), "old");
  EXPECT_EQ(Registry()["names"]["old"]["pubkey"], kAnn) << "copied to the data folder";
  EXPECT_TRUE(os::FileExists(legacy)) << "the legacy file stays";

  ASSERT_TRUE(os::WriteFileAtomic(legacy, json({{"names", {{"newer", {{"pubkey", kAnn}}}}}}).dump(), 0600));
  EXPECT_EQ(PaymailNameForPubkey(kAnn), "old") << "later edits of the legacy file are ignored";
}

TEST_F(PaymailRegistryTest, ConcurrentClaimsKeepEveryName) {
  // Two identities record names at once while the host role changes underneath: each operation loads and
  // saves the whole file, so a lost update would drop names.
  auto claimAll = [](const std::string& prefix, const std::string& pubkey, std::string* failure) {
    // Eight names stay under the quota whichever role is in force, agent with 10 or dev with 20,
    // so a refusal here would point to something other than the limit.
    for (int i = 0; i < 8; ++i) {
      const std::string result = Claim(prefix + std::to_string(i), pubkey);
      if (!result.empty() && failure->empty()) *failure = result;
    }
  };
  std::string annFailure, benFailure;
  std::thread ann(claimAll, "ann", kAnn, &annFailure);
  std::thread ben(claimAll, "ben", kBen, &benFailure);
  // This thread takes no lock of its own, so it is up to the registry functions themselves to keep
  // a role change from falling between the load and the save of a claim.
  std::thread roles([] {
    for (int i = 0; i < 8; ++i) SetHostRole(i % 2 ? "dev" : "agent");
  });
  ann.join();
  ben.join();
  roles.join();
  EXPECT_EQ(annFailure, "");
  EXPECT_EQ(benFailure, "");
  const json names = Registry()["names"];
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(names.value("ann" + std::to_string(i), json()).value("pubkey", ""), kAnn) << i;
    EXPECT_EQ(names.value("ben" + std::to_string(i), json()).value("pubkey", ""), kBen) << i;
  }
}

}  // namespace
