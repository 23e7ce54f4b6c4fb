/*
 * Drives the local score list in g_uiSettings through sequences of RememberLocalScore calls and
 * compares the resulting JSON, in memory and in the settings file, with documents written out by
 * hand. The fixture points LOCALAPPDATA at a temporary folder and installs a clock and a wallet
 * summary that read its own fields, so a test sets the time and the player before each call. Two
 * tests need no fixture: they check the week arithmetic and the tolerant reading of single entry
 * fields, rules the longer sequences then depend on.
 */
#include "app/records/score_book.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "app/records/ui_settings.h"
#include "platform/os/os.h"
#include "tests/support/temp_files.h"

namespace {

using nlohmann::json;

// The expected JSON further down spells these times out as digits, because a raw string cannot
// name a constant: 1765981805 is kWed and 1765756800 is kWeek1. Changing a constant here means
// changing those texts too.
constexpr int64_t kWeek1 = 1765756800;            // Monday 15 December 2025, 00:00 UTC
constexpr int64_t kWed = 1765981805;              // Wednesday 17 December 2025, 14:30:05 UTC
constexpr int64_t kWeek2 = kWeek1 + 7 * 86400;    // the Monday after
// Two different ids, so a test can tell which recording an entry kept. The expected JSON repeats
// their letters in full.
const char* const kTxA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const char* const kTxB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

// The epoch was a Thursday, so time 0 belongs to the Monday three days earlier, -259200, and the
// next week starts at 345600, four days on. The pairs around 345600 and 1704672000 check that the
// last second of a week still maps back to its own Monday. Nine days before the epoch gives
// -259200 as well, not the Monday of its own week: times below zero count as time 0, which also
// keeps INT64_MIN from overflowing.
TEST(ComputeWeekStart, MondayMidnightUtcOfTheWeek) {
  const struct {
    int64_t t, week;
  } cases[] = {
      {0, -259200},          {345599, -259200},         {345600, 345600},
      {1704067200, 1704067200}, {1704671999, 1704067200}, {1704672000, 1704672000},
      {kWed, kWeek1},        {-1, -259200},             {-86400 * 9, -259200},
      {INT64_MIN, -259200},
  };
  for (const auto& c : cases) EXPECT_EQ(ComputeWeekStart(c.t), c.week) << c.t;
}

// A field of the wrong type reads as 0 or as empty text instead of throwing, because the settings
// file may hold anything. Fractions are cut, so 12.9 gives 12, and 1e300 is held at INT64_MAX. A
// week kept as a string is not converted: it reads as 0, and the damaged-entries case below relies
// on that to see such an entry dropped.
TEST(LocalScoreEntryFields, ReadingRules) {
  const json entry = json::parse(R"({"score": 12.9, "week": "1765756800", "ts": -3, "txid": 5,
                                     "paymail": "ann@example.test", "big": 18446744073709551615,
                                     "huge": 1e300, "flag": true})");
  EXPECT_EQ(ReadEntryNumber(entry, "score"), 12);
  EXPECT_EQ(ReadEntryNumber(entry, "week"), 0);
  EXPECT_EQ(ReadEntryNumber(entry, "ts"), -3);
  EXPECT_EQ(ReadEntryNumber(entry, "huge"), INT64_MAX);
  EXPECT_EQ(ReadEntryNumber(entry, "flag"), 0);
  EXPECT_EQ(ReadEntryNumber(entry, "missing"), 0);
  EXPECT_EQ(ReadEntryText(entry, "txid"), "");
  EXPECT_EQ(ReadEntryText(entry, "paymail"), "ann@example.test");
  // An entry that is itself no object, here an array and then a plain string, gives the same
  // defaults as a missing field.
  EXPECT_EQ(ReadEntryNumber(json::array({1}), "score"), 0);
  EXPECT_EQ(ReadEntryText(json("x"), "txid"), "");
}

// The player the fake wallet summary reports; an empty address stands for no connected wallet.
struct Wallet {
  std::string address, paymail;
};
// One call of RememberLocalScore together with the time and the wallet it is to see. An empty txid
// means a run that has not been recorded.
struct Step {
  int64_t now;
  Wallet wallet;
  int64_t score;
  std::string txid;
};

// Each test gets a new fixture object, so the time starts at kWed and no wallet is connected
// unless the test sets one.
class ScoreBook : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test_files::MakeTempDir("brikfall_scores");
    ASSERT_FALSE(root_.empty());
    // Set before any score is remembered, so that the settings file is written below the temporary
    // folder.
    setenv("LOCALAPPDATA", root_.c_str(), 1);
    g_uiSettings = json::object();
    // Both callbacks capture this and read the fields when called, so a later change of now_ or
    // wallet_ takes effect at the next call.
    SetScoreBookClock([this] { return now_; });
    SetScoreBookWalletSummary([this](std::string& address, std::string& paymail, bool& isHd) {
      address = wallet_.address;
      paymail = wallet_.paymail;
      isHd = true;
      return !address.empty();
    });
  }
  void TearDown() override {
    // The installed callbacks point into this fixture and must be gone before it is destroyed;
    // null brings back the default sources.
    SetScoreBookClock(nullptr);
    SetScoreBookWalletSummary(nullptr);
    g_uiSettings = json::object();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  // Plays the steps in order on the document as it stands, without resetting it, so each step
  // builds on the entries left by those before. Time and wallet must be set before the call, which
  // reads them through the callbacks.
  void Run(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      now_ = s.now;
      wallet_ = s.wallet;
      RememberLocalScore(s.score, s.txid);
    }
  }
  // The raw bytes of the file, so a test can parse them or check that nothing was rewritten.
  std::string FileText() {
    std::string bytes;
    os::ReadFile(UiSettingsPath(), bytes);
    return bytes;
  }
  std::string root_;
  int64_t now_ = kWed;
  Wallet wallet_;
};

// With no wallet connected the address and paymail are stored as empty strings, not left out. The
// first score also becomes the best, as an identical entry.
TEST_F(ScoreBook, FirstEntryMatchesTheDocumentedForm) {
  RememberLocalScore(1240, "");
  const json file = json::parse(FileText());
  const json expected = json::parse(R"({"game": "brikfall", "pay_addr": "", "paymail": "", "score": 1240,
                                        "ts": 1765981805, "txid": "", "week": 1765756800})");
  EXPECT_EQ(file["week_scores"], json::array({expected}));
  EXPECT_EQ(file["best_ever"], expected);
  EXPECT_EQ(file, g_uiSettings);
}

TEST_F(ScoreBook, ScoreBelowOneLeavesBookAndFileUntouched) {
  RememberLocalScore(0, "");
  // A txid does not make a score below one acceptable.
  RememberLocalScore(-5, kTxA);
  EXPECT_FALSE(os::FileExists(UiSettingsPath()));
  EXPECT_EQ(g_uiSettings, json::object());

  // The second half repeats the refusal on a book that already has an entry, where a stray write
  // would alter existing data.
  RememberLocalScore(300, "");
  const std::string before = FileText();
  const json doc = g_uiSettings;
  RememberLocalScore(0, kTxA);
  EXPECT_EQ(FileText(), before);
  EXPECT_EQ(g_uiSettings, doc);
}

TEST_F(ScoreBook, CallSequences) {
  const Wallet none;
  const Wallet ann{"1AnnAddr", "ann@example.test"};
  // Shares ann's address but has no paymail, to show that the address is enough to identify the
  // player.
  const Wallet annNoMail{"1AnnAddr", ""};
  const Wallet bob{"1BobAddr", "bob@example.test"};
  // A null weekScores or bestEver leaves that part of the document unchecked in the case.
  struct Case {
    const char* name;
    const char* initial;    // the document before the calls
    std::vector<Step> steps;
    const char* weekScores;  // expected "week_scores"
    const char* bestEver;    // expected "best_ever"
  };
  // In the first case the weekly entry takes the txid and the later time, 1765981805 + 60 =
  // 1765981865, while the best takes the txid but keeps its first time. In the damaged case the
  // entry whose week is a string reads as week 0 and is dropped with 17 and null. The entry with
  // week 1765756800.0 and score 400.0 matches the new run and is updated in place, keeping its
  // note; the one with score "400" is of this week, so it stays, but never matches.
  const Case cases[] = {
      {"game over then recorded: one entry gains the txid and a new ts",
       "{}",
       {{kWed, ann, 1240, ""}, {kWed + 60, ann, 1240, kTxA}},
       R"([{"game":"brikfall","pay_addr":"1AnnAddr","paymail":"ann@example.test","score":1240,"ts":1765981865,
            "txid":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","week":1765756800}])",
       R"({"game":"brikfall","pay_addr":"1AnnAddr","paymail":"ann@example.test","score":1240,"ts":1765981805,
           "txid":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","week":1765756800})"},
      {"two unrecorded runs of one score by one wallet merge",
       "{}",
       {{kWed, ann, 800, ""}, {kWed + 5, ann, 800, ""}},
       R"([{"game":"brikfall","pay_addr":"1AnnAddr","paymail":"ann@example.test","score":800,"ts":1765981810,
            "txid":"","week":1765756800}])",
       R"({"game":"brikfall","pay_addr":"1AnnAddr","paymail":"ann@example.test","score":800,"ts":1765981805,
           "txid":"","week":1765756800})"},
      {"same address without paymail is the same player",
       "{}",
       {{kWed, ann, 800, ""}, {kWed + 5, annNoMail, 800, ""}},
       R"([{"game":"brikfall","pay_addr":"1AnnAddr","paymail":"","score":800,"ts":1765981810,
            "txid":"","week":1765756800}])",
       nullptr},
      {"different scores do not merge",
       "{}",
       {{kWed, ann, 800, ""}, {kWed + 5, ann, 900, ""}},
       R"([{"game":"brikfall","pay_addr":"1AnnAddr","paymail":"ann@example.test","score":800,"ts":1765981805,
            "txid":"","week":1765756800},
           {"game":"brikfall","pay_addr":"1AnnAddr","paymail":"ann@example.test","score":900,"ts":1765981810,
            "txid":"","week":1765756800}])",
       R"({"game":"brikfall","pay_addr":"1AnnAddr","paymail":"ann@example.test","score":900,"ts":1765981810,
           "txid":"","week":1765756800})"},
      {"another player's equal score does not merge",
       "{}",
       {{kWed, ann, 800, ""}, {kWed + 5, bob, 800, ""}},
       R"([{"game":"brikfall","pay_addr":"1AnnAddr","paymail":"ann@example.test","score":800,"ts":1765981805,
            "txid":"","week":1765756800},
           {"game":"brikfall","pay_addr":"1BobAddr","paymail":"bob@example.test","score":800,"ts":1765981810,
            "txid":"","week":1765756800}])",
       nullptr},
      {"a recorded entry does not take a later unrecorded run",
       "{}",
       {{kWed, ann, 800, ""}, {kWed + 1, ann, 800, kTxA}, {kWed + 2, ann, 800, ""}},
       R"([{"game":"brikfall","pay_addr":"1AnnAddr","paymail":"ann@example.test","score":800,"ts":1765981806,
            "txid":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","week":1765756800},
           {"game":"brikfall","pay_addr":"1AnnAddr","paymail":"ann@example.test","score":800,"ts":1765981807,
            "txid":"","week":1765756800}])",
       nullptr},
      {"an entry made without paymail and address takes them when recorded",
       "{}",
       {{kWed, none, 700, ""}, {kWed + 9, ann, 700, kTxA}},
       R"([{"game":"brikfall","pay_addr":"1AnnAddr","paymail":"ann@example.test","score":700,"ts":1765981814,
            "txid":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","week":1765756800}])",
       R"({"game":"brikfall","pay_addr":"","paymail":"","score":700,"ts":1765981805,
           "txid":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","week":1765756800})"},
      {"a known txid updates its entry whatever the score",
       "{}",
       {{kWed, ann, 800, kTxA}, {kWed + 3, bob, 950, kTxA}},
       R"([{"game":"brikfall","pay_addr":"1BobAddr","paymail":"bob@example.test","score":950,"ts":1765981808,
            "txid":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","week":1765756800}])",
       nullptr},
      {"a new week drops last week's entries but keeps the best",
       "{}",
       {{kWed, ann, 2000, kTxA}, {kWed + 1, ann, 300, ""}, {kWeek2 + 10, ann, 500, ""}},
       R"([{"game":"brikfall","pay_addr":"1AnnAddr","paymail":"ann@example.test","score":500,"ts":1766361610,
            "txid":"","week":1766361600}])",
       R"({"game":"brikfall","pay_addr":"1AnnAddr","paymail":"ann@example.test","score":2000,"ts":1765981805,
           "txid":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","week":1765756800})"},
      {"a higher best replaces the old one whole; lower and equal runs do not",
       R"({"best_ever": {"score": 1500, "txid": "old", "paymail": "x@example.test", "extra": 1}})",
       {{kWed, bob, 2000, ""}, {kWed + 1, ann, 1999, kTxB}, {kWed + 2, ann, 2000, ""}},
       nullptr,
       R"({"game":"brikfall","pay_addr":"1BobAddr","paymail":"bob@example.test","score":2000,"ts":1765981805,
           "txid":"","week":1765756800})"},
      {"an equal score gives its txid to a best without one, only once",
       "{}",
       {{kWed, ann, 2000, ""}, {kWed + 1, ann, 2000, kTxA}, {kWed + 2, ann, 2000, kTxB}},
       nullptr,
       R"({"game":"brikfall","pay_addr":"1AnnAddr","paymail":"ann@example.test","score":2000,"ts":1765981805,
           "txid":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","week":1765756800})"},
      {"damaged entries never match; only those of other weeks or no objects are pruned",
       R"({"week_scores": [{"week": "1765756800", "score": 400, "txid": ""}, 17, null,
                           {"week": 1765756800.0, "score": 400.0, "txid": "", "paymail": "", "pay_addr": "",
                            "game": "brikfall", "ts": 1, "note": "kept"},
                           {"week": 1765756800, "score": "400", "txid": ""}],
          "best_ever": "not an entry"})",
       {{kWed, ann, 400, ""}},
       R"([{"game":"brikfall","pay_addr":"1AnnAddr","paymail":"ann@example.test","score":400.0,"ts":1765981805,
            "txid":"","week":1765756800.0,"note":"kept"},
           {"week": 1765756800, "score": "400", "txid": ""}])",
       R"({"game":"brikfall","pay_addr":"1AnnAddr","paymail":"ann@example.test","score":400,"ts":1765981805,
           "txid":"","week":1765756800})"},
      {"a week_scores that is no array is replaced",
       R"({"week_scores": {"score": 400}, "future": [1]})",
       {{kWed, none, 400, ""}},
       R"([{"game":"brikfall","pay_addr":"","paymail":"","score":400,"ts":1765981805,"txid":"",
            "week":1765756800}])",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases share one fixture and one file, so the document is set anew for each.
    g_uiSettings = json::parse(c.initial);
    // Copied before the steps run, since they change g_uiSettings itself.
    const json initial = g_uiSettings;
    Run(c.steps);
    const json file = json::parse(FileText());
    // The file may still hold the previous case's text; equality with the document in memory shows
    // that these steps were saved.
    EXPECT_EQ(file, g_uiSettings);
    if (c.weekScores) {
      // JSON numbers compare by value, so 400 and 400.0 count as equal here, and the order of keys
      // does not matter.
      EXPECT_EQ(file["week_scores"], json::parse(c.weekScores));
    }
    if (c.bestEver) {
      EXPECT_EQ(file["best_ever"], json::parse(c.bestEver));
    }
    // Keys that do not belong to the score book must survive its writes, such as "future" in the
    // last case.
    for (auto it = initial.begin(); it != initial.end(); ++it) {
      if (it.key() != "week_scores" && it.key() != "best_ever") {
        EXPECT_EQ(file[it.key()], it.value()) << it.key();
      }
    }
  }
}

// An array is not overwritten and nothing is saved, whereas null counts as an empty document and
// becomes an object with the new entry.
TEST_F(ScoreBook, DocumentThatIsNoObjectIsLeftAloneExceptNull) {
  g_uiSettings = json::array({1, 2});
  RememberLocalScore(500, "");
  EXPECT_EQ(g_uiSettings, json::array({1, 2}));
  EXPECT_FALSE(os::FileExists(UiSettingsPath()));

  g_uiSettings = nullptr;
  RememberLocalScore(500, "");
  ASSERT_TRUE(g_uiSettings.is_object());
  EXPECT_EQ(json::parse(FileText())["week_scores"][0]["score"], 500);
}

TEST_F(ScoreBook, DefaultSourcesAreTheClockAndTheWalletEngine) {
  SetScoreBookClock(nullptr);
  SetScoreBookWalletSummary(nullptr);
  // The real clock may tick during the call, so the entry's time is held between a reading before
  // and one after. The week is checked against the entry's own time, which keeps the test valid
  // across a Monday midnight.
  const int64_t before = os::UnixTimeSeconds();
  RememberLocalScore(42, "");
  const json entry = g_uiSettings["week_scores"][0];
  EXPECT_GE(entry["ts"].get<int64_t>(), before);
  EXPECT_LE(entry["ts"].get<int64_t>(), os::UnixTimeSeconds());
  EXPECT_EQ(entry["week"], ComputeWeekStart(entry["ts"].get<int64_t>()));
  EXPECT_EQ(entry["paymail"], "");   // no wallet is connected in tests
  EXPECT_EQ(entry["pay_addr"], "");
}

}  // namespace
