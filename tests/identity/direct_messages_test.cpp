// Direct messages as the report sends them: the envelope opened from both ends with an independent
// decryption, the own key pair's cache and its wiping, and every refusal with the record left as it was.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "identity/direct_messages.h"
#include "identity/encryption_keys.h"
#include "identity/identity_settings.h"
#include "identity/paymail_service.h"
#include "tests/identity/key_directory_fixture.h"
#include "tests/identity/random_script.h"
#include "tests/support/bie1_decrypt.h"
#include "tests/support/fixture_wallet_keys.h"
#include "tests/support/operator_test_key.h"
#include "wallet/store/hd_wallet.h"

namespace {

using nlohmann::json;
using random_script::Bytes;
using random_script::Failure;
using random_script::Repeat;
using random_script::ScopedScript;

// Goes into one part as a whole; the tests expect these exact bytes back after decryption.
const char kReport[] = "Ball went through the paddle at level 4. Txid in the next line.";

// Eight strings that start out empty, so a test fills only the parts it needs.
// EncryptDirectMessage gets the bare array, and p[0] ends up in pmessage1, p[7] in pmessage8.
struct Parts {
  std::string p[8];
};

// Built anew on each call, so a test can hand one copy to the encryption and compare the result
// with an untouched one.
json ReportRecord() {
  return json{{"protocol", "ZPX-Notes"}, {"type", "report"}, {"handle", "bob"}, {"to_handle", OPERATOR_HANDLE}};
}

// The base for tests that start with no wallet connected. Its helpers reach the wallet's globals
// only under g_walletMutex and return copies, so no reference outlives the lock.
class DirectMessageTest : public identity_test::KeyDirectoryTest {
 protected:
  // Changes the alias alone and leaves the cached key pair as it is, so the next load has to
  // notice by itself that the cached handle no longer fits.
  static void SetAlias(const std::string& alias) {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    g_paymailAlias = alias;
  }
  static std::string OwnHandle() {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    return g_ownEncHandle;
  }
  // Reads the cached private key directly. Going through LoadOwnEncryptionKeys would set off a new
  // load and hide whether the cache had been wiped.
  static std::string OwnPriv() {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    return g_ownEncPrivHex;
  }

  // The content key, opened from both wraps, which must agree.
  static std::string OpenBothWraps(const json& record) {
    std::string toOperator, toMe;
    // A missing wrap is read as an empty string instead of throwing. The checks are EXPECT because
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(bie1_test::Bie1Decrypt(record.value("wrap_to", ""), operator_test_key::kPriv, toOperator));
    EXPECT_TRUE(bie1_test::Bie1Decrypt(record.value("wrap_me", ""), fixture::kEncryption.priv, toMe));
    EXPECT_EQ(toOperator.size(), 32u);
    EXPECT_EQ(toOperator, toMe);
    return toOperator;
  }
};

// The fixture wallet with the alias "Bob" (settled to "bob"), connected; the operator's key on file as start-up
// writes it.
class ConnectedTest : public DirectMessageTest {
 protected:
  // The skip returns from SetUp and gtest then leaves out the test body, so each ConnectedTest
  // body can rely on a connected wallet and the operator's key.
  void SetUp() override {
    DirectMessageTest::SetUp();
    // The edit is made on the wallet file's JSON. The capital B matters: the tests expect the
    // cached handle and the key file under "bob".
    LoadFixtureWallet([](json& file) { file["paymail"] = "Bob"; });
    if (!IsWalletConnected()) GTEST_SKIP() << "this build cannot connect a wallet yet";
    InstallOperatorEncryptionKey();
  }
};

TEST_F(ConnectedTest, AReportOpensWithTheOperatorsKeyAndWithTheSendersOwn) {
  Parts parts;
  parts.p[0] = kReport;
  json record = ReportRecord();
  // Starts with old text, so the check after the call proves that success clears the error.
  std::string error = "stale";
  ASSERT_TRUE(EncryptDirectMessage(parts.p, "bob", OPERATOR_HANDLE, record, error)) << error;
  EXPECT_EQ(error, "");

  json expectedKeys = ReportRecord();
  // Only the names count here, so null stands in for the values. A json object iterates in key
  // order, whatever the order of insertion, so the two lists match exactly when no field is
  // missing or extra.
  for (const char* key : {"pmessage1", "enc_v", "enc_pub", "wrap_to", "wrap_me"}) expectedKeys[key] = nullptr;
  std::vector<std::string> keys, expected;
  for (auto& item : record.items()) keys.push_back(item.key());
  for (auto& item : expectedKeys.items()) expected.push_back(item.key());
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(record["enc_v"], 2);
  EXPECT_TRUE(record["enc_v"].is_number_integer());
  EXPECT_EQ(record["enc_pub"], fixture::kEncryption.pub);
  // A 32-byte content key is padded to 48 bytes, so a wrap has 4 + 33 + 48 + 32 = 117 bytes, or
  // 234 hex digits.
  EXPECT_EQ(record["wrap_to"].get<std::string>().size(), 234u);
  EXPECT_EQ(record["wrap_me"].get<std::string>().size(), 234u);

  const std::string contentKey = OpenBothWraps(record);
  std::string text;
  ASSERT_TRUE(bie1_test::DecryptPart(record["pmessage1"], contentKey, text));
  EXPECT_EQ(text, kReport);

  // The sender's key is in the directory under its handle, memory and file, with the time of publication.
  EXPECT_EQ(LookupEncPub("@Bob"), fixture::kEncryption.pub);
  const EncryptionKeyFile own = ReadEncryptionKeyFile("bob");
  EXPECT_EQ(own.pubHex, fixture::kEncryption.pub);
  // A lower bound in Unix seconds: an unset stamp of 0 fails, and the test needs no fixed clock.
  EXPECT_GT(own.ts, 1700000000);
}

TEST_F(ConnectedTest, OnlyTheLeadingNonEmptyPartsAreSentAndEachOpens) {
  // The field sent is the length of the unbroken run of non-empty parts from the front. With
  // "one", "two", five empty parts and "eight" it is 2: the first empty part ends the message and
  // "eight" is dropped.
  const struct {
    const char* what;
    std::vector<std::string> parts;
    size_t sent;
  } cases[] = {
      {"three parts, the second empty", {"first", "", "third"}, 1},
      {"eight parts", {"p1", "p2", "p3", "p4", "p5", "p6", "p7", std::string(3000, 'x')}, 8},
      {"two parts then empty ones", {"one", "two", "", "", "", "", "", "eight"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Parts parts;
    for (size_t i = 0; i < c.parts.size(); ++i) parts.p[i] = c.parts[i];
    json record = json::object();
    std::string error;
    ASSERT_TRUE(EncryptDirectMessage(parts.p, "bob", OPERATOR_HANDLE, record, error)) << error;
    const std::string contentKey = OpenBothWraps(record);
    for (size_t i = 1; i <= 8; ++i) {
      const std::string field = "pmessage" + std::to_string(i);
      EXPECT_EQ(record.contains(field), i <= c.sent) << field;
      // Has to come before c.parts[i - 1] is read: the first case lists only three parts, while i
      // runs to 8.
      if (i > c.sent) continue;
      std::string text;
      ASSERT_TRUE(bie1_test::DecryptPart(record[field], contentKey, text)) << field;
      EXPECT_EQ(text, c.parts[i - 1]);
    }
  }
}

TEST_F(ConnectedTest, TwoMessagesOfOneTextShareOnlyTheVersionAndTheSendersKey) {
  Parts parts;
  parts.p[0] = kReport;
  json first = json::object(), second = json::object();
  std::string error;
  ASSERT_TRUE(EncryptDirectMessage(parts.p, "bob", OPERATOR_HANDLE, first, error));
  ASSERT_TRUE(EncryptDirectMessage(parts.p, "bob", OPERATOR_HANDLE, second, error));
  for (const char* field : {"pmessage1", "wrap_to", "wrap_me"}) EXPECT_NE(first[field], second[field]) << field;
  // The first 32 hex digits of a part are its 16-byte IV. They are compared apart from the
  // ciphertext, since a part could differ as a whole and still reuse the IV.
  EXPECT_NE(first["pmessage1"].get<std::string>().substr(0, 32), second["pmessage1"].get<std::string>().substr(0, 32))
      << "a fresh IV";
  EXPECT_NE(OpenBothWraps(first), OpenBothWraps(second)) << "a fresh content key";
  EXPECT_EQ(first["enc_v"], second["enc_v"]);
  EXPECT_EQ(first["enc_pub"], second["enc_pub"]);
}

TEST_F(ConnectedTest, WithoutTheRecipientsKeyTheTextNamesTheHandleAsNormalised) {
  Parts parts;
  parts.p[0] = kReport;
  // Outer blanks are trimmed first, then one leading @ or $ is dropped, with no second trim: "@
  // Ann" becomes " Ann" with its blank. The letters keep their case in the message, so "@Op" is
  // named as "Op".
  const struct {
    const char* handle;
    const char* named;
  } cases[] = {{"@Op", "Op"}, {"  $Zed ", "Zed"}, {"@ Ann", " Ann"}, {"../x", "../x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handle);
    json record = ReportRecord();
    std::string error;
    EXPECT_FALSE(EncryptDirectMessage(parts.p, "bob", c.handle, record, error));
    EXPECT_EQ(error, std::string("no encryption key on file for @") + c.named +
                         ". They need to join a channel once with this version so their key is published.");
    // The recipient's key is looked up before any field is written.
    EXPECT_EQ(record, ReportRecord());
  }
}

TEST_F(ConnectedTest, FailuresLeaveTheRecordAsItWasUntilThePartsAreEncrypted) {
  const std::string e1(64, '1'), e2(64, '2'), iv(32, '3');
  // Each list of draws stops the encryption one step later. The order of the draws is fixed: 32
  // bytes for the content key, 32 for the recipient's ephemeral key, 32 for the sender's, then a
  // 16-byte IV for each part. A change to that order in EncryptDirectMessage breaks these cases.
  const struct {
    const char* what;
    std::vector<random_script::Draw> draws;
    const char* error;
    // The fields that a failed call leaves behind. Each part is stored as soon as it is encrypted,
    // but the wraps and the version are not there yet when the second part fails, so pmessage1
    // stands alone. A false result therefore does not promise an unchanged record.
    std::vector<const char*> added;
  } cases[] = {
      {"no content key", {Failure()}, "RNG failed", {}},
      {"no ephemeral key for the recipient", {Repeat(7, 32), Failure()}, "failed to wrap direct-message key", {}},
      {"only zero ephemeral keys for the sender",
       {Repeat(7, 32), Bytes(e1), Repeat(0, 32), Repeat(0, 32), Repeat(0, 32), Repeat(0, 32), Repeat(0, 32),
        Repeat(0, 32), Repeat(0, 32), Repeat(0, 32)},
       "failed to wrap direct-message key",
       {}},
      {"no IV for the first part", {Repeat(7, 32), Bytes(e1), Bytes(e2), Failure()},
       "failed to encrypt direct message", {}},
      {"no IV for the second part", {Repeat(7, 32), Bytes(e1), Bytes(e2), Bytes(iv), Failure()},
       "failed to encrypt direct message", {"pmessage1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Parts parts;
    parts.p[0] = "first";
    parts.p[1] = "second";
    json record = ReportRecord();
    std::string error;
    {
      // The script is destroyed at the end of this block, so its draws serve this one call.
      ScopedScript random(c.draws);
      EXPECT_FALSE(EncryptDirectMessage(parts.p, "bob", OPERATOR_HANDLE, record, error));
    }
    EXPECT_EQ(error, c.error);
    json expected = ReportRecord();
    // Takes over the actual ciphertext, as only its presence is in question. If the field is
    // absent, "<missing>" goes into the expected record and the comparison fails.
    for (const char* field : c.added) expected[field] = record.value(field, "<missing>");
    EXPECT_EQ(record, expected);
  }

  // A recipient key that is no point of the curve cannot be wrapped to.
  StoreEncPub("offcurve", "02" + std::string(62, '0') + "05", 10);
  Parts parts;
  parts.p[0] = "text";
  json record = ReportRecord();
  std::string error;
  // The stored key is found, so the refusal comes from the wrap and not from the lookup, as the
  // error text shows.
  EXPECT_FALSE(EncryptDirectMessage(parts.p, "bob", "offcurve", record, error));
  EXPECT_EQ(error, "failed to wrap direct-message key");
  EXPECT_EQ(record, ReportRecord());
}

TEST_F(DirectMessageTest, WithoutAConnectedWalletNothingIsEncrypted) {
  // With the operator's key on file, a missing recipient key cannot be the cause of the refusal;
  // only the wallet is left.
  InstallOperatorEncryptionKey();
  Parts parts;
  parts.p[0] = kReport;
  json record = ReportRecord();
  std::string error;
  EXPECT_FALSE(EncryptDirectMessage(parts.p, "bob", OPERATOR_HANDLE, record, error));
  EXPECT_EQ(error, "Connect Kivo");
  EXPECT_EQ(record, ReportRecord());
  EXPECT_EQ(LookupEncPub("bob"), "") << "nothing was published";

  // A connected wallet without an alias cannot send either.
  LoadFixtureWallet();
  // Without an edit of its file the fixture wallet has no alias, so being connected is not enough
  // to send.
  ASSERT_EQ(CurrentPaymailName(), "");
  EXPECT_FALSE(EncryptDirectMessage(parts.p, "", OPERATOR_HANDLE, record, error));
  EXPECT_EQ(error, "Connect Kivo");
  EXPECT_EQ(record, ReportRecord());
}

TEST_F(ConnectedTest, TheOwnKeysAreDerivedPerAliasPublishedAndWipedWithTheWallet) {
  std::string pub, priv, error;
  ASSERT_TRUE(LoadOwnEncryptionKeys(pub, priv, error)) << error;
  EXPECT_EQ(pub, fixture::kEncryption.pub);
  EXPECT_EQ(priv, fixture::kEncryption.priv);
  EXPECT_EQ(OwnHandle(), "bob");
  EXPECT_EQ(ReadEncryptionKeyFile("bob").pubHex, fixture::kEncryption.pub);

  // A new alias derives again and publishes under the new name.
  SetAlias("Carol");
  ASSERT_TRUE(LoadOwnEncryptionKeys(pub, priv, error)) << error;
  EXPECT_EQ(OwnHandle(), "carol");
  // The key is the same as for "bob": it depends on the wallet, not on the alias. Only the cached
  // handle and the directory entry are new.
  EXPECT_EQ(pub, fixture::kEncryption.pub);
  EXPECT_EQ(ReadEncryptionKeyFile("carol").pubHex, fixture::kEncryption.pub);

  // Forgetting the wallet wipes the pair at once; the next load finds no wallet.
  {
    // The wallet and its id are dropped under one lock, so no other thread that takes the lock
    // sees one without the other.
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    ForgetWallet();
    g_boundWalletId.clear();
  }
  // Looks at the cache before the next load, so the wipe is shown to be the work of ForgetWallet.
  EXPECT_EQ(OwnPriv(), "");
  EXPECT_EQ(OwnHandle(), "");
  // Old values on purpose: a failed load has to empty both outputs, or a caller could go on with
  // the key of a forgotten wallet.
  pub = "stale";
  priv = "stale";
  EXPECT_FALSE(LoadOwnEncryptionKeys(pub, priv, error));
  EXPECT_EQ(error, "Connect Kivo");
  EXPECT_EQ(pub, "");
  EXPECT_EQ(priv, "");
}

}  // namespace
