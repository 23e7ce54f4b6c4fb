// The engine's HTTP client against the HTTPS stand-in: retries on 429, error texts, what goes on the wire,
// the pinned service host, redirects, body limits and certificate checks.
#include "wallet/chain/http_client.h"

#include "tests/stand_ins/https_stand_in_fixture.h"
#include "wallet/wallet_settings.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Guards g_waits, which RecordWait fills from inside the client's retry loop while the fixture and
// the tests clear and read it.
std::mutex g_waitsMutex;
std::vector<long> g_waits;

// Takes the place of the client's sleep between tries: it notes the length asked for and returns
// at once. A run that would wait 400 + 800 + 1600 = 2800 ms therefore costs no time, and the tests
// can still check each wait.
void RecordWait(long ms) {
  std::lock_guard<std::mutex> lock(g_waitsMutex);
  g_waits.push_back(ms);
}

// Hands back a copy made under the lock, so a test compares a snapshot and holds no lock while it
// does so.
std::vector<long> Waits() {
  std::lock_guard<std::mutex> lock(g_waitsMutex);
  return g_waits;
}

class HttpClientTest : public stand_in::HttpsStandInTest {
 protected:
  void SetUp() override {
    stand_in::HttpsStandInTest::SetUp();
    {
      // g_waits is global and outlives a test, so it is emptied here, before RecordWait is
      // installed. The inner block releases the mutex before the hook goes in.
      std::lock_guard<std::mutex> lock(g_waitsMutex);
      g_waits.clear();
    }
    SetHttpRetrySleep(RecordWait);
  }
  void TearDown() override {
    // RecordWait comes out before the base fixture shuts down, the reverse of the order in SetUp.
    SetHttpRetrySleep(nullptr);
    stand_in::HttpsStandInTest::TearDown();
  }
};

const std::string kUtxos = std::string(WOC_API_BASE) + "/address/1abc/unspent/all";
const std::string kTxRaw = std::string(WOC_API_BASE) + "/tx/raw";
// An en dash in UTF-8. It is three bytes long, which the byte-cut case of HttpErrorText below
// depends on.
const std::string kEnDash = "\xE2\x80\x93";

stand_in::Reply Status(int status, const std::string& body = "") { return stand_in::Text(status, body); }

TEST(HttpErrorText, WordsEachKindOfFailure) {
  const std::string printable300(300, 'x');
  struct Case {
    long status;
    std::string body;
    std::string text;
  };
  // The rows fix an order of rules. 429 wins over any body. An empty body or one that looks like
  // HTML gives the bare status; the HTML marks are found anywhere in the body, in all-lower or
  // all-upper case but not mixed. What is left has its trailing spaces, CRs and LFs removed,
  // though not tabs, and is cut to 120 bytes. Emptiness is judged before the trimming: " \r\n \n"
  // shrinks to nothing yet keeps the dash and the space after it, while "" gets no dash.
  const std::vector<Case> cases = {
      {429, "anything at all", RATE_LIMIT_TEXT},
      {500, "", "HTTP 500"},
      {500, "<!DOCTYPE html><p>oops</p>", "HTTP 500"},
      {502, "proxy says <html>down</html>", "HTTP 502"},
      {502, "<HTML>down</HTML>", "HTTP 502"},
      {502, "<Html>mixed case is not HTML here</Html>", "HTTP 502 " + kEnDash + " <Html>mixed case is not HTML here</Html>"},
      {400, "bad request\r\n", "HTTP 400 " + kEnDash + " bad request"},
      {400, "tabs stay\t", "HTTP 400 " + kEnDash + " tabs stay\t"},
      {404, " \r\n \n", "HTTP 404 " + kEnDash + " "},
      {413, printable300, "HTTP 413 " + kEnDash + " " + std::string(120, 'x')},
      // The cut counts bytes: a three-byte character across byte 120 is split.
      {400, std::string(119, 'a') + kEnDash, "HTTP 400 " + kEnDash + " " + std::string(119, 'a') + "\xE2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(HttpErrorText(c.status, c.body), c.text);
  }
  // The other tests compare with the constant itself and would follow any change to it; this line
  // notices when the text changes length. The size is in bytes, not characters.
  EXPECT_EQ(std::string(RATE_LIMIT_TEXT).size(), 77u);
}

TEST(PinServiceHostResolve, PinsBothServiceNamesOnlyForServiceUrls) {
  CURL* h = curl_easy_init();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(PinServiceHostResolve(nullptr, "https://" SERVICE_DOMAIN "/x"), nullptr);
  EXPECT_EQ(PinServiceHostResolve(h, std::string(WOC_API_BASE) + "/tx/1"), nullptr);
  // The domain without its first letter: a near match must not pin.
  EXPECT_EQ(PinServiceHostResolve(h, std::string(SERVICE_DOMAIN).substr(1)), nullptr);
  // The second URL goes to another host and has the service domain only in its path. It gets the
  // list too, so the match is made on the text of the whole URL and not on its host part. The
  // entries name just the two service hosts, so they leave the lookup of that other host alone.
  for (const std::string& url : {std::string("https://" SERVICE_DOMAIN "/oi/submit"),
                                std::string(WOC_API_BASE) + "/lookup/" SERVICE_DOMAIN}) {
    SCOPED_TRACE(url);
    CURL* handle = curl_easy_init();
    curl_slist* list = PinServiceHostResolve(handle, url);
    // The handle goes first so that a failing ASSERT below cannot leak it. The list stays valid:
    // libcurl neither copies nor frees a resolve list, so it belongs to the caller until
    // curl_slist_free_all.
    curl_easy_cleanup(handle);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->next, nullptr);
    EXPECT_STREQ(list->data, SERVICE_DOMAIN ":443:" SERVICE_HOST_ADDRESS);
    EXPECT_STREQ(list->next->data, "www." SERVICE_DOMAIN ":443:" SERVICE_HOST_ADDRESS);
    EXPECT_EQ(list->next->next, nullptr);
    curl_slist_free_all(list);
  }
  curl_easy_cleanup(h);
}

TEST(PinBareServiceDomain, PinsTheBareDomainAlone) {
  EXPECT_EQ(PinBareServiceDomain(nullptr), nullptr);
  CURL* handle = curl_easy_init();
  ASSERT_NE(handle, nullptr);
  // There is no URL argument here, so nothing has to match: any handle that is not null gets the
  // one entry.
  curl_slist* list = PinBareServiceDomain(handle);
  curl_easy_cleanup(handle);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->data, SERVICE_DOMAIN ":443:" SERVICE_HOST_ADDRESS);
  EXPECT_EQ(list->next, nullptr) << "no www. entry";
  curl_slist_free_all(list);
}

TEST(PinServiceHostResolve, ABuildWithNoServiceAddressPinsNothing) {
  struct Case {
    const char* domain;
    const char* address;
    const char* firstEntry;  // null: no pin
  };
  // The URL is the same in each row, so only the domain and the address decide. The empty domain
  // needs a rule of its own, since a plain text search finds an empty string in any URL.
  const Case cases[] = {
      {"service.example", "", nullptr},
      {"", "192.0.2.7", nullptr},
      {"service.example", "192.0.2.7", "service.example:443:192.0.2.7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.domain) + " -> " + c.address);
    CURL* handle = curl_easy_init();
    ASSERT_NE(handle, nullptr);
    // PinHostResolve takes the domain and the address as arguments, which lets one binary try
    // combinations that are otherwise fixed when the program is built.
    curl_slist* list = PinHostResolve(handle, "https://service.example/oi/submit", c.domain, c.address);
    curl_easy_cleanup(handle);
    if (c.firstEntry) {
      ASSERT_NE(list, nullptr);
      EXPECT_STREQ(list->data, c.firstEntry);
    } else {
      EXPECT_EQ(list, nullptr);
    }
    // Also reached with a null list in the rows that pin nothing; curl_slist_free_all accepts
    // null.
    curl_slist_free_all(list);
  }
}

TEST(CurlAppendToString, AppendsEveryByteUpToTheLimit) {
  std::string sink = "ab";
  char data[] = {'c', '\0', 'd', 'e'};
  // libcurl passes a size and a count, here 2 * 2 = 4 bytes, and expects the number of bytes taken
  // in return. Any other number makes it abort the transfer.
  EXPECT_EQ(CurlAppendToString(data, 2, 2, &sink), 4u);
  // The length 6 is given because the data holds a NUL: built from the literal alone, the expected
  // string would end after "abc".
  EXPECT_EQ(sink, std::string("abc\0de", 6));
  // One byte below the limit: the next byte still fits, and the one after it is refused with 0 and
  // leaves the string as it was.
  std::string full(HTTP_MAX_BODY_BYTES - 1, 'x');
  EXPECT_EQ(CurlAppendToString(data, 1, 1, &full), 1u);
  EXPECT_EQ(CurlAppendToString(data, 1, 1, &full), 0u);
  EXPECT_EQ(full.size(), HTTP_MAX_BODY_BYTES);
}

TEST_F(HttpClientTest, GetRetries429AfterTheWaitsAndReturnsTheLaterBody) {
  stand_in::Script("GET", kUtxos, {Status(429), Status(429), stand_in::Json(200, "[{\"tx_hash\":\"ab\"}]")});
  // Both strings start with old text, so the checks below also show that a successful call
  // overwrites the body and clears the error.
  std::string body = "stale", error = "stale";
  EXPECT_TRUE(HttpGetWithRetry(kUtxos, body, error, 10));
  EXPECT_EQ(body, "[{\"tx_hash\":\"ab\"}]");
  EXPECT_EQ(error, "");
  // The wait doubles from 400 ms. Two refusals cost two waits, and the third try succeeds, which
  // makes three requests.
  EXPECT_EQ(Waits(), (std::vector<long>{400, 800}));
  const auto seen = stand_in::RequestsTo("GET", kUtxos);
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& r : seen) EXPECT_EQ(r.Header("User-Agent"), "Veldomark-Kivo/0.1");
}

TEST_F(HttpClientTest, GetGivesUpAfterFourTriesOf429) {
  // A single scripted reply goes on answering, so all four tries get this 429.
  stand_in::Script("GET", kUtxos, Status(429, "too many"));
  std::string body, error;
  EXPECT_FALSE(HttpGetWithRetry(kUtxos, body, error, 10));
  EXPECT_EQ(error, RATE_LIMIT_TEXT);
  // The caller still receives the body of the last answer, although the error text ignores it.
  EXPECT_EQ(body, "too many");
  // Three waits for four tries: nothing is waited for after the last one.
  EXPECT_EQ(Waits(), (std::vector<long>{400, 800, 1600}));
  EXPECT_EQ(stand_in::RequestsTo("GET", kUtxos).size(), 4u);
}

TEST_F(HttpClientTest, GetWordsOtherStatusesWithTheBody) {
  struct Case {
    stand_in::Reply reply;
    std::string error;
  };
  const std::vector<Case> cases = {
      {Status(404, "address not found\n"), "HTTP 404 " + kEnDash + " address not found"},
      {Status(404, "<html><body>Not Found</body></html>"), "HTTP 404"},
      {Status(500, std::string(200, 'e')), "HTTP 500 " + kEnDash + " " + std::string(120, 'e')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    stand_in::Reset();
    stand_in::Script("GET", kUtxos, c.reply);
    std::string body, error;
    EXPECT_FALSE(HttpGetWithRetry(kUtxos, body, error, 10));
    EXPECT_EQ(error, c.error);
    // The body comes back whole even where the error text cuts it or leaves it out, as with the
    // HTML page and the 200 bytes.
    EXPECT_EQ(body, c.reply.body);
    // One request per case: statuses other than 429 are final at the first answer.
    EXPECT_EQ(stand_in::Requests().size(), 1u);
  }
  EXPECT_TRUE(Waits().empty());
}

TEST_F(HttpClientTest, PostSendsJsonAndRetries429UpToItsAttempts) {
  struct Case {
    int attempts;
    std::vector<stand_in::Reply> replies;
    bool ok;
    std::string error;
    std::vector<long> waits;
  };
  // The attempts count includes the first try: 1 means no wait at all, 2 allows one wait of 400
  // ms, and with 4 the last try can still succeed after 400, 800 and 1600. The 400 row has a try
  // left over and does not use it.
  const std::vector<Case> cases = {
      {1, {Status(429)}, false, RATE_LIMIT_TEXT, {}},
      {2, {Status(429)}, false, RATE_LIMIT_TEXT, {400}},
      {4, {Status(429), Status(429), Status(429), stand_in::Json(200, "\"txid\"")}, true, "", {400, 800, 1600}},
      {2, {Status(400, "bad tx\r\n")}, false, "HTTP 400 " + kEnDash + " bad tx", {}},
  };
  const std::string json = "{\"txhex\":\"0100ff\"}";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attempts);
    stand_in::Reset();
    {
      std::lock_guard<std::mutex> lock(g_waitsMutex);
      // Each row expects its own waits, and stand_in::Reset cannot reach this file's list, so it
      // is emptied by hand.
      g_waits.clear();
    }
    stand_in::Script("POST", kTxRaw, c.replies);
    std::string response, error;
    EXPECT_EQ(HttpPostJson(kTxRaw, json, response, error, 10, c.attempts), c.ok);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Waits(), c.waits);
    const auto seen = stand_in::RequestsTo("POST", kTxRaw);
    // Each wait is followed by one more try, hence waits + 1 requests. The loop below then checks
    // that the repeats carry the same body and headers as the first.
    ASSERT_EQ(seen.size(), c.waits.size() + 1);
    for (const auto& r : seen) {
      EXPECT_EQ(r.body, json);
      EXPECT_EQ(r.Header("Content-Type"), "application/json");
      EXPECT_EQ(r.Header("User-Agent"), "Veldomark-Kivo/0.1");
    }
  }
}

TEST_F(HttpClientTest, PlainGetTriesOnceSendsNoUserAgentAndWordsOnlyTheStatus) {
  const std::string quota = "https://" SERVICE_DOMAIN "/api/paymail/quota/02ab";
  // 429 gets no special treatment from HttpGet: the error is "HTTP 429", not RATE_LIMIT_TEXT, and
  // no second request follows.
  for (int status : {503, 429}) {
    SCOPED_TRACE(status);
    stand_in::Reset();
    stand_in::Script("GET", quota, Status(status, "plain words"));
    std::string body, error;
    EXPECT_FALSE(HttpGet(quota, body, error));
    EXPECT_EQ(error, "HTTP " + std::to_string(status));
    const auto seen = stand_in::Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Header("User-Agent"), "");
  }
  stand_in::Script("GET", quota, stand_in::Json(200, "{\"role\":\"dev\"}"));
  std::string body, error = "stale";
  EXPECT_TRUE(HttpGet(quota, body, error));
  EXPECT_EQ(body, "{\"role\":\"dev\"}");
  EXPECT_EQ(error, "");
  EXPECT_TRUE(Waits().empty());
}

TEST_F(HttpClientTest, TransportFailuresAreNotRetriedAndUseLibcurlsText) {
  stand_in::Reply drop;
  drop.dropConnection = true;
  stand_in::Reply slow = stand_in::Json(200, "{}");
  // Longer than the timeout of 1 second that the calls below pass, so the client gives up first.
  slow.delayMs = 2500;
  struct Case {
    const char* what;
    stand_in::Reply reply;
  };
  for (const Case& c : {Case{"dropped", drop}, Case{"too slow", slow}}) {
    SCOPED_TRACE(c.what);
    stand_in::Reset();
    stand_in::Script("GET", kUtxos, c.reply);
    stand_in::Script("POST", kTxRaw, c.reply);
    std::string body, error;
    EXPECT_FALSE(HttpGetWithRetry(kUtxos, body, error, 1));
    EXPECT_FALSE(error.empty());
    // rfind with position 0 can match only at the very start, so this says that the error does not
    // begin with "HTTP": it is not the wording of a status.
    EXPECT_EQ(error.rfind("HTTP", 0), std::string::npos) << error;
    if (c.reply.delayMs > 0) {
      EXPECT_EQ(error, curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
    }
    std::string postError;
    EXPECT_FALSE(HttpPostJson(kTxRaw, "{}", body, postError, 1, 4));
    // error still holds the text of the GET, so both calls must report the same failure in the
    // same words.
    EXPECT_EQ(postError, error);
    // One GET and one POST, although the POST was allowed four attempts.
    EXPECT_EQ(stand_in::Requests().size(), 2u);
  }
  EXPECT_TRUE(Waits().empty());
}

// The address check is made when a connection opens: a checked read never rides on a connection that an
// unchecked read of the same thread left open to that host.
TEST_F(HttpClientTest, AnAddressCheckIsNotSkippedByAConnectionLeftOpen) {
  // A host that keeps its connections open, as the real ones do.
  const auto restart = [](int requestsPerConnection) {
    // The number of requests per connection is set while the server is down, between Stop and
    // Start.
    stand_in::Stop();
    stand_in::SetRequestsPerConnection(requestsPerConnection);
    std::string why;
    // ASSERT_TRUE leaves only this lambda when it fails; the test body goes on after the call.
    ASSERT_TRUE(stand_in::Start(&why)) << why;
  };
  restart(10);
  stand_in::Script("GET", kUtxos, {stand_in::Json(200, "[]"), stand_in::Json(200, "[]"), stand_in::Json(200, "[]")});
  HttpRequestSpec open;
  open.url = kUtxos;
  open.timeoutSeconds = 10;
  std::string body;
  ASSERT_EQ(PerformHttpRequest(open, body).result, CURLE_OK);
  // Differs from the open request only in its check, which refuses any address, so a different
  // outcome can come from nothing else.
  HttpRequestSpec checked = open;
  checked.connectCheck = [](const sockaddr*, socklen_t) { return false; };
  ASSERT_EQ(PerformHttpRequest(open, body).result, CURLE_OK) << "the connection is kept between reads";
  // On a reused connection the check would not be called and this read would succeed. Its failure
  // shows that a new connection was tried.
  EXPECT_NE(PerformHttpRequest(checked, body).result, CURLE_OK);
  EXPECT_EQ(stand_in::Requests().size(), 2u) << "the refused address was not reached";
  restart(1);
}

TEST_F(HttpClientTest, ThePinnedServiceHostIsReachedOnItsAddressAndPortOverIpv4) {
  REQUIRE_PINNED_SERVICE_HOST();
  for (const std::string& host : {std::string(SERVICE_DOMAIN), std::string("www." SERVICE_DOMAIN)}) {
    SCOPED_TRACE(host);
    stand_in::Reset();
    REQUIRE_PINNED_SERVICE_HOST();
    const std::string url = "https://" + host + "/oi/submit";
    stand_in::Script("GET", url, stand_in::Json(200, "{}"));
    stand_in::Script("POST", url, stand_in::Json(200, "{\"ok\":true}"));
    std::string body, error;
    EXPECT_TRUE(HttpGetWithRetry(url, body, error, 10)) << error;
    EXPECT_TRUE(HttpGet(url, body, error)) << error;
    EXPECT_TRUE(HttpPostJson(url, "{}", body, error, 10, 1)) << error;
    const auto seen = stand_in::Requests();
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& r : seen) {
      EXPECT_EQ(r.localPort, std::atoi(SERVICE_HOST_PORT));
      EXPECT_EQ(r.remoteAddr, SERVICE_HOST_ADDRESS);
      // Pinning changes the address that is dialled, not the name: the request still carries the
      // host from the URL.
      EXPECT_EQ(r.host, host);
    }
  }
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyToHttpsAndOnlyByTheGets) {
  const std::string next = std::string(WOC_API_BASE) + "/moved";
  stand_in::Script("GET", next, stand_in::Json(200, "[]"));
  auto redirectTo = [](const std::string& where) {
    stand_in::Reply r = Status(302);
    r.headers = {{"Location", where}};
    return r;
  };

  // To https: followed by both GETs.
  stand_in::Script("GET", kUtxos, redirectTo(next));
  std::string body, error;
  EXPECT_TRUE(HttpGetWithRetry(kUtxos, body, error, 10)) << error;
  EXPECT_EQ(body, "[]");
  EXPECT_TRUE(HttpGet(kUtxos, body, error)) << error;
  // One arrival for each of the two GETs.
  EXPECT_EQ(stand_in::RequestsTo("GET", next).size(), 2u);

  // To plain http: refused, even at the stand-in's own port.
  const std::string plain = "http://127.0.0.1:" + std::to_string(stand_in::Port()) + "/moved";
  stand_in::Script("GET", kUtxos, redirectTo(plain));
  EXPECT_FALSE(HttpGetWithRetry(kUtxos, body, error, 10));
  // Something does listen at that address and port, so this text shows that the scheme was refused
  // and not that a connection failed.
  EXPECT_EQ(error, curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL));
  EXPECT_FALSE(HttpGet(kUtxos, body, error));
  EXPECT_EQ(error, curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL));

  // A loop of redirects ends after five: the first request and five more reach the server, none retried.
  stand_in::Script("GET", kUtxos, redirectTo(kUtxos));
  for (bool withRetry : {false, true}) {
    SCOPED_TRACE(withRetry ? "HttpGetWithRetry" : "HttpGet");
    const size_t before = stand_in::RequestsTo("GET", kUtxos).size();
    EXPECT_FALSE(withRetry ? HttpGetWithRetry(kUtxos, body, error, 10) : HttpGet(kUtxos, body, error));
    EXPECT_EQ(error, curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS));
    EXPECT_EQ(stand_in::RequestsTo("GET", kUtxos).size() - before, 6u);
  }

  // The POST does not follow: the 302 is its answer.
  stand_in::Script("POST", kTxRaw, redirectTo(next));
  EXPECT_FALSE(HttpPostJson(kTxRaw, "{}", body, error, 10, 1));
  // An unfollowed 302 is worded like any other failing status; its body is empty, so no dash
  // follows.
  EXPECT_EQ(error, "HTTP 302");
  EXPECT_TRUE(stand_in::RequestsTo("POST", next).empty());
}

TEST_F(HttpClientTest, AnOversizedBodyFailsCleanly) {
  const std::string huge(HTTP_MAX_BODY_BYTES + 1, 'z');
  // A body with a length announces its size in advance. A chunked one does not, so there the limit
  // has to hold while the bytes arrive.
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with length");
    stand_in::Reply r = stand_in::Text(200, huge);
    r.chunked = chunked;
    stand_in::Script("GET", kUtxos, r);
    std::string body, error;
    EXPECT_FALSE(HttpGetWithRetry(kUtxos, body, error, 30));
    EXPECT_EQ(error, "response body too large");
    // Part of the body may remain after the failure, but never more than the limit.
    EXPECT_LE(body.size(), HTTP_MAX_BODY_BYTES);
  }
  // Exactly at the limit is still accepted.
  stand_in::Script("GET", kUtxos, stand_in::Text(200, std::string(HTTP_MAX_BODY_BYTES, 'y')));
  std::string body, error;
  EXPECT_TRUE(HttpGet(kUtxos, body, error)) << error;
  EXPECT_EQ(body.size(), HTTP_MAX_BODY_BYTES);
}

TEST_F(HttpClientTest, ACertificateForAnotherHostIsRefused) {
  std::string why;
  ASSERT_TRUE(stand_in::ServeHostWithCertificate(stand_in::WocHost(), {"other.test"}, false, &why)) << why;
  stand_in::Script("GET", kUtxos, stand_in::Json(200, "[]"));
  std::string body, error;
  EXPECT_FALSE(HttpGetWithRetry(kUtxos, body, error, 10));
  EXPECT_EQ(error, curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION));
  EXPECT_FALSE(HttpPostJson(kTxRaw, "{}", body, error, 10, 1));
  EXPECT_EQ(error, curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION));
  // The certificate is checked during the TLS handshake, before any HTTP is sent, so the server
  // sees neither the GET nor the POST.
  EXPECT_TRUE(stand_in::Requests().empty());
}

}  // namespace
