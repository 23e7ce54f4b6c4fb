// Speed of loading the wallet file and of listing the wallet's receive addresses.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "wallet/crypto/bip32.h"
#include "wallet/crypto/keys.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/kivo_files.h"
#include "wallet/store/wallet_addresses.h"
#include "wallet/store/wallet_store.h"

namespace {

const char kMnemonic[] =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// A data folder in /tmp holding one bound HD wallet whose recv[1] is recv1.
std::string SetUpWallet(uint32_t recv1) {
  char tmpl[] = "/tmp/hd_wallet_bench.XXXXXX";
  const char* base = mkdtemp(tmpl);
  if (base == nullptr) return "";
  setenv("LOCALAPPDATA", base, 1);
  const std::string id = "w1700000000000";
  std::string folder = WalletFolderPath(DataFolder(), id);
  os::MakeDirectories(folder);
  nlohmann::json doc{{"mnemonic", kMnemonic}, {"version", 2}, {"backup", false},
                     {"recv", {0, recv1, 0, 0, 0, 0}}, {"show", 0}};
  os::WriteFileAtomic(WalletFileIn(DataFolder(), id), JsonText(doc), 0600);
  g_boundWalletId = id;
  return id;
}

// A full load: read and check the file, PBKDF2, the receive, identity and ordinals keys.
void BM_EnsureWalletLoaded(benchmark::State& state) {
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  if (SetUpWallet(0).empty()) state.SkipWithError("no temporary folder");
  for (auto _ : state) {
    ForgetWallet();
    benchmark::DoNotOptimize(EnsureWalletLoaded());
  }
  ForgetWallet();
}
BENCHMARK(BM_EnsureWalletLoaded)->Unit(benchmark::kMillisecond);

// The call at the start of every wallet operation once the wallet is loaded.
void BM_EnsureWalletLoadedWhenLoaded(benchmark::State& state) {
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  if (SetUpWallet(0).empty()) state.SkipWithError("no temporary folder");
  ForgetWallet();
  EnsureWalletLoaded();
  for (auto _ : state) benchmark::DoNotOptimize(EnsureWalletLoaded());
  ForgetWallet();
}
BENCHMARK(BM_EnsureWalletLoadedWhenLoaded);

// 1,000 receive addresses (and the identity address) of a loaded wallet: with firstWalk the first walk after its
// load (every receive key derived), otherwise a later one, from the kept receive keys.
void ListAddresses1000(benchmark::State& state, bool firstWalk) {
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  if (SetUpWallet(999).empty()) state.SkipWithError("no temporary folder");
  ForgetWallet();
  EnsureWalletLoaded();
  std::vector<std::string> out;
  for (auto _ : state) {
    if (firstWalk) {
      state.PauseTiming();
      ForgetReceiveKeys();
      state.ResumeTiming();
    }
    ListWalletAddresses(out);
    benchmark::DoNotOptimize(out.data());
  }
  ForgetWallet();
}
void BM_ListWalletAddresses1000FirstWalk(benchmark::State& state) { ListAddresses1000(state, true); }
void BM_ListWalletAddresses1000(benchmark::State& state) { ListAddresses1000(state, false); }
BENCHMARK(BM_ListWalletAddresses1000FirstWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListWalletAddresses1000)->Unit(benchmark::kMillisecond);

// The same 1,000 addresses by walking each whole path from the master key, for comparison.
void BM_FullWalk1000(benchmark::State& state) {
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  if (SetUpWallet(999).empty()) state.SkipWithError("no temporary folder");
  ForgetWallet();
  EnsureWalletLoaded();
  std::string priv, pub, address;
  for (auto _ : state) {
    for (uint32_t i = 0; i < 1000; ++i) benchmark::DoNotOptimize(DeriveKeyAtPath(WalletKeyPath(1, i), priv, pub, address));
  }
  ForgetWallet();
}
BENCHMARK(BM_FullWalk1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
