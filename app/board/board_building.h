// The weekly board's rows: the chain's genuine score records of this week in board order, the best score
// ever, and the text an empty board shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/board/chain_records.h"

struct VerifiedScoreRecord;

// One row of the board, and also the form of the best score ever. A plain value.
struct BoardEntry {
  std::string pubkey;     // the signer's identity key as the record gives it
  std::string handle;     // the player's name as the record gives it
  std::string paymail;
  std::string pay_addr;   // where a payout would go
  std::string game;       // the record's game word
  std::string entry;      // txid of the run's entry payment
  std::string txid;       // txid of the score record ("" for a local run not yet recorded)
  int64_t score = 0;
  int64_t ts = 0;         // Unix seconds at which the record was made
  // A chain row's player: the alias whose published key verified the record (normalised, lower case); the
  // name the row shows. "" for a local row.
  std::string signer;
  // A chain row's transactions: every one read that carried its record, txid among them.
  std::vector<std::string> txids;
};

// Rows a board keeps.
constexpr size_t BOARD_MAX_ROWS = 20;
// How long a whole board load may take, from its start, in milliseconds; what is ready then is shown. The
// chain's part ends earlier, leaving the avatars of its rows the rest.
constexpr uint64_t BOARD_LOAD_BUDGET_MS = 20000;
constexpr uint64_t BOARD_AVATAR_RESERVE_MS = 4000;

// The texts of an empty board: earlier weeks had a score, or none was ever found.
extern const char* const BOARD_EMPTY_WEEK_TEXT;  // "No scores for this week yet."
extern const char* const BOARD_NO_SCORES_TEXT;   // "No scores posted yet."
// The text of a load that could not read the lists or ran out of time: it shows what it read.
extern const char* const BOARD_INCOMPLETE_TEXT;  // "Weekly board incomplete: not every score could be read."

// The row of a chain record.
BoardEntry ChainBoardRow(const ChainScoreRecord& record);

// The week's rows (records of exactly that week with a score of at least 1, a txid once), sorted stably by
// score, then ts, both highest first. board is cleared first; no cap.
void BuildWeekBoard(const std::vector<ChainScoreRecord>& records, int64_t week, std::vector<BoardEntry>& board);

// The board of week from genuine records in list order: records of another game dropped (the game word
// compared in lower case; an empty one counts as ours), copies of one signed record counted once (the
// earliest transaction: the lowest block height, unmined after mined, then list order; the row lists every
// copy's txid), the week's rows capped at BOARD_MAX_ROWS, the best of every week, and the empty-board text.
// All outputs are overwritten.
void BuildChainBoard(const std::vector<VerifiedScoreRecord>& records, int64_t week, std::vector<BoardEntry>& board,
                     BoardEntry& best, bool& hasBest, std::string& message);

// The board from the chain for the week of now (the load's clock, read once at its start): GatherScoreTxids
// and ReadVerifiedScoreRecords until deadlineTick (os::TickCount), then BuildChainBoard. False when the
// lists could not be read or time ran out: the rows are what was read, and an empty board's message is
// BOARD_INCOMPLETE_TEXT. Board thread; blocks on the network.
bool LoadChainBoard(int64_t now, uint64_t deadlineTick, std::vector<BoardEntry>& board, BoardEntry& best,
                    bool& hasBest, std::string& message);

// The board's clock in Unix seconds (this week, the last run's time). Test seam: an empty function restores
// os::UnixTimeSeconds.
using BoardClock = std::function<int64_t()>;
void SetBoardClock(BoardClock clock);
int64_t BoardNow();
