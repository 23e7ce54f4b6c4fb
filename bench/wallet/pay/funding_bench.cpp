// Speed of funding the 5,000-satoshi entry from a wallet of 10,000 coins, against the rules written step by
// step (tests/support/funding_transcription.h) in the same run. Two books of coins: mixed:0, 1 to 3 satoshis
// each (every coin is taken and the entry is still not paid: each input costs more fee than it brings), and
// mixed:1, mixed sizes in no order (187 inputs pay it). gather:0 is FundPayment over the gathered candidates;
// gather:1 also gathers them from the caches, screening each against the spent set and the protection reads;
// gather:2 does so with two reserve files of 50 entries and 20 offer locks in the data folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_settings.h"
#include "platform/os/os.h"
#include "tests/support/fixture_wallet_keys.h"
#include "tests/support/funding_transcription.h"
#include "wallet/chain/utxo_caches.h"
#include "wallet/crypto/base58.h"
#include "wallet/pay/funding.h"
#include "wallet/pay/reserves.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/wallet_addresses.h"
#include "wallet/store/wallet_store.h"

namespace {

using nlohmann::json;

constexpr int kCoins = 10000;
constexpr int kAddresses = 5;  // receive keys 0 to 4
int64_t FixedSteadyNow() { return 1000000000000LL; }

enum Book { kTiny = 0, kMixed = 1 };

std::string RandomTxid(std::mt19937& rng) {
  static const char* kHex = "0123456789abcdef";
  std::string t(64, '0');
  for (char& ch : t) ch = kHex[rng() % 16];
  return t;
}

TxOutput Pay(const char* address, int64_t value) {
  uint8_t h[20];
  DecodeAddress(address, h);
  return {value, P2pkhScript(h)};
}

const std::vector<TxOutput>& Entry() {
  static const std::vector<TxOutput> entry = {Pay(ARCADE_HOUSE_ADDRESS, 2000), Pay(ARCADE_POT_ADDRESS, 3000)};
  return entry;
}

// The fixture wallet loaded with five receive keys, in a fresh data folder.
bool SetUpWallet() {
  static bool done = false, ok = false;
  if (done) return ok;
  done = true;
  char tmpl[] = "/tmp/funding_bench.XXXXXX";
  const char* base = mkdtemp(tmpl);
  if (base == nullptr) return false;
  setenv("LOCALAPPDATA", base, 1);
  ForgetWallet();
  g_mnemonic = fixture::kMnemonic;
  g_isHdWallet = true;
  g_recvCounters[1] = kAddresses - 1;
  ok = DeriveWalletKeys();
  g_boundWalletId = "w1700000000000";
  return ok;
}

// Reserve files of 50 entries each and 20 offer locks, none naming a coin of the books; or no such files.
bool PutReserveFiles(bool present) {
  if (!present) {
    for (const std::string& path : {EmporiumReservesPath(), GalleryReservesPath(), OfferLocksPath()})
      os::RemoveFile(path);
    return true;
  }
  std::mt19937 rng(7);
  json emporium = json::array(), gallery = json::array(), locks = json::array();
  for (int i = 0; i < 50; ++i) {
    emporium.push_back({{"utxo", RandomTxid(rng) + ":0"}, {"origin", RandomTxid(rng) + "_0"}, {"listing", "l" + std::to_string(i)}, {"exp", 0}});
    gallery.push_back({{"pic_utxo", RandomTxid(rng) + "_0"}, {"cert_utxo", RandomTxid(rng) + "_1"}, {"pic", "p"}, {"cert", "c"},
                       {"price_sats", 1000}, {"exp", 4000000000LL}, {"spot", i}});
  }
  for (int i = 0; i < 20; ++i) locks.push_back(RandomTxid(rng) + "_2");
  return os::WriteFileAtomic(EmporiumReservesPath(), json{{"reserves", emporium}}.dump(2)) &&
         os::WriteFileAtomic(GalleryReservesPath(), json{{"reserves", gallery}}.dump(2)) &&
         os::WriteFileAtomic(OfferLocksPath(), json{{"utxos", locks}}.dump(2));
}

// Fills the caches with the book: 2,000 coins an address, complete, with fresh protection reads; a few
// outputs marked spent and a few pending outputs. The tiny book is listed largest first, as fetched lists
// are; the mixed one in no order.
void LoadBook(Book book) {
  ResetUtxoCaches();
  g_spentOutpoints.clear();
  g_pendingOutputs.clear();
  std::mt19937 rng(book == kTiny ? 11 : 12);
  std::vector<std::string> addresses;
  ListWalletAddresses(addresses);
  for (int a = 0; a < kAddresses; ++a) {
    std::vector<Utxo> coins;
    for (int i = 0; i < kCoins / kAddresses; ++i) {
      int64_t value;
      if (book == kTiny) {
        value = 1 + static_cast<int64_t>(rng() % 3);
      } else {
        const unsigned roll = rng() % 100;
        value = roll < 50 ? 1 + rng() % 3 : roll < 90 ? 150 + rng() % 251 : 400 + rng() % 601;
      }
      coins.push_back({RandomTxid(rng), static_cast<uint32_t>(rng() % 4), value});
    }
    if (book == kTiny) SortUtxosByValue(coins);
    for (size_t i = 0; i < coins.size(); i += 50) g_spentOutpoints.insert(OutpointKey(coins[i].txid, coins[i].vout));
    StoreUtxoCache(addresses[static_cast<size_t>(a)], coins, true, false);
    StoreOrdProtection(addresses[static_cast<size_t>(a)], {}, true);
  }
  for (int i = 0; i < 10; ++i) {
    PendingOutput p;
    p.txid = RandomTxid(rng);
    p.value = 2;
    DecodeAddress(addresses[0], p.hash160);
    g_pendingOutputs.push_back(p);
  }
}

struct Result {
  bool ok = false;
  size_t inputs = 0;
  int64_t fee = 0;
  std::vector<TxOutput> outputs;
};

// Gathers (or, with gather false, copies the gathered candidates outside the timing) and funds the entry.
template <typename Collect, typename Fund>
Result GatherAndFund(benchmark::State* state, Collect collect, Fund fund, bool gather,
                     const std::vector<InputRecord>& gathered) {
  uint8_t change[20];
  DecodeAddress(g_walletAddress, change);
  std::vector<InputRecord> inputs;
  int64_t total = 0;
  if (gather) {
    collect(inputs, total);
  } else {
    if (state) state->PauseTiming();
    inputs = gathered;
    if (state) state->ResumeTiming();
  }
  Result r;
  std::string error;
  r.ok = fund(inputs, r.outputs, change, Entry(), r.fee, error);
  r.inputs = inputs.size();
  return r;
}

// Runs one benchmark of the engine (transcribed false) or of the transcription, for the book in range(0);
// range(1) is 0 for FundPayment alone, 1 for gathering and funding without reserve files, 2 with them. The
// transcription's result must equal the engine's.
void RunFunding(benchmark::State& state, bool transcribed) {
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  SetSteadyClockForTest(FixedSteadyNow);
  const Book book = static_cast<Book>(state.range(0));
  const bool gather = state.range(1) != 0;
  if (!SetUpWallet() || !PutReserveFiles(state.range(1) == 2)) {
    state.SkipWithError("no wallet");
    return;
  }
  LoadBook(book);
  std::vector<InputRecord> gathered;
  int64_t total = 0;
  CollectSpendableInputs(gathered, total);
  const Result expected = GatherAndFund(nullptr, CollectSpendableInputs, FundPayment, gather, gathered);
  Result got;
  for (auto _ : state) {
    got = transcribed ? GatherAndFund(&state, transcription::CollectSpendableInputs, transcription::FundPayment, gather,
                                      gathered)
                      : GatherAndFund(&state, CollectSpendableInputs, FundPayment, gather, gathered);
    benchmark::DoNotOptimize(got);
  }
  if (got.ok != expected.ok || got.inputs != expected.inputs || got.fee != expected.fee ||
      got.outputs.size() != expected.outputs.size())
    state.SkipWithError("the transcription funded otherwise");
  state.counters["candidates"] = static_cast<double>(gathered.size());
  state.counters["inputs"] = static_cast<double>(got.inputs);
  state.counters["paid"] = got.ok;
  SetSteadyClockForTest(nullptr);
}

void BM_Funding(benchmark::State& state) { RunFunding(state, false); }
void BM_FundingTranscribed(benchmark::State& state) { RunFunding(state, true); }

// Args: book (0 tiny, 1 mixed); 0 FundPayment alone, 1 gathering too, 2 gathering with reserve files.
void FundingArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"mixed", "gather"})->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Funding)->Apply(FundingArgs);
BENCHMARK(BM_FundingTranscribed)->Apply(FundingArgs)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
