// The operator's service addresses: fixed paths, and outside text kept inside its one path segment.
#include "wallet/chain/service_api.h"

#include <gtest/gtest.h>

#include "wallet/wallet_settings.h"

namespace {

TEST(ServiceApi, Addresses) {
  const std::string base = std::string("https://") + SERVICE_DOMAIN;
  const std::string at = std::string("@") + SERVICE_DOMAIN;
  const std::pair<std::string, std::string> cases[] = {
      {PaymailIdentityUrl("02ab"), base + "/api/paymail/identity/02ab"},
      {OiSubmitUrl(), base + "/oi/submit"},
      {OracleTxidsUrl(), base + "/oi/oracle/brikfall/txids?limit=2000&offset=0"},
      {OiTxUrl("00ff"), base + "/oi/tx/00ff"},
      {BsvaliasIdUrl("alice"), base + "/api/bsvalias/id/alice" + at},
      {PublicProfileUrl("bob.b"), base + "/api/bsvalias/public-profile/bob.b" + at},
      {PaymailClaimUrl(), base + "/api/paymail/claim"},
      {PaymailQuotaUrl("03cd"), base + "/api/paymail/quota/03cd"},
      // Outside text cannot step to another path, add a query or name another host.
      {BsvaliasIdUrl("../../oi/submit?x=1#"), base + "/api/bsvalias/id/..%2F..%2Foi%2Fsubmit%3Fx%3D1%23" + at},
      {PublicProfileUrl(".."), base + "/api/bsvalias/public-profile/%2E%2E" + at},
      {OiTxUrl("a b@evil"), base + "/oi/tx/a%20b%40evil"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.first, c.second);
  EXPECT_EQ(ServiceSubmitBody("0100").dump(), "{\"txhex\":\"0100\"}");
}

}  // namespace
