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

#include "app/board/board_avatars.h"
#include "app/board/board_building.h"
#include "app/board/board_local_scores.h"
#include "app/board/board_refresh.h"
#include "app/board/chain_record_loader.h"
#include "app/board/chain_records.h"
#include "app/game/game_rules.h"
#include "app/game/tape.h"
#include "app/game/tape_replay.h"
#include "app/records/score_book.h"
#include "identity/identity_keys.h"
#include "platform/os/os.h"
#include "tests/platform/image_bombs.h"
#include "tests/platform/image_samples.h"
#include "tests/support/score_chain.h"
#include "tests/support/serial_board.h"
#include "wallet/chain/service_api.h"
#include "wallet/crypto/hex.h"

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

// ---- the hostile load: hanging key lookups, slow avatar hosts and image bombs

using image_samples::Uniform;

constexpr int kHangingSigners = 24;

struct Hostile {
  bool ready = false;
  std::string error;
  std::vector<std::string> genuineTop;  // the txids of the board the genuine records make, in order
  size_t bombBytes[4] = {0, 0, 0, 0};
};

// 250 records: 24 of throwaway signers whose key lookups hang, the rest genuine; the seven best players'
// avatars are three slow hosts (11 s) and the four bombs.
Hostile& TheHostile() {
  static Hostile h;
  static std::once_flag once;
  std::call_once(once, [] {
    std::string why;
    if (!stand_in::Start(&why)) {
      h.error = "the HTTPS stand-in did not start: " + why;
      return;
    }
    stand_in::Reset();
    SetBoardClock([] { return kNow; });
    const std::string bombs[4] = {image_bombs::ManyScanJpeg(512, 1), image_bombs::TextBombPng(Uniform(1, 1, 0xFF000000u)),
                                  image_bombs::HugeBlankPng(), image_bombs::WideScreenGif()};
    std::vector<score_chain::Player> players;
    for (int i = 0; i < kPlayers; ++i) {
      players.push_back(score_chain::MakePlayer("player" + std::to_string(i)));
      score_chain::Publish(players.back(), kLatencyMs);
      const std::string name = players.back().alias;
      const std::string image = "https://" + stand_in::OrdinalsHost() + "/img/" + name;
      stand_in::Script("GET", PublicProfileUrl(name), score_chain::Answer(nlohmann::json{{"avatar", image}}, kLatencyMs));
      stand_in::Reply reply = stand_in::Text(200, Uniform(64, 64, 0xFF3080C0u));
      if (i < 3) reply.delayMs = 11000;
      if (i >= 3 && i < 7) {
        reply.body = bombs[i - 3];
        h.bombBytes[i - 3] = reply.body.size();
      }
      stand_in::Script("GET", image, reply);
    }
    struct Genuine {
      std::string txid;
      int64_t score, ts;
    };
    std::vector<Genuine> genuine;
    std::vector<std::string> ids;
    for (int i = 0; i < kRecords; ++i) {
      char entry[65];
      std::snprintf(entry, sizeof entry, "%064x", 0x9000 + i);
      const int64_t ts = kNow - 3600 + i % 50;
      if (i % 10 == 3 && i / 10 < kHangingSigners) {
        const score_chain::Player t = score_chain::MakePlayer("throwaway" + std::to_string(i));
        score_chain::Publish(t, 60000);
        const score_chain::ChainTx tx =
            score_chain::ScoreTx(t, score_chain::SignedScore(t, 6000, ts, entry).dump(), uint32_t(i), 900000 + i);
        score_chain::ServeTx(tx, kLatencyMs);
        ids.push_back(tx.txid);
        continue;
      }
      // The seven best are players 0 to 6: three slow avatar hosts and the four bombs.
      const int player = i < 7 ? i : 7 + i % (kPlayers - 7);
      const int64_t until = i < 7 ? 4500 + 10 * i : 100 + (i * 7919) % 4000;
      const score_chain::Player& p = players[size_t(player)];
      const score_chain::ChainTx tx =
          score_chain::ScoreTx(p, score_chain::SignedScore(p, until, ts, entry).dump(), uint32_t(i), 900000 + i);
      score_chain::ServeTx(tx, kLatencyMs);
      ids.push_back(tx.txid);
      genuine.push_back({tx.txid, score_chain::ScoreOf(until), ts});
    }
    score_chain::ServeOracleList(ids, kLatencyMs);
    std::stable_sort(genuine.begin(), genuine.end(), [](const Genuine& a, const Genuine& b) {
      return a.score != b.score ? a.score > b.score : a.ts > b.ts;
    });
    for (size_t i = 0; i < genuine.size() && i < BOARD_MAX_ROWS; ++i) h.genuineTop.push_back(genuine[i].txid);
    h.ready = true;
  });
  return h;
}

// The board thread's whole load (as LoadWeeklyBoard, without the window), then what the UI thread does
// with its result's avatars.
void BM_BoardLoadHostile(benchmark::State& state) {
  Hostile& h = TheHostile();
  if (!h.ready) {
    state.SkipWithError(h.error.c_str());
    return;
  }
  double uiMs = 0, loadMs = 0, chainMs = 0;
  size_t avatars = 0;
  bool complete = false;
  for (auto _ : state) {
    state.PauseTiming();
    ForgetEverything();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const uint64_t deadline = os::TickCount() + BOARD_LOAD_BUDGET_MS;
    const int64_t now = BoardNow();
    BoardLoadResult result;
    complete = LoadChainBoard(now, deadline - BOARD_AVATAR_RESERVE_MS, result.board, result.best, result.hasBest,
                              result.message);
    chainMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    MergeLocalWeekScores(result.board, LocalScoreSnapshot{}, now);
    MergeLocalBestEver(result.best, result.hasBest, LocalScoreSnapshot{}, now);
    FetchBoardAvatars(result, deadline);
    loadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::vector<std::string> shown;
    for (const BoardEntry& row : result.board) shown.push_back(row.txid);
    if (shown != h.genuineTop) {
      state.SkipWithError("the board is not the genuine records' board");
      break;
    }
    avatars = result.avatars.size();
    const auto uiStart = std::chrono::steady_clock::now();
    InstallAvatarImages(std::move(result.avatars));
    uiMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - uiStart).count();
    FreeAvatarImages();
  }
  state.counters["chain_ms"] = chainMs;
  state.counters["load_ms"] = loadMs;
  state.counters["ui_thread_ms"] = uiMs;
  state.counters["avatars"] = double(avatars);
  state.counters["complete"] = complete ? 1 : 0;
  state.counters["jpeg_KB"] = double(h.bombBytes[0]) / 1024;
  state.counters["text_png_KB"] = double(h.bombBytes[1]) / 1024;
  state.counters["wide_png_KB"] = double(h.bombBytes[2]) / 1024;
  state.counters["gif_B"] = double(h.bombBytes[3]);
}
BENCHMARK(BM_BoardLoadHostile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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
