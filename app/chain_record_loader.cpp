#include "app/chain_record_loader.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "identity/identity_keys.h"
#include "identity/json_fields.h"
#include "identity/record_signing.h"
#include "identity/signing_strings.h"
#include "platform/os/os.h"

using nlohmann::json;

namespace {

// A transaction that is not mined yet is read again after this long, to learn its block height.
constexpr uint64_t kUnminedKeepMs = 120000;
// Transactions kept at most (those of the latest loads stay), and the largest reading kept: a record with
// huge texts is read again each time rather than held.
constexpr size_t kCacheLimit = 1000;
constexpr size_t kLargestKeptBytes = 16 * 1024;

// What one transaction carries for the board.
struct TxReading {
  bool candidate = false;  // a readable record, signed, naming its signer: only the key lookup is left
  VerifiedScoreRecord verified;
  std::string signerKey;   // compressed, from RecordSignerKey
  std::string actor, paymail;
  uint64_t storedAt = 0;   // tick count
  uint64_t lastLoad = 0;   // the load that last used it
};

size_t ReadingBytes(const TxReading& r) {
  const ChainScoreRecord& c = r.verified.record;
  return c.txid.size() + c.game.size() + c.handle.size() + c.paymail.size() + c.pubkey.size() +
         c.pay_addr.size() + c.entry.size() + r.verified.signingString.size() + r.signerKey.size() +
         r.actor.size() + r.paymail.size();
}

bool IsFresh(const TxReading& r, uint64_t now) {
  return r.verified.blockHeight > 0 || now - r.storedAt < kUnminedKeepMs;
}

TxReading ReadTx(const std::string& txid, const json& tx) {
  TxReading r;
  r.verified.blockHeight = TxBlockHeight(tx);
  json record;
  ChainScoreRecord read;
  if (!FindScoreRecordInTx(tx, record) || !ReadChainScoreRecord(txid, record, read)) return r;
  r.signerKey = RecordSignerKey(record);
  if (r.signerKey.empty() || !HandleIsActor(record)) {
    r.signerKey.clear();
    return r;
  }
  r.verified.record = std::move(read);
  r.verified.signingString = BuildSigningString(record);
  r.actor = RecordField(record, "actor");
  r.paymail = RecordField(record, "paymail");
  r.candidate = true;
  return r;
}

// The workers and the kept transactions. Never destroyed: workers may still be finishing a request when the
// program ends.
struct Shared {
  std::mutex poolMutex;
  std::condition_variable work;   // a task was queued
  std::condition_variable quiet;  // nothing queued or running
  std::deque<std::function<void()>> queue;
  int running = 0;
  int workers = 0;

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

void WorkerLoop() {
  Shared& s = TheShared();
  std::unique_lock<std::mutex> lock(s.poolMutex);
  for (;;) {
    s.work.wait(lock, [&] { return !s.queue.empty(); });
    std::function<void()> task = std::move(s.queue.front());
    s.queue.pop_front();
    ++s.running;
    lock.unlock();
    task();
    lock.lock();
    --s.running;
    if (s.queue.empty() && s.running == 0) s.quiet.notify_all();
  }
}

// Queues a task for the pool, starting its workers on first use. Without any worker (none could start) the
// task runs here.
void Submit(std::function<void()> task) {
  Shared& s = TheShared();
  {
    std::lock_guard<std::mutex> lock(s.poolMutex);
    while (s.workers < CHAIN_RECORD_WORKERS) {
      try {
        std::thread(WorkerLoop).detach();
        ++s.workers;
      } catch (const std::system_error&) {
        break;
      }
    }
    if (s.workers > 0) {
      s.queue.push_back(std::move(task));
      s.work.notify_one();
      return;
    }
  }
  task();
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

struct Job {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Slot> slots;
  size_t pending = 0;
  bool abandoned = false;  // the load stopped waiting: start no more requests for it
  uint64_t load = 0;
  // One lookup per signer at a time: the others then find its answer in the identity-key cache.
  std::map<std::string, std::shared_ptr<std::mutex>> signerLocks;
};

void Finish(Job& job, size_t i, bool accepted, VerifiedScoreRecord verified) {
  {
    std::lock_guard<std::mutex> lock(job.mutex);
    Slot& slot = job.slots[i];
    slot.done = true;
    slot.accepted = accepted;
    if (accepted) slot.verified = std::move(verified);
    --job.pending;
    job.changed.notify_all();
  }
  Shared& s = TheShared();
  std::lock_guard<std::mutex> lock(s.hookMutex);
  if (s.doneHook) s.doneHook();
}

void Keep(const std::string& txid, TxReading reading) {
  Shared& s = TheShared();
  if (ReadingBytes(reading) > kLargestKeptBytes) return;
  std::lock_guard<std::mutex> lock(s.cacheMutex);
  s.cache[txid] = std::move(reading);
}

void RunSlot(const std::shared_ptr<Job>& job, size_t i) {
  std::string txid;
  bool fetch = false;
  TxReading reading;
  {
    std::lock_guard<std::mutex> lock(job->mutex);
    if (job->abandoned) {
      --job->pending;
      job->changed.notify_all();
      return;
    }
    txid = job->slots[i].txid;
    fetch = job->slots[i].fetch;
    if (!fetch) reading = job->slots[i].kept;
  }
  if (fetch) {
    json tx;
    if (!FetchChainTx(txid, tx)) return Finish(*job, i, false, {});
    reading = ReadTx(txid, tx);
    reading.storedAt = os::TickCount();
    reading.lastLoad = job->load;
    // Only a document that is a transaction is kept: an answer without outputs may be an error page.
    const auto vout = tx.is_object() ? tx.find("vout") : tx.end();
    if (vout != tx.end() && vout->is_array()) Keep(txid, reading);
  }
  if (!reading.candidate) return Finish(*job, i, false, {});

  std::shared_ptr<std::mutex> signerLock;
  {
    std::lock_guard<std::mutex> lock(job->mutex);
    if (job->abandoned) {
      --job->pending;
      job->changed.notify_all();
      return;
    }
    auto& entry = job->signerLocks[LowerAscii(NormalizeHandle(reading.actor))];
    if (!entry) entry = std::make_shared<std::mutex>();
    signerLock = entry;
  }
  std::string registered;
  {
    std::lock_guard<std::mutex> lock(*signerLock);
    registered = ResolveIdentityPubkey(reading.actor, reading.paymail);
  }
  const bool accepted = !registered.empty() && registered == reading.signerKey;
  Finish(*job, i, accepted, std::move(reading.verified));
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

}  // namespace

int64_t TxBlockHeight(const json& tx) {
  const int64_t height = ReadJsonInt64(tx, "blockheight");
  return height > 0 ? height : 0;
}

bool HandleIsActor(const json& record) {
  const std::string handle = LowerAscii(NormalizeHandle(RecordField(record, "handle")));
  return !handle.empty() && handle == LowerAscii(NormalizeHandle(RecordField(record, "actor")));
}

std::vector<VerifiedScoreRecord> ReadVerifiedScoreRecords(const std::vector<std::string>& ids, uint64_t deadlineTick) {
  Shared& s = TheShared();
  auto job = std::make_shared<Job>();
  job->slots.resize(ids.size());
  std::vector<size_t> work;
  {
    std::lock_guard<std::mutex> lock(s.cacheMutex);
    job->load = ++s.loads;
    const uint64_t now = os::TickCount();
    for (size_t i = 0; i < ids.size(); ++i) {
      Slot& slot = job->slots[i];
      slot.txid = ids[i];
      const auto kept = s.cache.find(ids[i]);
      if (kept != s.cache.end() && IsFresh(kept->second, now)) {
        kept->second.lastLoad = job->load;
        slot.fetch = false;
        if (!kept->second.candidate) {
          slot.done = true;
          continue;
        }
        slot.kept = kept->second;
      }
      work.push_back(i);
    }
  }
  job->pending = work.size();
  for (const size_t i : work) Submit([job, i] { RunSlot(job, i); });

  std::vector<VerifiedScoreRecord> records;
  {
    std::unique_lock<std::mutex> lock(job->mutex);
    while (job->pending > 0) {
      const uint64_t now = os::TickCount();
      if (now >= deadlineTick) break;
      // In slices, so a tick count that tests drive is looked at again.
      job->changed.wait_for(lock, std::chrono::milliseconds(std::min<uint64_t>(deadlineTick - now, 50)));
    }
    job->abandoned = true;
    for (Slot& slot : job->slots)
      if (slot.done && slot.accepted) records.push_back(std::move(slot.verified));
  }
  TrimCache(s);
  return records;
}

void WaitForChainRecordWork() {
  Shared& s = TheShared();
  std::unique_lock<std::mutex> lock(s.poolMutex);
  s.quiet.wait(lock, [&] { return s.queue.empty() && s.running == 0; });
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
