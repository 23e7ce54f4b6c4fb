// The genuine score records behind a list of transaction ids: each transaction fetched, its record found and
// read, its signature checked, its run replayed from its tape, and its signer's key compared with the one the
// service publishes. Fetches run on a small pool of workers and key lookups on a pool of their own, so that
// lookups that hang do not hold up the transactions; the answers come back in list order. What a transaction
// carries is kept across loads (a transaction never changes), so a second load only asks for the keys, which
// the identity-key cache holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/board/chain_records.h"

// Transaction fetches the board has running at once, at most; and key lookups (of different signers).
constexpr int CHAIN_RECORD_WORKERS = 8;
constexpr int KEY_LOOKUP_WORKERS = 32;
// The time-out of one key lookup for the board: a service that does not answer in that time is not waited
// for, and the record is passed over for this load.
constexpr long BOARD_KEY_LOOKUP_SECONDS = 4;
// Records of this game that a load reads at most; ids that hold none do not count, and copies of one record
// (one signing string) count once.
constexpr std::size_t SCORE_RECORD_LIMIT = 250;
// How far past the load's clock a record's "ts" may lie (ten minutes of clock difference).
constexpr int64_t RECORD_MAX_AHEAD_SECONDS = 600;

// One record that passed every check, as the board reads it.
struct VerifiedScoreRecord {
  ChainScoreRecord record;
  std::string signingString;  // what its signature covers: copies of one record in other transactions share it
  int64_t blockHeight = 0;    // of its transaction; 0 while not mined or not given
  std::string signer;         // the alias whose published key verified it: lower(NormalizeHandle(actor))
};

// The block height a transaction document gives ("blockheight"), or 0.
int64_t TxBlockHeight(const nlohmann::json& tx);

// Whether the record's "handle" names its signer, the "actor" (both normalised, ASCII case ignored): a
// record may not show another player's name.
bool HandleIsActor(const nlohmann::json& record);

// Whether a record of this game was earned by a run, as far as the record itself tells: its game word is
// empty or ours (any case), "entry" is 64 hex digits, "week" is the week of its "ts", "tape" is hex whose
// SHA-256 is "tape_hash", and the tape replays under the game's rules to the end of a run with exactly the
// record's "score".
bool ScoreRecordIsEarned(const nlohmann::json& record, const ChainScoreRecord& read);

// Whether a record's ts is not more than RECORD_MAX_AHEAD_SECONDS past the load's clock.
bool RecordTimeIsPast(int64_t ts, int64_t loadNow);

// What a load read: the records that pass, in the order of ids, at most SCORE_RECORD_LIMIT distinct ones with
// their copies; and whether every id it had to judge was judged in time (a transaction fetch or key lookup
// that no host answered judges nothing).
struct ChainRecordsRead {
  std::vector<VerifiedScoreRecord> records;
  bool complete = true;
};

// For each id in order, until SCORE_RECORD_LIMIT records passed or the ids end: the transaction
// (FetchChainTx), its record (FindScoreRecordInTx, ReadChainScoreRecord), the signature (RecordSignerKey),
// HandleIsActor, ScoreRecordIsEarned, RecordTimeIsPast against loadNow, and the key the service publishes
// for the actor (ResolveIdentityPubkey, BOARD_KEY_LOOKUP_SECONDS). Waits until that is done or the tick count
// (os::TickCount) reaches deadlineTick; ids not done by then are left out (the load is not complete), and
// the requests still running finish on the pools, their transactions kept for the next load.
ChainRecordsRead ReadVerifiedScoreRecords(const std::vector<std::string>& ids, int64_t loadNow,
                                          uint64_t deadlineTick);

// Test and benchmark seams: wait until the pools run and hold no work; forget the kept transactions; a
// function called on a worker each time an id is done (an empty one removes it).
void WaitForChainRecordWork();
void ForgetChainRecordCache();
void SetChainRecordDoneHook(std::function<void()> hook);
