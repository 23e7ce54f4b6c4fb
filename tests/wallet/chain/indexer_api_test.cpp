// The indexer's lists against the stand-in: inscription origins, the type rules that end a read, the token
// list's "spend", plain-coin amounts, and lists read page by page.
#include "wallet/chain/indexer_api.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "tests/support/fixture_wallet_keys.h"
#include "tests/wallet/chain_read_fixture.h"
#include "wallet/chain/utxo_caches.h"
#include "wallet/wallet_settings.h"

namespace {

using nlohmann::json;
namespace chain = stand_in::chain;

const std::string kAddress = fixture::kReceive[0].address;
// Three well-formed txids of 64 hex digits. They are made of letters so that a change of case
// shows.
const std::string kT1 = std::string(64, 'a');
const std::string kT2 = std::string(64, 'b');
const std::string kT3 = std::string(64, 'c');

std::string Inscriptions() { return std::string(ORDINALS_API_BASE) + "/txos/address/" + kAddress + "/unspent"; }
std::string Tokens() { return std::string(ORDINALS_API_BASE) + "/bsv20/" + kAddress + "/unspent"; }

class IndexerApiTest : public fixture::ChainReadTest {};

// vout and origin are taken as json rather than as a number and a string, so that a case can put a
// value of the wrong type there.
json Item(const std::string& txid, json vout, json origin) {
  return {{"txid", txid}, {"vout", std::move(vout)}, {"origin", std::move(origin)}, {"satoshis", 1}};
}

// Works on its own copy of the item, adding the member or replacing the one that is there.
json With(json item, const char* name, json value) {
  item[name] = std::move(value);
  return item;
}

TEST(ItemOrigin, IsAStringOriginOrTheOutpointOfAnOriginObject) {
  struct Case {
    const char* what;
    json item;
    std::string origin;
    bool malformed;
  };
  // Malformed is narrower than "no origin". A missing outpoint, or an origin that is null or a
  // number, just gives an empty text; only an outpoint that is present and not a string, null
  // included, sets the flag.
  const std::vector<Case> cases = {
      {"a string", {{"origin", "abc_0"}}, "abc_0", false},
      {"an object's outpoint", {{"origin", {{"outpoint", "abc_1"}, {"data", nullptr}}}}, "abc_1", false},
      {"an object without outpoint", {{"origin", {{"data", 1}}}}, "", false},
      {"null", {{"origin", nullptr}}, "", false},
      {"a number", {{"origin", 5}}, "", false},
      {"no origin", {{"txid", kT1}}, "", false},
      {"not an object", json::array({"origin"}), "", false},
      {"an outpoint that is no string", {{"origin", {{"outpoint", 7}}}}, "", true},
      {"a null outpoint", {{"origin", {{"outpoint", nullptr}}}}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts as the opposite of the expected value, so the check passes only if ItemOrigin writes
    // the flag in both directions.
    bool malformed = !c.malformed;
    EXPECT_EQ(ItemOrigin(c.item, &malformed), c.origin);
    EXPECT_EQ(malformed, c.malformed);
    // The flag is optional, and leaving it out does not change the origin returned.
    EXPECT_EQ(ItemOrigin(c.item), c.origin);
  }
}

TEST_F(IndexerApiTest, ProtectedOutpointsFollowTheTypeRulesOfBothLists) {
  // The same txid as kT1 with its first four digits in upper case; the rows expect it back under
  // key1, which is built from the lower-case form.
  const json inscribed = Item("AAAA" + kT1.substr(4), 0, "x_0");
  const std::string key1 = OutpointKey(kT1, 0);
  struct Case {
    const char* what;
    stand_in::Reply inscriptions;
    stand_in::Reply tokens;
    bool ok;
    std::unordered_set<std::string> keys;
  };
  auto list = [](const std::vector<json>& items) { return stand_in::Json(200, json(items).dump()); };
  const stand_in::Reply none = list({});
  const stand_in::Reply serverError = stand_in::Text(500, "Internal Server Error");
  // The two lists fail differently. A fault in the inscription list makes the result false, one in
  // the token list leaves it true, and both keep the keys found before the fault. With the items
  // inscribed, null txid, kT3, the result is false and holds key1 alone, as kT3 is never reached.
  // A txid of the wrong length is milder than one of the wrong type: that item is skipped and the
  // read goes on. Items without an origin are passed over before their txid is looked at.
  const std::vector<Case> cases = {
      {"an upper-case txid gives the lower-case key", list({inscribed}), none, true, {key1}},
      {"an origin object with an outpoint counts",
       list({inscribed, Item(kT2, 3, {{"outpoint", "y_3"}})}), none, true, {key1, OutpointKey(kT2, 3)}},
      {"a null, numeric or empty origin does not",
       list({Item(kT2, 1, nullptr), Item(kT2, 2, 5), Item(kT2, 3, ""), inscribed}), none, true, {key1}},
      {"a fractional vout is cut", list({Item(kT2, 2.7, "y")}), none, true, {OutpointKey(kT2, 2)}},
      {"a txid that is not 64 hex digits is left out", list({Item(kT2.substr(1), 0, "y"), inscribed}), none, true,
       {key1}},
      {"a plain item's odd txid is never read", list({With(Item(kT2, 0, nullptr), "txid", nullptr), inscribed}),
       none, true, {key1}},
      {"an error document in place of the list", stand_in::Json(200, R"({"error":"not found"})"), none, false, {}},
      {"a body that does not parse", stand_in::Json(200, "[{"), none, false, {}},
      {"the list answering 500", serverError, none, false, {}},
      {"a null txid ends the read", list({inscribed, With(Item(kT2, 0, "y"), "txid", nullptr), Item(kT3, 0, "z")}),
       none, false, {key1}},
      {"a vout as text ends the read", list({inscribed, Item(kT2, "1", "y"), Item(kT3, 0, "z")}), none, false, {key1}},
      {"an outpoint that is no string ends the read",
       list({inscribed, Item(kT2, 0, {{"outpoint", 1}}), Item(kT3, 0, "z")}), none, false, {key1}},
      {"the token list answering 500 keeps the inscriptions", list({inscribed}), serverError, true, {key1}},
      {"a token list that is no array", list({inscribed}), stand_in::Json(200, "{}"), true, {key1}},
      {"tokens: spent, unspent and without spend",
       list({inscribed}),
       list({{{"txid", kT2}, {"vout", 0}, {"spend", kT3}},
             {{"txid", kT2}, {"vout", 1}, {"spend", ""}},
             {{"txid", kT2}, {"vout", 2}}}),
       true, {key1, OutpointKey(kT2, 1), OutpointKey(kT2, 2)}},
      {"a null spend ends the token list, which stays true",
       list({inscribed}),
       list({{{"txid", kT2}, {"vout", 1}, {"spend", ""}},
             {{"txid", kT2}, {"vout", 2}, {"spend", nullptr}},
             {{"txid", kT2}, {"vout", 3}, {"spend", ""}}}),
       true, {key1, OutpointKey(kT2, 1)}},
      {"a token's vout of the wrong type ends the token list",
       list({inscribed}),
       list({{{"txid", kT2}, {"vout", nullptr}}, {{"txid", kT2}, {"vout", 3}}}), true, {key1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    stand_in::Script("GET", Inscriptions(), c.inscriptions);
    stand_in::Script("GET", Tokens(), c.tokens);
    // No row expects this entry, so each one also checks that the set is emptied before it is
    // filled, even when the read fails.
    std::unordered_set<std::string> keys = {"left over"};
    EXPECT_EQ(FetchProtectedOutpoints(kAddress, keys), c.ok);
    EXPECT_EQ(keys, c.keys);
    // The token list is read only after a whole inscription list.
    EXPECT_EQ(stand_in::RequestsTo("GET", Tokens()).size(), c.ok ? 1u : 0u);
  }
  Restart();
  std::unordered_set<std::string> keys;
  EXPECT_FALSE(FetchProtectedOutpoints("", keys));
  EXPECT_FALSE(FetchProtectedOutpoints("../../x", keys));
  EXPECT_TRUE(stand_in::Requests().empty()) << "an address that does not decode goes into no path";
}

TEST_F(IndexerApiTest, InscriptionsAndTokensPastTheFirstPageAreFound) {
  // 101 outputs on one address, oldest first: the inscription on the last is on the indexer's second page.
  std::vector<int64_t> values(101, 600);
  values[0] = 546;
  const std::vector<chain::Outpoint> outs = chain::FundMany(kAddress, values);
  ASSERT_EQ(outs.size(), 101u);
  // The first and the last output are inscribed and the token sits in the middle, so both ends of
  // the paging and both lists must contribute a key.
  ASSERT_TRUE(chain::Inscribe(outs[0]));
  ASSERT_TRUE(chain::Inscribe(outs[100]));
  ASSERT_TRUE(chain::PutToken(outs[50], "TEST", "10"));
  std::unordered_set<std::string> keys;
  ASSERT_TRUE(FetchProtectedOutpoints(kAddress, keys));
  // FundMany puts the values into consecutive outputs, so the index in outs is also the vout:
  // outs[100] has vout 100.
  EXPECT_EQ(keys, (std::unordered_set<std::string>{OutpointKey(outs[0].txid, 0), OutpointKey(outs[100].txid, 100),
                                                   OutpointKey(outs[50].txid, 50)}));
  std::vector<std::string> pages;
  // The target is the path plus the query; cutting off the path leaves the query, which shows the
  // page asked for.
  for (const auto& r : stand_in::RequestsTo("GET", Inscriptions())) pages.push_back(r.target.substr(r.path.size()));
  // The first page brings 100 items, which is full, so another is asked for at offset 100. That
  // one brings the single remaining item and, being short, ends the list.
  EXPECT_EQ(pages, (std::vector<std::string>{"?limit=100&offset=0", "?limit=100&offset=100"}));

  // Exactly one full page: the empty page after it ends the list.
  Restart();
  const std::vector<chain::Outpoint> hundred = chain::FundMany(kAddress, std::vector<int64_t>(100, 600));
  ASSERT_TRUE(chain::Inscribe(hundred[99]));
  // keys still holds the three outpoints of the first part; the comparison below shows that they
  // are replaced, not added to.
  ASSERT_TRUE(FetchProtectedOutpoints(kAddress, keys));
  EXPECT_EQ(keys, (std::unordered_set<std::string>{OutpointKey(hundred[99].txid, 99)}));
  EXPECT_EQ(stand_in::RequestsTo("GET", Inscriptions()).size(), 2u);
}

TEST_F(IndexerApiTest, AListThatNeverEndsIsNotTakenAsRead) {
  // An indexer that answers every page with the same full page, whatever the offset.
  json page = json::array();
  // A different vout for each item, so that one page gives INDEXER_PAGE_LIMIT separate keys.
  for (int i = 0; i < static_cast<int>(INDEXER_PAGE_LIMIT); ++i) page.push_back(Item(kT1, i, "x"));
  stand_in::Script("GET", Inscriptions(), stand_in::Json(200, page.dump()));
  std::unordered_set<std::string> keys;
  EXPECT_FALSE(FetchProtectedOutpoints(kAddress, keys));
  // Every page repeats the same outpoints, so the set does not grow beyond the first one.
  EXPECT_EQ(keys.size(), INDEXER_PAGE_LIMIT) << "what was found stays";
  // INDEXER_MAX_PAGES bounds the loop. Reaching it without a short page counts as an unfinished
  // read, hence the false above.
  EXPECT_EQ(stand_in::RequestsTo("GET", Inscriptions()).size(), INDEXER_MAX_PAGES);

  // One that ignores the limit and gives everything at once is the whole list.
  Restart();
  // One item more than the limit: only a page of exactly the limit leads to another request, so
  // this longer one ends the list after a single read.
  page.push_back(Item(kT2, 0, "y"));
  stand_in::Script("GET", Inscriptions(), stand_in::Json(200, page.dump()));
  EXPECT_TRUE(FetchProtectedOutpoints(kAddress, keys));
  EXPECT_EQ(keys.size(), INDEXER_PAGE_LIMIT + 1);
  EXPECT_EQ(stand_in::RequestsTo("GET", Inscriptions()).size(), 1u);
}

TEST_F(IndexerApiTest, PlainCoinsAreUninscribedCoinsOfMoreThanOneSatoshi) {
  auto coin = [](const std::string& txid, uint32_t vout, json extra) {
    json item = {{"txid", txid}, {"vout", vout}, {"origin", nullptr}, {"data", nullptr}};
    // update replaces members that are already there, so extra can override the null origin, the
    // null data, the vout and even the txid.
    item.update(extra);
    return item;
  };
  struct Case {
    const char* what;
    std::vector<json> items;
    bool ok;
    std::vector<std::string> coins;  // "key=value"
  };
  // The result is false when the read breaks off and also when it finishes without finding a plain
  // coin; in the first case the coins found earlier stay in the list. Amounts are cut to whole
  // satoshis, so 2.9 becomes 2, and a satoshis member that is text falls back to value, so "7"
  // beside 600 gives 600. For insc, bsv20 and bsv21 the presence of the member decides, even when
  // it is null. A vout of the wrong type reads as 0 here, whereas in the protected list it ends
  // the read.
  const std::vector<Case> cases = {
      {"amounts: 1 is left out, 2.9 is 2, a missing satoshis reads value",
       {coin(kT1, 0, {{"satoshis", 1}}), coin(kT1, 1, {{"satoshis", 2.9}}), coin(kT1, 2, {{"value", 500}}),
        coin(kT1, 3, {{"satoshis", "7"}, {"value", 600}})},
       true, {OutpointKey(kT1, 1) + "=2", OutpointKey(kT1, 2) + "=500", OutpointKey(kT1, 3) + "=600"}},
      {"amounts no output can hold, or below 1, are left out",
       {coin(kT1, 0, {{"satoshis", 1e300}}), coin(kT1, 1, {{"satoshis", -500}}), coin(kT1, 2, {{"satoshis", 900}})},
       true, {OutpointKey(kT1, 2) + "=900"}},
      {"inscriptions and token data are skipped whatever the member holds, null data is plain",
       {coin(kT1, 0, {{"satoshis", 546}, {"data", {{"insc", nullptr}}}}),
        coin(kT1, 1, {{"satoshis", 546}, {"data", {{"bsv20", 1}}}}),
        coin(kT1, 2, {{"satoshis", 546}, {"data", {{"bsv21", json::object()}}}}),
        coin(kT1, 3, {{"satoshis", 546}, {"origin", {{"outpoint", "x_0"}}}}),
        coin(kT1, 4, {{"satoshis", 546}, {"data", {{"map", 1}}}}), coin(kT1, 5, {{"satoshis", 546}})},
       true, {OutpointKey(kT1, 4) + "=546", OutpointKey(kT1, 5) + "=546"}},
      {"a vout of another type reads as 0", {coin(kT1, 0, {{"vout", "3"}, {"satoshis", 50}})}, true,
       {OutpointKey(kT1, 0) + "=50"}},
      {"only inscriptions and 1-satoshi coins",
       {coin(kT1, 0, {{"satoshis", 1}}), coin(kT1, 1, {{"satoshis", 546}, {"origin", "x_1"}})}, false, {}},
      {"a txid of the wrong type ends the read",
       {coin(kT1, 0, {{"satoshis", 50}}), coin(kT1, 1, {{"satoshis", 50}, {"txid", 5}}), coin(kT1, 2, {{"satoshis", 50}})},
       false, {OutpointKey(kT1, 0) + "=50"}},
      {"an origin outpoint of the wrong type ends the read",
       {coin(kT1, 0, {{"satoshis", 50}}), coin(kT1, 1, {{"origin", {{"outpoint", false}}}})}, false,
       {OutpointKey(kT1, 0) + "=50"}},
      {"an outpoint listed twice is taken once",
       {coin(kT1, 0, {{"satoshis", 50}}), coin(kT1, 0, {{"satoshis", 50}})}, true, {OutpointKey(kT1, 0) + "=50"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    stand_in::Script("GET", Inscriptions(), stand_in::Json(200, json(c.items).dump()));
    // A left-over coin that no row expects, so the comparison also shows that the list is emptied
    // first.
    std::vector<Utxo> coins = {{kT3, 9, 9}};
    EXPECT_EQ(FetchIndexerPlainCoins(kAddress, coins), c.ok);
    std::vector<std::string> got;
    for (const Utxo& u : coins) got.push_back(OutpointKey(u.txid, u.vout) + "=" + std::to_string(u.value));
    // Vectors are compared, so the coins must come in the order of the indexer's list, and a
    // duplicate would show.
    EXPECT_EQ(got, c.coins);
  }
  Restart();
  // With a failed first page nothing is found: the result is false and the list stays empty.
  stand_in::Script("GET", Inscriptions(), stand_in::Text(503, "Service Unavailable"));
  std::vector<Utxo> coins;
  EXPECT_FALSE(FetchIndexerPlainCoins(kAddress, coins));
  EXPECT_TRUE(coins.empty());
}

}  // namespace
