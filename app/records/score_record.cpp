/*
 * Builds the unsigned score record and turns a record into the text that is published.
 */
#include "app/records/score_record.h"

#include "app/game/tape.h"
#include "app/records/score_book.h"
#include "identity/record_signing.h"

nlohmann::json MakeScoreRecord(const std::string& handle, int64_t score, const std::string& entryTxid,
                               const std::string& payAddress, const std::string& tapeHex, int64_t now) {
  nlohmann::json record = nlohmann::json::object();
  record["protocol"] = RECORD_PROTOCOL;
  record["type"] = "arcade_score";
  record["location"] = "arcade";
  record["handle"] = handle;
  record["game"] = "brikfall";
  record["score"] = score;
  // Week and "ts" come from the same now, so they agree even around Monday midnight.
  record["week"] = ComputeWeekStart(now);
  record["entry"] = entryTxid;
  record["pay_addr"] = payAddress;
  record["tape"] = tapeHex;
  record["tape_hash"] = TapeHash(tapeHex);
  record["ts"] = now;
  return record;
}

std::string CompactRecordText(const nlohmann::json& record) {
  // The default json object keeps its keys sorted, so the order of assignment does not affect the
  // text.
  return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
