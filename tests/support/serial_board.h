// The chain board read the plain way, one transaction and one verification after another: the reference that
// the board's parallel reading must match row for row; and the comparison of two boards.
#pragma once

#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/board/board_building.h"
#include "app/board/chain_record_loader.h"
#include "app/board/chain_records.h"
#include "app/records/score_book.h"
#include "identity/json_fields.h"
#include "identity/record_signing.h"
#include "identity/signing_strings.h"
#include "platform/os/os.h"

namespace serial_board {

// What a chain board load gives.
struct Board {
  std::vector<BoardEntry> rows;
  BoardEntry best;
  bool hasBest = false;
  std::string message;
  bool complete = true;
};

inline auto Fields(const BoardEntry& e) {
  return std::tie(e.pubkey, e.handle, e.paymail, e.pay_addr, e.game, e.entry, e.txid, e.score, e.ts, e.signer,
                  e.txids);
}

// "" when the two boards are the same field by field, else where they first differ.
inline std::string BoardDifference(const Board& a, const Board& b) {
  std::ostringstream why;
  if (a.rows.size() != b.rows.size()) {
    why << a.rows.size() << " rows vs " << b.rows.size();
  } else {
    for (size_t i = 0; i < a.rows.size() && why.tellp() == 0; ++i)
      if (Fields(a.rows[i]) != Fields(b.rows[i]))
        why << "row " << i << ": " << a.rows[i].handle << " " << a.rows[i].txid << " vs " << b.rows[i].handle << " "
            << b.rows[i].txid;
  }
  if (why.tellp() == 0 && (a.hasBest != b.hasBest || (a.hasBest && Fields(a.best) != Fields(b.best))))
    why << "best " << a.best.handle << " vs " << b.best.handle;
  if (why.tellp() == 0 && a.message != b.message) why << a.message << " vs " << b.message;
  return why.str();
}

inline Board LoadChainBoardNow() {
  Board b;
  b.complete =
      LoadChainBoard(BoardNow(), os::TickCount() + BOARD_LOAD_BUDGET_MS, b.rows, b.best, b.hasBest, b.message);
  return b;
}

// Every check one after another, in list order, until the records a load reads are found.
inline Board LoadChainBoardSerially() {
  Board out;
  const int64_t now = BoardNow();
  std::vector<VerifiedScoreRecord> records;
  std::set<std::string> distinct;  // copies of one record count once
  for (const std::string& id : GatherScoreTxids(os::TickCount() + BOARD_LOAD_BUDGET_MS).ids) {
    if (distinct.size() >= SCORE_RECORD_LIMIT) break;
    nlohmann::json tx, record;
    ChainScoreRecord r;
    if (!FetchChainTx(id, tx)) continue;
    if (!FindScoreRecordInTx(tx, record)) continue;
    if (!ReadChainScoreRecord(id, record, r)) continue;
    if (!VerifyRecord(record)) continue;
    if (!HandleIsActor(record)) continue;
    if (!ScoreRecordIsEarned(record, r) || !RecordTimeIsPast(r.ts, now)) continue;
    records.push_back({r, BuildSigningString(record), TxBlockHeight(tx), LowerAscii(NormalizeHandle(RecordField(record, "actor")))});
    distinct.insert(records.back().signingString);
  }
  BuildChainBoard(records, ComputeWeekStart(now), out.rows, out.best, out.hasBest, out.message);
  return out;
}

}  // namespace serial_board
