// The genuine score records behind a list of transaction ids: each transaction fetched, its record found and
// read, its signature checked and its signer's key compared with the one the service publishes. Fetches and
// lookups run on a small pool of workers; the answers come back in list order. What a transaction carries is
// kept across loads (a transaction never changes), so a second load only asks for the keys, which the
// identity-key cache holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/chain_records.h"

// Requests (transaction fetches and identity lookups) that the board has running at once, at most.
constexpr int CHAIN_RECORD_WORKERS = 8;

// One record that passed every check, as the board reads it.
struct VerifiedScoreRecord {
  ChainScoreRecord record;
  std::string signingString;  // what its signature covers: copies of one record in other transactions share it
  int64_t blockHeight = 0;    // of its transaction; 0 while not mined or not given
};

// The block height a transaction document gives ("blockheight"), or 0.
int64_t TxBlockHeight(const nlohmann::json& tx);

// Whether the record's "handle" names its signer, the "actor" (both normalised, ASCII case ignored): a
// record may not show another player's name.
bool HandleIsActor(const nlohmann::json& record);

// For each id: the transaction (FetchChainTx), its record (FindScoreRecordInTx, ReadChainScoreRecord), the
// signature (RecordSignerKey), HandleIsActor, and the key the service publishes for the actor
// (ResolveIdentityPubkey). The records that pass, in the order of ids. Waits until every id is done or the
// tick count (os::TickCount) reaches deadlineTick; ids not done by then are left out, and the requests still
// running finish on the pool, their transactions kept for the next load.
std::vector<VerifiedScoreRecord> ReadVerifiedScoreRecords(const std::vector<std::string>& ids, uint64_t deadlineTick);

// Test and benchmark seams: wait until the pool runs and holds no work; forget the kept transactions; a
// function called on a worker each time an id is done (an empty one removes it).
void WaitForChainRecordWork();
void ForgetChainRecordCache();
void SetChainRecordDoneHook(std::function<void()> hook);
