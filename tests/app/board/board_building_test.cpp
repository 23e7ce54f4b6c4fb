// The weekly board from the chain: which records count, the board order, the best ever and the empty-board
// texts; and whole loads against the HTTPS stand-in serving real score transactions of many players, read in
// parallel and checked against the plain one-by-one reading.
#include "app/board/board_building.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/board/board_avatars.h"
#include "app/board/board_local_scores.h"
#include "app/board/chain_record_loader.h"
#include "app/game/tape.h"
#include "app/records/score_book.h"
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

// "handle:score" of a player's row made from PlayedRun(until).
std::string RowOf(const std::string& handle, int64_t until) {
  return handle + ":" + std::to_string(score_chain::ScoreOf(until));
}

TEST_F(ChainBoardLoad, ACopiedRecordGivesOneRowAndABorrowedNameNone) {
  const Player ann = score_chain::MakePlayer("ann"), bob = score_chain::MakePlayer("bob");
  score_chain::Publish(ann);
  score_chain::Publish(bob);
  const json annRecord = score_chain::SignedScore(ann, 900, kNow - 100, Id(0xe1));
  const std::string original = Put(ann, annRecord, 100);
  // Bob copies Ann's signed record into transactions of his own, listed before hers.
  const std::string copyUnmined = Put(bob, annRecord, 0);
  const std::string copyLater = Put(bob, annRecord, 105);
  // Bob signs a record that shows Ann's name; and one with his own name written another way.
  json borrowed = score_chain::SignedScore(bob, 5000, kNow - 50, Id(0xe2));
  borrowed["handle"] = "ann";
  score_chain::Resign(bob, borrowed);
  json own = score_chain::SignedScore(bob, 400, kNow - 40, Id(0xe3));
  own["handle"] = " @BOB";
  score_chain::Resign(bob, own);
  score_chain::ServeOracleList(
      {copyUnmined, copyLater, Put(bob, borrowed), original, Put(bob, own)});

  const Board b = Load();
  ASSERT_EQ(Rows(b.rows), (std::vector<std::string>{RowOf("ann", 900), RowOf(" @BOB", 400)}));
  EXPECT_EQ(b.rows[0].txid, original);
  EXPECT_EQ(b.rows[0].txids, (std::vector<std::string>{copyUnmined, copyLater, original}));
  EXPECT_EQ(b.rows[0].paymail, "ann@" SERVICE_DOMAIN);
  EXPECT_EQ(b.rows[0].pubkey, ann.pubHex);
  EXPECT_EQ(b.rows[1].signer, "bob");
  EXPECT_EQ(b.best.txid, original);
  EXPECT_TRUE(SameBoard(b, LoadSerially()));
}

TEST_F(ChainBoardLoad, ARowIsNamedByItsVerifiedSigner) {
  const Player ann = score_chain::MakePlayer("ann"), bob = score_chain::MakePlayer("bob");
  score_chain::Publish(ann);
  score_chain::Publish(bob);
  // Bob's own records, signed with his key, whose free texts point at Ann.
  std::vector<std::string> ids;
  int n = 0;
  for (const char* handle : {"@bob", "@ bob", "bob@"}) {
    json record = score_chain::SignedScore(bob, 300 + 100 * n, kNow - 10 * n, Id(0x70 + n));
    record["handle"] = handle;
    record["pay_addr"] = "ann";
    record["paymail"] = "ann@" SERVICE_DOMAIN;
    score_chain::Resign(bob, record);
    ids.push_back(Put(bob, record));
    ++n;
  }
  ids.push_back(Put(ann, score_chain::SignedScore(ann, 100, kNow, Id(0x7f))));
  score_chain::ServeOracleList(ids);

  const Board b = Load();
  int bobs = 0;
  for (const BoardEntry& row : b.rows) {
    const std::string name = BoardDisplayName(row);
    EXPECT_EQ(name, row.pubkey == ann.pubHex ? "ann" : "bob") << row.handle;
    bobs += name == "bob";
  }
  EXPECT_EQ(bobs, 2) << "\"bob@\" names no one: that record is passed over";
  EXPECT_EQ(BoardDisplayName(b.best), "bob");

  // Ann's last run, not recorded yet, scored what Bob's first record did: Bob's row naming her paymail is
  // not her run, and her own row joins the board.
  LocalScoreSnapshot local;
  local.finalScore = score_chain::ScoreOf(300);
  local.finalWeek = kWeek;
  local.finalPaymail = "ann@" SERVICE_DOMAIN;
  local.finalPayAddr = "ann";
  std::vector<BoardEntry> merged = b.rows;
  MergeLocalWeekScores(merged, local, kNow);
  ASSERT_EQ(merged.size(), b.rows.size() + 1);
  const auto annsRun = std::find_if(merged.begin(), merged.end(), [&](const BoardEntry& row) {
    return row.signer.empty() && row.score == local.finalScore;
  });
  ASSERT_NE(annsRun, merged.end());
  EXPECT_EQ(BoardDisplayName(*annsRun), "ann");
}

TEST_F(ChainBoardLoad, OnlyScoresThatARunReachedCount) {
  const Player ann = score_chain::MakePlayer("ann"), bob = score_chain::MakePlayer("bob");
  score_chain::Publish(ann);
  score_chain::Publish(bob);
  const score_chain::Run& shortRun = score_chain::PlayedRun(100);
  const score_chain::Run& longRun = score_chain::PlayedRun(2000);
  ASSERT_FALSE(shortRun.tape.empty());
  ASSERT_FALSE(longRun.tape.empty());
  const struct {
    const char* what;
    std::function<void(json&)> change;
  } forgeries[] = {
      {"a score the tape does not reach", [](json& r) { r["score"] = 999999; }},
      {"a short run's tape with a long run's score",
       [&](json& r) {
         r["tape"] = shortRun.tape;
         r["tape_hash"] = TapeHash(shortRun.tape);
         r["score"] = longRun.score;
       }},
      {"the hash of another tape", [&](json& r) { r["tape_hash"] = TapeHash(shortRun.tape); }},
      {"no tape", [](json& r) {
         r.erase("tape");
         r.erase("tape_hash");
       }},
      {"a tape that is not hex", [](json& r) { r["tape"] = "zz" + r["tape"].get<std::string>().substr(2); }},
      {"this week with a ts of last week", [](json& r) { r["ts"] = kNow - 7 * 86400; }},
      {"a ts 20 years ahead", [](json& r) {
         r["ts"] = kNow + 20 * 365 * 86400;
         r["week"] = ComputeWeekStart(kNow + 20 * 365 * 86400);
       }},
      {"an entry that is not a txid", [](json& r) { r["entry"] = "entry"; }},
  };
  std::vector<std::string> ids;
  for (const auto& forgery : forgeries) {
    json record = score_chain::SignedScore(bob, 2000, kNow - 60, Id(0x90 + ids.size()));
    forgery.change(record);
    score_chain::Resign(bob, record);
    ids.push_back(Put(bob, record));
  }
  // Bob's record as signed counts; so does Ann's, ten minutes ahead of the board's clock: clocks differ.
  const std::string bobs = Put(bob, score_chain::SignedScore(bob, 2000, kNow - 60, Id(0x9f)));
  const std::string anns = Put(ann, score_chain::SignedScore(ann, 500, kNow + 600, Id(0xa0)));
  ids.push_back(bobs);
  ids.push_back(anns);
  score_chain::ServeOracleList(ids);

  const Board b = Load();
  std::vector<std::string> shown;
  for (const BoardEntry& row : b.rows) shown.push_back(row.txid);
  EXPECT_EQ(shown, (std::vector<std::string>{bobs, anns}));
  EXPECT_EQ(b.best.txid, bobs);
  EXPECT_TRUE(SameBoard(b, LoadSerially()));
}

TEST_F(ChainBoardLoad, IdsWithoutARecordDoNotPushRecordsOff) {
  os::SetTestTicks(5000000);
  const Player ann = score_chain::MakePlayer("ann");
  score_chain::Publish(ann);
  // 300 one-satoshi payments to the oracle without any record, listed before the records.
  std::vector<std::string> ids;
  for (int i = 0; i < 300; ++i) {
    std::vector<TxOutput> outputs(1);
    uint8_t oracle[20];
    DecodeAddress(ARCADE_ORACLE_ADDRESS, oracle);
    outputs[0].value = 1;
    outputs[0].script = P2pkhScript(oracle);
    const score_chain::ChainTx tx{Id(0x10000 + i), score_chain::TxJson(Id(0x10000 + i), {0x01}, outputs, 0)};
    score_chain::ServeTx(tx);
    ids.push_back(tx.txid);
  }
  ids.push_back(Put(ann, score_chain::SignedScore(ann, 300, kNow - 5, Id(0xb1))));
  ids.push_back(Put(ann, score_chain::SignedScore(ann, 200, kNow - 4, Id(0xb2))));
  score_chain::ServeOracleList(ids);

  EXPECT_EQ(Rows(Load().rows), (std::vector<std::string>{RowOf("ann", 300), RowOf("ann", 200)}));
  const size_t cold = TxRequests();
  EXPECT_EQ(cold, ids.size());
  // What each id held is kept: a warm load reads no id again, even after the two minutes that an unmined
  // record waits to learn its block (a transaction without a record has nothing to learn).
  EXPECT_EQ(Rows(Load().rows).size(), 2u);
  os::AdvanceTestTicks(120000);
  EXPECT_EQ(Rows(Load().rows).size(), 2u);
  EXPECT_EQ(TxRequests(), cold);
}

TEST_F(ChainBoardLoad, CopiesOfOneRecordDoNotPushOtherRecordsOff) {
  os::SetTestTicks(5000000);
  const Player ann = score_chain::MakePlayer("ann"), bob = score_chain::MakePlayer("bob"),
               cat = score_chain::MakePlayer("cat");
  score_chain::Publish(ann);
  score_chain::Publish(bob);
  score_chain::Publish(cat);
  // Bob pays the oracle a record limit's worth of times, each payment carrying a copy of his one record,
  // all listed before Ann's and Cat's records.
  const json flood = score_chain::SignedScore(bob, 100, kNow - 60, Id(0xd1));
  std::vector<std::string> ids;
  for (size_t i = 0; i < SCORE_RECORD_LIMIT; ++i) ids.push_back(Put(bob, flood, 0));
  const std::string anns = Put(ann, score_chain::SignedScore(ann, 300, kNow - 50, Id(0xd2)));
  const std::string cats = Put(cat, score_chain::SignedScore(cat, 200, kNow - 40, Id(0xd3)));
  ids.push_back(anns);
  ids.push_back(cats);
  score_chain::ServeOracleList(ids);

  const Board b = Load();
  EXPECT_EQ(Rows(b.rows), (std::vector<std::string>{RowOf("ann", 300), RowOf("cat", 200), RowOf("bob", 100)}));
  EXPECT_TRUE(b.complete);
  EXPECT_TRUE(SameBoard(b, LoadSerially()));
}

TEST_F(ChainBoardLoad, AMinedOrUnminedCopyOfMyRecordIsMyOneRow) {
  const Player ann = score_chain::MakePlayer("ann"), bob = score_chain::MakePlayer("bob");
  score_chain::Publish(ann);
  score_chain::Publish(bob);
  const json mine = score_chain::SignedScore(ann, 700, kNow - 30, Id(0xc1));
  const std::string myTx = Put(ann, mine, 0);
  const std::string copy = Put(bob, mine, 0);  // Bob's unmined copy, listed first
  score_chain::ServeOracleList({copy, myTx});
  Board b = Load();
  ASSERT_EQ(b.rows.size(), 1u);

  // The score book names my transaction; the board's row is the same run whichever txid it carries.
  LocalScoreSnapshot local;
  local.weekScores = json::array({MakeLocalScoreEntry(kWeek, score_chain::ScoreOf(700), "ann@" SERVICE_DOMAIN,
                                                      mine["pay_addr"], myTx, kNow - 30)});
  MergeLocalWeekScores(b.rows, local, kNow);
  EXPECT_EQ(b.rows.size(), 1u) << "one run, one row";
}

TEST_F(ChainBoardLoad, HangingKeyLookupsDoNotHoldUpTheGenuineRows) {
  // 24 records of throwaway identities, listed first, whose key lookups hang far past their time-out.
  std::vector<std::string> ids;
  for (int i = 0; i < 24; ++i) {
    const Player throwaway = score_chain::MakePlayer("throwaway" + std::to_string(i));
    score_chain::Publish(throwaway, 30000);
    ids.push_back(Put(throwaway, score_chain::SignedScore(throwaway, 5000, kNow - i, Id(0x400 + i))));
  }
  std::vector<std::string> genuine;
  for (const char* alias : {"ann", "bob", "cat"}) {
    const Player p = score_chain::MakePlayer(alias);
    score_chain::Publish(p);
    genuine.push_back(Put(p, score_chain::SignedScore(p, 300, kNow - 100, Id(0x500 + genuine.size()))));
  }
  ids.insert(ids.end(), genuine.begin(), genuine.end());
  score_chain::ServeOracleList(ids);

  const Board b = Load();
  std::vector<std::string> shown;
  for (const BoardEntry& row : b.rows) shown.push_back(row.txid);
  EXPECT_EQ(shown, genuine);
  EXPECT_FALSE(b.complete) << "a lookup the service never answered judged nothing";
}

TEST_F(ChainBoardLoad, TransactionsNoHostCouldGiveNeverClaimThereAreNoScores) {
  const Player ann = score_chain::MakePlayer("ann");
  score_chain::Publish(ann);
  const std::string anns = Put(ann, score_chain::SignedScore(ann, 300, kNow - 100, Id(0x710)));
  const std::string gone = Id(0x711);   // a transaction both hosts say they do not know
  score_chain::ServeOracleList({anns, gone});
  stand_in::Script("GET", score_chain::ServiceTxUrl(gone), stand_in::Json(404, "{}"));
  stand_in::Script("GET", score_chain::WocTxUrl(gone), stand_in::Json(404, "{}"));
  // Ann's transaction meets hosts in trouble.
  stand_in::Script("GET", score_chain::ServiceTxUrl(anns), stand_in::Json(503, "{}"));
  stand_in::Script("GET", score_chain::WocTxUrl(anns), stand_in::Json(500, "{}"));
  const Board down = Load();
  EXPECT_TRUE(down.rows.empty());
  EXPECT_FALSE(down.complete);
  EXPECT_EQ(down.message, BOARD_INCOMPLETE_TEXT);

  stand_in::Script("GET", score_chain::ServiceTxUrl(anns), stand_in::Json(404, "{}"));
  stand_in::Script("GET", score_chain::WocTxUrl(anns), stand_in::Json(404, "{}"));
  const Board unknown = Load();
  EXPECT_TRUE(unknown.complete) << "hosts that answer that they know no such transaction judged it";
  EXPECT_EQ(unknown.message, BOARD_NO_SCORES_TEXT);
}

TEST_F(ChainBoardLoad, KeysTheServiceCouldNotGiveNeverClaimThereAreNoScores) {
  const Player ann = score_chain::MakePlayer("ann"), bob = score_chain::MakePlayer("bob");
  const std::string anns = Put(ann, score_chain::SignedScore(ann, 300, kNow - 100, Id(0x700)));
  const std::string bobs = Put(bob, score_chain::SignedScore(bob, 200, kNow - 90, Id(0x701)));
  score_chain::ServeOracleList({anns, bobs});
  // Bob is no player of the service's: it says so. Ann's lookup meets a service in trouble, then one that
  // answers again.
  stand_in::Script("GET", score_chain::KeyLookupUrl("bob"), stand_in::Json(404, "{}"));
  stand_in::Script("GET", score_chain::KeyLookupUrl("ann"), stand_in::Json(503, "{}"));
  const Board down = Load();
  EXPECT_TRUE(down.rows.empty());
  EXPECT_FALSE(down.complete);
  EXPECT_EQ(down.message, BOARD_INCOMPLETE_TEXT);
  // Remembered for the board, the failure still is no judgment.
  EXPECT_FALSE(Load().complete);

  {
    std::lock_guard<std::mutex> lock(g_identityKeyCacheMutex);
    g_identityKeyCache.clear();
  }
  score_chain::Publish(ann);
  const Board up = Load();
  ASSERT_EQ(up.rows.size(), 1u);
  EXPECT_EQ(up.rows[0].txid, anns);
  EXPECT_TRUE(up.complete) << "Bob's record was judged: the service has no key of his";
}

TEST_F(ChainBoardLoad, ListsThatCannotBeReadNeverClaimThereAreNoScores) {
  stand_in::Script("GET", score_chain::OracleListUrl(), stand_in::Json(500, "{}"));
  for (const char* suffix : {"/unconfirmed/history?limit=50", "/unspent", "/confirmed/history?limit=50"})
    stand_in::Script("GET", score_chain::WocListUrl(suffix), stand_in::Json(503, "[]"));
  const Board none = Load();
  EXPECT_TRUE(none.rows.empty());
  EXPECT_FALSE(none.complete);
  EXPECT_EQ(none.message, BOARD_INCOMPLETE_TEXT);

  // The oracle fails and one of WhatsOnChain's lists fails too: the two lists that were read hold nothing,
  // which says nothing of the records the third would have listed.
  stand_in::Script("GET", score_chain::WocListUrl("/unspent"), stand_in::Json(200, "[]"));
  stand_in::Script("GET", score_chain::WocListUrl("/confirmed/history?limit=50"), stand_in::Json(200, "[]"));
  const Board part = Load();
  EXPECT_TRUE(part.rows.empty());
  EXPECT_FALSE(part.complete);
  EXPECT_EQ(part.message, BOARD_INCOMPLETE_TEXT);

  // The oracle hangs; WhatsOnChain's lists are read meanwhile and their record is shown.
  const Player ann = score_chain::MakePlayer("ann");
  score_chain::Publish(ann);
  const std::string record = Put(ann, score_chain::SignedScore(ann, 300, kNow - 100, Id(0x600)));
  score_chain::ServeOracleList({}, 30000);
  stand_in::Script("GET", score_chain::WocListUrl("/unconfirmed/history?limit=50"),
                   stand_in::Json(200, json::array({json{{"tx_hash", record}}}).dump()));
  for (const char* suffix : {"/unspent", "/confirmed/history?limit=50"})
    stand_in::Script("GET", score_chain::WocListUrl(suffix), stand_in::Json(200, "[]"));
  const Board fallback = Load();
  ASSERT_EQ(fallback.rows.size(), 1u);
  EXPECT_EQ(fallback.rows[0].txid, record);
  EXPECT_TRUE(fallback.complete);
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
  const auto score = [&](const Player& p, int64_t until, int64_t week = kWeek) {
    ++n;
    return score_chain::SignedScore(p, until, week + (kNow - kWeek) - 1000 + n % 5, Id(0x100 + n));
  };
  for (int round = 0; round < 4; ++round)
    for (const Player& p : players) ids.push_back(Put(p, score(p, 100 + 37 * ((round * 7 + n) % 11))));
  ids.push_back(Put(ann, score(ann, 10000, kLastWeek)));  // the best ever, from last week
  std::vector<std::string> forged;
  json tampered = score(bob, 9000);
  tampered["score"] = 9001;  // changed after signing
  forged.push_back(Put(bob, tampered));
  json snake = score(bob, 8000);
  snake["game"] = "snake";
  score_chain::Resign(bob, snake);
  forged.push_back(Put(bob, snake));
  json foreign = score(bob, 7000);
  foreign["paymail"] = "bob@elsewhere.test";  // the alias at another domain
  forged.push_back(Put(bob, foreign));
  ids.insert(ids.end(), forged.begin(), forged.end());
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
  EXPECT_EQ(serial.best.score, score_chain::ScoreOf(10000));
  bool copyKept = false, wocKept = false;
  for (const BoardEntry& row : serial.rows) {
    EXPECT_TRUE(row.handle != "cat" && row.handle != "dan") << row.handle;
    for (const std::string& txid : forged) EXPECT_NE(row.txid, txid) << "only genuine records of this game";
    copyKept |= row.score == score_chain::ScoreOf(6000) && row.txid == earlierCopy;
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
  std::vector<BoardEntry> quick;
  for (int i = 0; i < 5; ++i) {
    ids.push_back(Put(ann, score_chain::SignedScore(ann, 100 + i, kNow, Id(i))));
    BoardEntry row;
    row.handle = "ann";
    row.score = score_chain::ScoreOf(100 + i);
    quick.push_back(row);
  }
  std::stable_sort(quick.begin(), quick.end(), [](const BoardEntry& a, const BoardEntry& b) { return a.score > b.score; });
  const std::string slow = Put(bob, score_chain::SignedScore(bob, 999, kNow, Id(9)), 900000, 3000);
  ids.insert(ids.begin() + 2, slow);
  score_chain::ServeOracleList(ids);

  // Once the five quick ones are done the budget runs out, while the slow one is still on its way.
  std::atomic<int> done{0};
  SetChainRecordDoneHook([&] {
    if (++done == 5) os::AdvanceTestTicks(BOARD_LOAD_BUDGET_MS);
  });
  const Board partial = Load();
  EXPECT_EQ(Rows(partial.rows), Rows(quick));
  EXPECT_FALSE(partial.complete);

  // The slow transaction still lands, and the next load has it without asking again.
  WaitForChainRecordWork();
  SetChainRecordDoneHook(nullptr);
  const size_t asked = stand_in::RequestsTo("GET", score_chain::ServiceTxUrl(slow)).size();
  const Board full = Load();
  EXPECT_EQ(Rows(full.rows)[0], RowOf("bob", 999));
  EXPECT_TRUE(full.complete);
  EXPECT_EQ(stand_in::RequestsTo("GET", score_chain::ServiceTxUrl(slow)).size(), asked);
}

TEST_F(ChainBoardLoad, WhatALoadKeeps) {
  os::SetTestTicks(5000000);
  const Player ann = score_chain::MakePlayer("ann");
  score_chain::Publish(ann);
  const std::string mined = Put(ann, score_chain::SignedScore(ann, 300, kNow, Id(1)), 800000);
  const std::string unmined = Put(ann, score_chain::SignedScore(ann, 200, kNow, Id(2)), 0);
  // An answer without outputs may be an error page: it counts for nothing and is asked again next time.
  const std::string notYet = Id(0xabc);
  stand_in::Script("GET", score_chain::ServiceTxUrl(notYet), stand_in::Json(200, R"({"error":"unknown"})"));
  score_chain::ServeOracleList({mined, unmined, notYet});
  EXPECT_EQ(Rows(Load().rows), (std::vector<std::string>{RowOf("ann", 300), RowOf("ann", 200)}));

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
