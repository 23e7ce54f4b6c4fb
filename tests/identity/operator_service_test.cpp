// The stand-in of the operator's paymail service, judged through the game's own claim: a claim is taken only
// when its signature verifies under its own key and no other key holds the name, and the service answers for
// the keys and profiles of the names it took or was told about, and for no others.
#include "tests/stand_ins/operator_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "identity/identity_signature.h"
#include "identity/paymail_service.h"
#include "tests/identity/identity_fixture.h"
#include "tests/stand_ins/https_stand_in_fixture.h"
#include "tests/stand_ins/stand_in_chain.h"
#include "tests/support/fixture_wallet_keys.h"
#include "wallet/chain/http_client.h"
#include "wallet/chain/service_api.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/wallet_settings.h"

using nlohmann::json;

namespace {

const char kAddress[] = "1BgGZ9tcN4rm9KBzDn7KprQz87SZ26SAMH";

class OperatorServiceTest : public identity_test::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    stand_in::service::Reset();
    stand_in::chain::Reset();
    stand_in::service::Install();
  }
  void TearDown() override {
    ServiceTest::TearDown();
    stand_in::service::Reset();
  }
  // The answer to a GET of url: its status text and body.
  static std::string Get(const std::string& url) {
    std::string body, error;
    HttpGet(url, body, error);
    return error.empty() ? body : error;
  }
};

TEST_F(OperatorServiceTest, TakesOnlySignedClaimsOfFreeNamesAndAnswersForTheirKeys) {
  LoadFixtureWallet();
  std::string key;
  {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    key = g_identityPubHex;
  }
  EXPECT_EQ(Get(BsvaliasIdUrl("alice")), "HTTP 404") << "no name before its claim";

  // The game's claim is taken; the name's key and profile are served from then on.
  EXPECT_EQ(ClaimPaymail("alice", key, kAddress, "av_0", ""), "");
  EXPECT_EQ(json::parse(Get(BsvaliasIdUrl("alice")), nullptr, false), (json{{"pubkey", key}}));
  EXPECT_EQ(json::parse(Get(PublicProfileUrl("alice")), nullptr, false), (json{{"name", "alice"}, {"avatar", "av_0"}}));
  EXPECT_EQ(json::parse(Get(PaymailIdentityUrl(key)), nullptr, false), (json{{"frozen", false}}));

  // A name the script gave another key is that key's, and a claim of it is refused.
  ASSERT_TRUE(stand_in::service::KnowName("carol", fixture::kReceive[0].pub));
  EXPECT_FALSE(stand_in::service::KnowName("Carol", fixture::kReceive[0].pub)) << "not a settled name";
  EXPECT_EQ(ClaimPaymail("carol", key, kAddress, "", ""), "carol@" SERVICE_DOMAIN " is already taken");
  EXPECT_EQ(json::parse(Get(BsvaliasIdUrl("carol")), nullptr, false), (json{{"pubkey", fixture::kReceive[0].pub}}));

  // Claims changed after signing, or not the game's form, are refused and give no name.
  const int64_t ts = 1700000000;
  std::string signer, signature, error;
  ASSERT_TRUE(IdentitySign(PaymailClaimMessage("dave", key, kAddress, "", "", ts), signer, signature, error)) << error;
  struct Case {
    const char* name;
    std::function<void(json&)> change;
    std::string error;
  } cases[] = {
      {"the name changed", [](json& b) { b["alias"] = "mallory"; }, "the claim's signature does not verify"},
      {"another key", [](json& b) { b["pubkey"] = fixture::kReceive[0].pub; }, "the claim's signature does not verify"},
      {"another time", [](json& b) { b["ts"] = 1700000001; }, "the claim's signature does not verify"},
      {"no signature", [](json& b) { b.erase("sig"); }, "the claim's signature does not verify"},
      {"a name not settled", [](json& b) { b["alias"] = "Dave"; }, "need a paymail name (letters, numbers, _ - .)"},
      {"a key not compressed", [](json& b) { b["pubkey"] = "04" + std::string(128, 'a'); },
       "the pubkey is not a compressed public key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json body = PaymailClaimBody("dave", key, kAddress, "", "", signature, ts);
    c.change(body);
    std::string reply;
    EXPECT_FALSE(HttpPostJson(PaymailClaimUrl(), body.dump(), reply, error, 10, 1));
    EXPECT_EQ(error.compare(0, 8, "HTTP 400"), 0) << error;
    EXPECT_EQ(ServiceErrorText(reply), c.error);
  }
  for (const char* name : {"dave", "mallory", "Dave"}) EXPECT_EQ(Get(BsvaliasIdUrl(name)), "HTTP 404") << name;
  // The untouched claim is taken.
  std::string reply;
  EXPECT_TRUE(HttpPostJson(PaymailClaimUrl(), PaymailClaimBody("dave", key, kAddress, "", "", signature, ts).dump(),
                           reply, error, 10, 1))
      << error << reply;
  EXPECT_EQ(json::parse(Get(BsvaliasIdUrl("dave")), nullptr, false), (json{{"pubkey", key}}));
}

}  // namespace
