// The chain reads against the stand-in chain: unspent lists with their fallbacks, sorting, de-duplication and
// the mempool filter; whether a transaction is known; the recovery of own outputs with exact values.
#include "wallet/chain/chain_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "tests/support/fixture_wallet_keys.h"
#include "tests/wallet/chain_read_fixture.h"
#include "tests/wallet/fixture_wallet_state.h"
#include "wallet/chain/http_client.h"
#include "wallet/chain/utxo_caches.h"
#include "wallet/crypto/base58.h"
#include "wallet/crypto/hex.h"
#include "wallet/crypto/transaction.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/wallet_settings.h"

namespace {

using nlohmann::json;
namespace chain = stand_in::chain;

// Receive addresses 0 and 1 of the fixture wallet. kAlice is the address most tests fund and read;
// kBob is the payee, so a read of his path, or a coin on it, shows that a request went to the
// wrong place.
const std::string kAlice = fixture::kReceive[0].address;
const std::string kBob = fixture::kReceive[1].address;

class ChainApiTest : public fixture::ChainReadTest {};

// Builds the full URL, since replies and faults are matched against whole URLs while the recorded
// requests are compared by path.
std::string Woc(const std::string& path) { return std::string(WOC_API_BASE) + path; }

// The check is an EXPECT because gtest's ASSERT macros return without a value and so cannot be
// used in a function that returns one.
TxOutput Pay(const std::string& address, int64_t value) {
  uint8_t h[20];
  EXPECT_TRUE(DecodeAddress(address, h)) << address;
  return {value, P2pkhScript(h)};
}

// A ready-made transaction spending the outpoints (unsigned: seeding is not judged) into the chain.
std::string Seed(const std::vector<chain::Outpoint>& spends, const std::vector<TxOutput>& outputs,
                 bool confirmed = false, std::string* hexOut = nullptr) {
  std::vector<InputRecord> inputs;
  for (const chain::Outpoint& o : spends) {
    InputRecord in;
    in.txid = o.txid;
    in.vout = o.vout;
    // One zero byte stands where the signature and key would be. The txid covers this script too,
    // so it must be set before the transaction is serialized.
    in.scriptSig = {0x00};
    inputs.push_back(in);
  }
  const std::vector<uint8_t> raw = SerializeTransaction(inputs, outputs, false);
  const std::string hex = BytesToHex(raw.data(), raw.size());
  // The raw hex goes out so a test can serve it as the answer for some other txid.
  if (hexOut) *hexOut = hex;
  return chain::SeedTransaction(hex, confirmed);
}

// Reduces a list to its amounts in order, so one comparison checks the content, the count and the
// sorting.
std::vector<int64_t> Values(const std::vector<Utxo>& list) {
  std::vector<int64_t> v;
  for (const Utxo& u : list) v.push_back(u.value);
  return v;
}

// The paths of the recorded requests under the address's WhatsOnChain path, in order.
std::vector<std::string> AddressReads(const std::string& address) {
  // The path part of the API base plus the address. What follows it is kept, so a read of the full
  // list comes out as "/unspent/all".
  const std::string base = "/v1/bsv/main/address/" + address;
  std::vector<std::string> out;
  for (const auto& r : stand_in::Requests())
    if (r.path.compare(0, base.size(), base) == 0) out.push_back(r.path.substr(base.size()));
  return out;
}

// What follows "/tx/" in each recorded path, in order. A raw read would show as the txid followed
// by "/hex", so comparing with bare txids also proves that only the JSON form was read.
std::vector<std::string> TxReads() {
  const std::string base = "/v1/bsv/main/tx/";
  std::vector<std::string> out;
  for (const auto& r : stand_in::Requests())
    if (r.path.compare(0, base.size(), base) == 0) out.push_back(r.path.substr(base.size()));
  return out;
}

// One entry per case, so a refusal can only come from the property the case names.
TEST(ParseUtxoList, KeepsWholePositiveAmountsWithHexTxidsAndReadsBothEntryForms) {
  const std::string t(64, 'a'), u(64, 'B');
  struct Case {
    const char* what;
    json entry;
    bool kept;
    std::string txid;
    uint32_t vout;
    int64_t value;
  };
  // A missing tx_pos reads as 0. Amounts must be JSON integers: 1000.0 is refused although it is
  // whole. The upper limit is inclusive, 21,000,000 x 100,000,000 = 2100000000000000 satoshis. The
  // largest case is 2^64 - 1, which a plain cast to int64_t would turn into -1.
  const std::vector<Case> cases = {
      {"tx_hash form", {{"tx_hash", t}, {"tx_pos", 3}, {"value", 700}}, true, t, 3, 700},
      {"txid form, case kept", {{"txid", u}, {"vout", 1}, {"value", 5}}, true, u, 1, 5},
      {"tx_hash wins over txid", {{"tx_hash", t}, {"txid", u}, {"value", 5}}, true, t, 0, 5},
      {"a number tx_hash reads txid", {{"tx_hash", 5}, {"txid", u}, {"value", 5}}, true, u, 0, 5},
      {"a fractional position is cut", {{"tx_hash", t}, {"tx_pos", 2.9}, {"value", 5}}, true, t, 2, 5},
      {"spent in the mempool", {{"tx_hash", t}, {"value", 5}, {"isSpentInMempoolTx", true}}, false, "", 0, 0},
      {"a spent flag as text is ignored",
       {{"tx_hash", t}, {"value", 5}, {"isSpentInMempoolTx", "true"}}, true, t, 0, 5},
      {"a float amount", {{"tx_hash", t}, {"value", 1000.0}}, false, "", 0, 0},
      {"zero", {{"tx_hash", t}, {"value", 0}}, false, "", 0, 0},
      {"negative", {{"tx_hash", t}, {"value", -5}}, false, "", 0, 0},
      {"an amount as text", {{"tx_hash", t}, {"value", "5"}}, false, "", 0, 0},
      {"21 million BSV is kept", {{"tx_hash", t}, {"value", 2100000000000000LL}}, true, t, 0, 2100000000000000LL},
      {"more than 21 million BSV", {{"tx_hash", t}, {"value", 2100000000000001LL}}, false, "", 0, 0},
      {"beyond 64 bits", json::parse(R"({"tx_hash":")" + t + R"(","value":18446744073709551615})"), false, "", 0, 0},
      {"a 63-digit txid", {{"tx_hash", t.substr(1)}, {"value", 5}}, false, "", 0, 0},
      {"a txid with a non-hex digit", {{"tx_hash", std::string(63, 'a') + "g"}, {"value", 5}}, false, "", 0, 0},
      {"not an object", json::array({t, 0, 5}), false, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The list starts with one entry, so a kept entry must land at index 1 and a refused one must
    // leave the size at 1.
    std::vector<Utxo> out = {{std::string(64, '1'), 9, 9}};
    // The call succeeds for refused entries too: a bad entry is skipped and does not fail the list
    // around it.
    ASSERT_TRUE(ParseUtxoList(json::array({c.entry}), out));
    ASSERT_EQ(out.size(), c.kept ? 2u : 1u) << "the list is appended to";
    if (!c.kept) continue;
    EXPECT_EQ(out[1].txid, c.txid);
    EXPECT_EQ(out[1].vout, c.vout);
    EXPECT_EQ(out[1].value, c.value);
  }
  std::vector<Utxo> out;
  // A list may come as a bare array or under "result", and an empty one is still a valid answer.
  // An object under "result" or a bare number is no list, which is what sends the caller to its
  // fallbacks.
  EXPECT_TRUE(ParseUtxoList(json::parse(R"({"result": []})"), out));
  EXPECT_FALSE(ParseUtxoList(json::parse(R"({"result": {}})"), out));
  EXPECT_FALSE(ParseUtxoList(json(5), out));
  EXPECT_TRUE(out.empty());
  // The sum stops at the top of the range: INT64_MAX - 1 plus 5 would pass it by 4 and wrap to a
  // negative balance.
  EXPECT_EQ(SumUtxoValues({{t, 0, INT64_MAX - 1}, {t, 1, 5}}), INT64_MAX);
}

// Each case breaks some of the three list URLs and checks both the result and the exact reads
// made, so a needless fallback fails the test as surely as a missing one.
TEST_F(ChainApiTest, UnspentOutputsFallBackToThePartialListsAsTheyAnswer) {
  using chain::FaultKind;
  const std::string all = Woc("/address/" + kAlice + "/unspent/all");
  const std::string confirmed = Woc("/address/" + kAlice + "/unspent");
  const std::string unconfirmed = Woc("/address/" + kAlice + "/unconfirmed/unspent");
  // With status 0 a server error is the plain 500; the 404 cases pass theirs. A count of 3 makes
  // three reads fail and lets the fourth through.
  auto fault = [](const std::string& url, FaultKind kind, int status = 0, int count = -1) {
    return chain::Fault{"GET", url, kind, status, 0, count, false};
  };
  struct Case {
    const char* what;
    std::string address;
    std::vector<chain::Fault> faults;
    bool ok;
    std::vector<int64_t> values;
    // Tells whether confirmed outputs were really read. It is false when only the unconfirmed list
    // answered, although the call itself succeeds with what it has.
    bool confirmedOk;
    std::string error;
    std::vector<std::string> lists;  // the list reads made, in order
  };
  // Kept amounts follow the lists that answered: the full list gives 700 and 500, the confirmed
  // list 700, the unconfirmed one 500. One partial list is enough for success. Only a 429 is
  // retried on the same URL; a 500, a dropped connection or an HTML page moves on to the partial
  // lists.
  const std::vector<Case> cases = {
      {"the full list", kAlice, {}, true, {700, 500}, true, "", {"/unspent/all"}},
      {"an address without outputs", kBob, {}, true, {}, true, "", {"/unspent/all"}},
      {"a 429 run, then the full list", kAlice, {fault(all, FaultKind::kRateLimit, 0, 3)}, true, {700, 500}, true,
       "", {"/unspent/all", "/unspent/all", "/unspent/all", "/unspent/all"}},
      {"full list 500, confirmed list, unconfirmed 404",
       kAlice,
       {fault(all, FaultKind::kServerError), fault(unconfirmed, FaultKind::kServerError, 404)},
       true, {700}, true, "", {"/unspent/all", "/unspent", "/unconfirmed/unspent"}},
      {"full list dropped, confirmed 500, the unconfirmed list",
       kAlice,
       {fault(all, FaultKind::kDrop), fault(confirmed, FaultKind::kServerError)},
       true, {500}, false, "", {"/unspent/all", "/unspent", "/unconfirmed/unspent"}},
      {"all three fail: the last failure's text",
       kAlice,
       {fault(all, FaultKind::kServerError), fault(confirmed, FaultKind::kServerError),
        fault(unconfirmed, FaultKind::kServerError, 404)},
       false, {}, false, "HTTP 404 \xE2\x80\x93 Not Found", {"/unspent/all", "/unspent", "/unconfirmed/unspent"}},
      {"an HTML page is no list", kAlice, {fault(all, FaultKind::kHtml)}, true, {700, 500}, true, "",
       {"/unspent/all", "/unspent", "/unconfirmed/unspent"}},
      {"three HTML pages", kAlice, {fault(Woc("/address/" + kAlice + "/*"), FaultKind::kHtml)}, false, {}, false,
       "bad utxo list", {"/unspent/all", "/unspent", "/unconfirmed/unspent"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Coins, faults and recorded requests of the case before would change both the amounts and the
    // list of reads.
    Restart();
    chain::Fund(kAlice, 700);
    chain::Fund(kAlice, 500, false);
    for (const chain::Fault& f : c.faults) chain::AddFault(f);
    // Unlike ParseUtxoList, the fetch replaces what the list held: this entry must be gone
    // afterwards, on failure too.
    std::vector<Utxo> utxos = {{std::string(64, '1'), 0, 1}};
    std::string error = "before";
    // Starts as the opposite of the expected value, so a call that never writes the flag fails.
    bool confirmedOk = !c.confirmedOk;
    EXPECT_EQ(FetchAddressUtxos(c.address, utxos, error, &confirmedOk), c.ok);
    EXPECT_EQ(Values(utxos), c.values);
    EXPECT_EQ(confirmedOk, c.confirmedOk);
    // The error text is written only on failure; after a success, even one reached through
    // fallbacks, the caller's text is untouched.
    EXPECT_EQ(error, c.ok ? "before" : c.error);
    std::vector<std::string> lists;
    // The mempool filter reads "/unconfirmed/history" under the same address, which must not count
    // as a list read.
    for (const std::string& path : AddressReads(c.address))
      if (path.find("unspent") != std::string::npos) lists.push_back(path);
    EXPECT_EQ(lists, c.lists);
  }
}

TEST_F(ChainApiTest, EachOutpointIsListedOnceInEitherByteOrderAndTheLargestComesFirst) {
  // These bytes differ when reversed and contain letters, so the reversed and the upper-case forms
  // are really different strings; a run of one digit would prove nothing.
  const std::string t = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  const std::string reversed = ReverseTxidHex(t);
  std::string upper = t;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  const std::string d(64, 'd'), e(64, 'e');
  // With the full list failing, the two partial lists are merged, which is where one outpoint can
  // turn up several times.
  stand_in::Script("GET", Woc("/address/" + kAlice + "/unspent/all"), stand_in::Json(500, ""));
  stand_in::Script("GET", Woc("/address/" + kAlice + "/unspent"),
                   stand_in::Json(200, json::array({{{"tx_hash", t}, {"tx_pos", 0}, {"value", 700}},
                                                    {{"tx_hash", d}, {"tx_pos", 0}, {"value", 5}}})
                                           .dump()));
  stand_in::Script("GET", Woc("/address/" + kAlice + "/unconfirmed/unspent"),
                   stand_in::Json(200, json{{"result",
                                             {{{"tx_hash", reversed}, {"tx_pos", 0}, {"value", 700}},
                                              {{"tx_hash", upper}, {"tx_pos", 0}, {"value", 700}},
                                              {{"tx_hash", t}, {"tx_pos", 1}, {"value", 700}},
                                              {{"tx_hash", e}, {"tx_pos", 0}, {"value", 5}}}}}
                                           .dump()));
  // An empty history gives the mempool filter nothing to drop, so entries can only vanish as
  // duplicates.
  stand_in::Script("GET", Woc("/address/" + kAlice + "/unconfirmed/history"), stand_in::Json(200, "[]"));
  std::vector<Utxo> utxos;
  std::string error;
  ASSERT_TRUE(FetchAddressUtxos(kAlice, utxos, error));
  // Six entries come in and four remain: output 0 of t is listed three times, as written, reversed
  // and in capitals. Output 1 of t has the same txid but is another coin and stays.
  ASSERT_EQ(Values(utxos), (std::vector<int64_t>{700, 700, 5, 5}));
  // The order among equal amounts is not fixed, so the checks accept either order of the two 700s
  // and sort the two 5s before comparing.
  EXPECT_TRUE(SameOutpoint(utxos[0].txid, utxos[0].vout, t, 0) || SameOutpoint(utxos[1].txid, utxos[1].vout, t, 0));
  EXPECT_EQ(utxos[0].vout + utxos[1].vout, 1u) << "vout 0 once and vout 1 once";
  std::vector<std::string> small = {utxos[2].txid, utxos[3].txid};
  std::sort(small.begin(), small.end());
  EXPECT_EQ(small, (std::vector<std::string>{d, e}));
}

TEST_F(ChainApiTest, EveryPageOfALongListIsReadAndItsSumIsThePot) {
  // The pot line is the sum of the pot address's list, so it shows every page as the balance does.
  for (size_t coins : {size_t{1500}, size_t{2500}}) {
    SCOPED_TRACE(coins);
    Restart();
    // One coin fewer than the total, because the unmined one below makes up the number.
    chain::FundMany(kAlice, std::vector<int64_t>(coins - 1, 1000));
    chain::Fund(kAlice, 3000, false);  // unmined: listed on every page of "/unspent/all"
    std::vector<Utxo> utxos;
    std::string error;
    // Both flags start at the wrong value, so the fetch has to set them.
    bool confirmedOk = false, cut = true;
    ASSERT_TRUE(FetchAddressUtxos(kAlice, utxos, error, &confirmedOk, &cut)) << error;
    EXPECT_TRUE(confirmedOk);
    EXPECT_FALSE(cut);
    // The unmined coin arrives once a page, so 1500 coins in two pages give 1501 entries before
    // duplicates go. The sum is then 1499 x 1000 + 3000 = 1502000; a coin counted twice would add
    // 3000.
    EXPECT_EQ(utxos.size(), coins);
    EXPECT_EQ(SumUtxoValues(utxos), static_cast<int64_t>(coins - 1) * 1000 + 3000);
    std::vector<std::string> lists;
    for (const std::string& path : AddressReads(kAlice))
      if (path.find("unspent") != std::string::npos) lists.push_back(path);
    EXPECT_EQ(lists.size(), (coins + 999) / 1000) << "one read a page, no fallback";
  }
}

// A list whose pages go on past the cap is reported as a failure with the cut flag set, so a
// partial sum is not taken for the whole balance.
TEST_F(ChainApiTest, AListThatNeverEndsIsCutAtThePageCapAndItsTokenStaysAQueryValue) {
  const std::string one = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  const std::string all = Woc("/address/" + kAlice + "/unspent/all");
  // The same page and token answer every read, so only the page cap can end the loop. Left
  // unescaped in the URL, the token's "&" would start a second parameter and its "#" would cut off
  // the rest.
  stand_in::Script("GET", all,
                   stand_in::Json(200, json{{"result", {{{"tx_hash", one}, {"tx_pos", 0}, {"value", 700}}}},
                                            {"nextPageToken", "a&b=/c#d"}}
                                           .dump()));
  std::vector<Utxo> utxos;
  std::string error;
  bool confirmedOk = true, cut = false;
  EXPECT_FALSE(FetchAddressUtxos(kAlice, utxos, error, &confirmedOk, &cut));
  EXPECT_TRUE(cut);
  EXPECT_FALSE(confirmedOk);
  EXPECT_EQ(error, "utxo list too long");
  const std::vector<stand_in::RecordedRequest> reads = stand_in::RequestsTo("GET", all);
  // An ASSERT, because the next line indexes the second read, the first one to carry a token.
  ASSERT_EQ(reads.size(), WOC_MAX_UTXO_PAGES) << "no fallback list for a list too long";
  EXPECT_EQ(reads[1].target, "/v1/bsv/main/address/" + kAlice + "/unspent/all?token=a%26b%3D%2Fc%23d");
}

// The filter looks at a window of 16 transactions, so its limit is tested from both sides: a
// spender inside the window removes the coin, one behind 40 newer transactions leaves it listed.
TEST_F(ChainApiTest, OutputsSpentInTheMempoolAreDroppedWhenOneOfTheLast16TransactionsSpendsThem) {
  for (bool spenderIsNewest : {false, true}) {
    SCOPED_TRACE(spenderIsNewest ? "the spender among the last 16" : "the spender older than the last 16");
    Restart();
    const chain::Outpoint coin = chain::Fund(kAlice, 9000);
    std::vector<std::string> history;
    // The spend uses kAlice's coin and so belongs to her history, though it pays kBob.
    auto spend = [&] { history.push_back(Seed({coin}, {Pay(kBob, 8000)})); };
    if (!spenderIsNewest) spend();
    for (int i = 0; i < 40; ++i) history.push_back(chain::Fund(kAlice, 2, false).txid);
    if (spenderIsNewest) spend();
    // The full list would flag the spent coin; the old confirmed list still holds it.
    chain::AddFault({"GET", Woc("/address/" + kAlice + "/unspent/all"), chain::FaultKind::kServerError, 0, 0, -1,
                     false});
    std::vector<Utxo> utxos;
    std::string error;
    ASSERT_TRUE(FetchAddressUtxos(kAlice, utxos, error));
    // There are 40 coins of 2 and the one of 9000. Sorted by amount, the 9000 stands first
    // whenever it was not dropped.
    EXPECT_EQ(utxos.size(), spenderIsNewest ? 40u : 41u);
    EXPECT_EQ(utxos.front().value, spenderIsNewest ? 2 : 9000);
    // Exactly these 16 may be read, no more and no fewer. Both sides are sorted because the order
    // of the reads does not matter here.
    const std::vector<std::string> last16(history.end() - 16, history.end());
    std::vector<std::string> read = TxReads();
    std::sort(read.begin(), read.end());
    std::vector<std::string> expected = last16;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(read, expected);
  }
}

TEST_F(ChainApiTest, HistoryIdsThatAreNotHexAreNeverPutIntoAUrl) {
  const std::string c(64, 'c'), d(64, 'd'), h(64, 'a');
  // The full list answers and carries no spent flags, so a dropped coin shows that the history is
  // checked after a full list as well.
  stand_in::Script("GET", Woc("/address/" + kAlice + "/unspent/all"),
                   stand_in::Json(200, json{{"result",
                                             {{{"tx_hash", c}, {"tx_pos", 0}, {"value", 700}},
                                              {{"tx_hash", d}, {"tx_pos", 0}, {"value", 600}}}}}
                                           .dump()));
  // Put into a transaction URL, this id would lead to kBob's list. It is padded to 64 characters
  // so that a check of the length alone would accept it.
  const std::string sneaky = "../../address/" + kBob + "/unspent/all?";
  // Only h is usable: the first id has the right length but is a path, the second entry has a
  // number as tx_hash and falls back to its txid, and the third is 64 characters that are not hex.
  stand_in::Script("GET", Woc("/address/" + kAlice + "/unconfirmed/history"),
                   stand_in::Json(200, json{{"result",
                                             {{{"txid", sneaky + std::string(64 - sneaky.size(), 'x')}},
                                              {{"tx_hash", 5}, {"txid", h}},
                                              {{"tx_hash", std::string(64, 'z')}}}}}
                                           .dump()));
  // The one transaction read spends c (named in the other byte order); a 63-digit txid adds nothing and a
  // non-object input ends the reading before d.
  stand_in::Script("GET", Woc("/tx/" + h),
                   stand_in::Json(200, json{{"vin",
                                             {{{"txid", d.substr(1)}, {"vout", 0}},
                                              {{"txid", ReverseTxidHex(c)}, {"vout", 0}},
                                              "not an input",
                                              {{"txid", d}, {"vout", 0}}}}}
                                           .dump()));
  std::vector<Utxo> utxos;
  std::string error;
  ASSERT_TRUE(FetchAddressUtxos(kAlice, utxos, error));
  // The 700 coin c is gone and the 600 coin d stays, since the input naming d comes after the one
  // that ended the reading.
  ASSERT_EQ(utxos.size(), 1u);
  EXPECT_EQ(utxos[0].txid, d);
  EXPECT_EQ(TxReads(), std::vector<std::string>{h});
  EXPECT_TRUE(AddressReads(kBob).empty());
}

TEST_F(ChainApiTest, ATransactionIsKnownOnlyWithProof) {
  std::string ours, theirs;
  const std::string txid = Seed({{std::string(64, '7'), 0}}, {Pay(kBob, 10)}, true, &ours);
  const std::string other = Seed({{std::string(64, '8'), 0}}, {Pay(kBob, 20)}, true, &theirs);
  std::string upper = txid;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  // The page contains the word "txid", so a search of the answer for that word would take it for a
  // transaction.
  const std::string html =
      "<!DOCTYPE html><html><body><form><input name=\"txid\"></form><p>Search a txid</p></body></html>";
  struct Case {
    const char* what;
    std::string txid;
    std::vector<std::pair<std::string, stand_in::Reply>> scripts;
    bool known;
    // Shows how far the lookup went: 1 when the raw hex settles it, 2 when the JSON form is asked
    // as well, 0 when the id is refused before any request.
    size_t requests;
  };
  // A reply of 200 is not enough: the raw bytes must hash to the txid asked for, or the JSON must
  // name it. Letter case and a line end after the hex make no difference.
  const std::vector<Case> cases = {
      {"the chain holds it", txid, {}, true, 1},
      {"asked in upper case", upper, {}, true, 1},
      {"unknown", std::string(64, '9'), {}, false, 2},
      {"HTML pages of 200", txid,
       {{"/tx/" + txid + "/hex", stand_in::Text(200, html)}, {"/tx/" + txid, stand_in::Text(200, html)}}, false, 2},
      {"another transaction's hex and JSON", txid,
       {{"/tx/" + txid + "/hex", stand_in::Text(200, theirs)},
        {"/tx/" + txid, stand_in::Json(200, json{{"txid", other}, {"vout", json::array()}}.dump())}},
       false, 2},
      {"its hex with a line end", txid, {{"/tx/" + txid + "/hex", stand_in::Text(200, ours + "\n")}}, true, 1},
      {"no hex, JSON naming it in capitals", txid,
       {{"/tx/" + txid + "/hex", stand_in::Text(404, "")},
        {"/tx/" + txid, stand_in::Json(200, json{{"txid", upper}}.dump())}},
       true, 2},
      {"a non-hex digit", std::string(63, 'a') + "g", {}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first cases need the transactions seeded above the loop, so only the scripted replies
    // and the recorded requests are renewed here, without a Restart().
    stand_in::Reset();
    chain::Install();
    for (const auto& s : c.scripts) stand_in::Script("GET", Woc(s.first), s.second);
    EXPECT_EQ(IsTxKnown(c.txid), c.known);
    EXPECT_EQ(stand_in::Requests().size(), c.requests);
  }
}

TEST_F(ChainApiTest, ABroadcastTransactionIsKnownOnceTheIndexShowsIt) {
  const chain::Outpoint coin = chain::Fund(kAlice, 10000);
  std::vector<InputRecord> inputs(1);
  inputs[0].txid = coin.txid;
  inputs[0].value = 10000;
  ASSERT_TRUE(DecodeAddress(kAlice, inputs[0].hash160));
  const std::vector<TxOutput> outputs = {Pay(kBob, 9000)};
  // Signed for real, unlike the transactions from Seed, because this one goes in through the
  // broadcast route.
  ASSERT_TRUE(SignInput(inputs[0], inputs, outputs, inputs[0].hash160, fixture::kReceive[0].priv,
                        fixture::kReceive[0].pub));
  const std::vector<uint8_t> raw = SerializeTransaction(inputs, outputs, false);
  // Set before the broadcast, so the transaction is accepted while the index does not show it yet.
  chain::SetIndexingLag(60000);
  std::string response, error;
  ASSERT_TRUE(HttpPostJson(Woc("/tx/raw"), json{{"txhex", BytesToHex(raw.data(), raw.size())}}.dump(), response,
                           error, 10, 1))
      << error;
  EXPECT_FALSE(IsTxKnown(TransactionIdHex(raw)));
  EXPECT_TRUE(chain::HasTransaction(TransactionIdHex(raw)));
}

class RecoverTxOutputsTest : public ChainApiTest {
 protected:
  // Members are built in order and destroyed in reverse, so the lock must stay above the wallet:
  // it is then held while the wallet is loaded, used and taken down. The mutex is recursive, so
  // wallet code on this thread can lock it again.
  std::lock_guard<std::recursive_mutex> lock_{g_walletMutex};
  fixture::LoadedWallet wallet_{1};
};

TEST_F(RecoverTxOutputsTest, TakesTheExactAmountsOfOwnOutputsWithTheirKeysOnce) {
  // Own outputs are mixed with ones that must be passed over: 1 pays the house address, 4 pays an
  // own address nothing, and 5 is a data script without an address. The 2,000 BSV output does not
  // fit in 32 bits.
  std::vector<TxOutput> outputs = {Pay(fixture::kReceive[0].address, 1500), Pay(ARCADE_HOUSE_ADDRESS, 2000),
                                   Pay(fixture::kIdentity.address, 1000),
                                   Pay(fixture::kReceive[1].address, 200000000000LL),  // 2,000 BSV
                                   Pay(fixture::kReceive[1].address, 0)};
  TxOutput data;
  data.script = {0x00, 0x6A, 0x01, 0x41};
  outputs.push_back(data);
  const std::string txid = Seed({{std::string(64, '3'), 1}}, outputs);
  ASSERT_TRUE(RecoverTxOutputs(txid));
  struct Expected {
    uint32_t vout;
    int64_t value;
    const fixture::Key& key;
  };
  // The vout is the position in the transaction, counting the outputs passed over. Numbering only
  // the recovered ones would give 0, 1, 2 and point later spends at the wrong coins.
  const std::vector<Expected> expected = {{0, 1500, fixture::kReceive[0]},
                                          {2, 1000, fixture::kIdentity},
                                          {3, 200000000000LL, fixture::kReceive[1]}};
  ASSERT_EQ(g_pendingOutputs.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const PendingOutput& p = g_pendingOutputs[i];
    EXPECT_EQ(p.txid, txid);
    EXPECT_EQ(p.vout, expected[i].vout);
    EXPECT_EQ(p.value, expected[i].value);
    EXPECT_EQ(p.privHex, expected[i].key.priv);
    EXPECT_EQ(p.pubHex, expected[i].key.pub);
    uint8_t h[20];
    ASSERT_TRUE(DecodeAddress(expected[i].key.address, h));
    EXPECT_TRUE(std::equal(h, h + 20, p.hash160));
  }
  // Once each; an output marked spent is not recovered; the caches are not touched.
  EXPECT_FALSE(RecoverTxOutputs(txid));
  EXPECT_EQ(g_pendingOutputs.size(), 3u);
  // Emptied so that the next call is not stopped by entries already pending, and only the spent
  // mark can hold an output back.
  g_pendingOutputs.clear();
  // Marked under the reversed txid: the spent check has to match either byte order. Output 0 with
  // its 1500 then stays out, leaving outputs 2 and 3.
  MarkOutpointSpent(ReverseTxidHex(txid), 0);
  ASSERT_TRUE(RecoverTxOutputs(txid));
  EXPECT_EQ(g_pendingOutputs.size(), 2u);
  EXPECT_TRUE(g_utxoCache.empty());
  EXPECT_TRUE(g_lastBroadcastTxid.empty());
}

TEST_F(RecoverTxOutputsTest, RecoversNothingFromARawTransactionThatIsNotTheOneAskedFor) {
  std::string theirs;
  const std::string txid = Seed({{std::string(64, '3'), 1}}, {Pay(fixture::kReceive[0].address, 1500)});
  // A valid transaction that pays the same own address another amount. Served under the first
  // txid, it would add a coin of 99999 that does not exist if the bytes were not hashed and
  // compared.
  Seed({{std::string(64, '4'), 1}}, {Pay(fixture::kReceive[0].address, 99999)}, false, &theirs);
  for (const stand_in::Reply& reply :
       {stand_in::Text(200, theirs), stand_in::Text(200, "zz"), stand_in::Text(404, "")}) {
    stand_in::Script("GET", Woc("/tx/" + txid + "/hex"), reply);
    EXPECT_FALSE(RecoverTxOutputs(txid));
    EXPECT_TRUE(g_pendingOutputs.empty());
  }
  // The right length but not hex, so the id itself has to be refused.
  EXPECT_FALSE(RecoverTxOutputs(std::string(64, 'x')));
}

}  // namespace
