// Speed of the wallet engine's key and signing paths.
#include <benchmark/benchmark.h>

#include <mutex>
#include <string>
#include <vector>

#include "tests/support/openssl_check.h"
#include "wallet/crypto/bip32.h"
#include "wallet/crypto/bip39.h"
#include "wallet/crypto/ecdsa.h"
#include "wallet/crypto/hex.h"
#include "wallet/crypto/keys.h"
#include "wallet/crypto/transaction.h"
#include "wallet/store/hd_wallet.h"

namespace {

// BM_DeriveKeyAtPath puts this in g_mnemonic itself, so neither benchmark that uses it needs a
// wallet file.
const char kMnemonic[] = "legal winner thank year wave sausage worth useful legal winner thank yellow";
// kPriv and kPub have to stay a pair: BM_EcdsaVerify signs with the first and checks against the
// second, so replacing one alone would time refusals.
const char kPriv[] = "619c335025c7f4012e556c2a58b2506e30b8511b53ade95ea316fd8c3286feb9";
const char kPub[] = "025476c2e83188368da1ff3e292e7acafcdb3566bb0ad253f62fc70f07aeee6357";

void BM_Bip39Seed(benchmark::State& state) {
  uint8_t seed[64];
  for (auto _ : state) {
    benchmark::DoNotOptimize(Bip39Seed(kMnemonic, "", seed));
  }
}
// BIP39 prescribes 2,048 rounds of HMAC-SHA512 for a seed, hence the millisecond unit.
BENCHMARK(BM_Bip39Seed)->Unit(benchmark::kMillisecond);

// One five-level derivation from the cached master key (the seed is computed before timing).
void BM_DeriveKeyAtPath(benchmark::State& state) {
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  g_mnemonic = kMnemonic;
  // Dropped after the mnemonic is set, so that a master key cached from an earlier mnemonic cannot
  // serve the calls below.
  ForgetCachedKeys();
  std::string priv, pub, address;
  DeriveKeyAtPath(WalletKeyPath(1, 0), priv, pub, address);
  uint32_t index = 0;
  for (auto _ : state) {
    // The mask keeps the index in 0..1023 (1024 & 1023 is 0 again), so neighbouring calls ask for
    // different keys and one repeats only after 1,024 calls.
    benchmark::DoNotOptimize(DeriveKeyAtPath(WalletKeyPath(1, index++ & 1023), priv, pub, address));
  }
  // The mnemonic and the cached keys are process-wide; both are cleared so that nothing of this
  // benchmark reaches the next one.
  ForgetCachedKeys();
  g_mnemonic.clear();
}
BENCHMARK(BM_DeriveKeyAtPath)->Unit(benchmark::kMicrosecond);

void BM_EcdsaSign(benchmark::State& state) {
  uint8_t digest[32] = {7};
  std::vector<uint8_t> der;
  for (auto _ : state) {
    benchmark::DoNotOptimize(EcdsaSignDigest(kPriv, digest, der));
    // A new digest for each signature; the byte wraps from 255 to 0, which gives 256 different
    // digests before the first one returns.
    ++digest[0];
  }
}
BENCHMARK(BM_EcdsaSign)->Unit(benchmark::kMicrosecond);

void BM_EcdsaVerify(benchmark::State& state) {
  uint8_t digest[32] = {7};
  std::vector<uint8_t> der;
  // Signing and decoding the public key happen once, ahead of the loop, so only the verification
  // is timed.
  EcdsaSignDigest(kPriv, digest, der);
  const std::vector<uint8_t> pub = HexToBytes(kPub);
  for (auto _ : state) {
    benchmark::DoNotOptimize(OpensslVerifyDer(pub, digest, der));
  }
}
BENCHMARK(BM_EcdsaVerify)->Unit(benchmark::kMicrosecond);

// A transaction to sign, with one hash160 for all inputs because a single key signs every one of
// them.
struct BigTransaction {
  std::vector<InputRecord> inputs;
  std::vector<TxOutput> outputs;
  uint8_t hash160[20];
};

BigTransaction MakeTransaction(size_t count) {
  BigTransaction tx;
  for (size_t i = 0; i < count; ++i) {
    InputRecord input;
    // 56 letters and the first four bytes of i as 8 digits make the 64 digits of a txid. On a
    // little-endian machine i = 1 ends in "01000000", so the inputs differ from each other.
    input.txid = std::string(56, 'a') + BytesToHex(reinterpret_cast<const uint8_t*>(&i), 4);
    input.vout = static_cast<uint32_t>(i % 3);
    input.value = 1000 + static_cast<int64_t>(i);
    tx.inputs.push_back(input);
  }
  std::vector<uint8_t> hash = HexToBytes("1d0f172a0ecb48aee1be1f2687d2963ae33f71a1");
  std::copy(hash.begin(), hash.end(), tx.hash160);
  // The scripts are filler with the 25-byte length of a standard pay-to-public-key-hash script;
  // length matters here, as outputs are hashed and not run.
  tx.outputs = {{500000, std::vector<uint8_t>(25, 0x76)}, {1234, std::vector<uint8_t>(25, 0x76)}};
  return tx;
}

// The signing cost of one input alone (a one-input transaction): the unit of the 1,000-input goal.
void BM_SignOneInput(benchmark::State& state) {
  BigTransaction tx = MakeTransaction(1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(SignInput(tx.inputs[0], tx.inputs, tx.outputs, tx.hash160, kPriv, kPub));
  }
}
BENCHMARK(BM_SignOneInput)->Unit(benchmark::kMicrosecond);

// Every input of a transaction, the three shared hashes computed once (the pay routine's path).
void BM_SignAllInputs(benchmark::State& state) {
  BigTransaction tx = MakeTransaction(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // Computed inside the loop, so each iteration bears the cost of the shared hashes once,
    // whatever the number of inputs.
    SighashHashes hashes;
    ComputeSighashHashes(tx.inputs, tx.outputs, hashes);
    for (InputRecord& input : tx.inputs) {
      benchmark::DoNotOptimize(SignInputWithHashes(input, hashes, tx.hash160, kPriv, kPub));
    }
  }
  // Items are inputs, so the reported rate is signed inputs per second and can be compared between
  // the sizes below.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SignAllInputs)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The same through the per-call form, which rehashes all inputs and outputs for each input.
void BM_SignAllInputsPerCall(benchmark::State& state) {
  BigTransaction tx = MakeTransaction(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    for (InputRecord& input : tx.inputs) {
      // With 1,000 inputs this hashes 1,000 times 1,000 input records per iteration, against 1,000
      // records for the shared hashes: the cost grows with the square of the count.
      benchmark::DoNotOptimize(SignInput(input, tx.inputs, tx.outputs, tx.hash160, kPriv, kPub));
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Run at 1,000 inputs alone, to be set against the same size of BM_SignAllInputs.
BENCHMARK(BM_SignAllInputsPerCall)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
