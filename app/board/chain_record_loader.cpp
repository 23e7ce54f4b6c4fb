#include "app/board/chain_record_loader.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "app/common/threads.h"
#include "app/game/tape.h"
#include "app/game/tape_replay.h"
#include "app/records/score_book.h"
#include "identity/identity_keys.h"
#include "identity/json_fields.h"
#include "identity/record_signing.h"
#include "identity/signing_strings.h"
#include "platform/os/os.h"
#include "wallet/chain/chain_api.h"
#include "wallet/crypto/hex.h"

using nlohmann::json;

namespace {

// A transaction that carries a record but is not mined yet is read again after this long, to learn its
// block height.
constexpr uint64_t kUnminedKeepMs = 120000;
// Transactions kept at most (those of the latest loads stay: a load reads up to 2,000 ids), and the largest
// reading kept: a record with huge texts is read again each time rather than held.
constexpr size_t kCacheLimit = 4000;
constexpr size_t kLargestKeptBytes = 16 * 1024;
// Ids a load has started and not finished at once, at most: enough to keep both pools busy, few enough that
// a load that has its records does not fetch far past them.
constexpr size_t kIdsInFlight = 64;

// What one transaction carries for the board.
struct TxReading {
  bool candidate = false;  // a record of this game, signed, earned, naming its signer: only the key is left
  VerifiedScoreRecord verified;
  std::string signerKey;   // compressed, from RecordSignerKey
  std::string actor, paymail;
  uint64_t storedAt = 0;   // tick count
  uint64_t lastLoad = 0;   // the load that last used it
};

size_t ReadingBytes(const TxReading& r) {
  const ChainScoreRecord& c = r.verified.record;
  return c.txid.size() + c.game.size() + c.handle.size() + c.paymail.size() + c.pubkey.size() +
         c.pay_addr.size() + c.entry.size() + r.verified.signingString.size() + r.verified.signer.size() +
         r.signerKey.size() + r.actor.size() + r.paymail.size();
}

// Only a record's block height can still change: a transaction without one is settled once read.
bool IsFresh(const TxReading& r, uint64_t now) {
  return !r.candidate || r.verified.blockHeight > 0 || now - r.storedAt < kUnminedKeepMs;
}

bool IsOurGame(const std::string& game) {
  const std::string g = LowerAscii(game);
  return g.empty() || g == BOARD_GAME;
}

TxReading ReadTx(const std::string& txid, const json& tx) {
  TxReading r;
  r.verified.blockHeight = TxBlockHeight(tx);
  json record;
  ChainScoreRecord read;
  if (!FindScoreRecordInTx(tx, record) || !ReadChainScoreRecord(txid, record, read)) return r;
  if (!IsOurGame(read.game)) return r;
  // The signature first: replaying a tape costs the most, and only a signed record is worth it.
  const std::string signerKey = RecordSignerKey(record);
  if (signerKey.empty() || !HandleIsActor(record) || !ScoreRecordIsEarned(record, read)) return r;
  r.signerKey = signerKey;
  r.verified.record = std::move(read);
  r.verified.signingString = BuildSigningString(record);
  r.actor = RecordField(record, "actor");
  r.verified.signer = LowerAscii(NormalizeHandle(r.actor));
  r.paymail = RecordField(record, "paymail");
  r.candidate = true;
  return r;
}

// A few workers fed from one queue. Never destroyed: workers may still be finishing a request when the
// program ends.
struct Pool {
  explicit Pool(int size) : size(size) {}
  const int size;
  std::mutex mutex;
  std::condition_variable work;   // a task was queued
  std::condition_variable quiet;  // nothing queued or running
  std::deque<std::function<void()>> queue;
  int running = 0;
  int workers = 0;
};

void WorkerLoop(Pool& pool) {
  std::unique_lock<std::mutex> lock(pool.mutex);
  for (;;) {
    pool.work.wait(lock, [&] { return !pool.queue.empty(); });
    std::function<void()> task = std::move(pool.queue.front());
    pool.queue.pop_front();
    ++pool.running;
    lock.unlock();
    task();
    lock.lock();
    --pool.running;
    if (pool.queue.empty() && pool.running == 0) pool.quiet.notify_all();
  }
}

// Queues a task, starting the pool's workers on first use. Without any worker (none could start) the task
// runs here.
void Submit(Pool& pool, std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    while (pool.workers < pool.size) {
      try {
        std::thread([&pool] { WorkerLoop(pool); }).detach();
        ++pool.workers;
      } catch (const std::system_error&) {
        break;
      }
    }
    if (pool.workers > 0) {
      pool.queue.push_back(std::move(task));
      pool.work.notify_one();
      return;
    }
  }
  task();
}

void WaitQuiet(Pool& pool) {
  std::unique_lock<std::mutex> lock(pool.mutex);
  pool.quiet.wait(lock, [&] { return pool.queue.empty() && pool.running == 0; });
}

// The pools and the kept transactions.
struct Shared {
  Pool fetches{CHAIN_RECORD_WORKERS};
  Pool lookups{KEY_LOOKUP_WORKERS};

  std::mutex cacheMutex;
  std::map<std::string, TxReading> cache;
  uint64_t loads = 0;

  std::mutex hookMutex;
  std::function<void()> doneHook;
};

Shared& TheShared() {
  static Shared* const shared = new Shared;
  return *shared;
}

// One load: a slot per id, filled by the workers.
struct Slot {
  std::string txid;
  bool fetch = true;     // no fresh reading kept: fetch the transaction
  TxReading kept;        // the kept reading when !fetch
  bool done = false;
  bool accepted = false;
  VerifiedScoreRecord verified;
};

// One key lookup of a load, shared by every record of the same signer.
struct Lookup {
  bool done = false;
  std::string registered;
  std::vector<std::pair<size_t, TxReading>> waiting;  // slots waiting for the answer
};

struct Job {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Slot> slots;
  size_t inFlight = 0;
  // Records accepted, by signing string: copies of one record in other transactions are one record, so a
  // flood of copies does not push the other records off.
  std::set<std::string> accepted;
  bool unjudged = false;   // a transaction or key no host answered for: the load is not complete
  bool abandoned = false;  // the load stopped waiting: start no more requests for it
  uint64_t load = 0;
  int64_t loadNow = 0;
  std::map<std::string, Lookup> lookups;  // by normalised actor and paymail
};

void CallDoneHook() {
  Shared& s = TheShared();
  std::lock_guard<std::mutex> lock(s.hookMutex);
  if (s.doneHook) s.doneHook();
}

// Settles slot i; job.mutex held.
void FinishLocked(Job& job, size_t i, bool accepted, VerifiedScoreRecord verified) {
  Slot& slot = job.slots[i];
  slot.done = true;
  slot.accepted = accepted;
  if (accepted) {
    job.accepted.insert(verified.signingString);
    slot.verified = std::move(verified);
  }
  --job.inFlight;
  job.changed.notify_all();
}

void Finish(Job& job, size_t i, bool accepted, VerifiedScoreRecord verified) {
  {
    std::lock_guard<std::mutex> lock(job.mutex);
    FinishLocked(job, i, accepted, std::move(verified));
  }
  CallDoneHook();
}

// A slot of a load that stopped waiting: counted off without a request.
bool DropIfAbandoned(Job& job) {
  std::lock_guard<std::mutex> lock(job.mutex);
  if (!job.abandoned) return false;
  --job.inFlight;
  job.changed.notify_all();
  return true;
}

void Keep(const std::string& txid, TxReading reading) {
  Shared& s = TheShared();
  if (ReadingBytes(reading) > kLargestKeptBytes) return;
  std::lock_guard<std::mutex> lock(s.cacheMutex);
  s.cache[txid] = std::move(reading);
}

void RunLookup(const std::shared_ptr<Job>& job, const std::string& key, const std::string& actor,
               const std::string& paymail) {
  std::string registered;
  bool asked = false, answered = true;
  {
    std::lock_guard<std::mutex> lock(job->mutex);
    asked = !job->abandoned;
  }
  if (asked) {
    IdentityLookupRules rules;
    rules.timeoutSeconds = BOARD_KEY_LOOKUP_SECONDS;
    registered = ResolveIdentityPubkey(actor, paymail, rules, &answered);
  }
  size_t settled = 0;
  {
    std::lock_guard<std::mutex> lock(job->mutex);
    Lookup& lookup = job->lookups[key];
    lookup.done = true;
    lookup.registered = registered;
    if (!answered) job->unjudged = true;
    for (auto& [i, reading] : lookup.waiting) {
      const bool accepted = asked && !registered.empty() && registered == reading.signerKey;
      FinishLocked(*job, i, accepted, std::move(reading.verified));
      ++settled;
    }
    lookup.waiting.clear();
  }
  for (size_t n = 0; n < settled; ++n) CallDoneHook();
}

// The key step of a slot whose record passed everything else: one lookup per signer and paymail a load, the
// records of one signer waiting for the same answer.
void AskKey(const std::shared_ptr<Job>& job, size_t i, TxReading reading) {
  const std::string key = reading.verified.signer + "\n" + reading.paymail;
  const std::string actor = reading.actor, paymail = reading.paymail;
  bool start = false, settled = false;
  {
    std::lock_guard<std::mutex> lock(job->mutex);
    Lookup& lookup = job->lookups[key];
    if (lookup.done) {
      const bool accepted = !lookup.registered.empty() && lookup.registered == reading.signerKey;
      FinishLocked(*job, i, accepted, std::move(reading.verified));
      settled = true;
    } else {
      start = lookup.waiting.empty();
      lookup.waiting.emplace_back(i, std::move(reading));
    }
  }
  if (settled) CallDoneHook();
  if (start) Submit(TheShared().lookups, [job, key, actor, paymail] { RunLookup(job, key, actor, paymail); });
}

void RunSlot(const std::shared_ptr<Job>& job, size_t i) {
  if (DropIfAbandoned(*job)) return;
  std::string txid;
  bool fetch = false;
  TxReading reading;
  {
    std::lock_guard<std::mutex> lock(job->mutex);
    txid = job->slots[i].txid;
    fetch = job->slots[i].fetch;
    if (!fetch) reading = std::move(job->slots[i].kept);
  }
  if (fetch) {
    json tx;
    bool answered = true;
    if (!FetchChainTx(txid, tx, &answered)) {
      if (!answered) {
        std::lock_guard<std::mutex> lock(job->mutex);
        job->unjudged = true;
      }
      return Finish(*job, i, false, {});
    }
    reading = ReadTx(txid, tx);
    reading.storedAt = os::TickCount();
    reading.lastLoad = job->load;
    // Only a document that is a transaction is kept: an answer without outputs may be an error page.
    const auto vout = tx.is_object() ? tx.find("vout") : tx.end();
    if (vout != tx.end() && vout->is_array()) Keep(txid, reading);
  }
  if (!reading.candidate || !RecordTimeIsPast(reading.verified.record.ts, job->loadNow))
    return Finish(*job, i, false, {});
  AskKey(job, i, std::move(reading));
}

// Keeps the readings of the latest loads when there are too many.
void TrimCache(Shared& s) {
  std::lock_guard<std::mutex> lock(s.cacheMutex);
  if (s.cache.size() <= kCacheLimit) return;
  std::vector<std::pair<uint64_t, std::string>> byAge;
  byAge.reserve(s.cache.size());
  for (const auto& entry : s.cache) byAge.emplace_back(entry.second.lastLoad, entry.first);
  std::sort(byAge.begin(), byAge.end());
  for (size_t i = 0; i < byAge.size() - kCacheLimit; ++i) s.cache.erase(byAge[i].second);
}

// Readies slot i from the kept transactions: true when it needs a worker, false when the kept reading
// settles it (a transaction without a record of ours). job.mutex held.
bool StartSlot(Shared& s, Job& job, size_t i, const std::string& txid, uint64_t now) {
  Slot& slot = job.slots[i];
  slot.txid = txid;
  std::lock_guard<std::mutex> lock(s.cacheMutex);
  const auto kept = s.cache.find(txid);
  if (kept != s.cache.end() && IsFresh(kept->second, now)) {
    kept->second.lastLoad = job.load;
    if (!kept->second.candidate) {
      slot.done = true;
      return false;
    }
    slot.fetch = false;
    slot.kept = kept->second;
  }
  ++job.inFlight;
  return true;
}

}  // namespace

int64_t TxBlockHeight(const json& tx) {
  const int64_t height = ReadJsonInt64(tx, "blockheight");
  return height > 0 ? height : 0;
}

bool HandleIsActor(const json& record) {
  const std::string handle = LowerAscii(NormalizeHandle(RecordField(record, "handle")));
  return !handle.empty() && handle == LowerAscii(NormalizeHandle(RecordField(record, "actor")));
}

bool ScoreRecordIsEarned(const json& record, const ChainScoreRecord& read) {
  if (!IsOurGame(read.game) || !IsTxidHex(read.entry) || read.week != ComputeWeekStart(read.ts)) return false;
  const std::string tape = RecordField(record, "tape");
  if (tape.empty() || tape.size() > 2 * (TAPE_HEADER_BYTES + TAPE_EVENT_BYTES * TAPE_MAX_EVENTS)) return false;
  const std::vector<uint8_t> bytes = HexToBytes(tape);
  if (bytes.empty()) return false;
  if (LowerAscii(RecordField(record, "tape_hash")) != TapeHash(tape)) return false;
  const Replay replay = ReplayTape(bytes);
  return ReplayEndedRun(replay) && replay.state.score == read.score;
}

bool RecordTimeIsPast(int64_t ts, int64_t loadNow) { return ts <= loadNow + RECORD_MAX_AHEAD_SECONDS; }

ChainRecordsRead ReadVerifiedScoreRecords(const std::vector<std::string>& ids, int64_t loadNow,
                                          uint64_t deadlineTick) {
  Shared& s = TheShared();
  auto job = std::make_shared<Job>();
  job->slots.resize(ids.size());
  job->loadNow = loadNow;
  {
    std::lock_guard<std::mutex> lock(s.cacheMutex);
    job->load = ++s.loads;
  }

  size_t next = 0;
  bool inTime = true;
  std::unique_lock<std::mutex> lock(job->mutex);
  for (;;) {
    // Ids are started in list order while records are still wanted; those started finish in any order.
    std::vector<size_t> work;
    const uint64_t startedAt = os::TickCount();
    while (next < ids.size() && job->inFlight < kIdsInFlight && job->accepted.size() < SCORE_RECORD_LIMIT) {
      const size_t i = next++;
      if (StartSlot(s, *job, i, ids[i], startedAt)) work.push_back(i);
    }
    if (!work.empty()) {
      lock.unlock();
      for (const size_t i : work) Submit(s.fetches, [job, i] { RunSlot(job, i); });
      lock.lock();
      continue;
    }
    const bool wantMore = next < ids.size() && job->accepted.size() < SCORE_RECORD_LIMIT;
    if (job->inFlight == 0 && !wantMore) break;
    if (!WaitSliceUntil(job->changed, lock, deadlineTick)) {
      inTime = false;
      break;
    }
  }
  job->abandoned = true;

  ChainRecordsRead read;
  read.complete = inTime && !job->unjudged;
  std::set<std::string> records;
  for (Slot& slot : job->slots) {
    if (!slot.done || !slot.accepted) continue;
    if (!records.count(slot.verified.signingString)) {
      if (records.size() >= SCORE_RECORD_LIMIT) break;
      records.insert(slot.verified.signingString);
    }
    read.records.push_back(std::move(slot.verified));
  }
  lock.unlock();
  TrimCache(s);
  return read;
}

void WaitForChainRecordWork() {
  Shared& s = TheShared();
  // A fetch may hand its slot to a lookup, and a lookup never starts a fetch: fetches first.
  WaitQuiet(s.fetches);
  WaitQuiet(s.lookups);
}

void SetChainRecordDoneHook(std::function<void()> hook) {
  Shared& s = TheShared();
  std::lock_guard<std::mutex> lock(s.hookMutex);
  s.doneHook = std::move(hook);
}

void ForgetChainRecordCache() {
  Shared& s = TheShared();
  std::lock_guard<std::mutex> lock(s.cacheMutex);
  s.cache.clear();
}
