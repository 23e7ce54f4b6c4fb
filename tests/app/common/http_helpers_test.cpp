// The application's helpers: UTF-8 decoding, the integer reader of records, and the two GETs against the
// HTTPS stand-in.
#include "app/common/http_helpers.h"

#include "app/app_settings.h"
#include "tests/stand_ins/https_stand_in_fixture.h"
#include "wallet/wallet_settings.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr wchar_t R = 0xFFFD;

TEST(Utf8ToWide, DecodesValidTextAndReplacesEachIllFormedSequence) {
  struct Case {
    const char* what;
    std::string in;
    std::wstring out;
  };
  // The number of R's is the point of the ill-formed cases. A sequence that starts validly but
  // breaks off gives one R for all its bytes (E2 82 at the end), while a byte that can't follow
  // its lead counts separately: E0 80 AF gives three, since 80 may not follow E0. The byte after a
  // break is decoded afresh, so C3 28 still yields the '('. Valid code points above FFFF take one
  // wchar_t each, so the table needs a 32-bit wchar_t.
  const std::vector<Case> cases = {
      {"empty", "", L""},
      {"ascii", "Brick 1", L"Brick 1"},
      {"one byte, highest", "\x7F", std::wstring(1, 0x7F)},
      {"two bytes, lowest and highest", "\xC2\x80\xDF\xBF", {0x80, 0x7FF}},
      {"three bytes, lowest and highest", "\xE0\xA0\x80\xEF\xBF\xBF", {0x800, 0xFFFF}},
      {"three bytes beside the surrogates", "\xED\x9F\xBF\xEE\x80\x80", {0xD7FF, 0xE000}},
      {"four bytes, lowest and highest", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", {0x10000, 0x10FFFF}},
      {"mixed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {L'a', 0xE9, 0x20AC, 0x1F600}},
      {"bad continuation", "\xC3\x28", {R, L'('}},
      {"overlong two bytes", "\xC0\xAF", {R, R}},
      {"overlong three bytes", "\xE0\x80\xAF", {R, R, R}},
      {"overlong four bytes", "\xF0\x80\x80\xAF", {R, R, R, R}},
      {"high surrogate", "\xED\xA0\x80", {R, R, R}},
      {"low surrogate", "\xED\xBF\xBF", {R, R, R}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
      {"bytes never used", "\xF5\xFE\xFF", {R, R, R}},
      {"stray continuation", "\x80x", {R, L'x'}},
      {"truncated three bytes at the end", "a\xE2\x82", {L'a', R}},
      {"truncated four bytes before text", "\xF0\x9F\x98" "b", {R, L'b'}},
      {"lead byte at the very end", "z\xF0", {L'z', R}},
      {"embedded zero bytes", std::string("a\0b\0", 4), std::wstring(L"a\0b\0", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utf8ToWide(c.in), c.out);
  }
}

TEST(ReadJsonInt64, ReadsEachKindOfValueTolerantly) {
  using J = nlohmann::json;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    const char* what;
    J value;
    int64_t expected;
  };
  // Out of range means different things by kind. An unsigned integer keeps its bits, so 2^64-1
  // reads as -1, but floats and text that don't fit give 0 instead of the nearest limit. The range
  // is lopsided: -2^63 fits and is returned, +2^63 is one too many. Text is read as blanks, an
  // optional sign, then digits up to the first other character, so "- 3" has no digits after its
  // sign and gives 0.
  const std::vector<Case> cases = {
      {"integer", J(-5), -5},
      {"largest unsigned wraps", J(std::numeric_limits<uint64_t>::max()), -1},
      {"2^63 unsigned wraps to the minimum", J(uint64_t{1} << 63), kMin},
      {"float truncated", J(12.9), 12},
      {"negative float truncated toward zero", J(-12.9), -12},
      {"float far above the range", J(1e300), 0},
      {"float far below the range", J(-1e300), 0},
      {"float of exactly 2^63", J(9223372036854775808.0), 0},
      {"float of exactly -2^63", J(-9223372036854775808.0), kMin},
      {"NaN", J(std::nan("")), 0},
      {"text with blanks and a tail", J("  42abc"), 42},
      {"text with white space and sign", J("\t\n-3x"), -3},
      {"text with plus", J("+7"), 7},
      {"text without digits", J("abc"), 0},
      {"sign without digits", J("- 3"), 0},
      {"twenty nines", J(std::string(20, '9')), 0},
      {"text of the minimum", J("-9223372036854775808"), kMin},
      {"text one past the maximum", J("9223372036854775808"), 0},
      {"boolean", J(true), 0},
      {"null", J(nullptr), 0},
      {"array", J::array({1}), 0},
      {"object", J::object({{"a", 1}}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadJsonInt64(J{{"score", c.value}}, "score"), c.expected);
  }
  // A missing key, an array around the record and a bare string equal to the key all give 0, so a
  // caller can't tell them from a stored 0.
  EXPECT_EQ(ReadJsonInt64(J{{"other", 3}}, "score"), 0);
  EXPECT_EQ(ReadJsonInt64(J::array({J{{"score", 3}}}), "score"), 0);
  EXPECT_EQ(ReadJsonInt64(J("score"), "score"), 0);
}

using HttpHelpersTest = stand_in::HttpsStandInTest;

const std::string kBoardTx = std::string(WOC_API_BASE) + "/tx/abc";
const std::string kServiceTx = "https://" SERVICE_DOMAIN "/oi/tx/abc";

TEST_F(HttpHelpersTest, GetJsonIsTrueOnlyForAnObjectOrArray) {
  struct Case {
    stand_in::Reply reply;
    bool ok;
    // The bare 5 parses and replaces the document although the call returns false, so callers must
    // go by the return value and not by a changed document.
    nlohmann::json document;  // after the call; starts as {"kept":1}
  };
  const nlohmann::json kept = {{"kept", 1}};
  const std::vector<Case> cases = {
      {stand_in::Json(200, "{}"), true, nlohmann::json::object()},
      {stand_in::Json(200, "[1,2]"), true, nlohmann::json::array({1, 2})},
      {stand_in::Json(200, "5"), false, nlohmann::json(5)},
      {stand_in::Json(404, "{\"error\":1}"), false, kept},
      {stand_in::Json(200, "{not json"), false, kept},
      {stand_in::Json(200, ""), false, kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.reply.status) + " " + c.reply.body);
    // Clears the earlier cases' requests; the count of one below then also shows that a failed
    // reply, such as the 404, is not asked for again.
    stand_in::Reset();
    stand_in::Script("GET", kBoardTx, c.reply);
    nlohmann::json doc = kept;
    EXPECT_EQ(HttpGetJson(kBoardTx, doc), c.ok);
    EXPECT_EQ(doc, c.document);
    const auto seen = stand_in::Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Header("User-Agent"), "V-Brikfall/1");
  }
}

TEST_F(HttpHelpersTest, GetTextNeedsANonEmptyBodyBelow400AndKeepsWhatCame) {
  const std::string page = RELEASE_PAGE_URL;
  struct Case {
    stand_in::Reply reply;
    bool ok;
  };
  const std::vector<Case> cases = {
      {stand_in::Text(200, "build 12"), true},
      {stand_in::Text(200, ""), false},
      {stand_in::Text(404, "gone"), false},
      {stand_in::Text(500, "<html>oops</html>"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.reply.status) + " " + c.reply.body);
    stand_in::Reset();
    stand_in::Script("GET", page, c.reply);
    // Starts non-empty so that the empty 200 reply proves the body is overwritten; error pages are
    // handed over too, with false as the result.
    std::string body = "stale";
    EXPECT_EQ(HttpGetText(page, body), c.ok);
    EXPECT_EQ(body, c.reply.body);
    const auto seen = stand_in::Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Header("User-Agent"), "V-Brikfall/1");
  }
}

TEST_F(HttpHelpersTest, OnlyTheServiceHostIsPinned) {
  REQUIRE_PINNED_SERVICE_HOST();
  stand_in::Script("GET", kServiceTx, stand_in::Json(200, "{\"txid\":\"abc\"}"));
  stand_in::Script("GET", kBoardTx, stand_in::Json(200, "{\"txid\":\"abc\"}"));
  stand_in::Script("GET", RELEASE_PAGE_URL, stand_in::Text(200, "page"));
  nlohmann::json doc;
  std::string text;
  EXPECT_TRUE(HttpGetJson(kServiceTx, doc));
  EXPECT_TRUE(HttpGetJson(kBoardTx, doc));
  EXPECT_TRUE(HttpGetText(RELEASE_PAGE_URL, text));
  const auto seen = stand_in::Requests();
  ASSERT_EQ(seen.size(), 3u);
  // The indices follow the order of the three GETs above.
  EXPECT_EQ(seen[0].host, stand_in::ServiceHost());
  EXPECT_EQ(seen[0].localPort, std::atoi(SERVICE_HOST_PORT));
  EXPECT_EQ(seen[0].remoteAddr, SERVICE_HOST_ADDRESS);
  // The other hosts go through the test's own port, never the pin.
  EXPECT_EQ(seen[1].host, stand_in::WocHost());
  EXPECT_EQ(seen[1].localPort, stand_in::Port());
  EXPECT_EQ(seen[2].host, stand_in::ReleaseHost());
  EXPECT_EQ(seen[2].localPort, stand_in::Port());
}

TEST_F(HttpHelpersTest, FollowsHttpsRedirectsButAtMostFive) {
  const std::string moved = std::string(WOC_API_BASE) + "/moved";
  auto redirectTo = [](const std::string& where) {
    stand_in::Reply r = stand_in::Text(302, "");
    r.headers = {{"Location", where}};
    return r;
  };
  // Scripted once for both passes of the loop; the total at the end counts on it.
  stand_in::Script("GET", moved, stand_in::Json(200, "{\"txid\":\"abc\"}"));
  for (bool asJson : {true, false}) {
    SCOPED_TRACE(asJson ? "HttpGetJson" : "HttpGetText");
    auto get = [asJson](const std::string& url) {
      nlohmann::json doc;
      // Success also needs the final document, so a GET that stopped at the redirect's own empty
      // body would not pass.
      std::string text;
      return asJson ? HttpGetJson(url, doc) && doc == nlohmann::json{{"txid", "abc"}}
                    : HttpGetText(url, text) && text == "{\"txid\":\"abc\"}";
    };
    stand_in::Script("GET", kBoardTx, redirectTo(moved));
    EXPECT_TRUE(get(kBoardTx));

    // A loop: the first request and five redirects reach the server, then the GET gives up.
    stand_in::Script("GET", kBoardTx, redirectTo(kBoardTx));
    // Requests pile up over the passes, so only the difference counts: the first pass goes from 1
    // to 7, the second from 8 to 14, six each time.
    const size_t before = stand_in::RequestsTo("GET", kBoardTx).size();
    EXPECT_FALSE(get(kBoardTx));
    EXPECT_EQ(stand_in::RequestsTo("GET", kBoardTx).size() - before, 6u);
  }
  // One visit per pass, from the redirect that ends; the loop never leads here.
  EXPECT_EQ(stand_in::RequestsTo("GET", moved).size(), 2u);
}

TEST_F(HttpHelpersTest, RefusesPlainHttpRedirectsAndOversizedBodies) {
  stand_in::Reply toHttp = stand_in::Text(301, "");
  toHttp.headers = {{"Location", "http://127.0.0.1:" + std::to_string(stand_in::Port()) + "/brikfall/"}};
  stand_in::Script("GET", RELEASE_PAGE_URL, toHttp);
  std::string body;
  nlohmann::json doc = {{"kept", 1}};
  EXPECT_FALSE(HttpGetText(RELEASE_PAGE_URL, body));
  EXPECT_FALSE(HttpGetJson(RELEASE_PAGE_URL, doc));
  // One request per GET: each ended at the 301.
  EXPECT_EQ(stand_in::Requests().size(), 2u);

  stand_in::Reply hugeText = stand_in::Text(200, std::string(APP_MAX_TEXT_BYTES + 1, 'a'));
  // Chunked replies carry no Content-Length, so the limit has to act on the bytes as they arrive.
  hugeText.chunked = true;
  stand_in::Script("GET", RELEASE_PAGE_URL, hugeText);
  EXPECT_FALSE(HttpGetText(RELEASE_PAGE_URL, body));
  // A refused body may leave a part behind, but no more than the limit.
  EXPECT_LE(body.size(), APP_MAX_TEXT_BYTES);

  // Blanks inside brackets are valid JSON, an empty array two bytes over the limit, so size alone
  // can be the reason for the refusal.
  stand_in::Script("GET", kBoardTx, stand_in::Json(200, "[" + std::string(APP_MAX_JSON_BYTES, ' ') + "]"));
  EXPECT_FALSE(HttpGetJson(kBoardTx, doc));
  // Covers both failed HttpGetJson calls, the refused redirect and the oversized body.
  EXPECT_EQ(doc, (nlohmann::json{{"kept", 1}}));
}

}  // namespace
