// The identity-key lookup at the operator's service: which answers count as a key, the paymail rule, the
// cache of keys and of failures on the monotonic clock, the lookup address, and lookups from several threads.
#include "identity/identity_keys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/os.h"
#include "tests/identity/identity_fixture.h"
#include "tests/stand_ins/https_stand_in_fixture.h"
#include "tests/support/fixture_wallet_keys.h"
#include "wallet/wallet_settings.h"

using nlohmann::json;

namespace {

constexpr uint64_t kMinuteMs = 60000;

// Puts the alias in as it stands, so pass it in lower case and without characters that need
// escaping, or the script won't match the request.
std::string LookupUrl(const std::string& alias) {
  return "https://" + stand_in::ServiceHost() + "/api/bsvalias/id/" + alias + "@" + SERVICE_DOMAIN;
}

// The name argument exists because a key is accepted under "pubkey" and under "publicKey". The
// handle "x" matches no alias used here, so a successful lookup also shows that this field isn't
// compared.
stand_in::Reply KeyAnswer(const std::string& key, const char* name = "pubkey") {
  return stand_in::Json(200, json{{name, key}, {"handle", "x"}}.dump());
}

size_t LookupsOf(const std::string& alias) { return stand_in::RequestsTo("GET", LookupUrl(alias)).size(); }

class IdentityKeyTest : public stand_in::HttpsStandInTest {
 protected:
  void SetUp() override {
    stand_in::HttpsStandInTest::SetUp();
    identity_test::ForgetIdentityKeys();
    // Set after the base set-up and moved by AdvanceTestTicks, so real running time can't push an
    // entry over its limit.
    os::SetTestTicks(1000 * kMinuteMs);
  }
  void TearDown() override {
    // Gives the real clock back, so later tests in the process don't inherit the set time.
    os::ReleaseTestTicks();
    stand_in::HttpsStandInTest::TearDown();
  }
};

TEST(IdentityKeyForms, SplitPaymailAndPublishedKeys) {
  struct Split {
    // The first "@" divides the text, so "a@b@c" gives "a" and "b@c". The domain keeps its
    // capitals, and both parts are empty when either side is missing.
    std::string text, local, domain;
  } splits[] = {{" alice@Example.com\t", "alice", "Example.com"},
                {"a@b@c", "a", "b@c"},
                {"alice", "", ""},
                {"@alice", "", ""},
                {"alice@", "", ""},
                {"  ", "", ""}};
  for (const Split& s : splits) {
    // Filled beforehand to prove that a failed split clears both outputs and doesn't leave old
    // values in place.
    std::string local = "old", domain = "old";
    SplitPaymail(s.text, local, domain);
    EXPECT_EQ(local, s.local) << "'" << s.text << "'";
    EXPECT_EQ(domain, s.domain) << "'" << s.text << "'";
  }

  const std::string key = fixture::kIdentity.pub;
  const std::string upper = identity_test::Upper(key);
  // Stricter than the key-file reader: blanks and a 0x prefix are refused here. Right length and
  // prefix are not enough either, since x must belong to a point on the curve. Upper-case digits
  // are accepted and returned in lower case.
  struct Published {
    const char* name;
    std::string text, key;
  } published[] = {
      {"compressed", key, key},
      {"upper-case digits", upper, key},
      {"uncompressed form", identity_test::UncompressedKey(key), ""},
      {"04 with 64 digits", "04" + key.substr(2), ""},
      {"x beyond the field", "02" + std::string(64, 'f'), ""},
      {"x off the curve", "02" + std::string(62, '0') + "05", ""},
      {"blanks around", " " + key + " ", ""},
      {"0x prefix", "0x" + key, ""},
      {"65 digits", key.substr(1), ""},
      {"not hex", "02" + std::string(63, 'g') + "0", ""},
      {"empty", "", ""},
  };
  for (const Published& p : published) EXPECT_EQ(PublishedIdentityKey(p.text), p.key) << p.name;
}

TEST_F(IdentityKeyTest, KeysAreCachedThirtyMinutesPerNormalisedAlias) {
  stand_in::Script("GET", LookupUrl("alice"), KeyAnswer(fixture::kIdentity.pub));
  EXPECT_EQ(ResolveIdentityPubkey("  @Alice ", ""), fixture::kIdentity.pub);
  EXPECT_EQ(ResolveIdentityPubkey("alice", ""), fixture::kIdentity.pub);
  // A paymail with the same alias and the service's domain is accepted whatever its capitals, and
  // leads to the same cache entry.
  EXPECT_EQ(ResolveIdentityPubkey("ALICE", "Alice@" + identity_test::Upper(SERVICE_DOMAIN)), fixture::kIdentity.pub);
  EXPECT_EQ(LookupsOf("alice"), 1u) << "one entry for every spelling of the alias";

  // 30 * 60000 - 1 is 1799999 ms after the fetch. One more millisecond makes the age exactly 30
  // minutes, which already counts as stale.
  os::AdvanceTestTicks(30 * kMinuteMs - 1);
  EXPECT_EQ(ResolveIdentityPubkey("alice", ""), fixture::kIdentity.pub);
  EXPECT_EQ(LookupsOf("alice"), 1u) << "still fresh just before 30 minutes";
  os::AdvanceTestTicks(1);
  // A different key under the other field name, so the result can't have come from the old entry.
  stand_in::Script("GET", LookupUrl("alice"), KeyAnswer(fixture::kReceive[0].pub, "publicKey"));
  EXPECT_EQ(ResolveIdentityPubkey("alice", ""), fixture::kReceive[0].pub) << "stale after 30 minutes";
  EXPECT_EQ(LookupsOf("alice"), 2u);

  // A stale key is not used when the fresh lookup fails, and the failure does not wait 30 minutes.
  os::AdvanceTestTicks(30 * kMinuteMs);
  stand_in::Script("GET", LookupUrl("alice"), stand_in::Json(503, "{}"));
  EXPECT_EQ(ResolveIdentityPubkey("alice", ""), "");
  EXPECT_EQ(LookupsOf("alice"), 3u);

  // Nothing asked for a blank handle.
  EXPECT_EQ(ResolveIdentityPubkey(" @ ", ""), "");
  // The total is still the three lookups of "alice", so the blank handle caused no request at all.
  EXPECT_EQ(stand_in::Requests().size(), 3u);
}

TEST_F(IdentityKeyTest, FailuresAreRememberedForTwoMinutes) {
  // Every way of finding no key; each is asked once, then again only after two minutes.
  const std::string key = fixture::kIdentity.pub;
  // Several cases carry a valid key and must fail for another reason: "created" for its status
  // 201, "array" for its shape, "oversized" for its length. Loosening one of those checks would
  // turn the expected empty result into a key.
  struct Case {
    const char* alias;
    stand_in::Reply reply;
  } cases[] = {
      {"notfound", stand_in::Json(404, R"({"error":"unknown alias"})")},
      {"created", stand_in::Json(201, json{{"pubkey", key}}.dump())},
      {"emptybody", stand_in::Json(200, "")},
      {"array", stand_in::Json(200, json::array({key}).dump())},
      {"garbage", stand_in::Text(200, "pubkey=" + key)},
      {"nokey", stand_in::Json(200, R"({"handle":"nokey"})")},
      {"numberkey", stand_in::Json(200, R"({"pubkey":2})")},
      {"nothex", KeyAnswer("zz" + key.substr(2))},
      {"uncompressed", KeyAnswer(identity_test::UncompressedKey(key), "publicKey")},
      {"dropped", stand_in::Reply{200, "", "", {}, 0, true}},
      {"oversized", stand_in::Json(200, json{{"pubkey", key}, {"pad", std::string(70000, 'x')}}.dump())},
      {"deep", stand_in::Json(200, std::string(30000, '[') + std::string(30000, ']'))},
  };
  for (const Case& c : cases) stand_in::Script("GET", LookupUrl(c.alias), c.reply);
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveIdentityPubkey(c.alias, ""), "") << c.alias;
    // The second call is answered from the remembered failure, which the request count of one
    // confirms.
    EXPECT_EQ(ResolveIdentityPubkey(c.alias, ""), "") << c.alias;
    EXPECT_EQ(LookupsOf(c.alias), 1u) << c.alias << ": a board of its records costs one request";
  }

  // The clock stood still during the loop, so the failures share one start time and a single step
  // brings them all to 119999 ms.
  os::AdvanceTestTicks(2 * kMinuteMs - 1);
  for (const Case& c : cases) EXPECT_EQ(ResolveIdentityPubkey(c.alias, ""), "") << c.alias;
  EXPECT_EQ(stand_in::Requests().size(), std::size(cases)) << "no request within two minutes";

  os::AdvanceTestTicks(1);
  // The service now has a good key for each alias, but it is seen only because the failures have
  // just reached their two minutes.
  for (const Case& c : cases) stand_in::Script("GET", LookupUrl(c.alias), KeyAnswer(key));
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveIdentityPubkey(c.alias, ""), key) << c.alias << ": asked again after two minutes";
    EXPECT_EQ(LookupsOf(c.alias), 2u) << c.alias;
  }
  // Far past the two minutes of a failure and still inside the thirty of a key, so the success
  // must have replaced the failure's shorter life as well as its empty result.
  os::AdvanceTestTicks(29 * kMinuteMs);
  for (const Case& c : cases) EXPECT_EQ(ResolveIdentityPubkey(c.alias, ""), key) << c.alias;
  EXPECT_EQ(stand_in::Requests().size(), 2 * std::size(cases)) << "a found key keeps 30 minutes";
}

TEST_F(IdentityKeyTest, PaymailAtAnotherDomainIsNotLookedUp) {
  // The service would give a key if asked, so the empty results below come from the refusal and
  // not from a failed lookup.
  stand_in::Script("GET", LookupUrl("alice"), KeyAnswer(fixture::kIdentity.pub));
  EXPECT_EQ(ResolveIdentityPubkey("alice", "alice@other.example"), "");
  // Blanks and capitals don't hide the match: the paymail's local part is still "alice", so its
  // foreign domain counts.
  EXPECT_EQ(ResolveIdentityPubkey("@Alice", " ALICE@other.example "), "");
  EXPECT_TRUE(stand_in::Requests().empty()) << "no request for a foreign identity";

  // A paymail of another alias, or one that does not split, plays no part.
  for (const char* paymail : {"carol@other.example", "alice", "@alice", "alice@", "alice@" SERVICE_DOMAIN}) {
    EXPECT_EQ(ResolveIdentityPubkey("alice", paymail), fixture::kIdentity.pub) << paymail;
  }
  EXPECT_EQ(LookupsOf("alice"), 1u);
  // The foreign paymail is refused even while the alias's key is cached.
  EXPECT_EQ(ResolveIdentityPubkey("alice", "alice@other.example"), "");
}

TEST_F(IdentityKeyTest, AliasFromChainDataStaysOnePathSegment) {
  // The wildcard answers whatever path is asked, so a wrongly built address still gets a key and
  // shows up in the recorded target.
  stand_in::Script("GET", "https://" + stand_in::ServiceHost() + "/*", KeyAnswer(fixture::kIdentity.pub));
  EXPECT_EQ(ResolveIdentityPubkey("Eve/../../paymail/quota/x?y=1#z", ""), fixture::kIdentity.pub);
  EXPECT_EQ(ResolveIdentityPubkey("..", ""), fixture::kIdentity.pub);
  const auto asked = stand_in::Requests();
  ASSERT_EQ(asked.size(), 2u);
  // The slashes, "?", "=" and "#" are escaped, which keeps the alias from adding path segments, a
  // query or a fragment. The "@" before the domain is added afterwards and stays plain.
  EXPECT_EQ(asked[0].target, "/api/bsvalias/id/eve%2F..%2F..%2Fpaymail%2Fquota%2Fx%3Fy%3D1%23z@" SERVICE_DOMAIN);
  // In an alias of nothing but dots the dots are escaped too, unlike those in the longer alias
  // above.
  EXPECT_EQ(asked[1].target, "/api/bsvalias/id/%2E%2E@" SERVICE_DOMAIN);
  EXPECT_EQ(asked[0].Header("user-agent"), "") << "the lookup sends no user agent";
}

TEST_F(IdentityKeyTest, LookupReachesThePinnedServiceHost) {
  REQUIRE_PINNED_SERVICE_HOST();
  stand_in::Script("GET", LookupUrl("alice"), KeyAnswer(fixture::kIdentity.pub));
  EXPECT_EQ(ResolveIdentityPubkey("alice", ""), fixture::kIdentity.pub);
  const auto asked = stand_in::Requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].localPort, std::atoi(SERVICE_HOST_PORT));
  EXPECT_EQ(asked[0].remoteAddr, SERVICE_HOST_ADDRESS);
  // The connection goes to a fixed address and port, yet the TLS handshake must still name the
  // service's domain.
  EXPECT_EQ(asked[0].sni, SERVICE_DOMAIN);
}

TEST_F(IdentityKeyTest, CacheServesOtherThreadsWhileALookupIsInFlight) {
  stand_in::Script("GET", LookupUrl("fast"), KeyAnswer(fixture::kIdentity.pub));
  stand_in::Script("GET", LookupUrl("gone"), stand_in::Json(404, "{}"));
  // Puts one key and one failure into the cache before the slow lookup starts, so both kinds of
  // entry can be read during it.
  ASSERT_EQ(ResolveIdentityPubkey("fast", ""), fixture::kIdentity.pub);
  ASSERT_EQ(ResolveIdentityPubkey("gone", ""), "");

  stand_in::Reply slow = KeyAnswer(fixture::kReceive[1].pub);
  slow.delayMs = 3000;
  stand_in::Script("GET", LookupUrl("slow"), slow);
  // Atomic because this thread reads it while the other may write it; slowKey is plain and may be
  // read only after the join.
  std::atomic<bool> slowDone{false};
  std::string slowKey;
  std::thread waiting([&] {
    slowKey = ResolveIdentityPubkey("slow", "");
    slowDone = true;
  });
  // Waits up to about ten seconds until the request has arrived, since the checks below prove
  // nothing if the slow lookup hasn't begun.
  for (int i = 0; i < 1000 && LookupsOf("slow") == 0; ++i) os::SleepMs(10);
  ASSERT_EQ(LookupsOf("slow"), 1u);
  // The slow lookup holds no lock: the cached key and the remembered failure come back meanwhile.
  EXPECT_EQ(ResolveIdentityPubkey("fast", ""), fixture::kIdentity.pub);
  EXPECT_EQ(ResolveIdentityPubkey("gone", ""), "");
  // Had the two calls waited for the slow lookup, its three seconds would be over and the flag
  // most likely set.
  EXPECT_FALSE(slowDone) << "answered while the other lookup was still waiting";
  waiting.join();
  EXPECT_EQ(slowKey, fixture::kReceive[1].pub);

  // Many threads asking at once all get their alias's key.
  const std::string aliases[] = {"fast", "slow", "gone", "new"};
  stand_in::Script("GET", LookupUrl("new"), KeyAnswer(fixture::kReceive[2].pub));
  const std::string expected[] = {fixture::kIdentity.pub, fixture::kReceive[1].pub, "", fixture::kReceive[2].pub};
  std::vector<std::thread> pool;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    // t is copied because the loop changes it while the threads run; the rest is shared by
    // reference and outlives them through the joins below.
    pool.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        // Staggers the threads: thread 3 starts with "new", thread 4 with "fast". In 20 rounds a
        // thread asks for each alias five times.
        const int a = (t + i) % 4;
        if (ResolveIdentityPubkey(aliases[a], "") != expected[a]) ++wrong;
      }
    });
  }
  for (std::thread& th : pool) th.join();
  EXPECT_EQ(wrong, 0);
  // Threads may miss together before the first answer is stored, but once a thread has its own
  // answer the key is cached, hence one request for each of the eight at most.
  EXPECT_LE(LookupsOf("new"), 8u) << "at most one request per thread that missed";
  EXPECT_EQ(LookupsOf("fast"), 1u);
}

}  // namespace
