// The canonical signing strings of score and report records, byte for byte, and the field readers they use.
#include "identity/signing_strings.h"

#include <gtest/gtest.h>

#include <string>

#include "identity/json_fields.h"

using nlohmann::json;

namespace {

// The score record that most cases vary.
json BobScore() {
  // The values are untidy so that the cleaning shows: "Bob", "@bob " and "Arcade" must come out as
  // bob, bob and arcade. The pay_addr "1Xy" is the exception that has to keep its case.
  return json{{"type", "arcade_score"}, {"handle", "Bob"},      {"actor", "@bob "},   {"location", "Arcade"},
              {"ts", 170},              {"game", "Brikfall"},   {"score", 123},       {"week", 168},
              {"entry", "ABCDEF"},      {"pay_addr", "1Xy"}};
}

// The record is taken by value, so calls can be nested and each case gets its own copy; a key
// already present is overwritten.
json With(json record, const std::string& key, const json& value) {
  record[key] = value;
  return record;
}

json Without(json record, const std::string& key) {
  record.erase(key);
  return record;
}

TEST(SigningString, RecordsGiveTheirCanonicalText) {
  // The parts in order are VD1, type, channel or location, handle, actor, ts and then the body,
  // which for a score is game, score, week, entry, pay_addr and, if not empty, tape_hash. Signing
  // and checking both rebuild this text, so a change to the order or the cleaning makes existing
  // signatures fail.
  const std::string bob = "VD1|arcade_score|arcade|bob|bob|170|brikfall|123|168|abcdef|1Xy";
  const json report = {{"type", "report"},  {"channel", "Reports"}, {"handle", "$Ann"},
                       {"actor", " ann"},   {"ts", 9},              {"enc_pub", "02ABcd"}};
  struct Case {
    const char* name;
    json record;
    std::string expected;
  } cases[] = {
      {"score record", BobScore(), bob},
      {"tape hash lower-cased at the end", With(BobScore(), "tape_hash", "AB"), bob + "|ab"},
      {"empty tape hash leaves it out", With(BobScore(), "tape_hash", ""), bob},
      {"fields outside the text change nothing",
       With(With(With(With(With(BobScore(), "sig", "x"), "pubkey", "02aa"), "tape", "zz"), "paymail", "b@x"),
            "protocol", "ZPX-Notes"),
       bob},
      {"empty channel falls back to location", With(BobScore(), "channel", ""), bob},
      {"channel wins over location", With(BobScore(), "channel", " Main "),
       "VD1|arcade_score|main|bob|bob|170|brikfall|123|168|abcdef|1Xy"},
      {"no channel and no location", Without(BobScore(), "location"),
       "VD1|arcade_score||bob|bob|170|brikfall|123|168|abcdef|1Xy"},
      {"ts as text", With(BobScore(), "ts", "170"), bob},
      {"ts as float truncated", With(BobScore(), "ts", 170.9), bob},
      {"missing ts", Without(BobScore(), "ts"), "VD1|arcade_score|arcade|bob|bob|0|brikfall|123|168|abcdef|1Xy"},
      {"negative ts", With(BobScore(), "ts", -170), "VD1|arcade_score|arcade|bob|bob|-170|brikfall|123|168|abcdef|1Xy"},
      {"score text with leading zeros", With(BobScore(), "score", " 0123xyz"), bob},
      {"week as negative float", With(BobScore(), "week", -168.7),
       "VD1|arcade_score|arcade|bob|bob|170|brikfall|123|-168|abcdef|1Xy"},
      {"pay_addr keeps its case and a pipe is not escaped", With(BobScore(), "pay_addr", "1A|B"),
       "VD1|arcade_score|arcade|bob|bob|170|brikfall|123|168|abcdef|1A|B"},
      {"non-string text fields read as empty", With(With(BobScore(), "handle", 7), "entry", json::array()),
       "VD1|arcade_score|arcade||bob|170|brikfall|123|168||1Xy"},
      {"report body is its lower-cased enc_pub", report, "VD1|report|reports|ann|ann|9|02abcd"},
      {"report without enc_pub ends in a separator", Without(report, "enc_pub"), "VD1|report|reports|ann|ann|9|"},
      // The type is compared exactly but written trimmed: a padded score type takes the report body.
      {"padded type is not the score type", With(With(BobScore(), "type", " arcade_score"), "enc_pub", "EE"),
       "VD1|arcade_score|arcade|bob|bob|170|ee"},
      {"type keeps its case", With(BobScore(), "type", "Arcade_Score"), "VD1|Arcade_Score|arcade|bob|bob|170|"},
      {"bytes above 0x7F are not lower-cased", With(BobScore(), "channel", "\xC3\x84" "BC"),
       "VD1|arcade_score|\xC3\x84" "bc|bob|bob|170|brikfall|123|168|abcdef|1Xy"},
      {"not an object", json::array({1, 2}), "VD1|||||0|"},
  };
  // A missing or wrongly typed field leaves an empty part, or 0 for a number, and keeps its
  // separator, so later parts do not shift. A record that is no object gives "VD1|||||0|": four
  // empty fields, ts 0 and an empty report body.
  for (const Case& c : cases) {
    EXPECT_EQ(BuildSigningString(c.record), c.expected) << c.name;
  }
}

TEST(SigningString, HandlesAndFieldReaders) {
  struct Handle {
    std::string in, out;
  } handles[] = {
      {" @ Ann ", "Ann"}, {"@@ann", "@ann"}, {"$", ""},     {"", ""},
      {"\t$Bob\r\n", "Bob"}, {"a@b", "a@b"}, {"\x0b\x0c", ""}, {"\xC2\xA0x", "\xC2\xA0x"},
  };
  // Blanks are trimmed, one leading @ or $ is removed, and the rest is trimmed again: " @ Ann "
  // becomes "@ Ann", then " Ann", then "Ann". Only one sign goes, so "@@ann" keeps its second.
  // Case is kept here and lowered by the signing string.
  for (const Handle& h : handles) EXPECT_EQ(NormalizeHandle(h.in), h.out) << "'" << h.in << "'";

  // The literal is split because the hex escape would otherwise take the following B and C as
  // further digits. The characters @, [ and ` lie just outside the letter ranges and catch a bound
  // that is off by one.
  EXPECT_EQ(LowerAscii("\xC3\x84" "BC-Z@[`"), "\xC3\x84" "bc-z@[`");

  const json record = {{"pubkey", 5}, {"publicKey", "02ab"}, {"sig", "S"}, {"signature", "T"}};
  EXPECT_EQ(RecordField(record, "pubkey", "publicKey"), "02ab") << "a number under the first key is absent";
  EXPECT_EQ(RecordField(record, "sig", "signature"), "S");
  EXPECT_EQ(RecordField(record, "pubkey"), "");
  EXPECT_EQ(RecordField(json("sig"), "sig", "signature"), "");
}

TEST(SigningString, IntegerFieldsReadTolerantly) {
  struct Case {
    json value;
    int64_t expected;
  } cases[] = {
      {"  42abc", 42},
      {"abc", 0},
      {"-", 0},
      {"+7", 7},
      {12.9, 12},
      {-12.9, -12},
      {true, 0},
      {"99999999999999999999", 0},
      {"-9223372036854775808", INT64_MIN},
      {json::array({1}), 0},
      {nullptr, 0},
      {1e300, 0},
      {uint64_t{18446744073709551615u}, -1},
  };
  // Text is read as leading blanks, a sign and digits up to the first other character. Values out
  // of range give 0 and are not clamped, as with 1e300 or twenty nines, though INT64_MIN itself
  // still fits. The largest unsigned number wraps to -1.
  for (const Case& c : cases) {
    EXPECT_EQ(ReadJsonInt64(json{{"score", c.value}}, "score"), c.expected) << c.value.dump();
  }
  EXPECT_EQ(ReadJsonInt64(json::object(), "score"), 0);
  EXPECT_EQ(ReadJsonInt64(json::array({1}), "score"), 0);
}

}  // namespace
