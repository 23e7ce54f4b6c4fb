// Signed records: the player's score and report records signed with the fixture wallet's identity key and
// checked against the key the service stand-in publishes, and the check of records read from the chain.
#include "identity/record_signing.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>

#include "identity/identity_keys.h"
#include "identity/identity_signature.h"
#include "identity/paymail_service.h"
#include "identity/signing_strings.h"
#include "tests/identity/identity_fixture.h"
#include "tests/support/fixture_wallet_keys.h"
#include "wallet/wallet_settings.h"

using nlohmann::json;

namespace {

// Another player's wallet (the BIP39 test vector of all-ones entropy).
const char kOtherMnemonic[] = "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong";
// SignRecord gives this one text for each failure of its self-check: another published key, a 404,
// a dropped connection, or a record without a required field. The tests compare it whole, so its
// wording and the one in SignRecord must change together.
const char kPkiText[] = "identity signature did not verify against " SERVICE_DOMAIN " PKI";

// Scripted replies and request counts both go by this text, so Publish, Script and Lookups must
// build the address here to speak of the same alias.
std::string LookupUrl(const std::string& alias) {
  return "https://" + stand_in::ServiceHost() + "/api/bsvalias/id/" + alias + "@" + SERVICE_DOMAIN;
}

// Publishing again changes the answer to later requests only. A key that was already looked up
// stays in use until it is 30 minutes old, so a test that changes a key must also move the ticks.
void Publish(const std::string& alias, const std::string& key) {
  stand_in::Script("GET", LookupUrl(alias), stand_in::Json(200, json{{"pubkey", key}}.dump()));
}

// Holds what the application fills in before signing: no actor, pubkey or sig. SignRecord adds
// those, while a test that signs with Resign has to set the actor itself. The signature covers
// "score" but not "tape", which VerifyRecordRules shows by changing each after signing.
json ScoreRecord() {
  return json{{"protocol", "ZPX-Notes"},
              {"type", "arcade_score"},
              {"location", "arcade"},
              {"handle", "bob"},
              {"game", "brikfall"},
              {"score", 1234},
              {"week", 1700438400},
              {"entry", std::string(64, 'a')},
              {"pay_addr", fixture::kReceive[0].address},
              {"tape", "0102"},
              {"tape_hash", std::string(64, 'b')},
              {"ts", 1700500000}};
}

// The second record type, whose signature covers "enc_pub" where the score record's covers
// "score".
json ReportRecord() {
  return json{{"protocol", "ZPX-Notes"},
              {"type", "report"},
              {"app", "V-Brikfall"},
              {"handle", "bob"},
              {"to_handle", "operator"},
              {"location", "arcade"},
              {"game", "brikfall"},
              {"ts", 1700500000},
              {"pmessage1", "c2VjcmV0"},
              {"enc_v", 2},
              {"enc_pub", fixture::kEncryption.pub},
              {"wrap_to", "00"},
              {"wrap_me", "11"}};
}

// Gives each test an empty key cache and a tick count that moves only when the test moves it, so
// that the number of lookups and the age of a looked-up key are exact.
class RecordSigningTest : public identity_test::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // A key remembered from an earlier test would answer without a request, and the lookup counts
    // would come out too low.
    identity_test::ForgetIdentityKeys();
    os::SetTestTicks(1000000);
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the real clock is back before the base fixture cleans
    // up.
    os::ReleaseTestTicks();
    ServiceTest::TearDown();
  }

  // The fixture wallet with the alias "bob".
  void LoadBob() {
    // The wallet stores the bare alias; signing then writes it as the record's "actor".
    LoadFixtureWallet([](json& w) { w["paymail"] = "bob"; });
  }

  // Signs the record as it stands with the loaded wallet's identity key, under the given key names.
  static void Resign(json& record, const char* keyName = "pubkey", const char* sigName = "sig") {
    // Goes round SignRecord on purpose: no actor or ts is filled in and no self-check runs, so
    // records that SignRecord would refuse can still carry a genuine signature. The signing string
    // is built before the key and signature are stored and verifies after, so it can't depend on
    // either, and a signed record can be signed again.
    std::string pubkey, signature, error;
    ASSERT_TRUE(IdentitySign(BuildSigningString(record), pubkey, signature, error)) << error;
    record[keyName] = pubkey;
    record[sigName] = signature;
  }

  // Counts requests sent, not keys received: a dropped connection or a 404 counts too.
  static size_t Lookups(const std::string& alias) { return stand_in::RequestsTo("GET", LookupUrl(alias)).size(); }
};

TEST_F(RecordSigningTest, ScoreAndReportRecordsSignAndVerify) {
  LoadBob();
  Publish("bob", fixture::kIdentity.pub);
  // Taken by value, because the elements of an initializer list are const and SignRecord edits the
  // record in place.
  for (json record : {ScoreRecord(), ReportRecord()}) {
    const std::string type = record["type"];
    // Kept from before signing, to prove below that no field of the application's was altered or
    // dropped.
    const json built = record;
    std::string error = "untouched";
    ASSERT_TRUE(SignRecord(record, error)) << type << ": " << error;
    EXPECT_EQ(error, "untouched") << "written only on failure";
    EXPECT_EQ(record["actor"], "bob");
    EXPECT_EQ(record["pubkey"], fixture::kIdentity.pub);
    EXPECT_EQ(record["ts"], 1700500000) << "an integer ts is kept";
    // Without a full paymail the field has to be absent, not present and empty.
    const std::string full = FullPaymail();
    if (full.empty())
      EXPECT_FALSE(record.contains("paymail")) << type;
    else
      EXPECT_EQ(record["paymail"], full) << type;
    ASSERT_TRUE(record["sig"].is_string());
    EXPECT_EQ(record["sig"].get<std::string>().size(), 88u);
    EXPECT_TRUE(VerifySignedMessage(BuildSigningString(record), fixture::kIdentity.pub, record["sig"].get<std::string>()));
    // Only the signer's fields were added.
    json stripped = record;
    // Erasing a key that is absent does nothing, so "paymail" can stand in the list even when it
    // was not added.
    for (const char* added : {"actor", "paymail", "pubkey", "sig"}) stripped.erase(added);
    EXPECT_EQ(stripped, built) << type;
    EXPECT_TRUE(VerifyRecord(record)) << type;

    // Changing any covered field breaks it.
    json changed = record;
    // The new value is as well formed as the old one (another real key, or 1235 for 1234), so only
    // the signature can give the change away.
    changed[type == "report" ? "enc_pub" : "score"] = type == "report" ? json(fixture::kOrdinals0.pub) : json(1235);
    EXPECT_FALSE(VerifyRecord(changed)) << type;
  }
  // Two signings and four direct checks have run by now, all on one request.
  EXPECT_EQ(Lookups("bob"), 1u) << "the self-checks share one lookup";
}

TEST_F(RecordSigningTest, ARetriedSignatureAsksTheServiceAgainAfterAFailedLookup) {
  LoadBob();
  stand_in::Reply dropped;
  dropped.dropConnection = true;
  // The replies are used in order: the first request loses its connection, the second gets the
  // key.
  stand_in::Script("GET", LookupUrl("bob"),
                   std::vector<stand_in::Reply>{dropped, stand_in::Json(200, json{{"pubkey", fixture::kIdentity.pub}}.dump())});
  json first = ScoreRecord();
  std::string error;
  EXPECT_FALSE(SignRecord(first, error));
  EXPECT_EQ(error, kPkiText);

  // The press ten seconds later is the player's retry, not the board's: it is answered by the service.
  os::AdvanceTestTicks(10000);
  // Ten seconds is well inside the two minutes for which VerifyRecord goes by a failed lookup (see
  // BoardOfRecordsCostsOneLookupPerActor). The second request therefore shows that signing does
  // not settle for a remembered failure.
  json second = ScoreRecord();
  error.clear();
  EXPECT_TRUE(SignRecord(second, error)) << error;
  EXPECT_EQ(Lookups("bob"), 2u);
}

TEST_F(RecordSigningTest, TimestampsAreCompletedUnlessNumbers) {
  LoadBob();
  Publish("bob", fixture::kIdentity.pub);
  // Read before any signing, so a ts filled in later can't be smaller.
  const int64_t before = os::UnixTimeSeconds();
  // What counts is the JSON type, not whether the value could be read as a time: 12.5 is kept,
  // while "1700000000" is replaced by an integer. VerifyRecord is more lenient and accepts a text
  // of digits.
  struct Case {
    const char* name;
    json ts;  // null: no "ts"
    bool kept;
  } cases[] = {{"integer", 1700000000, true},
               {"float", 12.5, true},
               {"text of digits", "1700000000", false},
               {"missing", nullptr, false},
               {"boolean", true, false}};
  for (const Case& c : cases) {
    json record = ScoreRecord();
    // Storing null would leave a "ts" field that holds null; the case is about a record with no
    // such field.
    if (c.ts.is_null())
      record.erase("ts");
    else
      record["ts"] = c.ts;
    std::string error;
    EXPECT_TRUE(SignRecord(record, error)) << c.name << ": " << error;
    if (c.kept) {
      EXPECT_EQ(record["ts"], c.ts) << c.name;
    } else {
      ASSERT_TRUE(record["ts"].is_number_integer()) << c.name;
      EXPECT_GE(record["ts"].get<int64_t>(), before) << c.name;
    }
  }
}

// There are two kinds of refusal. Without a wallet or an alias SignRecord stops before it touches
// the record or the network. When the self-check fails, the record has already been signed and
// keeps the added fields, so a caller has to go by the return value and not by the presence of
// "sig".
TEST_F(RecordSigningTest, SigningRefusals) {
  // No wallet: nothing is added.
  json record = ScoreRecord();
  std::string error;
  EXPECT_FALSE(SignRecord(record, error));
  EXPECT_EQ(error, "Connect Kivo");
  EXPECT_EQ(record, ScoreRecord());

  // A wallet without an alias anywhere.
  LoadFixtureWallet();
  // The same record is used again, which works only because the first refusal left it as it was.
  EXPECT_FALSE(SignRecord(record, error));
  EXPECT_EQ(error, "Connect Kivo");
  EXPECT_EQ(record, ScoreRecord());
  EXPECT_TRUE(stand_in::Requests().empty());

  // The self-check refuses when the service publishes another key for the alias, or none.
  Forget();
  LoadBob();
  struct Case {
    const char* name;
    stand_in::Reply reply;
  } cases[] = {
      {"another key", stand_in::Json(200, json{{"pubkey", fixture::kReceive[0].pub}}.dump())},
      {"not registered", stand_in::Json(404, R"({"error":"not found"})")},
      {"no key in the answer", stand_in::Json(200, R"({"handle":"bob"})")},
      {"service down", stand_in::Reply{200, "", "", {}, 0, true}},
  };
  for (const Case& c : cases) {
    // Otherwise the wrong key from the first case would still be remembered and the later replies
    // would never be asked for.
    identity_test::ForgetIdentityKeys();
    stand_in::Script("GET", LookupUrl("bob"), c.reply);
    json signedRecord = ScoreRecord();
    error.clear();
    EXPECT_FALSE(SignRecord(signedRecord, error)) << c.name;
    EXPECT_EQ(error, kPkiText) << c.name;
    EXPECT_EQ(signedRecord["pubkey"], fixture::kIdentity.pub) << c.name << ": the added fields stay";
  }

  // A record the application built wrongly is signed, then fails its own check.
  Publish("bob", fixture::kIdentity.pub);
  for (const char* missing : {"handle", "type", "protocol"}) {
    json bad = ScoreRecord();
    bad.erase(missing);
    EXPECT_FALSE(SignRecord(bad, error)) << missing;
    EXPECT_EQ(error, kPkiText) << missing;
    // The signature tells this failure from the early refusals above, which add nothing.
    EXPECT_TRUE(bad.contains("sig")) << missing;
  }
  // An array has no named fields to write to, so this must come back as an ordinary failure and
  // not as a JSON exception.
  json notARecord = json::array({1, 2});
  EXPECT_FALSE(SignRecord(notARecord, error));
  EXPECT_EQ(error, kPkiText);
}

TEST_F(RecordSigningTest, VerifyRecordRules) {
  LoadBob();
  Publish("bob", fixture::kIdentity.pub);
  // Carol's key differs from bob's, who signs all the cases, so a record that names carol as actor
  // has a good signature from the wrong player.
  Publish("carol", fixture::kReceive[0].pub);

  // Each case is edited, then signed by bob's key again (unless it says otherwise), so that only the rule
  // under test can refuse it.
  using Edit = std::function<void(json&)>;
  const Edit none = [](json&) {};
  // An edit in "before" is signed along with the rest, so a refusal comes from a rule: "ts 0"
  // carries a valid signature and still fails. An edit in "after" leaves the old signature in
  // place, which tests the signature, the key fields and what the signature covers.
  struct Case {
    const char* name;
    Edit before;  // edits covered by the signature
    Edit after;   // edits after signing
    bool genuine;
  } cases[] = {
      {"as signed", none, none, true},
      {"older protocol tag", [](json& r) { r["protocol"] = "ZU-Vuv"; }, none, true},
      {"protocol in lower case", [](json& r) { r["protocol"] = "zpx-notes"; }, none, false},
      {"protocol with a blank", [](json& r) { r["protocol"] = "ZPX-Notes "; }, none, false},
      {"another protocol", [](json& r) { r["protocol"] = "VD-Notes"; }, none, false},
      {"no protocol", [](json& r) { r.erase("protocol"); }, none, false},
      {"no type", [](json& r) { r.erase("type"); }, none, false},
      {"empty type", [](json& r) { r["type"] = ""; }, none, false},
      {"channel beside location", [](json& r) { r["channel"] = "Weekly"; }, none, true},
      {"empty channel, location", [](json& r) { r["channel"] = ""; }, none, true},
      {"no channel, no location", [](json& r) { r.erase("location"); }, none, false},
      {"empty channel and location", [](json& r) { r["channel"] = ""; r["location"] = ""; }, none, false},
      {"no handle", [](json& r) { r.erase("handle"); }, none, false},
      {"empty handle", [](json& r) { r["handle"] = ""; }, none, false},
      {"handle as a number", [](json& r) { r["handle"] = 7; }, none, false},
      {"no actor", [](json& r) { r.erase("actor"); }, none, false},
      {"empty actor", [](json& r) { r["actor"] = ""; }, none, false},
      {"ts 0", [](json& r) { r["ts"] = 0; }, none, false},
      {"ts negative", [](json& r) { r["ts"] = -5; }, none, false},
      {"no ts", [](json& r) { r.erase("ts"); }, none, false},
      {"ts a text without digits", [](json& r) { r["ts"] = "soon"; }, none, false},
      {"ts a text of digits", [](json& r) { r["ts"] = "1700500000"; }, none, true},
      {"no pubkey", none, [](json& r) { r.erase("pubkey"); }, false},
      {"empty pubkey", none, [](json& r) { r["pubkey"] = ""; }, false},
      {"no sig", none, [](json& r) { r.erase("sig"); }, false},
      {"empty sig", none, [](json& r) { r["sig"] = ""; }, false},
      {"publicKey and signature",
       none,
       [](json& r) {
         // Copied first and erased after; the other way round, r["pubkey"] would create a null and
         // copy that.
         r["publicKey"] = r["pubkey"];
         r["signature"] = r["sig"];
         r.erase("pubkey");
         r.erase("sig");
       },
       true},
      {"pubkey a number, publicKey the key",
       none,
       [](json& r) {
         // A "pubkey" that is not a text doesn't end the check; the key is then taken from
         // "publicKey".
         r["publicKey"] = r["pubkey"];
         r["pubkey"] = 2;
       },
       true},
      {"uncompressed pubkey",
       none,
       [](json& r) { r["pubkey"] = identity_test::UncompressedKey(fixture::kIdentity.pub); },
       true},
      {"pubkey of another key", none, [](json& r) { r["pubkey"] = fixture::kReceive[0].pub; }, false},
      {"a covered field changed", none, [](json& r) { r["score"] = 99999; }, false},
      {"an uncovered field changed", none, [](json& r) { r["tape"] = "ffff"; }, true},
      {"actor whose published key differs", [](json& r) { r["actor"] = "carol"; }, none, false},
      {"actor with no published key", [](json& r) { r["actor"] = "dave"; }, none, false},
      {"paymail at the service", [](json& r) { r["paymail"] = "Bob@" SERVICE_DOMAIN; }, none, true},
      {"paymail of the actor at another domain", [](json& r) { r["paymail"] = "bob@other.example"; }, none, false},
  };
  stand_in::Script("GET", LookupUrl("dave"), stand_in::Json(404, "{}"));
  for (const Case& c : cases) {
    json record = ScoreRecord();
    // Set before the edits, so that the cases on the actor can change or erase it; Resign does not
    // add one.
    record["actor"] = "bob";
    c.before(record);
    Resign(record);
    c.after(record);
    EXPECT_EQ(VerifyRecord(record), c.genuine) << c.name;
  }
  EXPECT_FALSE(VerifyRecord(json::array())) << "not an object";
  EXPECT_FALSE(VerifyRecord(json())) << "null";
}

TEST_F(RecordSigningTest, RecordOfAnotherIdentityFails) {
  // Another player signs a record naming bob as its actor with its own identity key.
  const std::string otherId = KivoCreateWallet(data_, kOtherMnemonic, "Other");
  ASSERT_FALSE(otherId.empty());
  json forged = ScoreRecord();
  forged["actor"] = "bob";
  std::string otherKey;
  {
    // The bound wallet and its key are globals guarded by this mutex. The key is copied out so
    // that the comparisons below need no lock.
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    // From here on IdentitySign uses the other wallet's key, which the check after Resign
    // confirms.
    g_boundWalletId = otherId;
    ASSERT_TRUE(EnsureWalletLoaded());
    otherKey = g_identityPubHex;
  }
  Resign(forged);
  ASSERT_EQ(forged["pubkey"], otherKey);
  ASSERT_NE(otherKey, fixture::kIdentity.pub);
  // The signature is good in itself, so the refusal that follows can only come from comparing the
  // key with the published one.
  EXPECT_TRUE(VerifySignedMessage(BuildSigningString(forged), otherKey, forged["sig"].get<std::string>())) << "its signature holds";

  Publish("bob", fixture::kIdentity.pub);
  EXPECT_FALSE(VerifyRecord(forged)) << "bob's published key is not the signer's";
  // Bob's own key named beside the other key's signature fails on the signature.
  json borrowed = forged;
  borrowed["pubkey"] = fixture::kIdentity.pub;
  EXPECT_FALSE(VerifyRecord(borrowed));

  // Once the service publishes the other key for bob, the record is bob's.
  os::AdvanceTestTicks(30 * 60 * 1000);
  // Without the 30 minutes just passed, bob's earlier key would still be remembered and the new
  // one not asked for.
  Publish("bob", otherKey);
  EXPECT_TRUE(VerifyRecord(forged));
}

TEST_F(RecordSigningTest, BoardOfRecordsCostsOneLookupPerActor) {
  LoadBob();
  Publish("bob", fixture::kIdentity.pub);
  json record = ScoreRecord();
  record["actor"] = "bob";
  Resign(record);
  json unregistered = record;
  unregistered["actor"] = "nobody";
  // Signed again under the new actor, so that only the missing published key can refuse it.
  Resign(unregistered);
  stand_in::Script("GET", LookupUrl("nobody"), stand_in::Json(404, "{}"));

  // Ten checks cost two requests: the 404 is remembered just as the key is.
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(VerifyRecord(record));
    EXPECT_FALSE(VerifyRecord(unregistered));
  }
  EXPECT_EQ(Lookups("bob"), 1u);
  EXPECT_EQ(Lookups("nobody"), 1u);

  // One millisecond short of the limit. The ticks stood still during the loop, so bob's key is
  // exactly 1,799,999 ms old.
  os::AdvanceTestTicks(30 * 60 * 1000 - 1);
  EXPECT_TRUE(VerifyRecord(record));
  EXPECT_EQ(Lookups("bob"), 1u) << "within 30 minutes no request";
  EXPECT_FALSE(VerifyRecord(unregistered));
  EXPECT_EQ(Lookups("nobody"), 2u) << "the failure was asked again after its two minutes";
}

}  // namespace
