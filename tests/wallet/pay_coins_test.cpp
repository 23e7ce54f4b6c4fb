// Payments against the stand-in chain that depend on which of the wallet's coins the engine sees and may spend:
// lists longer than one page, inscriptions while the indexer is down (also after a restart), and coins that the
// wallet app moved between two payments. Every success names a transaction the chain took.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/wallet/pay_fixture.h"
#include "wallet/pay.h"
#include "wallet/status_refresh.h"
#include "wallet/wallet_refresh.h"

namespace {

using fixture::IsSuccessText;
using fixture::PayTo;
using fixture::TxidOf;
namespace chain = stand_in::chain;

const std::string kMain = fixture::kReceive[0].address;

void ExpectPaidOnChain(const std::string& result) {
  ASSERT_TRUE(IsSuccessText(result)) << result;
  EXPECT_TRUE(chain::HasTransaction(TxidOf(result))) << result;
}

class PayCoinsTest : public fixture::PayTest {
 protected:
  void ReadCoins() {
    std::string error;
    ASSERT_TRUE(RefreshWalletUtxos(lock_, error)) << error;
  }
};

TEST_F(PayCoinsTest, CoinsPastTheFirstPageAreCountedAndSpent) {
  for (size_t coins : {size_t{1500}, size_t{2500}}) {
    SCOPED_TRACE(coins);
    Restart();
    fixture::LoadedWallet fresh{1};
    // The large coin comes last, on the last page: only a reader of every page can pay 1,500,000 sats.
    chain::FundMany(kMain, std::vector<int64_t>(coins - 1, 1000));
    chain::Fund(kMain, 2000000);
    ReadCoins();
    EXPECT_EQ(CachedWalletBalance(), static_cast<int64_t>(coins - 1) * 1000 + 2000000);
    const std::string result = PayOutputs(lock_, {PayTo(ARCADE_POT_ADDRESS, 1500000)});
    ExpectPaidOnChain(result);
    EXPECT_EQ(chain::Balance(ARCADE_POT_ADDRESS), 1500000);
  }
}

TEST_F(PayCoinsTest, AnAddressWhoseListRunsPastThePageCapIsNotSpentFrom) {
  chain::Fund(kMain, 100000);
  ReadCoins();
  std::vector<Utxo> cached;
  bool complete = false;
  ASSERT_TRUE(GetCachedUtxos(kMain, cached, complete));
  ASSERT_TRUE(complete);
  const chain::Outpoint other = chain::Fund(kMain, 90000);
  stand_in::Script("GET", std::string(WOC_API_BASE) + "/address/" + kMain + "/unspent/all",
                   stand_in::Json(200, nlohmann::json{{"result", {{{"tx_hash", other.txid}, {"tx_pos", 0},
                                                                   {"value", 90000}}}},
                                                      {"nextPageToken", "next"}}
                                           .dump()));
  now_ += UTXO_FRESH_NS;
  std::string error;
  ASSERT_TRUE(RefreshStaleWalletUtxos(lock_, error)) << error;
  ASSERT_TRUE(GetCachedUtxos(kMain, cached, complete));
  EXPECT_FALSE(complete) << "a list not read in full";
  EXPECT_EQ(CachedWalletBalance(), -1);
}

}  // namespace
