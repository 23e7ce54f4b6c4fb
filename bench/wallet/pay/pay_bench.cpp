// Speed of an entry payment from wallets that have given out 5, 1,000 and 10,000 receive addresses, against the
// stand-in chain with no added latency: the first payment after the wallet is loaded (every address read, the
// receive keys derived) and the second one right after it. The counter "threads" is the most threads alive at
// once beside those alive before the payment.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "tests/stand_ins/https_stand_in.h"
#include "tests/stand_ins/stand_in_chain.h"
#include "tests/support/thread_watch.h"
#include "wallet/pay/paid_actions.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/wallet_store.h"

namespace {

namespace chain = stand_in::chain;

const char kMnemonic[] =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

using thread_watch::ThreadWatch;

// A fresh data folder and chain, and the HD wallet with receive addresses 0..count-1 loaded and bound; its main
// address (receive key 0) holds one coin.
bool LoadWallet(uint32_t count, std::string& dataDir) {
  char tmpl[] = "/tmp/pay_bench.XXXXXX";
  const char* base = mkdtemp(tmpl);
  if (base == nullptr) return false;
  dataDir = base;
  setenv("LOCALAPPDATA", base, 1);
  chain::Reset();
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  ForgetWallet();
  g_mnemonic = kMnemonic;
  g_isHdWallet = true;
  g_recvCounters[1] = count - 1;
  if (!DeriveWalletKeys()) return false;
  g_boundWalletId = "w1700000000000";
  return !chain::Fund(g_walletAddress, 1000000).txid.empty();
}

void Forget(const std::string& dataDir) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    ForgetWallet();
    g_boundWalletId.clear();
  }
  if (!dataDir.empty()) std::filesystem::remove_all(dataDir);
}

bool PayEntry(benchmark::State& state, double& seconds, int& threads) {
  ThreadWatch watch;
  const auto start = std::chrono::steady_clock::now();
  const std::string result = PayArcadeEntry(ARCADE_HOUSE_ADDRESS, ARCADE_POT_ADDRESS);
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  threads = watch.Stop();
  if (result.rfind("success: ", 0) != 0) {
    state.SkipWithError(result.c_str());
    return false;
  }
  return true;
}

// second: time the payment that follows the first one instead of the first.
void EntryPayment(benchmark::State& state, bool second) {
  const uint32_t count = static_cast<uint32_t>(state.range(0));
  int mostThreads = 0;
  for (auto _ : state) {
    std::string dataDir;
    if (!LoadWallet(count, dataDir)) {
      state.SkipWithError("the wallet could not be set up");
      break;
    }
    double seconds = 0;
    int threads = 0;
    bool ok = PayEntry(state, seconds, threads);
    if (ok && second) ok = PayEntry(state, seconds, threads);
    Forget(dataDir);
    if (!ok) break;
    state.SetIterationTime(seconds);
    if (threads > mostThreads) mostThreads = threads;
  }
  state.counters["threads"] = mostThreads;
}

void BM_FirstEntryPayment(benchmark::State& state) { EntryPayment(state, false); }
void BM_SecondEntryPayment(benchmark::State& state) { EntryPayment(state, true); }
BENCHMARK(BM_FirstEntryPayment)->Arg(5)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_SecondEntryPayment)->Arg(5)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string why;
  stand_in::SetRequestsPerConnection(100);
  if (!stand_in::Start(&why)) {
    std::fprintf(stderr, "the stand-in did not start: %s\n", why.c_str());
    return 1;
  }
  chain::Install();
  benchmark::RunSpecifiedBenchmarks();
  stand_in::Stop();
  benchmark::Shutdown();
  return 0;
}
