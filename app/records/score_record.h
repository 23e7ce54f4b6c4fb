// The score record of a finished run: what the player signs and publishes on the chain, and what the
// weekly board reads back.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

// The unsigned record: "protocol" "ZPX-Notes", "type" "arcade_score", "location" "arcade", the handle,
// "game" "brikfall", the score, "week" (Monday 00:00 UTC of now's week), the entry txid, "pay_addr", the
// tape hex with its "tape_hash", and "ts" now (Unix seconds).
nlohmann::json MakeScoreRecord(const std::string& handle, int64_t score, const std::string& entryTxid,
                               const std::string& payAddress, const std::string& tapeHex, int64_t now);

// The record as it goes on the chain: compact, keys in ascending order, text unescaped (bytes that are no
// UTF-8 become U+FFFD rather than failing).
std::string CompactRecordText(const nlohmann::json& record);
