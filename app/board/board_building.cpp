#include "app/board/board_building.h"

#include <algorithm>
#include <climits>
#include <map>
#include <set>
#include <utility>

#include "app/board/chain_record_loader.h"
#include "app/board/chain_records.h"
#include "app/records/score_book.h"
#include "identity/signing_strings.h"
#include "platform/os/os.h"

const char* const BOARD_EMPTY_WEEK_TEXT = "No scores for this week yet.";
const char* const BOARD_NO_SCORES_TEXT = "No scores posted yet.";
const char* const BOARD_INCOMPLETE_TEXT = "Weekly board incomplete: not every score could be read.";

namespace {

BoardClock g_clock;

// Mined before unmined, lower blocks first; equal ones are left to list order.
bool InEarlierTx(const VerifiedScoreRecord& a, const VerifiedScoreRecord& b) {
  const int64_t ha = a.blockHeight > 0 ? a.blockHeight : INT64_MAX;
  const int64_t hb = b.blockHeight > 0 ? b.blockHeight : INT64_MAX;
  return ha < hb;
}

}  // namespace

int64_t BoardNow() { return g_clock ? g_clock() : os::UnixTimeSeconds(); }
void SetBoardClock(BoardClock clock) { g_clock = std::move(clock); }

BoardEntry ChainBoardRow(const ChainScoreRecord& r) {
  BoardEntry row;
  row.pubkey = r.pubkey;
  row.handle = r.handle;
  row.paymail = r.paymail;
  row.pay_addr = r.pay_addr;
  row.game = r.game;
  row.entry = r.entry;
  row.txid = r.txid;
  row.score = r.score;
  row.ts = r.ts;
  return row;
}

void BuildWeekBoard(const std::vector<ChainScoreRecord>& records, int64_t week, std::vector<BoardEntry>& board) {
  board.clear();
  std::set<std::string> txids;
  for (const ChainScoreRecord& r : records) {
    if (r.week != week || r.score < 1) continue;
    if (!r.txid.empty() && !txids.insert(r.txid).second) continue;
    board.push_back(ChainBoardRow(r));
  }
  std::stable_sort(board.begin(), board.end(), [](const BoardEntry& a, const BoardEntry& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.ts > b.ts;
  });
}

void BuildChainBoard(const std::vector<VerifiedScoreRecord>& records, int64_t week, std::vector<BoardEntry>& board,
                     BoardEntry& best, bool& hasBest, std::string& message) {
  board.clear();
  best = BoardEntry{};
  hasBest = false;
  message.clear();

  std::vector<const VerifiedScoreRecord*> ours;
  for (const VerifiedScoreRecord& r : records) {
    const std::string game = LowerAscii(r.record.game);
    if (game.empty() || game == BOARD_GAME) ours.push_back(&r);
  }
  // The signature covers no txid, so anyone can put a copy of a record into a transaction of their own: a
  // record counts once, in the transaction that carried it first.
  std::map<std::string, size_t> first;
  for (size_t i = 0; i < ours.size(); ++i) {
    const auto placed = first.emplace(ours[i]->signingString, i);
    if (!placed.second && InEarlierTx(*ours[i], *ours[placed.first->second])) placed.first->second = i;
  }
  std::vector<ChainScoreRecord> kept;
  // By the kept transaction: who verified the record, and every transaction that carried it.
  std::map<std::string, std::pair<std::string, std::vector<std::string>>> players;
  for (size_t i = 0; i < ours.size(); ++i) {
    const VerifiedScoreRecord& keeper = *ours[first[ours[i]->signingString]];
    auto& player = players[keeper.record.txid];
    player.first = keeper.signer;
    player.second.push_back(ours[i]->record.txid);
    if (&keeper == ours[i]) kept.push_back(ours[i]->record);
  }
  const auto named = [&](BoardEntry row) {
    const auto it = players.find(row.txid);
    if (it != players.end()) {
      row.signer = it->second.first;
      row.txids = it->second.second;
    }
    return row;
  };

  BuildWeekBoard(kept, week, board);
  if (board.size() > BOARD_MAX_ROWS) board.resize(BOARD_MAX_ROWS);
  for (BoardEntry& row : board) row = named(std::move(row));

  // The best of every week; a game word in other letter cases is on the board but no best.
  for (const ChainScoreRecord& r : kept) {
    if (r.score <= 0 || !(r.game.empty() || r.game == BOARD_GAME)) continue;
    if (!hasBest || r.score > best.score || (r.score == best.score && r.ts > best.ts)) {
      best = named(ChainBoardRow(r));
      hasBest = true;
    }
  }

  if (board.empty()) message = hasBest ? BOARD_EMPTY_WEEK_TEXT : BOARD_NO_SCORES_TEXT;
}

bool LoadChainBoard(int64_t now, uint64_t deadlineTick, std::vector<BoardEntry>& board, BoardEntry& best,
                    bool& hasBest, std::string& message) {
  const ScoreTxidList list = GatherScoreTxids(deadlineTick);
  const ChainRecordsRead read = ReadVerifiedScoreRecords(list.ids, now, deadlineTick);
  BuildChainBoard(read.records, ComputeWeekStart(now), board, best, hasBest, message);
  const bool complete = list.read && list.whole && read.complete;
  // What was read is shown; an empty board does not claim there are no scores.
  if (!complete && board.empty()) message = BOARD_INCOMPLETE_TEXT;
  return complete;
}
