// The player's own scores on the weekly board: this week's entries of the local score book and the last run
// join the chain's rows, and the book's best, its entries and the last run compete for the best score ever.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/board/board_building.h"

// What the board thread reads of the UI thread's state, copied when the load starts.
struct LocalScoreSnapshot {
  nlohmann::json weekScores;  // "week_scores" of the settings document; null when absent or no object
  nlohmann::json bestEver;    // "best_ever"; null when absent
  int64_t finalScore = 0;     // g_finalScore: the last run's score, 0 before it ends
  std::string scoreTxid;      // g_scoreTxid: that run's score record, "" until recorded
  // Who and which week EndRun entered that run under (g_lastRunBooking), not who is connected now.
  int64_t finalWeek = 0;
  std::string finalPaymail;
  std::string finalPayAddr;
};

// Copies the snapshot from g_uiSettings, g_finalScore, g_scoreTxid and g_lastRunBooking. UI thread.
LocalScoreSnapshot TakeLocalScoreSnapshot();

// Appends a local row unless the board has it: with a txid, a row of that txid or a chain row that carried
// the same record in that transaction (a copy of it may be the row's txid); without, a row of that score that
// is a chain row of paymail's alias as its signer, or a local row of the same paymail or pay_addr (each
// compared only when given). A score below 1 adds nothing.
void AddBoardEntry(std::vector<BoardEntry>& board, const std::string& paymail, const std::string& payAddr,
                   int64_t score, const std::string& txid);

// Adds the book's entries of the week of now (the load's clock) and the last run (when it ended that week),
// sorts stably by score alone (chain rows stay ahead of local ones of equal score) and keeps BOARD_MAX_ROWS.
void MergeLocalWeekScores(std::vector<BoardEntry>& board, const LocalScoreSnapshot& local, int64_t now);

// A local best-ever candidate: every field reset, then handle and paymail, pay_addr, score, txid, ts and
// the game word.
void FillBoardEntry(BoardEntry& row, const std::string& paymail, const std::string& payAddr, int64_t score,
                    const std::string& txid, int64_t ts);

// Offers the book's "best_ever", each of its entries (any week) and the last run (ts now, the load's clock)
// for the best score ever: a higher score wins; an equal one when its ts is later or the best has no txid.
void MergeLocalBestEver(BoardEntry& best, bool& hasBest, const LocalScoreSnapshot& local, int64_t now);
