// Reading score records back from the chain: the id lists and their fallbacks, list items, data scripts,
// records and their fields, with the lists and transactions served by the HTTPS stand-in.
#include "app/board/chain_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/os.h"
#include "tests/stand_ins/https_stand_in_fixture.h"
#include "tests/support/score_chain.h"

namespace {

using nlohmann::json;
using score_chain::OracleListUrl;
using score_chain::WocListUrl;

// Builds a 64-character id from one repeated character. An id that has to pass AddTxidFrom needs a
// character from 0-9 or a-f, as Id('a') has. Id('t') and Id('h') are no hex ids and serve only
// where the id is handed over directly as a key.
std::string Id(char c) { return std::string(64, c); }
std::string Hex(const std::string& bytes) {
  return BytesToHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Scripts are written as hex: 00 is OP_FALSE, 6a is OP_RETURN, and a byte from 01 to 4b pushes
// that many bytes. 4c, 4d and 4e are followed by a length of one, two or four bytes, low byte
// first, so 4d0500 announces 5 bytes. At most one OP_FALSE may precede the OP_RETURN, and the
// announced length must be above zero and lie within the script.
TEST(ReadOpReturnPush, EveryPushFormAndItsBounds) {
  // Five bytes, hence ten hex digits. The lengths of 05 in the table fit it exactly, and those of
  // 06 reach one byte too far.
  const std::string hello = Hex("Hello");
  const struct {
    const char* what;
    std::string script;
    bool ok;
  } cases[] = {
      {"direct push", "6a05" + hello, true},
      {"after OP_FALSE", "006a05" + hello, true},
      {"upper-case digits", "6A05" + Hex("Hello").substr(0, 2) + "656C6C6F", true},
      {"OP_PUSHDATA1", "6a4c05" + hello, true},
      {"OP_PUSHDATA2", "006a4d0500" + hello, true},
      {"OP_PUSHDATA4", "006a4e05000000" + hello, true},
      {"what follows the push is ignored", "6a05" + hello + "05" + hello, true},
      {"OP_RETURN alone (two digits)", "6a", false},
      {"OP_FALSE OP_RETURN and nothing", "006a", false},
      {"odd length", "6a05" + hello + "0", false},
      {"not hex", "6a05" + hello.substr(0, 8) + "zz", false},
      {"a blank", "6a05 " + hello.substr(1), false},
      {"two OP_FALSE", "00006a05" + hello, false},
      {"no OP_RETURN", "76a905" + hello, false},
      {"zero-length push (opcode 0)", "006a00", false},
      {"OP_PUSHDATA1 of length 0", "6a4c00", false},
      {"opcode 0x4f", "6a4f" + hello, false},
      {"one byte past the end", "6a06" + hello, false},
      {"OP_PUSHDATA1 one byte past the end", "6a4c06" + hello, false},
      {"OP_PUSHDATA1 without its length", "6a4c", false},
      {"OP_PUSHDATA2 with half its length", "6a4d05", false},
      {"OP_PUSHDATA4 with three length bytes", "6a4e050000", false},
      {"OP_PUSHDATA4 of 0xFFFFFFFF", "6a4effffffff" + hello, false},
      {"OP_PUSHDATA2 of 0xFFFF", "6a4dffff" + hello, false},
  };
  for (const auto& c : cases) {
    // The text is compared only after a success, so these cases promise nothing about what a
    // failed read leaves in data.
    std::string data = "untouched";
    EXPECT_EQ(ReadOpReturnPush(c.script, data), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(data, "Hello") << c.what;
    }
  }

  // The pushes the engine writes for long records read back whole.
  for (const size_t length : {75u, 80u, 300u, 70000u}) {
    // The four lengths need the four push forms in turn: 75 is the most a direct push can hold, 80
    // fits a one-byte length, 300 takes two bytes and 70000 takes four.
    const std::string payload(length, 'x');
    const std::vector<uint8_t> script = score_chain::DataScript(payload);
    std::string data;
    ASSERT_TRUE(ReadOpReturnPush(BytesToHex(script.data(), script.size()), data)) << length;
    EXPECT_EQ(data, payload) << length;
  }
}

// The field is chosen by its type before its text is checked. A tx_hash that is a string wins even
// when it is malformed, and a good txid beside it is then not tried; only a tx_hash of another
// type lets txid in. Anything unusable adds nothing and reports no error.
TEST(AddTxidFrom, OnlyIdsOfSixtyFourHexDigitsLowerCased) {
  // 6 letters and 58 zeros make the 64 digits an id needs, so only the case of the letters is in
  // question.
  const std::string upper = "ABCDEF" + std::string(58, '0');
  const std::string lower = "abcdef" + std::string(58, '0');
  const struct {
    const char* what;
    json item;
    std::vector<std::string> ids;
  } cases[] = {
      {"a string id", Id('a'), {Id('a')}},
      {"upper case is lowered", upper, {lower}},
      {"63 characters", std::string(63, 'a'), {}},
      {"65 characters", std::string(65, 'a'), {}},
      {"64 characters with a slash", std::string(63, 'a') + "/", {}},
      {"64 characters with a query", std::string(62, 'a') + "?x", {}},
      {"64 letters beyond f", std::string(64, 'g'), {}},
      {"tx_hash", json{{"tx_hash", Id('b')}}, {Id('b')}},
      {"tx_hash before txid", json{{"tx_hash", Id('b')}, {"txid", Id('c')}}, {Id('b')}},
      {"a tx_hash of 63 decides alone", json{{"tx_hash", std::string(63, 'b')}, {"txid", Id('c')}}, {}},
      {"a tx_hash that is no string counts as absent", json{{"tx_hash", 5}, {"txid", Id('c')}}, {Id('c')}},
      {"txid alone", json{{"txid", Id('c')}}, {Id('c')}},
      {"a number", 5, {}},
      {"null", nullptr, {}},
      {"an array holding an id", json::array({Id('a')}), {}},
  };
  for (const auto& c : cases) {
    // A new list for each case, because AddTxidFrom appends and an id left from the case before
    // would hide a rejection.
    std::vector<std::string> ids;
    AddTxidFrom(ids, c.item);
    EXPECT_EQ(ids, c.ids) << c.what;
  }
}

// CollectTxids appends to the list it is given and leaves repeats in. Dropping them is left to
// GatherScoreTxids, whose tests below expect each id once.
TEST(CollectTxids, ArraysAndTheTwoListsOfAnObject) {
  std::vector<std::string> ids;
  CollectTxids(json::array({Id('a'), json{{"txid", Id('b')}}, Id('a')}), ids);
  EXPECT_EQ(ids, (std::vector<std::string>{Id('a'), Id('b'), Id('a')})) << "duplicates are kept here";

  ids.clear();
  // nlohmann::json keeps object keys sorted, so "result" comes before "txids" in the document
  // itself. Getting d before e therefore shows that the lists are looked up by name, not taken in
  // document order.
  CollectTxids(json{{"result", json::array({Id('e')})}, {"txids", json::array({Id('d')})}}, ids);
  EXPECT_EQ(ids, (std::vector<std::string>{Id('d'), Id('e')})) << "txids first";

  ids.clear();
  // A txids that is no array is passed over without giving up on result, and the stray 7 inside
  // result is skipped like any unusable item.
  CollectTxids(json{{"txids", "nope"}, {"result", json::array({json{{"tx_hash", Id('f')}}, 7})}}, ids);
  EXPECT_EQ(ids, std::vector<std::string>{Id('f')});

  ids.clear();
  // A bare string is an id to AddTxidFrom but no list to CollectTxids. The list is not cleared
  // between these two calls, so the one check below covers both.
  CollectTxids(json(Id('a')), ids);
  CollectTxids(json(nullptr), ids);
  EXPECT_TRUE(ids.empty());
}

TEST(ParseScoreRecord, OneObjectOfTheScoreType) {
  const struct {
    const char* what;
    std::string text;
    bool ok;
  } cases[] = {
      {"score record", R"({"type":"arcade_score","score":5})", true},
      {"after a byte-order mark", "\xEF\xBB\xBF" R"({"type":"arcade_score"})", true},
      {"surrounding blanks", R"(  {"type":"arcade_score"} )", true},
      {"another type", R"({"type":"report"})", false},
      {"type in capitals", R"({"type":"ARCADE_SCORE"})", false},
      {"no type", R"({"score":5})", false},
      {"type not a string", R"({"type":5})", false},
      {"an array", R"([{"type":"arcade_score"}])", false},
      {"not JSON", "Hello", false},
      {"a comment", R"({"type":"arcade_score"} // x)", false},
      {"text after the object", R"({"type":"arcade_score"}x)", false},
      {"nested past the parser's depth", std::string(100, '[') + std::string(100, ']'), false},
  };
  for (const auto& c : cases) {
    // Unlike FindScoreRecordInTx, which leaves null when it finds nothing, a failed parse must
    // keep the caller's value, and this marker shows it.
    json record = "untouched";
    EXPECT_EQ(ParseScoreRecord(c.text, record), c.ok) << c.what;
    // The expected value is parsed only when the case is to succeed; json::parse would throw on
    // texts such as Hello.
    EXPECT_EQ(record, c.ok ? json::parse(c.text) : json("untouched")) << c.what;
  }
}

// Text fields are strict and the score is lenient. A wrong type in a text field that is read
// refuses the whole record, while a score that cannot be used becomes 0 and the record stands. The
// actor is read only when the handle is missing or empty.
TEST(ReadChainScoreRecord, FieldTypes) {
  const json base{{"type", "arcade_score"}, {"game", "brikfall"}, {"handle", "ann"}, {"actor", "ann"},
                  {"paymail", "ann@x"},     {"pubkey", "02ab"},    {"pay_addr", "1A"},  {"entry", Id('e')},
                  {"score", 1240},          {"week", 1765756800},  {"ts", 1765981805}};
  ChainScoreRecord r;
  // The txid comes from the argument, not from the record, and is taken as given: Id('t') is not
  // hex and still passes.
  ASSERT_TRUE(ReadChainScoreRecord(Id('t'), base, r));
  EXPECT_EQ(r.txid, Id('t'));
  EXPECT_EQ(r.game, "brikfall");
  EXPECT_EQ(r.handle, "ann");
  EXPECT_EQ(r.paymail, "ann@x");
  EXPECT_EQ(r.pubkey, "02ab");
  EXPECT_EQ(r.pay_addr, "1A");
  EXPECT_EQ(r.entry, Id('e'));
  EXPECT_EQ(r.score, 1240);
  EXPECT_EQ(r.week, 1765756800);
  EXPECT_EQ(r.ts, 1765981805);

  const struct {
    const char* what;
    json patch;  // merged into base; null values remove keys
    bool ok;
    std::string handle;
    int64_t score;
  } cases[] = {
      {"empty handle takes the actor", {{"handle", ""}, {"actor", "bob"}}, true, "bob", 1240},
      {"no handle takes the actor", {{"handle", nullptr}, {"actor", "bob"}}, true, "bob", 1240},
      {"neither gives an empty handle", {{"handle", nullptr}, {"actor", nullptr}}, true, "", 1240},
      {"handle a number", {{"handle", 5}}, false, "", 0},
      {"empty handle and actor a number", {{"handle", ""}, {"actor", 5}}, false, "", 0},
      {"actor a number beside a handle is not read", {{"actor", 5}}, true, "ann", 1240},
      {"game a number", {{"game", 1}}, false, "", 0},
      {"paymail an array", {{"paymail", json::array()}}, false, "", 0},
      {"entry an object", {{"entry", json::object()}}, false, "", 0},
      {"score as text", {{"score", "120"}}, true, "ann", 120},
      {"score true", {{"score", true}}, true, "ann", 0},
      {"score 1e300", {{"score", 1e300}}, true, "ann", 0},
      {"score 12.9", {{"score", 12.9}}, true, "ann", 12},
      {"no score", {{"score", nullptr}}, true, "ann", 0},
  };
  for (const auto& c : cases) {
    json record = base;
    // Patching an object onto a text value replaces the text with that object, so the case with an
    // entry of {} does reach the reader as an object.
    record.merge_patch(c.patch);
    ChainScoreRecord out;
    ASSERT_EQ(ReadChainScoreRecord(Id('t'), record, out), c.ok) << c.what;
    // The handle and score columns of refused cases are mere fillers and are not compared.
    if (!c.ok) continue;
    EXPECT_EQ(out.handle, c.handle) << c.what;
    EXPECT_EQ(out.score, c.score) << c.what;
  }
  EXPECT_FALSE(ReadChainScoreRecord(Id('t'), json::array(), r));
}

// The order of the outputs decides, not the place where an output keeps its script. Each output is
// tried in turn until one yields a push that parses as a score record.
TEST(FindScoreRecordInTx, TheFirstOutputCarryingARecord) {
  const auto script = [](const json& record) {
    const std::vector<uint8_t> s = score_chain::DataScript(record.dump());
    return BytesToHex(s.data(), s.size());
  };
  const auto tx = [](std::vector<json> outputs) { return json{{"vout", json(outputs)}}; };
  // The three shapes an output's script can come in: an object with a hex field, a plain string,
  // or a hex field on the output itself.
  const auto spkHex = [](const std::string& hex) { return json{{"scriptPubKey", json{{"hex", hex}}}}; };
  const auto spkText = [](const std::string& hex) { return json{{"scriptPubKey", hex}}; };
  const auto ownHex = [](const std::string& hex) { return json{{"hex", hex}}; };
  // The score doubles as a label: 1 or 2 tells which of the two records was returned, and 0 in the
  // table stands for none.
  const std::string first = script({{"type", "arcade_score"}, {"score", 1}});
  const std::string second = script({{"type", "arcade_score"}, {"score", 2}});
  const std::string report = script({{"type", "report"}});
  // One output with both places filled in: scriptPubKey.hex is present but empty, so the output's
  // own hex has to be used.
  json emptySpkThenOwn = spkHex("");
  emptySpkThenOwn["hex"] = first;
  const struct {
    const char* what;
    json tx;
    int score;  // 0: none found
  } cases[] = {
      {"scriptPubKey.hex", tx({spkHex(first)}), 1},
      {"scriptPubKey as a string", tx({spkText(first)}), 1},
      {"the output's own hex", tx({ownHex(first)}), 1},
      {"an empty scriptPubKey.hex falls to the output's hex", tx({emptySpkThenOwn}), 1},
      {"the earlier of two records", tx({ownHex(first), spkHex(second)}), 1},
      {"outputs that carry none are passed over",
       tx({json(5), ownHex("6a"), ownHex("6a05" + Hex("Hello")), spkHex(report), spkText(second)}), 2},
      {"a P2PKH output", tx({spkHex("76a914" + std::string(40, '0') + "88ac")}), 0},
      {"no vout", json{{"outputs", json::array({ownHex(first)})}}, 0},
      {"vout not an array", json{{"vout", ownHex(first)}}, 0},
      {"not an object", json::array({ownHex(first)}), 0},
  };
  for (const auto& c : cases) {
    json record = "untouched";
    const bool found = FindScoreRecordInTx(c.tx, record);
    EXPECT_EQ(found, c.score != 0) << c.what;
    // When nothing is found the record becomes null, even though it held a value before the call.
    EXPECT_EQ(record, found ? json({{"type", "arcade_score"}, {"score", c.score}}) : json()) << c.what;
  }
}

class ChainLists : public stand_in::HttpsStandInTest {
 protected:
  // The tick value is taken afresh on each call, so a later case in a loop is not handed one that
  // has partly run out.
  static std::vector<std::string> Gather() { return GatherScoreTxids(os::TickCount() + 20000).ids; }
  static size_t Asked(const std::string& url) { return stand_in::RequestsTo("GET", url).size(); }
  // The parameters stand in the order in which the lists are merged: unconfirmed, unspent,
  // confirmed.
  static void ServeWoc(const json& unconfirmed, const json& unspent, const json& confirmed) {
    stand_in::Script("GET", WocListUrl("/unconfirmed/history?limit=50"), stand_in::Json(200, unconfirmed.dump()));
    stand_in::Script("GET", WocListUrl("/unspent"), stand_in::Json(200, unspent.dump()));
    stand_in::Script("GET", WocListUrl("/confirmed/history?limit=50"), stand_in::Json(200, confirmed.dump()));
  }
};

// Only a 200 reply holding an object whose txids is an array counts as the oracle's answer. An
// empty txids is still an answer, so the other lists are not asked. A bare array, which
// CollectTxids itself would accept, is not enough here.
TEST_F(ChainLists, TheOracleListElseWhatsOnChainsThreeListsInOrder) {
  const auto hash = [](char c) { return json{{"tx_hash", Id(c)}}; };
  // The lists overlap on purpose. Read in order they give 1, 2, then 2, 3, then 4, 1; keeping the
  // first sight of each id leaves 1, 2, 3, 4.
  const json woc[3] = {json::array({Id('1'), hash('2')}), json::array({hash('2'), hash('3')}),
                       json{{"result", json::array({hash('4'), hash('1')})}}};
  const std::vector<std::string> fromWoc = {Id('1'), Id('2'), Id('3'), Id('4')};
  const struct {
    const char* what;
    stand_in::Reply oracle;
    std::vector<std::string> ids;
    bool wocAsked;
  } cases[] = {
      {"an empty txids list", stand_in::Json(200, R"({"txids":[]})"), {}, false},
      {"txids and result, txids first",
       stand_in::Json(200, json{{"result", json::array({Id('c'), Id('a')})}, {"txids", {Id('a'), Id('b')}}}.dump()),
       {Id('a'), Id('b'), Id('c')}, false},
      {"an array", stand_in::Json(200, json::array({Id('a')}).dump()), fromWoc, true},
      {"an object without txids", stand_in::Json(200, json{{"result", json::array({Id('a')})}}.dump()), fromWoc, true},
      {"txids not an array", stand_in::Json(200, R"({"txids":{}})"), fromWoc, true},
      {"an error", stand_in::Json(500, R"({"txids":[]})"), fromWoc, true},
      {"not JSON", stand_in::Text(200, "<html>"), fromWoc, true},
  };
  for (const auto& c : cases) {
    // Clears the requests counted so far as well as the replies; without it the expected count of
    // one request per URL would fail from the second case on.
    stand_in::Reset();
    stand_in::Script("GET", OracleListUrl(), c.oracle);
    ServeWoc(woc[0], woc[1], woc[2]);
    EXPECT_EQ(Gather(), c.ids) << c.what;
    EXPECT_EQ(Asked(OracleListUrl()), 1u) << c.what;
    for (const char* suffix : {"/unconfirmed/history?limit=50", "/unspent", "/confirmed/history?limit=50"})
      EXPECT_EQ(Asked(WocListUrl(suffix)), c.wocAsked ? 1u : 0u) << c.what << " " << suffix;
  }
}

// Each of the three lists is fetched for itself: the failure of the middle one neither stops the
// confirmed list from being read nor discards the ids already gathered.
TEST_F(ChainLists, AFailedWhatsOnChainListLeavesTheOthers) {
  stand_in::Script("GET", OracleListUrl(), stand_in::Json(404, "{}"));
  ServeWoc(json::array({Id('1')}), json::array(), json::array({Id('3')}));
  stand_in::Script("GET", WocListUrl("/unspent"), stand_in::Json(503, "[]"));
  EXPECT_EQ(Gather(), (std::vector<std::string>{Id('1'), Id('3')}));

  stand_in::Script("GET", WocListUrl("/unconfirmed/history?limit=50"), stand_in::Json(500, "[]"));
  stand_in::Script("GET", WocListUrl("/confirmed/history?limit=50"), stand_in::Text(200, ""));
  EXPECT_TRUE(Gather().empty()) << "every source failed";
}

TEST_F(ChainLists, IdsOnceInFirstSeenOrderCaseIgnoredAtMost2000) {
  // 2100 different ids plus 700 repeats in lower case, since every third one is listed twice.
  // Counting starts at 0xA0 so that the very first id already has a letter whose case can differ.
  std::vector<std::string> listed;
  for (int i = 0; i < 2100; ++i) {
    char hex[65];
    std::snprintf(hex, sizeof hex, "%064X", i + 0xA0);
    listed.push_back(hex);
    if (i % 3 == 0) listed.push_back(LowerAscii(hex));  // the same id again, in lower case
  }
  // 23 and 41 characters make exactly 64, so this entry has the right length and is turned down
  // for its characters alone. Standing second in the list, it would shift every later id if it
  // took a place.
  listed.insert(listed.begin() + 1, "../../api/paymail/claim" + std::string(41, 'a'));
  score_chain::ServeOracleList(listed);
  const std::vector<std::string> ids = Gather();
  ASSERT_EQ(ids.size(), SCORE_TXID_LIMIT);
  for (size_t i = 0; i < ids.size(); ++i) {
    char hex[65];
    // Entry i must be 0xA0 + i in lower case, from ...0a0 up to ...86f for i = 1999. That holds
    // only if neither the repeats nor the refused entry used up any of the 2000 places.
    std::snprintf(hex, sizeof hex, "%064x", static_cast<int>(i) + 0xA0);
    ASSERT_EQ(ids[i], hex) << i;
  }
}

TEST_F(ChainLists, AHugeTransactionIsReadAsItsOutlineAndATooLargeOneNotAtAll) {
  const json record{{"type", "arcade_score"}, {"score", 5}};
  const std::vector<uint8_t> script = score_chain::DataScript(record.dump());
  const std::string scriptHex = Hex(std::string(script.begin(), script.end()));
  // Inputs, assembly and the raw transaction run to megabytes; none of it is kept.
  const std::string bulk(3 << 20, 'a');
  // The bulk text stands in four places, so the document is about 12 MiB and must still be below
  // CHAIN_TX_MAX_BYTES to be read.
  const json huge{{"txid", Id('h')},
                  {"hex", bulk},
                  {"vin", json::array({json{{"scriptSig", {{"asm", bulk}, {"hex", bulk}}}}})},
                  {"vout", json::array({json{{"value", 0}, {"scriptPubKey", {{"asm", bulk}, {"hex", scriptHex}}}}})},
                  {"blockheight", 800000}};
  stand_in::Script("GET", score_chain::ServiceTxUrl(Id('h')), stand_in::Json(200, huge.dump()));
  json tx;
  ASSERT_TRUE(FetchChainTx(Id('h'), tx));
  // Of all this the outline keeps each output's scriptPubKey.hex and the blockheight; the txid,
  // the inputs, the value and the assembly are gone. FindScoreRecordInTx depends on the script
  // surviving, which the next check confirms.
  EXPECT_EQ(tx, json({{"vout", json::array({json{{"scriptPubKey", {{"hex", scriptHex}}}}})}, {"blockheight", 800000}}));
  json found;
  EXPECT_TRUE(FindScoreRecordInTx(tx, found));
  EXPECT_EQ(found, record);

  // Past the largest document the board reads: refused at both sources, whatever it holds.
  json tooLarge = huge;
  // This one field is already as long as the limit, so the whole document exceeds it whatever the
  // constant is. The valid record is still inside, which leaves size as the reason for the
  // refusal.
  tooLarge["hex"] = std::string(CHAIN_TX_MAX_BYTES, 'a');
  stand_in::Script("GET", score_chain::ServiceTxUrl(Id('t')), stand_in::Json(200, tooLarge.dump()));
  stand_in::Script("GET", score_chain::WocTxUrl(Id('t')), stand_in::Json(200, tooLarge.dump()));
  EXPECT_FALSE(FetchChainTx(Id('t'), tx));
}

// The second source is asked only when the first gives no usable document. Any JSON object in a
// 200 reply from the service settles the matter, even one without outputs.
TEST_F(ChainLists, ATransactionFromTheServiceElseWhatsOnChain) {
  json tx;
  stand_in::Script("GET", score_chain::ServiceTxUrl(Id('a')), stand_in::Json(200, R"({"nothing":1})"));
  stand_in::Script("GET", score_chain::WocTxUrl(Id('a')), stand_in::Json(200, R"({"vout":[]})"));
  ASSERT_TRUE(FetchChainTx(Id('a'), tx));
  EXPECT_EQ(tx, json::object()) << "an answer without outputs is taken, as the outline of a transaction";
  EXPECT_EQ(Asked(score_chain::WocTxUrl(Id('a'))), 0u);

  stand_in::Script("GET", score_chain::ServiceTxUrl(Id('b')), stand_in::Json(404, "{}"));
  stand_in::Script("GET", score_chain::WocTxUrl(Id('b')), stand_in::Json(200, R"({"vout":[]})"));
  // Cleared so that the value compared below can only come from this fetch.
  tx = nullptr;
  ASSERT_TRUE(FetchChainTx(Id('b'), tx));
  EXPECT_EQ(tx, json({{"vout", json::array()}}));

  // 7 is valid JSON but no object, so it does not count as a transaction, and the service has only
  // its 404 to offer for this id.
  stand_in::Script("GET", score_chain::WocTxUrl(Id('b')), stand_in::Json(200, "7"));
  EXPECT_FALSE(FetchChainTx(Id('b'), tx)) << "neither source gave a document";
}

}  // namespace
