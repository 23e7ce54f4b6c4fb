// The weekly board from the chain: which records count, the board order, the best ever and the empty-board
// texts; and whole loads against the HTTPS stand-in serving real score transactions of many players, read in
// parallel and checked against the plain one-by-one reading.
#include "app/board_building.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app/chain_record_loader.h"
#include "identity/identity_keys.h"
#include "platform/os/os.h"
#include "tests/stand_ins/https_stand_in_fixture.h"
#include "tests/support/score_chain.h"
#include "tests/support/serial_board.h"

namespace {

using nlohmann::json;
using score_chain::Player;

constexpr int64_t kWeek = 1765756800;          // Monday 15 December 2025, 00:00 UTC
constexpr int64_t kNow = 1765981805;           // the Wednesday after, 14:30:05 UTC
constexpr int64_t kLastWeek = kWeek - 7 * 86400;

std::string Id(int n) {
  char hex[65];
  std::snprintf(hex, sizeof hex, "%064x", n);
  return hex;
}

// A record that passed the chain checks.
VerifiedScoreRecord Rec(int txid, const std::string& handle, int64_t score, int64_t ts, int64_t week = kWeek,
                        const std::string& game = "brikfall", int64_t height = 0) {
  VerifiedScoreRecord v;
  v.record.txid = Id(txid);
  v.record.handle = handle;
  v.record.game = game;
  v.record.score = score;
  v.record.ts = ts;
  v.record.week = week;
  v.signingString = "signed " + Id(txid);
  v.blockHeight = height;
  return v;
}

// handle:score, row by row.
std::vector<std::string> Rows(const std::vector<BoardEntry>& board) {
  std::vector<std::string> rows;
  for (const BoardEntry& e : board) rows.push_back(e.handle + ":" + std::to_string(e.score));
  return rows;
}

using serial_board::Board;

Board Build(const std::vector<VerifiedScoreRecord>& records) {
  Board b;
  b.best.handle = "stale";
  b.rows.push_back(b.best);
  b.message = "stale";
  BuildChainBoard(records, kWeek, b.rows, b.best, b.hasBest, b.message);
  return b;
}

::testing::AssertionResult SameBoard(const Board& a, const Board& b) {
  const std::string why = serial_board::BoardDifference(a, b);
  if (why.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << why;
}

TEST(BuildChainBoard, WeekScoreAndGameRules) {
  const struct {
    const char* what;
    std::vector<VerifiedScoreRecord> records;
    std::vector<std::string> rows;
    std::string best;  // handle of the best, "" for none
    std::string message;
  } cases[] = {
      {"nothing at all", {}, {}, "", "No scores posted yet."},
      {"only earlier weeks", {Rec(1, "ann", 300, 5, kLastWeek)}, {}, "ann", "No scores for this week yet."},
      {"last week's record is the best but no row",
       {Rec(1, "ann", 900, 5, kLastWeek), Rec(2, "bob", 100, 5)}, {"bob:100"}, "ann", ""},
      {"a week one second off never reaches the board",
       {Rec(1, "ann", 900, 5, kWeek + 1), Rec(2, "bob", 800, 5, kWeek - 1)}, {}, "ann",
       "No scores for this week yet."},
      {"scores of 0 and below count nowhere", {Rec(1, "ann", 0, 5), Rec(2, "bob", -7, 5)}, {}, "",
       "No scores posted yet."},
      {"the game word in capitals: a row, never the best",
       {Rec(1, "ann", 900, 5, kWeek, "BrikFall"), Rec(2, "bob", 100, 5)}, {"ann:900", "bob:100"}, "bob", ""},
      {"no game word: a row and the best", {Rec(1, "ann", 900, 5, kWeek, "")}, {"ann:900"}, "ann", ""},
      {"another game: nothing", {Rec(1, "ann", 900, 5, kWeek, "snake")}, {}, "", "No scores posted yet."},
      {"equal scores: the later ts first; equal ts: list order",
       {Rec(1, "a", 50, 10), Rec(2, "b", 50, 30), Rec(3, "c", 70, 1), Rec(4, "d", 50, 30)},
       {"c:70", "b:50", "d:50", "a:50"}, "c", ""},
      {"best tie: the later ts wins",
       {Rec(1, "a", 90, 10, kLastWeek), Rec(2, "b", 90, 20, kLastWeek), Rec(3, "c", 90, 15)}, {"c:90"}, "b", ""},
      {"best tie with equal ts: the first in the list stays",
       {Rec(1, "a", 90, 10, kLastWeek), Rec(2, "b", 90, 10)}, {"b:90"}, "a", ""},
  };
  for (const auto& c : cases) {
    const Board b = Build(c.records);
    EXPECT_EQ(Rows(b.rows), c.rows) << c.what;
    EXPECT_EQ(b.hasBest, !c.best.empty()) << c.what;
    EXPECT_EQ(b.best.handle, c.best) << c.what;
    EXPECT_EQ(b.message, c.message) << c.what;
  }
}

TEST(BuildChainBoard, TwentyFiveRecordsGiveTheTwentyBest) {
  std::vector<VerifiedScoreRecord> records;
  for (int i = 0; i < 25; ++i) records.push_back(Rec(i + 1, "p" + std::to_string(i), 100 + (i / 2) * 10, 1000 + i));
  const Board b = Build(records);
  // 220 (p24 alone), then pairs of equal scores, the later ts first: 210 p23 p22, ..., 120 p5 (p4 is out).
  std::vector<std::string> expected;
  for (int i = 24; i >= 5; --i) expected.push_back("p" + std::to_string(i) + ":" + std::to_string(100 + (i / 2) * 10));
  EXPECT_EQ(Rows(b.rows), expected);
  EXPECT_EQ(b.best.handle, "p24");
}

TEST(BuildChainBoard, CopiesOfOneSignedRecordCountOnceInTheEarliestTransaction) {
  // One record in four transactions: listed unmined, at block 120, at block 110 and again at 110.
  std::vector<VerifiedScoreRecord> records = {Rec(1, "ann", 500, 7, kWeek, "brikfall", 0),
                                              Rec(2, "ann", 500, 7, kWeek, "brikfall", 120),
                                              Rec(3, "bob", 500, 7), Rec(4, "ann", 500, 7, kWeek, "brikfall", 110),
                                              Rec(5, "ann", 500, 7, kWeek, "brikfall", 110)};
  for (int i : {1, 3, 4})
    records[static_cast<size_t>(i)].signingString = records[0].signingString;
  const Board b = Build(records);
  ASSERT_EQ(Rows(b.rows), (std::vector<std::string>{"bob:500", "ann:500"}))
      << "the kept copy takes its own place in the list";
  EXPECT_EQ(b.rows[1].txid, Id(4));
  EXPECT_EQ(b.best.txid, Id(3));

  // Unmined copies alone: the first listed.
  records = {Rec(8, "ann", 500, 7), Rec(9, "ann", 500, 7)};
  records[1].signingString = records[0].signingString;
  EXPECT_EQ(Build(records).rows.size(), 1u);
  EXPECT_EQ(Build(records).rows[0].txid, Id(8));
}

// ---- whole loads against the stand-in

class ChainBoardLoad : public stand_in::HttpsStandInTest {
 protected:
  void SetUp() override {
    HttpsStandInTest::SetUp();
    Forget();
    SetBoardClock([] { return kNow; });
  }
  void TearDown() override {
    Forget();
    SetBoardClock(nullptr);
    SetChainRecordDoneHook(nullptr);
    os::ReleaseTestTicks();
    HttpsStandInTest::TearDown();
  }
  static void Forget() {
    WaitForChainRecordWork();
    ForgetChainRecordCache();
    std::lock_guard<std::mutex> lock(g_identityKeyCacheMutex);
    g_identityKeyCache.clear();
  }

  static Board Load() { return serial_board::LoadChainBoardNow(); }
  static Board LoadSerially() { return serial_board::LoadChainBoardSerially(); }
  static size_t TxRequests() {
    size_t n = 0;
    for (const auto& r : stand_in::Requests())
      if (r.path.rfind("/oi/tx/", 0) == 0 || r.path.find("/tx/") != std::string::npos) ++n;
    return n;
  }
  static size_t KeyRequests() {
    size_t n = 0;
    for (const auto& r : stand_in::Requests())
      if (r.path.rfind("/api/bsvalias/id/", 0) == 0) ++n;
    return n;
  }

  // Serves the record in a new score transaction paid by payer; returns its id.
  std::string Put(const Player& payer, const json& record, int64_t height = 900000, int delayMs = 0) {
    const score_chain::ChainTx tx = score_chain::ScoreTx(payer, record.dump(), next_++, height);
    score_chain::ServeTx(tx, delayMs);
    return tx.txid;
  }
  uint32_t next_ = 0;
};

TEST_F(ChainBoardLoad, ACopiedRecordGivesOneRowAndABorrowedNameNone) {
  const Player ann = score_chain::MakePlayer("ann"), bob = score_chain::MakePlayer("bob");
  score_chain::Publish(ann);
  score_chain::Publish(bob);
  const json annRecord = score_chain::SignedScore(ann, 900, kWeek, kNow - 100, Id(0xe1));
  const std::string original = Put(ann, annRecord, 100);
  // Bob copies Ann's signed record into transactions of his own, listed before hers.
  const std::string copyUnmined = Put(bob, annRecord, 0);
  const std::string copyLater = Put(bob, annRecord, 105);
  // Bob signs a record that shows Ann's name; and one with his own name written another way.
  json borrowed = score_chain::SignedScore(bob, 5000, kWeek, kNow - 50, Id(0xe2));
  borrowed["handle"] = "ann";
  score_chain::Resign(bob, borrowed);
  json own = score_chain::SignedScore(bob, 400, kWeek, kNow - 40, Id(0xe3));
  own["handle"] = " @BOB";
  score_chain::Resign(bob, own);
  score_chain::ServeOracleList(
      {copyUnmined, copyLater, Put(bob, borrowed), original, Put(bob, own)});

  const Board b = Load();
  ASSERT_EQ(Rows(b.rows), (std::vector<std::string>{"ann:900", " @BOB:400"}));
  EXPECT_EQ(b.rows[0].txid, original);
  EXPECT_EQ(b.rows[0].paymail, "ann@" SERVICE_DOMAIN);
  EXPECT_EQ(b.rows[0].pubkey, ann.pubHex);
  EXPECT_EQ(b.best.txid, original);
  EXPECT_TRUE(SameBoard(b, LoadSerially()));
}

TEST_F(ChainBoardLoad, ParallelLoadsGiveTheRowsOfThePlainReading) {
  std::vector<Player> players;
  for (const char* alias : {"ann", "bob", "cat", "dan", "eve", "fay"}) players.push_back(score_chain::MakePlayer(alias));
  const Player& ann = players[0];
  const Player& bob = players[1];
  for (const Player& p : players)
    if (p.alias != "cat" && p.alias != "dan") score_chain::Publish(p);
  // cat is not published; for dan the service publishes another player's key.
  stand_in::Script("GET", score_chain::KeyLookupUrl("cat"), stand_in::Json(404, "{}"));
  stand_in::Script("GET", score_chain::KeyLookupUrl("dan"), stand_in::Json(200, json{{"pubkey", ann.pubHex}}.dump()));

  std::vector<std::string> ids;
  int n = 0;
  const auto score = [&](const Player& p, int64_t points, int64_t week = kWeek) {
    ++n;
    return score_chain::SignedScore(p, points, week, kNow - 1000 + n % 5, Id(0x100 + n));
  };
  for (int round = 0; round < 4; ++round)
    for (const Player& p : players) ids.push_back(Put(p, score(p, 100 + 37 * ((round * 7 + n) % 11))));
  ids.push_back(Put(ann, score(ann, 10000, kLastWeek)));  // the best ever, from last week
  json tampered = score(bob, 9000);
  tampered["score"] = 9001;  // changed after signing
  ids.push_back(Put(bob, tampered));
  json snake = score(bob, 8000);
  snake["game"] = "snake";
  score_chain::Resign(bob, snake);
  ids.push_back(Put(bob, snake));
  json foreign = score(bob, 7000);
  foreign["paymail"] = "bob@elsewhere.test";  // the alias at another domain
  ids.push_back(Put(bob, foreign));
  const json copied = score(ann, 6000);
  ids.push_back(Put(ann, copied, 500));
  const std::string earlierCopy = Put(bob, copied, 400);  // listed later, mined earlier
  ids.push_back(earlierCopy);
  // From WhatsOnChain only, from nowhere, and a transaction with no score record.
  const score_chain::ChainTx wocOnly = score_chain::ScoreTx(ann, score(ann, 555).dump(), next_++, 1);
  stand_in::Script("GET", score_chain::ServiceTxUrl(wocOnly.txid), stand_in::Json(404, "{}"));
  stand_in::Script("GET", score_chain::WocTxUrl(wocOnly.txid), stand_in::Json(200, wocOnly.body.dump()));
  ids.push_back(wocOnly.txid);
  ids.push_back(Id(0xdead));
  ids.push_back(Put(ann, json{{"type", "report"}, {"handle", "ann"}}));
  score_chain::ServeOracleList(ids);

  const Board cold = Load();
  {
    std::lock_guard<std::mutex> lock(g_identityKeyCacheMutex);
    g_identityKeyCache.clear();
  }
  const Board serial = LoadSerially();
  EXPECT_TRUE(SameBoard(cold, serial));

  EXPECT_EQ(serial.rows.size(), 18u) << "ann, bob, eve and fay four times each, the earlier copy and the "
                                        "transaction from WhatsOnChain";
  EXPECT_EQ(serial.best.score, 10000);
  bool copyKept = false, wocKept = false;
  for (const BoardEntry& row : serial.rows) {
    EXPECT_TRUE(row.handle != "cat" && row.handle != "dan") << row.handle;
    EXPECT_LT(row.score, 7000) << row.handle << ": only genuine records of this game";
    copyKept |= row.score == 6000 && row.txid == earlierCopy;
    wocKept |= row.txid == wocOnly.txid;
  }
  EXPECT_TRUE(copyKept) << "the copy in the lower block counts";
  EXPECT_TRUE(wocKept);

  // A second load reads only the list (and the transaction nobody served): the rest is kept.
  stand_in::Reset();
  score_chain::ServeOracleList(ids);
  const Board warm = Load();
  EXPECT_TRUE(SameBoard(warm, serial));
  EXPECT_EQ(TxRequests(), 2u) << "the missing transaction, at both sources";
  EXPECT_EQ(KeyRequests(), 0u) << "keys and failed lookups are in the identity-key cache";
}

TEST_F(ChainBoardLoad, WhatIsReadyWhenTheBudgetEndsIsShown) {
  os::SetTestTicks(5000000);
  const Player ann = score_chain::MakePlayer("ann"), bob = score_chain::MakePlayer("bob");
  score_chain::Publish(ann);
  score_chain::Publish(bob);
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(Put(ann, score_chain::SignedScore(ann, 100 + i, kWeek, kNow, Id(i))));
  const std::string slow = Put(bob, score_chain::SignedScore(bob, 999, kWeek, kNow, Id(9)), 900000, 3000);
  ids.insert(ids.begin() + 2, slow);
  score_chain::ServeOracleList(ids);

  // Once the five quick ones are done the budget runs out, while the slow one is still on its way.
  std::atomic<int> done{0};
  SetChainRecordDoneHook([&] {
    if (++done == 5) os::AdvanceTestTicks(BOARD_LOAD_BUDGET_MS);
  });
  const Board partial = Load();
  EXPECT_EQ(Rows(partial.rows), (std::vector<std::string>{"ann:104", "ann:103", "ann:102", "ann:101", "ann:100"}));

  // The slow transaction still lands, and the next load has it without asking again.
  WaitForChainRecordWork();
  SetChainRecordDoneHook(nullptr);
  const size_t asked = stand_in::RequestsTo("GET", score_chain::ServiceTxUrl(slow)).size();
  const Board full = Load();
  EXPECT_EQ(Rows(full.rows)[0], "bob:999");
  EXPECT_EQ(stand_in::RequestsTo("GET", score_chain::ServiceTxUrl(slow)).size(), asked);
}

TEST_F(ChainBoardLoad, WhatALoadKeeps) {
  os::SetTestTicks(5000000);
  const Player ann = score_chain::MakePlayer("ann");
  score_chain::Publish(ann);
  const std::string mined = Put(ann, score_chain::SignedScore(ann, 300, kWeek, kNow, Id(1)), 800000);
  const std::string unmined = Put(ann, score_chain::SignedScore(ann, 200, kWeek, kNow, Id(2)), 0);
  // An answer without outputs may be an error page: it counts for nothing and is asked again next time.
  const std::string notYet = Id(0xabc);
  stand_in::Script("GET", score_chain::ServiceTxUrl(notYet), stand_in::Json(200, R"({"error":"unknown"})"));
  score_chain::ServeOracleList({mined, unmined, notYet});
  EXPECT_EQ(Rows(Load().rows), (std::vector<std::string>{"ann:300", "ann:200"}));

  const auto asked = [](const std::string& txid) {
    return stand_in::RequestsTo("GET", score_chain::ServiceTxUrl(txid)).size();
  };
  Load();
  EXPECT_EQ(asked(mined), 1u);
  EXPECT_EQ(asked(unmined), 1u);
  EXPECT_EQ(asked(notYet), 2u);
  // After two minutes an unmined transaction is read again, to learn its block.
  os::AdvanceTestTicks(120000);
  Load();
  EXPECT_EQ(asked(mined), 1u);
  EXPECT_EQ(asked(unmined), 2u);
}

}  // namespace
