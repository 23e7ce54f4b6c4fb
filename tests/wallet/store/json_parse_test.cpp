// The one JSON parser of files and outside data: the same documents as the library's own parser, the
// nesting limit, first value or whole text, and what reading a file found.
#include "wallet/store/json_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "platform/os/os.h"
#include "tests/support/temp_files.h"

using nlohmann::json;

namespace {

using test_files::NestedArrays;

// depth levels of objects around a number: {"a":{"a":...1...}}.
std::string NestedObjects(size_t depth) {
  // Depth 2 gives {"a":{"a":1}}. The number adds no level of its own, so depth is the exact count
  // of nested objects, which the limit test below relies on.
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  return text + std::string(depth, '}');
}

TEST(JsonParse, BuildsTheSameDocumentAsTheLibrary) {
  // The numbers sit at the edges of their kinds: 18446744073709551615 fits only an unsigned 64-bit
  // integer and -9223372036854775808 is the smallest signed one. The repeated key "x" pins that
  // the later value replaces the earlier.
  const char* texts[] = {
      R"({"b": [1, -2, 18446744073709551615, -9223372036854775808, 2.5, 1e300, true, false, null],
          "a": {"x": "\u00e9\ud83d\ude00", "y": [], "z": {}, "x": "last wins"}, "": ""})",
      "[[], [[]], {\"k\": [{\"k\": [0]}]}]",
      "\"a string\"",
      "0",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    json got;
    ASSERT_TRUE(ParseJsonText(text, got));
    // The library compares numbers by value across kinds, so 1 equals 1.0 here; their dumps
    // differ.
    EXPECT_EQ(got, json::parse(text));
    EXPECT_EQ(got.dump(), json::parse(text).dump());  // number kinds too (unsigned, float)
  }
}

TEST(JsonParse, FirstValueOrWholeText) {
  struct Case {
    const char* name;
    std::string text;
    // The results expected from ParseFirstJsonValue and ParseJsonText. They differ only when
    // something other than white space follows a complete value.
    bool first, whole;
    json value;  // when it parses
  };
  const Case cases[] = {
      {"stray text after the value", "{\"a\": 1}\r\ngarbage{", true, false, {{"a", 1}}},
      {"white space around it", " \r\n{\"a\": 1}\n ", true, true, {{"a", 1}}},
      {"byte-order mark", "\xEF\xBB\xBF[1]", true, true, {1}},
      {"cut short", "{\"a\": [1, 2", false, false, nullptr},
      {"empty", "", false, false, nullptr},
      {"comment", "{\"a\": 1 // no\n}", false, false, nullptr},
      {"invalid UTF-8 in a string", "[\"\xff\"]", false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both outputs start as a string that no case produces, so a failed parse that cleared its
    // output to null would show.
    json first = "untouched", whole = "untouched";
    EXPECT_EQ(ParseFirstJsonValue(c.text, first), c.first);
    EXPECT_EQ(ParseJsonText(c.text, whole), c.whole);
    EXPECT_EQ(first, c.first ? c.value : json("untouched"));
    EXPECT_EQ(whole, c.whole ? c.value : json("untouched"));
  }
}

TEST(JsonParse, NestingDeeperThanTheLimitIsRefused) {
  struct Case {
    const char* name;
    std::string text;
    bool parses;
  };
  // The limit is inclusive: JSON_MAX_DEPTH levels parse and one more is refused. In the file-like
  // case the enclosing object is itself a level, so JSON_MAX_DEPTH arrays inside it already exceed
  // the limit.
  const Case cases[] = {
      {"arrays at the limit", NestedArrays(JSON_MAX_DEPTH), true},
      {"objects at the limit", NestedObjects(JSON_MAX_DEPTH), true},
      {"arrays one deeper", NestedArrays(JSON_MAX_DEPTH + 1), false},
      {"objects one deeper", NestedObjects(JSON_MAX_DEPTH + 1), false},
      {"deep inside a file-like object", "{\"wallets\": [], \"x\": " + NestedArrays(JSON_MAX_DEPTH) + "}", false},
      {"100,000 levels", NestedArrays(100000), false},
      {"100,000 levels, never closed", std::string(100000, '['), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json first, whole;
    EXPECT_EQ(ParseFirstJsonValue(c.text, first), c.parses);
    EXPECT_EQ(ParseJsonText(c.text, whole), c.parses);
    if (c.parses) {
      EXPECT_EQ(first, json::parse(c.text));
    }
  }
}

TEST(JsonParse, FileStates) {
  std::string dir = test_files::MakeTempDir("json_parse_test");
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/doc.json";
  json value = "untouched";

  EXPECT_EQ(LoadJsonFile(path, value), JsonFileState::kMissing);
  // The text after the object is no error here: loading a file takes the first value, as
  // ParseFirstJsonValue does.
  ASSERT_TRUE(os::WriteFileAtomic(path, "{\"a\": [1]} tail"));
  EXPECT_EQ(LoadJsonFile(path, value), JsonFileState::kParsed);
  EXPECT_EQ(value, json({{"a", {1}}}));
  EXPECT_TRUE(ReadJsonFile(path, value));

  // Cut short, empty and too deep all count as malformed. An empty file is not reported as
  // missing, because callers treat those two states differently.
  for (const std::string& bad : {std::string("{\"a\": [1"), std::string(), NestedArrays(100000)}) {
    ASSERT_TRUE(os::WriteFileAtomic(path, bad));
    EXPECT_EQ(LoadJsonFile(path, value), JsonFileState::kMalformed);
    EXPECT_FALSE(ReadJsonFile(path, value));
  }
  EXPECT_EQ(value, json({{"a", {1}}})) << "a failed read leaves the value";

  // The file has to go first, since a folder cannot be made at a path that is taken.
  os::RemoveFile(path);
  ASSERT_TRUE(os::MakeDirectory(path));
  EXPECT_EQ(LoadJsonFile(path, value), JsonFileState::kUnreadable) << "a folder in its place";
  rmdir(path.c_str());
  for (test_files::Unreadable kind : {test_files::Unreadable::kMode000, test_files::Unreadable::kSocketNode}) {
    // A kind that cannot be set up here is skipped, not failed; file modes, for one, do not hold
    // back root.
    if (!test_files::CanMakeUnreadable(kind)) continue;
    SCOPED_TRACE(test_files::UnreadableName(kind));
    ASSERT_TRUE(test_files::PutUnreadable(kind, path, "{}"));
    EXPECT_EQ(LoadJsonFile(path, value), JsonFileState::kUnreadable);
    os::RemoveFile(path);
  }
}

TEST(JsonParse, WipeJsonStringsZeroesEveryValueAndKeepsTheKeys) {
  json doc = {{"mnemonic", "abandon about"}, {"list", {"priv", {{"k", "v"}}}}, {"n", 5}};
  WipeJsonStrings(doc);
  // Each string keeps its length and only its bytes become zero: "abandon about" is 13 characters,
  // so 13 zero bytes remain. Strings inside arrays and nested objects are reached too, and the
  // number 5 stays.
  EXPECT_EQ(doc, json({{"mnemonic", std::string(13, '\0')},
                       {"list", {std::string(4, '\0'), {{"k", std::string(1, '\0')}}}},
                       {"n", 5}}));
}

}  // namespace
