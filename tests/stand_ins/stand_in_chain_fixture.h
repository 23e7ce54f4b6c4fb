// The GoogleTest side of the stand-in chain: each test starts with the HTTPS stand-in routing to an empty chain.
#pragma once

#include <cstdint>

#include "tests/stand_ins/https_stand_in_fixture.h"
#include "tests/stand_ins/stand_in_chain.h"
#include "tests/support/fixture_wallet_keys.h"
#include "wallet/crypto/base58.h"
#include "wallet/crypto/transaction.h"

namespace stand_in {

class StandInChainTest : public HttpsStandInTest {
 protected:
  void SetUp() override {
    HttpsStandInTest::SetUp();
    chain::Reset();
    chain::Install();
  }
  void TearDown() override {
    HttpsStandInTest::TearDown();
    chain::Reset();
  }
};

// An input spending a coin of the chain with one of the fixture keys, ready to sign.
inline InputRecord InputOf(const chain::Outpoint& coin, int64_t value, const fixture::Key& key) {
  InputRecord r;
  r.txid = coin.txid;
  r.vout = coin.vout;
  r.value = value;
  r.privHex = key.priv;
  r.pubHex = key.pub;
  EXPECT_TRUE(DecodeAddress(key.address, r.hash160));
  return r;
}

}  // namespace stand_in
