// Speed of the refresh against the stand-in chain with 50 ms of latency on every request: one address alone,
// twenty addresses at once (each its unspent list, the mempool filter, its inscription and token lists), one
// address of 2,500 coins (every page of each list), and the pay refresh of a wallet of twenty addresses with
// empty caches.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "tests/stand_ins/https_stand_in.h"
#include "tests/stand_ins/stand_in_chain.h"
#include "wallet/chain/utxo_caches.h"
#include "wallet/chain/wallet_refresh.h"
#include "wallet/crypto/base58.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/wallet_addresses.h"
#include "wallet/store/wallet_store.h"

namespace {

namespace chain = stand_in::chain;

const char kMnemonic[] =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr int kLatencyMs = 50;

std::vector<std::string> g_addresses;  // the wallet's twenty addresses, each funded
std::string g_bigAddress;               // an address of 2,500 coins, one of them inscribed
constexpr size_t kBigCoins = 2500;

// An HD wallet of 19 receive addresses and the identity address in memory, in a data folder of its own, each
// address holding a coin and every fourth an inscription beside it.
bool SetUpWallet(std::string& dataDir) {
  char tmpl[] = "/tmp/refresh_bench.XXXXXX";
  const char* base = mkdtemp(tmpl);
  if (base == nullptr) return false;
  dataDir = base;
  setenv("LOCALAPPDATA", base, 1);
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  ForgetWallet();
  g_mnemonic = kMnemonic;
  g_isHdWallet = true;
  g_recvCounters[1] = 18;
  if (!DeriveWalletKeys()) return false;
  g_boundWalletId = "w1700000000000";
  ListWalletAddresses(g_addresses);
  for (size_t i = 0; i < g_addresses.size(); ++i) {
    const std::vector<chain::Outpoint> outs = chain::FundMany(g_addresses[i], {5000, 546});
    if (outs.size() != 2) return false;
    if (i % 4 == 0) chain::Inscribe(outs[1]);
  }
  const uint8_t hash160[20] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa,
                                0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x01, 0x02, 0x03, 0x04, 0x05};
  g_bigAddress = AddressFromHash160(hash160);
  const std::vector<chain::Outpoint> big = chain::FundMany(g_bigAddress, std::vector<int64_t>(kBigCoins, 1000));
  if (big.size() != kBigCoins || !chain::Inscribe(big[7])) return false;
  return g_addresses.size() == 20;
}

std::vector<AddressRefreshRecord> Records(size_t count) {
  std::vector<AddressRefreshRecord> records(count);
  for (size_t i = 0; i < count; ++i) records[i].address = g_addresses[i];
  return records;
}

// The reads of count addresses with their protection, as a status refresh makes them.
void BM_RefreshAddressesParallel(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    std::vector<AddressRefreshRecord> records = Records(count);
    RefreshAddressesParallel(records, true);
    for (const AddressRefreshRecord& r : records)
      if (!r.ok || !r.protectionOk) state.SkipWithError("a read failed");
    benchmark::DoNotOptimize(records.data());
  }
}
BENCHMARK(BM_RefreshAddressesParallel)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// One address of 2,500 coins read whole with its protection: three pages of its unspent list, the mempool
// filter, and every page of its inscription list.
void BM_RefreshAddressOf2500Coins(benchmark::State& state) {
  for (auto _ : state) {
    AddressRefreshRecord record;
    record.address = g_bigAddress;
    RefreshOneAddress(record, true);
    if (!record.ok || !record.protectionOk || record.utxos.size() != kBigCoins) state.SkipWithError("a read failed");
    benchmark::DoNotOptimize(record.utxos.data());
  }
}
BENCHMARK(BM_RefreshAddressOf2500Coins)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The pay refresh of the twenty-address wallet whose caches are empty: every address read, then merged.
void BM_RefreshWalletUtxos(benchmark::State& state) {
  std::unique_lock<std::recursive_mutex> lock(g_walletMutex);
  for (auto _ : state) {
    state.PauseTiming();
    ResetUtxoCaches();
    state.ResumeTiming();
    std::string error;
    if (!RefreshWalletUtxos(lock, error)) state.SkipWithError(error.c_str());
  }
  state.counters["entries"] = static_cast<double>(g_utxoCache.size());
}
BENCHMARK(BM_RefreshWalletUtxos)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string why, dataDir;
  if (!stand_in::Start(&why)) {
    std::fprintf(stderr, "the stand-in did not start: %s\n", why.c_str());
    return 1;
  }
  chain::Install();
  chain::SetLatency("", kLatencyMs);
  const bool ready = SetUpWallet(dataDir);
  if (ready) benchmark::RunSpecifiedBenchmarks();
  else std::fprintf(stderr, "the wallet could not be set up\n");
  {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    ForgetWallet();
  }
  stand_in::Stop();
  if (!dataDir.empty()) std::filesystem::remove_all(dataDir);
  benchmark::Shutdown();
  return ready ? 0 : 1;
}
