// Speed of the pay journal at its largest: 16 kept score payments, each carrying the longest score record
// (a full tape: about 2 MB of record, 4 MB of transaction hex).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "app/game/tape.h"
#include "platform/os/os.h"
#include "wallet/crypto/hex.h"
#include "wallet/crypto/transaction.h"
#include "wallet/pay/paid_actions.h"
#include "wallet/pay/pay_journal.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/wallet_addresses.h"
#include "wallet/store/wallet_store.h"

namespace {

// One score payment: an input, 1 sat to the oracle, the record's data output and the change.
PayJournalEntry ScorePayment(int n) {
  // A record of the longest tape: its hex alone is twice the tape's bytes.
  std::string record = "{\"tape\":\"" + std::string(2 * (TAPE_HEADER_BYTES + TAPE_MAX_EVENTS * TAPE_EVENT_BYTES), 'a') +
                       "\",\"n\":" + std::to_string(n) + "}";
  InputRecord input;
  input.txid = std::string(63, '1') + char('a' + n % 6);
  input.vout = static_cast<uint32_t>(n);
  input.value = 100000;
  const std::vector<TxOutput> outputs = {{1, std::vector<uint8_t>(25, 0x76)}, OpReturnOutput(record),
                                         {90000, std::vector<uint8_t>(25, 0x76)}};
  const std::vector<uint8_t> raw = SerializeTransaction({input}, outputs, false);
  PayJournalEntry e;
  e.txid = TransactionIdHex(raw);
  e.rawHex = BytesToHex(raw.data(), raw.size());
  e.kind = PayKind::kScore;
  e.state = JournalState::kSent;
  e.held = true;
  e.time = JournalNow();
  e.spent = 10000;
  JournalInput in;
  in.txid = input.txid;
  in.vout = input.vout;
  in.value = input.value;
  e.inputs.push_back(in);
  return e;
}

struct Journal {
  Journal() {
    char folder[] = "/tmp/journal_bench.XXXXXX";
    dir = mkdtemp(folder) ? folder : "";
    setenv("LOCALAPPDATA", dir.c_str(), 1);
    g_boundWalletId = "bench1";
    ForgetPayJournal();
    for (int n = 0; n < 16; ++n) JournalPayment(ScorePayment(n));
  }
  ~Journal() {
    ForgetPayJournal();
    g_boundWalletId.clear();
  }
  std::string dir;
};

// One save with 16 kept entries of the longest score record: a new unsettled one goes in, the oldest sent one
// is pruned to keep 16.
void BM_JournalSaveOf16LongestScores(benchmark::State& state) {
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  Journal journal;
  int n = 16;
  size_t largest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PayJournalEntry e = ScorePayment(n++);
    e.state = JournalState::kUnsettled;
    state.ResumeTiming();
    benchmark::DoNotOptimize(JournalPayment(e));
    state.PauseTiming();
    std::string bytes;
    os::ReadFile(PayJournalPath(), bytes);
    largest = std::max(largest, bytes.size());
    SetJournalState(e.txid, JournalState::kSent);  // kept as the others
    state.ResumeTiming();
  }
  state.counters["largest_file_MB"] = double(largest) / 1e6;
}
BENCHMARK(BM_JournalSaveOf16LongestScores)->Unit(benchmark::kMillisecond)->Iterations(5);

// The read after another process changed the file.
void BM_JournalReadOf16LongestScores(benchmark::State& state) {
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  Journal journal;
  for (auto _ : state) {
    ForgetPayJournal();
    benchmark::DoNotOptimize(JournalEntries().size());
  }
}
BENCHMARK(BM_JournalReadOf16LongestScores)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
