// The GoogleTest side of the stand-in chain: each test starts with the HTTPS stand-in routing to an empty chain.
#pragma once

#include "tests/stand_ins/https_stand_in_fixture.h"
#include "tests/stand_ins/stand_in_chain.h"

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

}  // namespace stand_in
