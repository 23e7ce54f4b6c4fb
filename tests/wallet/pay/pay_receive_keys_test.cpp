// Payments read the wallet's kept receive keys: a receive address that the wallet app gave out between two
// payments is read, spent from and signed for by the second one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/wallet/pay/pay_fixture.h"
#include "wallet/pay/paid_actions.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/kivo_files.h"
#include "wallet/store/wallet_store.h"

namespace {

namespace chain = stand_in::chain;

class PayReceiveKeysTest : public fixture::PayTest {};

TEST_F(PayReceiveKeysTest, AReceiveCounterGrownByTheWalletAppBetweenTwoPaymentsIsSeen) {
  chain::Fund(fixture::kReceive[0].address, 6000);
  const std::string first = PayArcadeEntry(ARCADE_HOUSE_ADDRESS, ARCADE_POT_ADDRESS);
  ASSERT_TRUE(fixture::IsSuccessText(first)) << first;

  // The wallet app hands out receive addresses 2 and 3, and the player's coin arrives on 3.
  const chain::Outpoint coin = chain::Fund(fixture::kReceive[3].address, 100000);
  // Where the wallet app keeps the bound wallet's file (none yet: the fixture loaded the wallet itself).
  const std::string path = WalletFileIn(DataFolder(), g_boundWalletId);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << nlohmann::json{{"mnemonic", fixture::kMnemonic}, {"recv", {0, 3}}}.dump();
  ReloadWalletMetadata();
  ASSERT_EQ(g_recvCounters[1], 3u);

  const std::string second = PayArcadeEntry(ARCADE_HOUSE_ADDRESS, ARCADE_POT_ADDRESS);
  ASSERT_TRUE(fixture::IsSuccessText(second)) << second;
  chain::ChainTx tx;
  ASSERT_TRUE(chain::Transaction(fixture::TxidOf(second), tx));
  bool spendsTheNewCoin = false;
  for (const chain::TxIn& in : tx.tx.inputs) spendsTheNewCoin |= in.prevTxid == coin.txid && in.prevVout == coin.vout;
  EXPECT_TRUE(spendsTheNewCoin) << "the change of the first payment cannot pay a second entry alone";
  EXPECT_EQ(chain::Balance(ARCADE_POT_ADDRESS), 6000);
}

}  // namespace
