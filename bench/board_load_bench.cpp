// Speed of a weekly-board load from the chain: the HTTPS stand-in serves 250 score records of 40 players,
// every answer 50 ms late. A cold load (nothing kept), a warm second load, and the plain one-by-one reading
// whose rows both must give.
#include <benchmark/benchmark.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/board_building.h"
#include "app/chain_record_loader.h"
#include "app/score_book.h"
#include "identity/identity_keys.h"
#include "tests/support/score_chain.h"
#include "tests/support/serial_board.h"

namespace {

constexpr int kPlayers = 40;
constexpr int kRecords = 250;
constexpr int kLatencyMs = 50;
constexpr int64_t kNow = 1765981805;  // Wednesday 17 December 2025

using serial_board::Board;

void ForgetEverything() {
  WaitForChainRecordWork();
  ForgetChainRecordCache();
  std::lock_guard<std::mutex> lock(g_identityKeyCacheMutex);
  g_identityKeyCache.clear();
}

// The stand-in with its chain, set up once; and the serial run's board, the reference.
struct Fixture {
  bool ready = false;
  std::string error;
  Board serial;
  bool haveSerial = false;
};

Fixture& TheFixture() {
  static Fixture f;
  static std::once_flag once;
  std::call_once(once, [] {
    std::string why;
    if (!stand_in::Start(&why)) {
      f.error = "the HTTPS stand-in did not start: " + why;
      return;
    }
    stand_in::Reset();
    SetBoardClock([] { return kNow; });
    std::vector<score_chain::Player> players;
    for (int i = 0; i < kPlayers; ++i) {
      players.push_back(score_chain::MakePlayer("player" + std::to_string(i)));
      score_chain::Publish(players.back(), kLatencyMs);
    }
    std::vector<std::string> ids;
    for (int i = 0; i < kRecords; ++i) {
      const score_chain::Player& p = players[static_cast<size_t>(i % kPlayers)];
      // Most of the week's records, some of earlier weeks; ties of score among them.
      const int64_t weeksBack = i % 5 == 4 ? 1 + i % 3 : 0;
      char entry[65];
      std::snprintf(entry, sizeof entry, "%064x", 0x5000 + i);
      const nlohmann::json record =
          score_chain::SignedScore(p, 100 + (i * 7919) % 4000, kNow - 7 * 86400 * weeksBack - 3600 + i % 50, entry);
      const score_chain::ChainTx tx = score_chain::ScoreTx(p, record.dump(), static_cast<uint32_t>(i), 900000 + i);
      score_chain::ServeTx(tx, kLatencyMs);
      ids.push_back(tx.txid);
    }
    score_chain::ServeOracleList(ids, kLatencyMs);
    f.ready = true;
  });
  return f;
}

// The stand-in is ready and, unless this is the serial run itself, its rows are there to compare with.
bool Prepare(benchmark::State& state, bool needSerial) {
  Fixture& f = TheFixture();
  if (!f.ready) {
    state.SkipWithError(f.error.c_str());
    return false;
  }
  if (needSerial && !f.haveSerial) {
    state.SkipWithError("no rows of the serial run to compare with");
    return false;
  }
  return true;
}

// The plain reading: every request one after another.
void BM_BoardLoadSerial(benchmark::State& state) {
  if (!Prepare(state, false)) return;
  Fixture& f = TheFixture();
  for (auto _ : state) {
    state.PauseTiming();
    ForgetEverything();
    state.ResumeTiming();
    f.serial = serial_board::LoadChainBoardSerially();
  }
  f.haveSerial = f.serial.rows.size() == BOARD_MAX_ROWS && f.serial.hasBest;
  if (!f.haveSerial) state.SkipWithError("the serial run gave no full board");
  state.counters["rows"] = static_cast<double>(f.serial.rows.size());
}
BENCHMARK(BM_BoardLoadSerial)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Nothing kept from an earlier load: every transaction and every key is fetched.
void BM_BoardLoadCold(benchmark::State& state) {
  if (!Prepare(state, true)) return;
  Fixture& f = TheFixture();
  for (auto _ : state) {
    state.PauseTiming();
    ForgetEverything();
    state.ResumeTiming();
    const Board b = serial_board::LoadChainBoardNow();
    if (!serial_board::BoardDifference(b, f.serial).empty()) {
      state.SkipWithError("cold rows differ from the serial run");
      break;
    }
  }
}
BENCHMARK(BM_BoardLoadCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The second load: transactions and keys are kept; only the list is asked for.
void BM_BoardLoadWarm(benchmark::State& state) {
  if (!Prepare(state, true)) return;
  Fixture& f = TheFixture();
  ForgetEverything();
  serial_board::LoadChainBoardNow();
  for (auto _ : state) {
    const Board b = serial_board::LoadChainBoardNow();
    if (!serial_board::BoardDifference(b, f.serial).empty()) {
      state.SkipWithError("warm rows differ from the serial run");
      break;
    }
  }
}
BENCHMARK(BM_BoardLoadWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  WaitForChainRecordWork();
  stand_in::Stop();
  return 0;
}
