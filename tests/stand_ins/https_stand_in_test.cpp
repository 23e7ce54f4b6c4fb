// The HTTPS stand-in itself: scripts served in order, delays, dropped connections, large bodies, recorded
// requests, certificate checks, and a clean stop.
#include "tests/stand_ins/https_stand_in_fixture.h"

#include "app/app_settings.h"
#include "wallet/chain/http_client.h"
#include "wallet/wallet_settings.h"

#include <curl/curl.h>
#include <dirent.h>

#include <string>
#include <vector>

namespace {

using stand_in::HttpsStandInTest;

// `result` tells whether the transfer itself worked and `status` what the server answered. A
// transfer that fails before any response arrives leaves `status` at 0, which the time-out and
// dropped-connection tests check.
struct Fetched {
  CURLcode result = CURLE_OK;
  long status = 0;
  std::string body;
};

// libcurl may call this many times for one body, so each piece is appended, by length rather than
// up to a NUL. Returning any count other than the bytes offered would make libcurl abort the
// transfer with a write error.
size_t Collect(char* data, size_t size, size_t nmemb, std::string* out) {
  out->append(data, size * nmemb);
  return size * nmemb;
}

// A bare libcurl client with the game's shared options (the stand-in's CA and host overrides).
Fetched Fetch(const std::string& url, const std::string& postBody = "", long timeoutMs = 10000,
              const std::vector<std::string>& headers = {}) {
  Fetched f;
  CURL* h = curl_easy_init();
  curl_slist* headerList = nullptr;
  for (const auto& line : headers) headerList = curl_slist_append(headerList, line.c_str());
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // The body picks the method: an empty one leaves libcurl's default GET, any other makes the
  // request a POST.
  if (!postBody.empty()) {
    // libcurl keeps this pointer without copying the data, so `postBody` must outlive the
    // transfer. The explicit size keeps it from measuring the body with strlen.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, postBody.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody.size()));
  }
  if (headerList) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &f.body);
  // The returned list belongs to this function. Like the header list, it is freed only once the
  // handle that refers to it is gone.
  curl_slist* connectTo = ApplyCommonCurlOptions(h, -1);
  f.result = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &f.status);
  curl_easy_cleanup(h);
  curl_slist_free_all(headerList);
  curl_slist_free_all(connectTo);
  return f;
}

// Counts this process's threads from the kernel's listing, one directory entry per thread,
// skipping "." and "..". Gives -1 when the listing cannot be opened.
int ThreadCount() {
  int n = 0;
  DIR* d = opendir("/proc/self/task");
  if (!d) return -1;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

const std::string kWocTx = std::string(WOC_API_BASE) + "/tx/abc";

TEST_F(HttpsStandInTest, ServesAScriptedSequenceInOrderThenRepeatsTheLast) {
  stand_in::Script("GET", kWocTx,
                   {stand_in::Json(429, "slow down"), stand_in::Json(429, "slow down"), stand_in::Json(200, "{\"a\":1}"),
                    stand_in::Text(503, "gone")});
  // Four replies are scripted but five fetches expected: the fifth finds the script used up and
  // gets the last reply, 503, again.
  const std::vector<std::pair<long, std::string>> expected = {
      {429, "slow down"}, {429, "slow down"}, {200, "{\"a\":1}"}, {503, "gone"}, {503, "gone"}};
  for (const auto& e : expected) {
    const Fetched f = Fetch(kWocTx);
    ASSERT_EQ(f.result, CURLE_OK) << curl_easy_strerror(f.result);
    EXPECT_EQ(f.status, e.first);
    EXPECT_EQ(f.body, e.second);
  }
  EXPECT_EQ(stand_in::RequestsTo("GET", kWocTx).size(), expected.size());
}

TEST_F(HttpsStandInTest, ReachesEveryConfiguredHostUnderItsOwnName) {
  const std::vector<std::string> urls = {
      "https://" SERVICE_DOMAIN "/api/x",       "https://www." SERVICE_DOMAIN "/api/x",
      std::string(WOC_API_BASE) + "/x",         std::string(ARC_TX_URL) + "/x",
      std::string(ORDINALS_API_BASE) + "/x",    std::string(RELEASE_PAGE_URL) + "x",
      "https://" + stand_in::OrdinalsHost() + "/content/x"};
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    // Without a reset for each URL, the count of exactly one request below would fail from the
    // second URL on.
    stand_in::Reset();
    stand_in::Script("GET", url, stand_in::Text(200, "hello " + url));
    const Fetched f = Fetch(url);
    ASSERT_EQ(f.result, CURLE_OK) << curl_easy_strerror(f.result);
    EXPECT_EQ(f.status, 200);
    EXPECT_EQ(f.body, "hello " + url);
    const auto seen = stand_in::Requests();
    ASSERT_EQ(seen.size(), 1u);
    // The overrides change only where the client connects. The TLS name and the Host header must
    // both still carry the URL's own host.
    EXPECT_EQ(seen[0].sni, seen[0].host);
  }
}

TEST_F(HttpsStandInTest, RoutesMatchPrefixesAndQueriesAndUnscriptedRoutesAre404) {
  const std::string base = WOC_API_BASE;
  stand_in::Script("GET", base + "/tx/*", stand_in::Text(200, "any tx"));
  // This URL also fits the wildcard above, and wins because it was scripted later. With full=2 its
  // query differs, so the request falls back to the wildcard, which names no query.
  stand_in::Script("GET", base + "/tx/abc?full=1", stand_in::Text(200, "full abc"));
  EXPECT_EQ(Fetch(base + "/tx/zzz").body, "any tx");
  EXPECT_EQ(Fetch(base + "/tx/abc?full=1").body, "full abc");
  EXPECT_EQ(Fetch(base + "/tx/abc?full=2").body, "any tx");
  const Fetched missing = Fetch(base + "/address/1abc");
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(missing.body.find("/address/1abc"), std::string::npos);
  // A POST is its own route.
  EXPECT_EQ(Fetch(base + "/tx/zzz", "{}").status, 404);
}

TEST_F(HttpsStandInTest, RecordsTheExactBodyAndHeadersOfARequest) {
  const std::string url = std::string(ARC_TX_URL) + "?wait=1";
  stand_in::Script("POST", url, stand_in::Json(200, "{}"));
  const std::string body = std::string("{\"rawTx\":\"00ff\"}\n\x01\xE2\x80\x93", 20);
  const Fetched f = Fetch(url, body, 10000, {"Content-Type: application/json", "User-Agent: Probe/2", "X-Extra: a b"});
  ASSERT_EQ(f.result, CURLE_OK) << curl_easy_strerror(f.result);
  const auto seen = stand_in::Requests();
  ASSERT_EQ(seen.size(), 1u);
  const stand_in::RecordedRequest& r = seen[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.host, stand_in::ArcHost());
  // The literal path ties this test to the build's ARC_TX_URL; a setting with another path needs a
  // change here too.
  EXPECT_EQ(r.path, "/v1/tx");
  EXPECT_EQ(r.target, "/v1/tx?wait=1");
  EXPECT_EQ(r.body, body);
  EXPECT_EQ(r.Header("content-type"), "application/json");
  EXPECT_EQ(r.Header("USER-AGENT"), "Probe/2");
  EXPECT_EQ(r.Header("x-extra"), "a b");
  EXPECT_EQ(r.Header("content-length"), std::to_string(body.size()));
  EXPECT_EQ(r.remoteAddr, "127.0.0.1");
}

TEST_F(HttpsStandInTest, ADelayLongerThanTheClientsTimeOutEndsInItsTimeOut) {
  stand_in::Reply slow = stand_in::Json(200, "{}");
  // Ten times the client's 300 ms limit, so the client gives up well before an answer is due.
  slow.delayMs = 3000;
  stand_in::Script("GET", kWocTx, slow);
  const Fetched f = Fetch(kWocTx, "", 300);
  EXPECT_EQ(f.result, CURLE_OPERATION_TIMEDOUT) << curl_easy_strerror(f.result);
  EXPECT_EQ(f.status, 0);
}

TEST_F(HttpsStandInTest, DropsTheConnectionWhenScriptedAndServesLargeBodies) {
  stand_in::Reply drop;
  drop.dropConnection = true;
  stand_in::Script("GET", kWocTx, drop);
  const Fetched dropped = Fetch(kWocTx);
  // No particular error is demanded, because libcurl can report a closed connection in more than
  // one way.
  EXPECT_NE(dropped.result, CURLE_OK);
  EXPECT_EQ(dropped.status, 0);

  std::string big(5u << 20, '\0');
  // i * 131 alone repeats every 256 bytes. Adding i >> 13 shifts the pattern by one every 8192
  // bytes (byte 0 is 0, byte 8192 is 1), so a lost or swapped block changes the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 13));
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with length");
    stand_in::Reply r = stand_in::Text(200, big);
    r.chunked = chunked;
    stand_in::Script("GET", kWocTx, r);
    const Fetched f = Fetch(kWocTx);
    ASSERT_EQ(f.result, CURLE_OK) << curl_easy_strerror(f.result);
    // Compared as a bool so that a failure prints the size and not 5 MiB of binary data.
    EXPECT_TRUE(f.body == big) << "got " << f.body.size() << " bytes";
  }
}

TEST_F(HttpsStandInTest, ScriptedHeadersAndRedirectStatusesAreSent) {
  stand_in::Reply moved = stand_in::Text(302, "");
  moved.headers = {{"Location", "https://elsewhere.test/"}, {"Retry-After", "7"}};
  stand_in::Script("GET", kWocTx, moved);
  // The handle is driven by hand because `Fetch` frees its own before the redirect target could be
  // read.
  CURL* h = curl_easy_init();
  std::string sink;
  curl_easy_setopt(h, CURLOPT_URL, kWocTx.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_slist* connectTo = ApplyCommonCurlOptions(h, -1);
  ASSERT_EQ(curl_easy_perform(h), CURLE_OK);
  long status = 0;
  char* location = nullptr;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // The string belongs to the handle, so it must be checked before the cleanup.
  curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
  EXPECT_EQ(status, 302);
  EXPECT_STREQ(location, "https://elsewhere.test/");
  curl_easy_cleanup(h);
  curl_slist_free_all(connectTo);
}

TEST_F(HttpsStandInTest, ACertificateForAnotherNameOrFromAStrangerIsRefused) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    bool stranger;
  };
  // Each case breaks one check alone: the first has a trusted issuer but the wrong name, the
  // second the right name but an unknown issuer.
  const std::vector<Case> cases = {
      {"another name", {"other.test"}, false},
      {"untrusted CA", {stand_in::WocHost()}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stand_in::Reset();
    stand_in::Script("GET", kWocTx, stand_in::Json(200, "{}"));
    std::string why;
    ASSERT_TRUE(stand_in::ServeHostWithCertificate(stand_in::WocHost(), c.names, c.stranger, &why)) << why;
    const Fetched f = Fetch(kWocTx);
    EXPECT_EQ(f.result, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(f.result);
    // The client gives up during the TLS handshake, before sending any HTTP, so even a scripted
    // route records nothing.
    EXPECT_TRUE(stand_in::Requests().empty());
  }
  // The control: the same host with a proper certificate is served.
  stand_in::Reset();
  stand_in::Script("GET", kWocTx, stand_in::Json(200, "{}"));
  std::string why;
  ASSERT_TRUE(stand_in::ServeHostWithCertificate(stand_in::WocHost(), {stand_in::WocHost()}, false, &why)) << why;
  EXPECT_EQ(Fetch(kWocTx).result, CURLE_OK);
}

TEST_F(HttpsStandInTest, StopLeavesNoThreadOrPortBehind) {
  // The fixture has already started the server, so it is stopped first to get a thread count
  // without it.
  stand_in::Stop();
  const int threadsBefore = ThreadCount();
  ASSERT_TRUE(stand_in::Start());
  // Kept now because `Port` returns 0 after the stop, and the last check needs the old number.
  const int port = stand_in::Port();
  stand_in::Script("GET", kWocTx, stand_in::Json(200, "{}"));
  ASSERT_EQ(Fetch(kWocTx).result, CURLE_OK);
  // Shows that the count does notice the server's threads; otherwise the equality after the stop
  // would prove little.
  EXPECT_GT(ThreadCount(), threadsBefore);
  stand_in::Stop();
  EXPECT_EQ(ThreadCount(), threadsBefore);
  EXPECT_EQ(stand_in::Port(), 0);
  // The port is closed: a client sent to it directly is refused.
  EXPECT_EQ(Fetch("https://127.0.0.1:" + std::to_string(port) + "/").result, CURLE_COULDNT_CONNECT);
}

}  // namespace
