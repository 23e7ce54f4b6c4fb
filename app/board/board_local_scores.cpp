/*
 * Merges scores kept on this machine into a board and a best score that already hold the chain's
 * rows. The snapshot is copied from the globals first, and both merges then work from that copy
 * alone, so they can run on another thread. Week rows pass a duplicate check before being
 * appended, then the board is sorted and capped. Best-ever candidates are offered one after
 * another, each replacing the best so far only if it wins.
 */
#include "app/board/board_local_scores.h"

#include <algorithm>

#include "app/common/app_state.h"
#include "app/game/game.h"
#include "app/records/score_book.h"
#include "app/records/ui_settings.h"
#include "identity/signing_strings.h"

using nlohmann::json;

namespace {

void Offer(BoardEntry& best, bool& hasBest, const BoardEntry& candidate) {
  if (candidate.score <= 0) return;
  if (hasBest) {
    if (candidate.score < best.score) return;
    // On a tie with a best of 500 at ts 100 that has a txid, a candidate at ts 100 loses and one
    // at ts 101 wins. A best without a txid gives way to any equal score, whatever its ts.
    if (candidate.score == best.score && !(candidate.ts > best.ts || best.txid.empty())) return;
  }
  best = candidate;
  hasBest = true;
}

void OfferEntry(BoardEntry& best, bool& hasBest, const json& entry) {
  BoardEntry candidate;
  FillBoardEntry(candidate, ReadEntryText(entry, "paymail"), ReadEntryText(entry, "pay_addr"),
                 ReadEntryNumber(entry, "score"), ReadEntryText(entry, "txid"), ReadEntryNumber(entry, "ts"));
  Offer(best, hasBest, candidate);
}

}  // namespace

LocalScoreSnapshot TakeLocalScoreSnapshot() {
  LocalScoreSnapshot snapshot;
  if (g_uiSettings.is_object()) {
    const auto scores = g_uiSettings.find("week_scores");
    if (scores != g_uiSettings.end()) snapshot.weekScores = *scores;
    const auto best = g_uiSettings.find("best_ever");
    if (best != g_uiSettings.end()) snapshot.bestEver = *best;
  }
  snapshot.finalScore = g_finalScore;
  snapshot.scoreTxid = g_scoreTxid;
  snapshot.finalWeek = g_lastRunBooking.week;
  snapshot.finalPaymail = g_lastRunBooking.paymail;
  snapshot.finalPayAddr = g_lastRunBooking.payAddr;
  return snapshot;
}

void AddBoardEntry(std::vector<BoardEntry>& board, const std::string& paymail, const std::string& payAddr,
                   int64_t score, const std::string& txid) {
  if (score < 1) return;
  // A chain row is its verified signer's: its paymail and pay_addr are texts the signer chose.
  const std::string alias = LowerAscii(NormalizeHandle(paymail.substr(0, paymail.find('@'))));
  for (const BoardEntry& row : board) {
    // A given txid alone decides, so two runs of equal score with different txids both get rows.
    // Without one, score and player must match.
    if (!txid.empty()) {
      if (row.txid == txid || std::find(row.txids.begin(), row.txids.end(), txid) != row.txids.end()) return;
    } else if (row.score != score) {
      continue;
    } else if (!row.signer.empty()) {
      // The signer is compared in lower case without a domain, hence the alias built above; an
      // empty alias matches nothing.
      if (!alias.empty() && row.signer == alias) return;
    } else if ((!paymail.empty() && row.paymail == paymail) || (!payAddr.empty() && row.pay_addr == payAddr)) {
      return;
    }
  }
  BoardEntry row;
  // The ts stays 0 here, so the merged board can't be ordered by it.
  FillBoardEntry(row, paymail, payAddr, score, txid, 0);
  board.push_back(std::move(row));
}

void MergeLocalWeekScores(std::vector<BoardEntry>& board, const LocalScoreSnapshot& local, int64_t now) {
  const int64_t week = ComputeWeekStart(now);
  if (local.weekScores.is_array()) {
    for (const json& entry : local.weekScores) {
      if (!entry.is_object() || ReadEntryNumber(entry, "week") != week) continue;
      AddBoardEntry(board, ReadEntryText(entry, "paymail"), ReadEntryText(entry, "pay_addr"),
                    ReadEntryNumber(entry, "score"), ReadEntryText(entry, "txid"));
    }
  }
  // The last run counts under the wallet and week it was played with, whoever is connected now.
  if (local.finalScore >= 1 && local.finalWeek == week)
    AddBoardEntry(board, local.finalPaymail, local.finalPayAddr, local.finalScore, local.scoreTxid);
  // Local rows were appended after the chain's, and only a stable sort keeps them there on equal
  // scores.
  std::stable_sort(board.begin(), board.end(),
                   [](const BoardEntry& a, const BoardEntry& b) { return a.score > b.score; });
  // Capping after the sort lets a high local score push the lowest row off a full board.
  if (board.size() > BOARD_MAX_ROWS) board.resize(BOARD_MAX_ROWS);
}

void FillBoardEntry(BoardEntry& row, const std::string& paymail, const std::string& payAddr, int64_t score,
                    const std::string& txid, int64_t ts) {
  // The reset also clears signer and txids, which mark a chain row.
  row = BoardEntry{};
  row.handle = paymail;
  row.paymail = paymail;
  row.pay_addr = payAddr;
  row.score = score;
  row.txid = txid;
  row.ts = ts;
  row.game = BOARD_GAME;
}

void MergeLocalBestEver(BoardEntry& best, bool& hasBest, const LocalScoreSnapshot& local, int64_t now) {
  if (local.bestEver.is_object()) OfferEntry(best, hasBest, local.bestEver);
  if (local.weekScores.is_array())
    for (const json& entry : local.weekScores)
      if (entry.is_object()) OfferEntry(best, hasBest, entry);
  if (local.finalScore >= 1) {
    BoardEntry last;
    // Stamped with now, the last run takes a tie from any best with an earlier ts.
    FillBoardEntry(last, local.finalPaymail, local.finalPayAddr, local.finalScore, local.scoreTxid, now);
    Offer(best, hasBest, last);
  }
}
