// Payments against the stand-in chain that depend on which of the wallet's coins the engine sees and may spend:
// lists longer than one page, inscriptions while the indexer is down (also after a restart), and coins that the
// wallet app moved between two payments. Every success names a transaction the chain took.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/stand_ins/kivo_stand_in.h"
#include "tests/wallet/pay/pay_fixture.h"
#include "wallet/chain/wallet_refresh.h"
#include "wallet/pay/funding.h"
#include "wallet/pay/paid_actions.h"
#include "wallet/pay/pay.h"
#include "wallet/pay/status_refresh.h"

namespace {

using fixture::IsSuccessText;
using fixture::PayTo;
using fixture::SpentBy;
using fixture::TxidOf;
namespace chain = stand_in::chain;

const std::string kMain = fixture::kReceive[0].address;
const std::string kYou0 = "error: you have 0 in your Kivo wallet.";

using fixture::PayEntry;

std::string Key(const chain::Outpoint& o) { return o.txid + ":" + std::to_string(o.vout); }

void IndexerDown() { chain::AddFault({"GET", std::string(ORDINALS_API_BASE) + "/*", chain::FaultKind::kServerError}); }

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

// The wallet as the wallet app made it, loaded from its file as every start of the game loads it.
class ProtectionTest : public PayCoinsTest {
 protected:
  void SetUp() override {
    PayCoinsTest::SetUp();
    id_ = KivoCreateWallet(wallet_.DataDir() + "/Veldomark", fixture::kMnemonic, "Alice");
    ASSERT_FALSE(id_.empty());
    Start();
  }
  // A start of the game: nothing of the last run is left in memory.
  void Start() {
    ForgetWallet();
    g_boundWalletId = id_;
    ASSERT_TRUE(EnsureWalletLoaded());
    ASSERT_EQ(g_walletAddress, kMain);
  }
  std::string id_;
};

TEST_F(ProtectionTest, InscriptionsAreNeverSpentWhileTheIndexerIsDownBeforeOrAfterARestart) {
  const chain::Outpoint small = chain::Fund(kMain, 546), large = chain::Fund(kMain, 10000);
  ASSERT_TRUE(chain::Inscribe(small));
  ASSERT_TRUE(chain::Inscribe(large));

  // Never screened: both wait, and the answer says why.
  IndexerDown();
  EXPECT_EQ(PayEntry(), "error: " + IndexerWaitText(10546));
  // Screened: both are inscriptions, so there is nothing to pay with.
  chain::ClearFaults();
  now_ += ORD_PROTECT_NS;
  EXPECT_EQ(PayEntry(), kYou0);

  // After a restart they stay protected, with the indexer down and with an indexer that lists them no more.
  Start();
  IndexerDown();
  EXPECT_EQ(PayEntry(), kYou0);
  chain::ClearFaults();
  now_ += ORD_PROTECT_NS;
  stand_in::Script("GET", std::string(ORDINALS_API_BASE) + "/txos/address/" + kMain + "/unspent",
                   stand_in::Json(200, "[]"));
  EXPECT_EQ(PayEntry(), kYou0);
  EXPECT_TRUE(chain::Broadcasts().empty());
}

TEST_F(ProtectionTest, AWalletReadOnceGoesOnPayingFromItsPlainCoinsWhileTheIndexerIsDown) {
  const chain::Outpoint plain = chain::Fund(kMain, 20000), inscribed = chain::Fund(kMain, 30000);
  ASSERT_TRUE(chain::Inscribe(inscribed));
  ReadCoins();
  IndexerDown();
  now_ += ORD_PROTECT_NS;
  std::vector<std::string> paid;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    if (round == 2) Start();  // the plain coins stay known plain across the restart
    const std::string result = PayEntry();
    ExpectPaidOnChain(result);
    paid.push_back(TxidOf(result));
    now_ += UTXO_FRESH_NS;
  }
  EXPECT_EQ(SpentBy(paid[0]), std::vector<std::string>{Key(plain)});
  EXPECT_EQ(SpentBy(paid[1]), std::vector<std::string>{paid[0] + ":2"}) << "the change of the first";
  EXPECT_EQ(SpentBy(paid[2]), std::vector<std::string>{paid[1] + ":2"});
  EXPECT_EQ(chain::Balance(ARCADE_POT_ADDRESS), 9000);
  bool unspent = false;
  for (const chain::Coin& c : chain::Unspent(kMain)) unspent |= c.txid == inscribed.txid && c.vout == inscribed.vout;
  EXPECT_TRUE(unspent) << "the inscription stays where it was";
}

TEST_F(PayCoinsTest, CoinsTheWalletAppMovedBetweenPaymentsAreReadBeforeNotEnoughIsAnswered) {
  const std::string other = fixture::kReceive[1].address;
  ReadCoins();  // every address read while it is empty
  // The wallet app moves coins to another address of the wallet: the entries that say "nothing" are old.
  now_ += 3 * UTXO_FRESH_NS;
  const chain::Outpoint moved = chain::Fund(other, 20000);
  const std::string first = PayEntry();
  ExpectPaidOnChain(first);
  EXPECT_EQ(SpentBy(TxidOf(first)), std::vector<std::string>{Key(moved)});

  // The next payment spends the change from the cache, and its change makes the main address's entry look fresh.
  now_ += 3 * UTXO_FRESH_NS;
  const std::string second = PayEntry();
  ExpectPaidOnChain(second);
  const chain::Outpoint change{TxidOf(second), 2};
  ASSERT_EQ(SpentBy(change.txid), std::vector<std::string>{TxidOf(first) + ":2"});
  // At once the wallet app spends that change, keeping the rest on the main address; a block follows, and the
  // indexer has not caught up.
  const fixture::SignedSpend app = fixture::SpendCoin(change, 14740 - 5260, fixture::kReceive[0],
                                                      {PayTo(ARCADE_ORACLE_ADDRESS, 1000)});
  ASSERT_EQ(chain::SeedTransaction(app.rawHex, true), app.txid);
  chain::AddFault({"GET", std::string(ORDINALS_API_BASE) + "/txos/*", chain::FaultKind::kServerError});
  now_ += UTXO_FRESH_NS / 4;
  const std::string third = PayEntry();
  ExpectPaidOnChain(third);
  EXPECT_EQ(SpentBy(TxidOf(third)), std::vector<std::string>{app.txid + ":1"});
}

}  // namespace
