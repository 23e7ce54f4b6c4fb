// The player's own scores on the weekly board: local rows beside the chain's, the best score ever, and the
// last run counted under the wallet and week it was played with.
#include "app/board/board_local_scores.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/records/score_book.h"
#include "app/records/ui_settings.h"
#include "identity/signing_strings.h"
#include "tests/app/game_run_fixture.h"

namespace {

using nlohmann::json;

constexpr int64_t kWeek = 1765756800;  // Monday 15 December 2025, 00:00 UTC
constexpr int64_t kNow = 1765981805;   // the Wednesday after
// A run of last week still competes for the best ever but must stay off the weekly rows; 7 * 86400
// seconds before kWeek gives 1765152000.
constexpr int64_t kLastWeek = kWeek - 7 * 86400;
// Each id repeats one digit, so the first character that Rows prints is enough to tell which
// transaction a row carries.
const std::string kTx1(64, '1'), kTx2(64, '2'), kTx3(64, '3');

// The handle is the part before the '@', while AddBoardEntry gives a local row the whole paymail
// as handle. Expected rows therefore show their origin: "ann:900:1" came from the chain,
// "me@x:850" from the player's own scores.
BoardEntry ChainRow(const std::string& paymail, const std::string& addr, int64_t score, const std::string& txid,
                    int64_t ts = 0) {
  BoardEntry e;
  e.handle = paymail.substr(0, paymail.find('@'));
  e.paymail = paymail;
  e.pay_addr = addr;
  e.score = score;
  e.txid = txid;
  e.ts = ts;
  e.pubkey = "02ab";
  e.game = "brikfall";
  e.signer = LowerAscii(e.handle);  // a chain row is its verified signer's
  return e;
}

// Without a txid the entry stands for a run not recorded on the chain. The default ts lies one
// minute before the board's clock.
json Entry(int64_t week, int64_t score, const std::string& paymail, const std::string& addr,
           const std::string& txid = "", int64_t ts = kNow - 60) {
  return MakeLocalScoreEntry(week, score, paymail, addr, txid, ts);
}

// handle:score[:txid's first digit], row by row.
std::vector<std::string> Rows(const std::vector<BoardEntry>& board) {
  std::vector<std::string> rows;
  for (const BoardEntry& e : board)
    rows.push_back(e.handle + ":" + std::to_string(e.score) + (e.txid.empty() ? "" : ":" + e.txid.substr(0, 1)));
  return rows;
}

// Pins the board's clock to kNow, so that kWeek is the current week whenever the tests run. The
// clock is process-wide and has to be taken out again in TearDown, or later tests would inherit
// it.
class BoardClockTest : public ::testing::Test {
 protected:
  void SetUp() override { SetBoardClock([] { return kNow; }); }
  void TearDown() override { SetBoardClock(nullptr); }
};

// Each case offers one entry to a board holding only Ann's chain row of 800. A txid decides by
// itself: kTx1 is refused even with another player and score. Without one, score and player must
// both match, and a chain row's player is its signer, compared without regard to case. The
// negative score brings an unused txid, so only the score can be what refuses it.
TEST(AddBoardEntry, ARowTheBoardHasIsNotAddedAgain) {
  const struct {
    const char* what;
    std::string paymail, addr;
    int64_t score;
    std::string txid;
    bool added;
  } cases[] = {
      {"the same txid, whatever else", "zed@x", "1Zed", 5, kTx1, false},
      {"another txid", "ann@x", "1Ann", 800, kTx2, true},
      {"no txid, same score and paymail", "ann@x", "", 800, "", false},
      {"no txid, same score, the signer's alias in other letters", "Ann@x", "", 800, "", false},
      // The record's paymail and pay_addr are texts its signer chose: they make no row another player's.
      {"no txid, same score and pay_addr, another alias", "other@x", "1Ann", 800, "", true},
      {"no txid, same score, other paymail and pay_addr", "bob@x", "1Bob", 800, "", true},
      {"no txid, no paymail, no pay_addr", "", "", 800, "", true},
      {"no txid, same paymail, other score", "ann@x", "1Ann", 700, "", true},
      {"score 0", "new@x", "1New", 0, "", false},
      {"negative score", "new@x", "1New", -5, kTx3, false},
  };
  for (const auto& c : cases) {
    std::vector<BoardEntry> board = {ChainRow("ann@x", "1Ann", 800, kTx1)};
    AddBoardEntry(board, c.paymail, c.addr, c.score, c.txid);
    // An assertion that stops the test, because the checks below read board[1].
    ASSERT_EQ(board.size(), c.added ? 2u : 1u) << c.what;
    if (!c.added) continue;
    const BoardEntry& row = board[1];
    EXPECT_EQ(row.handle, c.paymail) << c.what;
    EXPECT_EQ(row.paymail, c.paymail) << c.what;
    EXPECT_EQ(row.pay_addr, c.addr) << c.what;
    EXPECT_EQ(row.score, c.score) << c.what;
    EXPECT_EQ(row.txid, c.txid) << c.what;
    EXPECT_EQ(row.game, "brikfall") << c.what;
    // AddBoardEntry takes no key, entry or time, so these fields stay at their defaults in a local
    // row.
    EXPECT_TRUE(row.pubkey.empty() && row.entry.empty() && row.ts == 0) << c.what;
  }
  // A local row without txid is matched by a local entry without one, by paymail or pay_addr.
  for (const char* paymail : {"ann@x", "other@x"}) {
    std::vector<BoardEntry> board;
    // This first row comes from AddBoardEntry and has no signer, unlike a ChainRow. That is why
    // "other@x" with the address "1Ann" matches here, though the same pair made a new row beside
    // the chain's in the table above.
    AddBoardEntry(board, "ann@x", "1Ann", 800, "");
    AddBoardEntry(board, paymail, "1Ann", 800, "");
    EXPECT_EQ(board.size(), 1u) << paymail;
  }
}

using LocalWeekMerge = BoardClockTest;

// The chain fills all twenty places with 2000, 1950 and so on down to 1050. Three valid local
// entries make 23 rows, and the cut to twenty drops 1150, 1100 and 1050, leaving p16 with 1200 as
// the last.
TEST_F(LocalWeekMerge, BetterLocalRowsPushTheLowestChainRowsOut) {
  std::vector<BoardEntry> board;
  for (int i = 0; i < 20; ++i) board.push_back(ChainRow("p" + std::to_string(i) + "@x", "", 2000 - 50 * i, ""));
  LocalScoreSnapshot local;
  local.weekScores = json::array({Entry(kWeek, 3000, "me@x", "1Me"), Entry(kWeek, 5000, "me@x", "1Me"),
                                  Entry(kWeek, 2500, "me@x", "1Me", kTx1), json("not an entry"),
                                  Entry(kWeek, 2100, "me@x", "1Me")});
  // Entry 1 is the one of 5000 points, which would lead the board if its week were accepted; the
  // check for 3000 in first place proves that it was passed over.
  local.weekScores[1]["week"] = json(std::to_string(kWeek));  // a week written as text is no week
  MergeLocalWeekScores(board, local, BoardNow());
  ASSERT_EQ(board.size(), 20u);
  EXPECT_EQ(board[0].handle, "me@x");
  EXPECT_EQ(board[0].score, 3000);
  EXPECT_EQ(board[1].score, 2500);
  EXPECT_EQ(board[2].score, 2100);
  EXPECT_EQ(board[3].handle, "p0");
  EXPECT_EQ(board[19].handle, "p16") << "p17, p18 and p19 are out";
}

// Covers both local sources, the score book's entries and the last run, which may be the same run.
// The 850 present in both must give one row.
TEST_F(LocalWeekMerge, TheBookAndTheLastRunBesideTheChainRows) {
  const std::vector<BoardEntry> chain = {ChainRow("ann@x", "1Ann", 900, kTx1, 50), ChainRow("bob@x", "1Bob", 800, kTx2, 40)};
  const struct {
    const char* what;
    json weekScores;
    int64_t finalScore;
    std::string scoreTxid;
    int64_t finalWeek;
    std::vector<std::string> rows;
  } cases[] = {
      {"nothing local", nullptr, 0, "", 0, {"ann:900:1", "bob:800:2"}},
      {"a recorded entry the chain listed", json::array({Entry(kWeek, 900, "ann@x", "1Ann", kTx1)}), 0, "", 0,
       {"ann:900:1", "bob:800:2"}},
      {"an unrecorded entry of a listed score and player", json::array({Entry(kWeek, 800, "bob@x", "")}), 0, "", 0,
       {"ann:900:1", "bob:800:2"}},
      {"an equal score of another player comes after the chain row",
       json::array({Entry(kWeek, 800, "cat@x", "1Cat")}), 0, "", 0, {"ann:900:1", "bob:800:2", "cat@x:800"}},
      {"an entry whose score is text adds nothing", json::array({json{{"week", kWeek}, {"score", "950"}}}), 0, "", 0,
       {"ann:900:1", "bob:800:2"}},
      {"a finished unrecorded last run", nullptr, 850, "", kWeek, {"ann:900:1", "me@x:850", "bob:800:2"}},
      {"the recorded last run the chain listed", nullptr, 900, kTx1, kWeek, {"ann:900:1", "bob:800:2"}},
      {"a last run of 0 (or one being played)", nullptr, 0, "", kWeek, {"ann:900:1", "bob:800:2"}},
      {"a last run played last week", nullptr, 850, "", kLastWeek, {"ann:900:1", "bob:800:2"}},
      {"the last run is the book's entry", json::array({Entry(kWeek, 850, "me@x", "1Me")}), 850, "", kWeek,
       {"ann:900:1", "me@x:850", "bob:800:2"}},
  };
  for (const auto& c : cases) {
    // The merge changes the board in place, so each case starts from a fresh copy of the two chain
    // rows.
    std::vector<BoardEntry> board = chain;
    LocalScoreSnapshot local;
    local.weekScores = c.weekScores;
    local.finalScore = c.finalScore;
    local.scoreTxid = c.scoreTxid;
    local.finalWeek = c.finalWeek;
    // The last run's player is filled in for every case, even those without a last run, so a final
    // score of 0 must be enough to keep it out. In the case with kTx1 this player differs from
    // Ann, and the txid alone identifies the run.
    local.finalPaymail = "me@x";
    local.finalPayAddr = "1Me";
    MergeLocalWeekScores(board, local, BoardNow());
    EXPECT_EQ(Rows(board), c.rows) << c.what;
  }
}

using LocalBestMerge = BoardClockTest;

// The snapshots are filled by position: the week's entries, the book's best, then the last run's
// score, txid, week, paymail and address. The chain's best has ts 1000, so local ties at 999 and
// 1001 fall on either side of it.
TEST_F(LocalBestMerge, HigherScoresWinAndTiesGoToTheLaterOrTheUnrecorded) {
  const BoardEntry chainBest = ChainRow("ann@x", "1Ann", 500, kTx1, 1000);
  // Keeps ts 1000, so the tie at ts 5 that replaces it is older; the missing txid decides, not the
  // time.
  BoardEntry noTxid = chainBest;
  noTxid.txid.clear();
  const struct {
    const char* what;
    BoardEntry best;
    bool hasBest;
    LocalScoreSnapshot local;
    std::string winner;  // handle:score[:txid], "" for no best
  } cases[] = {
      {"nothing anywhere", {}, false, {}, ""},
      {"the chain's best alone", chainBest, true, {}, "ann:500:1"},
      {"a local tie made earlier keeps the chain's best", chainBest, true,
       {json::array({Entry(kWeek, 500, "me@x", "1Me", "", 999)}), nullptr, 0, "", 0, "", ""}, "ann:500:1"},
      {"a local tie made later replaces it", chainBest, true,
       {nullptr, Entry(kLastWeek, 500, "me@x", "1Me", kTx2, 1001), 0, "", 0, "", ""}, "me@x:500:2"},
      {"a best without txid gives way to any tie", noTxid, true,
       {json::array({Entry(kLastWeek, 500, "me@x", "1Me", "", 5)}), nullptr, 0, "", 0, "", ""}, "me@x:500"},
      {"a higher local score of any week", chainBest, true,
       {json::array({Entry(kLastWeek - 7 * 86400, 501, "me@x", "1Me")}), nullptr, 0, "", 0, "", ""}, "me@x:501"},
      {"the last run tying the best is newer", chainBest, true, {nullptr, nullptr, 500, "", kWeek, "me@x", "1Me"},
       "me@x:500"},
      {"a score written as text is no candidate", {}, false,
       {json::array({json{{"score", "900"}, {"ts", 5}}}), json{{"score", "900"}}, 0, "", 0, "", ""}, ""},
      {"the book's best over its entries", {}, false,
       {json::array({Entry(kWeek, 300, "me@x", "1Me")}), Entry(kLastWeek, 700, "me@x", "1Me", kTx3), 0, "", 0, "",
        ""},
       "me@x:700:3"},
  };
  for (const auto& c : cases) {
    BoardEntry best = c.best;
    bool hasBest = c.hasBest;
    MergeLocalBestEver(best, hasBest, c.local, BoardNow());
    // With no best the entry is blank and Rows would print ":0", so hasBest is asked first.
    EXPECT_EQ(hasBest ? Rows({best})[0] : "", c.winner) << c.what;
  }
  // The last run's candidate carries the current time.
  BoardEntry best;
  bool hasBest = false;
  // The snapshot holds no time for the last run, so the merge uses the one passed in. This is also
  // why the last run wins its tie against ts 1000 in the table.
  MergeLocalBestEver(best, hasBest, {nullptr, nullptr, 42, kTx2, kWeek, "me@x", "1Me"}, BoardNow());
  EXPECT_EQ(best.ts, kNow);
  EXPECT_EQ(best.pay_addr, "1Me");
  EXPECT_EQ(best.game, "brikfall");
}

// The last run, booked by EndRun under the wallet of that moment, after the wallet was unbound.
class LastRunOnTheBoard : public GameRunTest {
 protected:
  void SetUp() override {
    GameRunTest::SetUp();
    g_uiSettings = json::object();
    // The run is booked ten minutes before the board is shown, still within kWeek.
    SetScoreBookClock([] { return kNow - 600; });
    // The wallet is read from the fixture's members at each call, so a test unbinds it by clearing
    // them; an empty address reports that there is no wallet.
    SetScoreBookWalletSummary([this](std::string& address, std::string& paymail, bool& isHd) {
      address = address_;
      paymail = paymail_;
      isHd = true;
      return !address.empty();
    });
    SetBoardClock([this] { return boardNow_; });
  }
  // The wallet and board hooks capture this fixture and must be gone before it is destroyed. The
  // settings, booking and final score are globals that would otherwise carry this run into the
  // next test.
  void TearDown() override {
    SetScoreBookClock(nullptr);
    SetScoreBookWalletSummary(nullptr);
    SetBoardClock(nullptr);
    g_uiSettings = json::object();
    g_lastRunBooking = ScoreBooking{};
    g_finalScore = 0;
    GameRunTest::TearDown();
  }
  std::string address_ = "1Ann", paymail_ = "ann@brikfall.test";
  // The board's clock reads this at each call, which lets a test move on to another week.
  int64_t boardNow_ = kNow;
};

TEST_F(LastRunOnTheBoard, CountsOnceUnderTheWalletAndWeekItWasPlayedWith) {
  PlayRunToItsEnd(1240);
  ASSERT_EQ(g_finalScore, 1240);
  address_.clear();
  paymail_.clear();  // Unbind: no wallet now

  // The wallet is already gone, so the names checked below can only come from what was booked when
  // the run ended.
  LocalScoreSnapshot local = TakeLocalScoreSnapshot();
  EXPECT_EQ(local.finalPaymail, "ann@brikfall.test");
  EXPECT_EQ(local.finalPayAddr, "1Ann");
  EXPECT_EQ(local.finalWeek, kWeek);
  ASSERT_TRUE(local.weekScores.is_array());
  std::vector<BoardEntry> board;
  // The run reaches the merge twice, as a book entry and as the last run, and must come out as one
  // row.
  MergeLocalWeekScores(board, local, BoardNow());
  EXPECT_EQ(Rows(board), std::vector<std::string>{"ann@brikfall.test:1240"}) << "once, under its player";
  BoardEntry best;
  bool hasBest = false;
  MergeLocalBestEver(best, hasBest, local, BoardNow());
  EXPECT_EQ(best.paymail, "ann@brikfall.test");

  // Shown on the next Monday, the run is last week's.
  boardNow_ = kWeek + 7 * 86400 + 10;
  board.clear();
  // The same snapshot is merged ten seconds into the following week. Its entry and its last run
  // both still carry kWeek, so neither gives a row.
  MergeLocalWeekScores(board, local, BoardNow());
  EXPECT_TRUE(board.empty());

  // A new run forgets the last one's booking.
  StartRun();
  EXPECT_EQ(TakeLocalScoreSnapshot().finalPaymail, "");
  // A final score of 0 is what the merges take as no last run.
  EXPECT_EQ(TakeLocalScoreSnapshot().finalScore, 0);
}

}  // namespace
