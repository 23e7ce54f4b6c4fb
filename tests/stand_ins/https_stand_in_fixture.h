// The GoogleTest side of the HTTPS stand-in: the server starts once per test program (at the first test that
// uses it) and stops when the program's tests end; each test starts with no scripts and no recorded requests.
#pragma once

#include "tests/stand_ins/https_stand_in.h"

#include <gtest/gtest.h>

#include <string>

namespace stand_in {

// Stops the stand-in after the last test, so that no thread or port outlives the program's tests.
class StandInEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { Stop(); }
};

inline ::testing::Environment* const g_standInEnvironment =
    ::testing::AddGlobalTestEnvironment(new StandInEnvironment);

// Fixture of tests that talk to the stand-in.
class HttpsStandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(Start(&why)) << "the HTTPS stand-in did not start: " << why;
    Reset();
  }
  void TearDown() override { Reset(); }
};

}  // namespace stand_in

// Inside a test of the fixture: serves the service host on its pinned address and port for the rest of the test,
// or skips the test with the reason when that port cannot be had here; fails it on any other trouble.
#define REQUIRE_PINNED_SERVICE_HOST()                                                        \
  do {                                                                                       \
    std::string pinned_why_;                                                                 \
    const ::stand_in::PinnedHost pinned_ = ::stand_in::ServePinnedServiceHost(&pinned_why_); \
    if (pinned_ == ::stand_in::PinnedHost::kUnavailable) GTEST_SKIP() << pinned_why_;        \
    ASSERT_EQ(pinned_, ::stand_in::PinnedHost::kServing) << pinned_why_;                     \
  } while (0)
