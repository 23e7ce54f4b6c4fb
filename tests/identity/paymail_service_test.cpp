// The paymail alias at the operator's service: settling the wallet's alias, the signed claim and its
// retries and refusals, the once-only claim, and the host role, against the loopback stand-in.
#include "identity/paymail_service.h"

#include <gtest/gtest.h>

#include <string>

#include "identity/identity_signature.h"
#include "identity/signing_strings.h"
#include "tests/identity/identity_fixture.h"
#include "tests/stand_ins/https_stand_in_fixture.h"
#include "wallet/chain/http_client.h"
#include "wallet/wallet_settings.h"

using nlohmann::json;

namespace {

const char kAddress[] = "1BgGZ9tcN4rm9KBzDn7KprQz87SZ26SAMH";

std::string ServiceUrl(const std::string& path) { return "https://" + stand_in::ServiceHost() + path; }

TEST(PaymailClaimForm, AliasMessageBodyAndServiceError) {
  // The first alias shows the order of the rules: the leading blank, '@' and '$' go, the text is
  // cut at the next '@', and the rest is lower-cased to "bob smith". A leading tab stays although
  // a trailing line end is dropped. Slashes, '?' and '#' stay too, so an alias is not yet fit for
  // a URL path.
  struct Alias {
    std::string in, out;
  } aliases[] = {{" @$Bob Smith@example", "bob smith"}, {"ALICE\r\n", "alice"}, {"$$$", ""},
                 {"a/../b?c#d", "a/../b?c#d"},           {"\tbob", "\tbob"}};
  for (const Alias& a : aliases) EXPECT_EQ(NormalisePaymailAlias(a.in), a.out) << "'" << a.in << "'";

  // The signature covers this exact text, so its layout must not drift. An empty ordAddress is
  // left out together with its separator, while an empty avatar keeps its place and leaves "||".
  // The key is lower-cased and the alias normalised here as well.
  EXPECT_EQ(PaymailClaimMessage("bob", "AB12", "addr", "av", "", 170), "VD-PAYMAIL-CLAIM|bob|ab12|addr|av|170");
  EXPECT_EQ(PaymailClaimMessage("bob", "AB12", "addr", "av", "oa", 170), "VD-PAYMAIL-CLAIM|bob|ab12|addr|av|oa|170");
  EXPECT_EQ(PaymailClaimMessage("@Bob", "ab12", "addr", "", "", 170), "VD-PAYMAIL-CLAIM|bob|ab12|addr||170");
  // The JSON object keeps its keys sorted, so dump gives one fixed text. As in the message,
  // ordAddress appears only when it is set, while an empty address or avatar is still sent.
  EXPECT_EQ(PaymailClaimBody("bob", "AB12", "addr", "av", "", "SIG", 170).dump(),
            R"({"address":"addr","alias":"bob","avatar":"av","pubkey":"ab12","sig":"SIG","ts":170})");
  EXPECT_EQ(PaymailClaimBody("bob", "ab12", "", "", "oa", "SIG", 170).dump(),
            R"({"address":"","alias":"bob","avatar":"","ordAddress":"oa","pubkey":"ab12","sig":"SIG","ts":170})");

  struct Reply {
    std::string body, error;
  } replies[] = {{R"({"error":"name taken"})", "name taken"},
                 {R"({"error":""})", ""},
                 {R"({"error":5})", ""},
                 {R"(["error"])", ""},
                 {"name taken", ""},
                 {"", ""},
                 {std::string(100000, '['), ""}};
  // Only an object whose "error" is a string yields text; other replies give "", which leaves the
  // caller to word the failure. The 100000 open brackets check that deep nesting is survived, and
  // the cut to 40 characters keeps the failure message readable.
  for (const Reply& r : replies) EXPECT_EQ(ServiceErrorText(r.body), r.error) << r.body.substr(0, 40);
}

class PaymailServiceTest : public identity_test::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // Retries wait through this hook; a function that does nothing lets the rate-limit tests run
    // without delay.
    SetHttpRetrySleep([](long) {});
  }
  void TearDown() override {
    // Takes the test's hook out again so that it does not carry over into other tests.
    SetHttpRetrySleep(nullptr);
    ServiceTest::TearDown();
  }
  static std::vector<stand_in::RecordedRequest> Claims() {
    return stand_in::RequestsTo("POST", ServiceUrl("/api/paymail/claim"));
  }
  static std::string Identity() {
    // Returns a copy made under the lock, so the caller can go on using the key after the wallet
    // is forgotten.
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    return g_identityPubHex;
  }
};

TEST_F(PaymailServiceTest, ClaimIsSignedByTheIdentityKeyAndRetriedOnRateLimits) {
  LoadFixtureWallet();
  // The replies are served in order: two 429 answers and then a 201, whose empty body still counts
  // as success.
  stand_in::Script("POST", ServiceUrl("/api/paymail/claim"),
                   {stand_in::Json(429, "{}"), stand_in::Json(429, "{}"), stand_in::Json(201, "")});
  std::string upper = Identity();
  // The claim is made with an upper-case key to show that the comparison with the wallet's key
  // ignores case.
  for (char& c : upper) c = static_cast<char>(toupper(c));
  EXPECT_EQ(ClaimPaymail(" @Bob", upper, kAddress, "av_0", ""), "");

  const auto posts = Claims();
  ASSERT_EQ(posts.size(), 3u) << "two rate-limited tries, then accepted";
  // Equal bodies mean that the timestamp and signature are made once, before the first try, and
  // sent again unchanged.
  EXPECT_EQ(posts[0].body, posts[2].body);
  EXPECT_EQ(posts[2].Header("content-type"), "application/json");
  const json body = json::parse(posts[2].body, nullptr, false);
  // The parse call is told not to throw, so bad text gives a discarded value that fails here. The
  // lookups below need an object, as reading a missing key of a const json is undefined.
  ASSERT_TRUE(body.is_object()) << posts[2].body;
  EXPECT_EQ(body["alias"], "bob");
  EXPECT_EQ(body["pubkey"], Identity()) << "lower-cased";
  EXPECT_EQ(body["address"], kAddress);
  EXPECT_EQ(body["avatar"], "av_0");
  EXPECT_FALSE(body.contains("ordAddress"));
  ASSERT_TRUE(body["ts"].is_number_integer());
  // The time is picked inside the claim, so the signed message can only be rebuilt with the ts
  // that was sent.
  const std::string message =
      PaymailClaimMessage("bob", Identity(), kAddress, "av_0", "", body["ts"].get<int64_t>());
  EXPECT_TRUE(VerifySignedMessage(message, Identity(), body["sig"].get<std::string>()));
  // The message ends with the time, so the added "0" alters ts and the signature must no longer
  // hold.
  EXPECT_FALSE(VerifySignedMessage(message + "0", Identity(), body["sig"].get<std::string>()));
}

TEST_F(PaymailServiceTest, RefusedClaimsGiveTheReason) {
  LoadFixtureWallet();
  const std::string key = Identity();
  struct Case {
    const char* name;
    std::vector<stand_in::Reply> replies;
    std::string error;
    // How many posts the claim may make: a 429 is tried four times in all, while 409, 400 and 500
    // end it after one.
    size_t posts;
  } cases[] = {
      {"service error text", {stand_in::Json(409, R"({"error":"name taken"})")}, "name taken", 1},
      {"plain-text refusal", {stand_in::Text(400, "bad alias\n")}, HttpErrorText(400, "bad alias\n"), 1},
      {"JSON without an error", {stand_in::Json(500, R"({"ok":false})")}, HttpErrorText(500, R"({"ok":false})"), 1},
      {"rate-limited four times", {stand_in::Json(429, "{}")}, RATE_LIMIT_TEXT, 4},
  };
  for (const Case& c : cases) {
    stand_in::Reset();
    stand_in::Script("POST", ServiceUrl("/api/paymail/claim"), c.replies);
    // The service's own error text wins; without one, the caller gets HttpErrorText built from the
    // status and body.
    EXPECT_EQ(ClaimPaymail("bob", key, kAddress, "", ""), c.error) << c.name;
    EXPECT_EQ(Claims().size(), c.posts) << c.name;
  }

  stand_in::Reset();
  stand_in::Script("POST", ServiceUrl("/api/paymail/claim"), stand_in::Reply{200, "", "", {}, 0, true});
  // The wording of a transport failure is left open; what counts is that it is not empty, since ""
  // means the claim was accepted.
  EXPECT_NE(ClaimPaymail("bob", key, kAddress, "", ""), "") << "a dropped connection is a failure";

  // Refused before anything is sent.
  stand_in::Reset();
  // "$$$" normalises to an empty alias, so it gets the same refusal as a missing key.
  EXPECT_EQ(ClaimPaymail("$$$", key, kAddress, "", ""), "need alias and pubkey");
  EXPECT_EQ(ClaimPaymail("bob", "", kAddress, "", ""), "need alias and pubkey");
  // The key has the right form but is not the wallet's, so it is refused before signing.
  EXPECT_EQ(ClaimPaymail("bob", "02" + std::string(64, 'a'), kAddress, "", ""), "identity pubkey mismatch");
  // The wallet goes last because the mismatch check above needs one loaded.
  Forget();
  EXPECT_EQ(ClaimPaymail("bob", key, kAddress, "", ""), "Kivo HD wallet not connected");
  EXPECT_TRUE(Claims().empty());
}

TEST_F(PaymailServiceTest, ClaimOnceRepostsOnlyAfterAChangeOrARefusal) {
  LoadFixtureWallet();
  const std::string key = Identity();
  // This global outlives the test, so it is cleared here and again at the end; a leftover value
  // could suppress the first post.
  g_lastPaymailClaim.clear();
  stand_in::Script("POST", ServiceUrl("/api/paymail/claim"),
                   {stand_in::Json(409, R"({"error":"name taken"})"), stand_in::Json(200, "{}")});

  ClaimPaymailOnce("bob", key, kAddress, "av_0", "");
  EXPECT_EQ(Claims().size(), 1u);
  EXPECT_EQ(g_lastPaymailClaim, "") << "a refused alias stays unpublished";
  ClaimPaymailOnce("bob", key, kAddress, "av_0", "");
  EXPECT_EQ(Claims().size(), 2u) << "the refused claim is posted again";
  // The remembered text is alias, address, ordAddress and avatar joined by '|', written only after
  // an accepted claim. The empty ordAddress leaves the "||". A later call is compared with it to
  // decide whether to post.
  EXPECT_EQ(g_lastPaymailClaim, std::string("bob|") + kAddress + "||av_0");
  ClaimPaymailOnce("bob", key, kAddress, "av_0", "");
  EXPECT_EQ(Claims().size(), 2u) << "unchanged values are not posted again";
  ClaimPaymailOnce("bob", key, kAddress, "av_1", "");
  EXPECT_EQ(Claims().size(), 3u) << "a new avatar is claimed";
  // The avatar is new, but without an alias there is nothing to claim, so the count stays at
  // three.
  ClaimPaymailOnce("", key, kAddress, "av_2", "");
  EXPECT_EQ(Claims().size(), 3u);
  g_lastPaymailClaim.clear();
}

TEST_F(PaymailServiceTest, QuotaRoleIsStoredInTheRegistry) {
  LoadFixtureWallet();
  {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    g_paymailAlias = "bob";
    // The empty string means success. The role is kept in the registry, so that file has to exist
    // before the quota is fetched.
    ASSERT_EQ(ClaimPaymailName(g_identityPubHex), "");  // the registry exists from here
  }
  const std::string quotaUrl = ServiceUrl("/api/paymail/quota/" + Identity());
  // Reads the file anew on each call, so the checks see what was stored on disk and not a value in
  // memory.
  auto role = [this] { return identity_test::ReadJson(registry_).value("host_role", "<none>"); };
  // The cases share one registry and depend on their order: the first stores "dev", the next four
  // must leave it untouched, "agent" replaces it, and a valid object without a role removes it.
  struct Case {
    const char* name;
    stand_in::Reply reply;
    std::string stored;
  } cases[] = {
      {"upper-case role", stand_in::Json(200, R"({"role":"DEV","names":3})"), "dev"},
      {"not JSON", stand_in::Text(200, "role: agent"), "dev"},
      {"not an object", stand_in::Json(200, R"(["agent"])"), "dev"},
      {"role of another type", stand_in::Json(200, R"({"role":5})"), "dev"},
      {"refused", stand_in::Json(404, R"({"role":"agent"})"), "dev"},
      {"agent", stand_in::Json(200, R"({"role":"agent"})"), "agent"},
      {"no role", stand_in::Json(200, "{}"), "<none>"},
  };
  for (const Case& c : cases) {
    stand_in::Reset();
    stand_in::Script("GET", quotaUrl, c.reply);
    FetchPaymailQuota();
    EXPECT_EQ(role(), c.stored) << c.name;
    const auto asked = stand_in::RequestsTo("GET", quotaUrl);
    ASSERT_EQ(asked.size(), 1u) << c.name;
    EXPECT_EQ(asked[0].Header("user-agent"), "") << c.name;
  }

  Forget();
  stand_in::Reset();
  FetchPaymailQuota();
  EXPECT_TRUE(stand_in::Requests().empty()) << "no wallet, no request";
}

TEST_F(PaymailServiceTest, KeyInTheQuotaPathIsOneEncodedSegment) {
  {
    // A loaded wallet whose identity key text is hostile (as from a tampered state).
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    // A private key and an address are enough for the wallet to count as loaded, so the quota
    // request goes out with the key text set below.
    g_walletPrivHex = std::string(63, '0') + "1";
    g_walletAddress = kAddress;
    g_identityPubHex = "AB/../../claim?x=1#y";
  }
  // The wildcard answers whatever path is asked for, so a wrongly built one is still recorded and
  // can be compared.
  stand_in::Script("GET", ServiceUrl("/*"), stand_in::Json(200, R"({"role":"dev"})"));
  FetchPaymailQuota();
  const auto asked = stand_in::Requests();
  ASSERT_EQ(asked.size(), 1u);
  // The key is lower-cased, then '/', '?', '=' and '#' are percent-encoded while the dots stay.
  // Left raw, "/../" would climb to another path, '?' would start a query and '#' would cut off
  // the rest.
  EXPECT_EQ(asked[0].target, "/api/paymail/quota/ab%2F..%2F..%2Fclaim%3Fx%3D1%23y");
}

TEST_F(PaymailServiceTest, EnsurePaymailSettlesTheWalletAlias) {
  // An alias from the wallet file is normalised, recorded and names the wallet, but the file is not rewritten.
  const std::string file = LoadFixtureWallet([](json& w) { w["paymail"] = " @Bob"; });
  // Taken after loading, so that any later difference would come from EnsurePaymail alone.
  const std::string before = identity_test::FileText(file);
  {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    EnsurePaymail();
    EXPECT_EQ(g_paymailAlias, "bob");
  }
  EXPECT_EQ(identity_test::FileText(file), before);
  const json registry = identity_test::ReadJson(registry_);
  // "self" names this wallet's own alias, while the entry under "names" ties that alias to the
  // identity key.
  EXPECT_EQ(registry["self"], "bob");
  EXPECT_EQ(registry["names"]["bob"]["pubkey"], Identity());
  EXPECT_EQ(WalletDisplayName(walletId_), "bob");
  EXPECT_TRUE(stand_in::Requests().empty()) << "no network";
}

TEST_F(PaymailServiceTest, EnsurePaymailTakesTheRegistryNameAndWritesItBack) {
  const std::string file = LoadFixtureWallet();
  // Two names carry this wallet's key. The JSON object sorts its keys, so "amy" comes before "zed"
  // in the file although it is written second here, and "amy" is the one taken.
  ASSERT_TRUE(os::WriteFileAtomic(
      registry_, json({{"names", {{"zed", {{"pubkey", Identity()}}}, {"amy", {{"pubkey", Identity()}}}}}}).dump(),
      0600));
  EXPECT_EQ(CurrentPaymailName(), "amy");
  // The wallet file had no alias of its own, so the name found in the registry is written into it.
  EXPECT_EQ(identity_test::ReadJson(file).value("paymail", ""), "amy");
  EXPECT_EQ(WalletDisplayName(walletId_), "amy");
  EXPECT_EQ(identity_test::ReadJson(registry_)["self"], "amy");
}

TEST_F(PaymailServiceTest, EnsurePaymailKeepsAnAliasTakenByAnother) {
  LoadFixtureWallet([](json& w) { w["paymail"] = "bob"; });
  const json registry = {{"names", {{"bob", {{"pubkey", "02" + std::string(64, 'c')}}}}}};
  ASSERT_TRUE(os::WriteFileAtomic(registry_, registry.dump(), 0600));
  EXPECT_EQ(CurrentPaymailName(), "bob");
  // Comparing the whole document also shows that no "self" entry was added, although the wallet
  // goes on using the alias.
  EXPECT_EQ(identity_test::ReadJson(registry_), registry) << "the other identity's name is left alone";
}

TEST_F(PaymailServiceTest, EnsurePaymailLeavesOtherWalletsAlone) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    // A legacy wallet.
    g_walletPrivHex = std::string(63, '0') + "1";
    g_walletAddress = kAddress;
    g_identityPubHex = "02" + std::string(64, 'a');
    // The raw spelling works as a marker: had EnsurePaymail gone on to settle the alias, it would
    // have become "bob".
    g_paymailAlias = " @Bob";
    EnsurePaymail();
    EXPECT_EQ(g_paymailAlias, " @Bob");
    // An HD wallet without an identity key.
    g_isHdWallet = true;
    g_identityPubHex.clear();
    EnsurePaymail();
    EXPECT_EQ(g_paymailAlias, " @Bob");
  }
  // Neither call may create the registry, so the check covers both wallets.
  EXPECT_FALSE(os::FileExists(registry_));
  Forget();
  EXPECT_EQ(CurrentPaymailName(), "") << "no wallet loads";
}

TEST_F(PaymailServiceTest, RefreshReadsTheFileAgainAndStoresTheAvatar) {
  // The file is changed after the wallet was loaded, so memory does not know the new alias and
  // avatar; RefreshPaymailState has to read them from disk.
  const std::string file = LoadFixtureWallet();
  json wallet = identity_test::ReadJson(file);
  wallet["paymail"] = "Cat";
  wallet["ord_avatar"] = "origin_0";
  ASSERT_TRUE(os::WriteFileAtomic(file, wallet.dump(2), 0600));
  {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    RefreshPaymailState();
    EXPECT_EQ(g_paymailAlias, "cat");
  }
  const json registry = identity_test::ReadJson(registry_);
  // The avatar is stored twice, under the normalised name and under the identity key, and both
  // copies must agree.
  EXPECT_EQ(registry["names"]["cat"]["avatar"], "origin_0");
  EXPECT_EQ(registry["avatars"][Identity()], "origin_0");
}

}  // namespace
