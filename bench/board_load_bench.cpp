// Speed of a weekly-board load from the chain: the HTTPS stand-in serves 250 score records of 40 players,
// every answer 50 ms late, each record's tape replayed. A cold load (nothing kept), a warm second load, and
// the plain one-by-one reading whose rows both must give. Also: the cost of judging the longest tapes, and the
// memory a load of 16 huge transactions takes (measured in a child process, apart from the stand-in).
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app/board_building.h"
#include "app/chain_record_loader.h"
#include "app/chain_records.h"
#include "app/game_rules.h"
#include "app/score_book.h"
#include "app/tape.h"
#include "app/tape_replay.h"
#include "identity/identity_keys.h"
#include "tests/support/score_chain.h"
#include "tests/support/serial_board.h"
#include "wallet/hex.h"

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

// ---- the memory of huge transactions (first: the child it forks must find no worker threads started)

// kB of a /proc/self/status line ("VmRSS", "VmHWM").
long StatusKb(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(name) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

// 16 transactions of documentBytes each, served at once; a child process loads the board from them and
// reports how far its resident memory rose above what it started with.
double HugeLoadPeakMb(size_t documentBytes) {
  std::string why;
  if (!stand_in::Start(&why)) return -1;
  stand_in::Reset();
  const score_chain::Player p = score_chain::MakePlayer("whale");
  score_chain::Publish(p);
  std::vector<std::string> ids;
  const nlohmann::json record = score_chain::SignedScore(p, 500, kNow - 60, std::string(64, 'b'));
  for (uint32_t i = 0; i < 16; ++i) {
    score_chain::ChainTx tx = score_chain::ScoreTx(p, record.dump(), 100 + i, 900000);
    const size_t have = tx.body.dump().size();
    const std::string bulk(documentBytes > have ? (documentBytes - have) / 3 : 0, 'a');
    tx.body["hex"] = bulk;
    tx.body["vin"] = nlohmann::json::array({{{"scriptSig", {{"asm", bulk}, {"hex", bulk}}}}});
    score_chain::ServeTx(tx);
    ids.push_back(tx.txid);
  }
  score_chain::ServeOracleList(ids);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const long before = StatusKb("VmRSS");
    serial_board::Board b = serial_board::LoadChainBoardNow();
    const double mb = double(StatusKb("VmHWM") - before) / 1024.0;
    const double result = b.rows.empty() && documentBytes <= CHAIN_TX_MAX_BYTES ? -2 : mb;
    if (write(pipeFds[1], &result, sizeof result) != sizeof result) _exit(1);
    _exit(0);
  }
  close(pipeFds[1]);
  double mb = -1;
  if (read(pipeFds[0], &mb, sizeof mb) != sizeof mb) mb = -1;
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  stand_in::Reset();
  return mb;
}

void BM_HugeTransactionsPeakMemory(benchmark::State& state) {
  SetBoardClock([] { return kNow; });
  const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
  double mb = 0;
  for (auto _ : state) mb = HugeLoadPeakMb(bytes);
  if (mb == -2) state.SkipWithError("the record of the huge transactions was not read");
  else if (mb < 0) state.SkipWithError("the child's load failed");
  state.counters["peak_growth_MB"] = mb;
  state.counters["document_MB"] = double(state.range(0));
}
BENCHMARK(BM_HugeTransactionsPeakMemory)->Arg(12)->Arg(31)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// ---- the cost of judging a record's run

// A record of the player carrying the tape, its hash and the score it replays to.
struct JudgedRecord {
  nlohmann::json record;
  ChainScoreRecord read;
};

JudgedRecord RecordOfTape(const std::vector<uint8_t>& bytes) {
  JudgedRecord j;
  const Replay replay = ReplayTape(bytes);
  j.record = {{"tape", BytesToHex(bytes.data(), bytes.size())}, {"score", replay.state.score}};
  j.record["tape_hash"] = TapeHash(j.record["tape"]);
  j.read.entry = std::string(64, 'e');
  j.read.ts = kNow;
  j.read.week = ComputeWeekStart(kNow);
  j.read.score = replay.state.score;
  return j;
}

// A player who keeps the ball in play for runMs of virtual time (then lets it fall), sending an input at
// every step while the tape has room when busy is set: the tape is full at 200,000 events.
std::vector<uint8_t> KeepingTape(uint64_t runMs, bool busy) {
  GameState s;
  NewRunState(s, 40, 40);
  std::vector<TapeEvent> events;
  uint64_t now = 0;
  bool left = false, right = false;
  const auto press = [&](uint8_t code) {
    if (events.size() + 1 < TAPE_MAX_EVENTS && ApplyInputToState(s, code)) events.push_back({uint32_t(now), code});
  };
  while (!s.game_over && events.size() + 1 < TAPE_MAX_EVENTS) {
    if (!s.served) press(INPUT_SERVE);
    const int32_t centre = s.paddle_x + s.paddle_width / 2;
    const int32_t target = now < runMs ? s.ball_x - 100 : (s.ball_x > FIELD_WIDTH / 2 ? 0 : FIELD_WIDTH);
    const bool wantLeft = centre > target + 65, wantRight = centre < target - 65;
    if (wantLeft != left) press((left = wantLeft) ? INPUT_LEFT_DOWN : INPUT_LEFT_UP);
    if (wantRight != right) press((right = wantRight) ? INPUT_RIGHT_DOWN : INPUT_RIGHT_UP);
    if (busy && !left) press(INPUT_LEFT_UP);  // acts (nothing changes) and is taped
    now += RUN_STEP_MS;
    StepGameAt(s, now);
  }
  events.push_back({uint32_t(now), TAPE_END});
  return score_chain::TapeOf(events);
}

void JudgeRepeatedly(benchmark::State& state, const JudgedRecord& j) {
  const Replay replay = ReplayTape(HexToBytes(j.record["tape"]));
  for (auto _ : state)
    if (!ScoreRecordIsEarned(j.record, j.read)) {
      state.SkipWithError("the tape does not replay to its score");
      break;
    }
  state.counters["events"] = double(replay.events);
  state.counters["run_minutes"] = double(replay.endTime) / 60000.0;
  state.counters["score"] = double(replay.state.score);
}

// The longest tape: 200,000 events, an input at every step.
void BM_JudgeLongestTape(benchmark::State& state) {
  static const JudgedRecord j = RecordOfTape(KeepingTape(UINT64_MAX, true));
  JudgeRepeatedly(state, j);
}
BENCHMARK(BM_JudgeLongestTape)->Unit(benchmark::kMillisecond);

// The longest run a replay plays: the ball kept in play for almost the 24 hours allowed.
void BM_JudgeLongestRun(benchmark::State& state) {
  static const JudgedRecord j = RecordOfTape(KeepingTape(REPLAY_MAX_RUN_MS - 60000, false));
  JudgeRepeatedly(state, j);
}
BENCHMARK(BM_JudgeLongestRun)->Unit(benchmark::kMillisecond);

// The 250 records of the board load below, judged one after another on one thread.
void BM_JudgeTypical250(benchmark::State& state) {
  std::vector<JudgedRecord> records;
  size_t events = 0;
  for (int i = 0; i < kRecords; ++i) {
    const score_chain::Run& run = score_chain::PlayedRun(100 + (i * 7919) % 4000);
    records.push_back(RecordOfTape(HexToBytes(run.tape)));
    events += run.events;
  }
  for (auto _ : state)
    for (const JudgedRecord& j : records)
      if (!ScoreRecordIsEarned(j.record, j.read)) state.SkipWithError("a tape does not replay to its score");
  state.counters["mean_events"] = double(events) / kRecords;
}
BENCHMARK(BM_JudgeTypical250)->Unit(benchmark::kMillisecond);

// ---- board loads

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
