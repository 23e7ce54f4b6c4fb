// Tests of the engine's network reads against the stand-in chain: retries on 429 do not sleep, and a test can
// start over within itself.
#pragma once

#include "tests/stand_ins/stand_in_chain_fixture.h"
#include "wallet/chain/http_client.h"

namespace fixture {

class ChainReadTest : public stand_in::StandInChainTest {
 protected:
  void SetUp() override {
    StandInChainTest::SetUp();
    SetHttpRetrySleep(NoSleep);
  }
  void TearDown() override {
    SetHttpRetrySleep(nullptr);
    StandInChainTest::TearDown();
  }
  // Starts over: no requests recorded, an empty chain behind the stand-in.
  static void Restart() {
    stand_in::Reset();
    stand_in::chain::Reset();
    stand_in::chain::Install();
  }

 private:
  static void NoSleep(long) {}
};

}  // namespace fixture
