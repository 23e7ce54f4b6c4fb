#include "wallet/pay/funding.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include <openssl/crypto.h>

#include "wallet/chain/utxo_caches.h"
#include "wallet/crypto/ascii.h"
#include "wallet/crypto/base58.h"
#include "wallet/crypto/bip32.h"
#include "wallet/pay/pay_journal.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/wallet_addresses.h"

namespace {

// Offers the outputs of the address's cache entry when it is complete; an incomplete entry offers nothing.
void OfferCachedOutputs(InputCollection& c, const std::unordered_map<std::string, const UtxoCacheEntry*>& entries,
                        const std::string& address, const std::string& privHex, const std::string& pubHex,
                        const uint8_t hash160[20]) {
  const auto it = entries.find(address);
  if (it == entries.end() || !it->second->complete) return;
  for (const Utxo& u : it->second->utxos) ConsiderInput(c, u, privHex, pubHex, hash160, address);
}

int64_t Estimate(size_t inputCount, const std::vector<TxOutput>& outputs) {
  return static_cast<int64_t>(EstimatedTransactionSize(inputCount, outputs));
}

}  // namespace

InputCollection::InputCollection() {
  std::vector<std::string> locks;
  LoadOfferLocks(locks);
  offerLocks.insert(locks.begin(), locks.end());
  inDoubt = UnsettledInputKeys();
}

bool CollectSpendableInputs(std::vector<InputRecord>& inputs, int64_t& total) {
  int64_t awaiting = 0;
  return CollectSpendableInputsAndWaiting(inputs, total, awaiting);
}

bool CollectSpendableInputsAndWaiting(std::vector<InputRecord>& inputs, int64_t& total, int64_t& awaitingIndexer) {
  inputs.clear();
  total = 0;
  awaitingIndexer = 0;
  InputCollection c;
  // Each address's entry by its address (the caches keep at most one an address).
  std::unordered_map<std::string, const UtxoCacheEntry*> entries;
  size_t candidates = g_pendingOutputs.size();
  for (const UtxoCacheEntry& e : g_utxoCache) {
    entries.emplace(e.address, &e);
    candidates += e.utxos.size();
  }
  c.selected.reserve(candidates);
  c.selectedKeys.reserve(candidates);

  if (!g_mnemonic.empty()) {
    ForEachReceiveKey([&](uint32_t, const std::string& privHex, const std::string& pubHex, const uint8_t hash160[20]) {
      const std::string address = AddressFromHash160(hash160);
      if (!address.empty()) OfferCachedOutputs(c, entries, address, privHex, pubHex, hash160);
    });
  }
  {
    std::string privHex, pubHex, address;
    uint8_t hash160[20];
    if (DeriveKeyAtPath(WalletKeyPath(100, 0), privHex, pubHex, address) && DecodeAddress(address, hash160))
      OfferCachedOutputs(c, entries, address, privHex, pubHex, hash160);
    if (!privHex.empty()) OPENSSL_cleanse(&privHex[0], privHex.size());
  }
  AddPendingInputs(c);

  if (c.selected.empty()) {
    // Nothing spendable is known here: the own outputs of the last transaction may still be unspent.
    if (RecoverTxOutputs(g_lastBroadcastTxid)) {
      AddPendingInputs(c);
    } else if (RecoverTxOutputs(g_lastPaidTxid)) {
      AddPendingInputs(c);
    }
  }
  inputs = std::move(c.selected);
  total = c.total;
  awaitingIndexer = c.awaitingIndexer;
  return !inputs.empty();
}

std::string IndexerWaitText(int64_t awaitingIndexer) {
  return "the ordinals indexer cannot be read, so " + std::to_string(awaitingIndexer) +
         " sats not yet checked for inscriptions are held back. Try again in a minute.";
}

void ConsiderInput(InputCollection& c, const Utxo& u, const std::string& privHex, const std::string& pubHex,
                   const uint8_t hash160[20], const std::string& address) {
  if (!IsTxidHex(u.txid)) return;
  if (IsOutpointSpent(u.txid, u.vout)) return;
  if (address.empty() ? IsProtectedAnywhere(u) : IsUtxoProtected(address, u)) return;
  // For a txid of hex digits the reserve key and the offer-lock key are one text: lower case, '_', vout.
  const std::string vout = std::to_string(u.vout);
  const std::string lockKey = LowerAscii(u.txid) + "_" + vout;
  if (c.emporium.IsReservedKey(lockKey)) return;
  if (c.gallery.IsReservedKey(lockKey)) return;
  if (c.offerLocks.count(lockKey)) return;
  // The same outpoint in either letter case or byte order: for 64-digit txids that is the key of the txid
  // or the key of its reversal among the selected inputs' keys.
  std::string key = OutpointKey(u.txid, u.vout);
  if (c.inDoubt.count(key)) return;
  if (c.selectedKeys.count(key) || c.selectedKeys.count(ReverseTxidHex(u.txid) + ":" + vout)) return;
  if (IsUtxoAwaitingIndexer(address, u)) {
    if (c.awaitingKeys.insert(key).second) c.awaitingIndexer += u.value;
    return;
  }

  InputRecord input;
  input.txid = u.txid;
  input.vout = u.vout;
  input.value = u.value;
  input.privHex = privHex;
  input.pubHex = pubHex;
  std::memcpy(input.hash160, hash160, 20);
  c.selected.push_back(std::move(input));
  c.total += u.value;
  c.selectedKeys.insert(std::move(key));
}

void AddPendingInputs(InputCollection& c) {
  // ConsiderInput leaves the pending outputs as they are, so they are walked in place.
  for (const PendingOutput& p : g_pendingOutputs)
    ConsiderInput(c, {p.txid, p.vout, p.value}, p.privHex.empty() ? g_walletPrivHex : p.privHex,
                  p.pubHex.empty() ? g_walletPubHex : p.pubHex, p.hash160, "");
}

bool TryAddInput(std::vector<InputRecord>& selected, const std::vector<TxOutput>&, int64_t& total,
                 InputRecord candidate) {
  if (!IsTxidHex(candidate.txid)) return false;
  total += candidate.value;
  selected.push_back(std::move(candidate));
  return true;
}

bool FundPayment(std::vector<InputRecord>& candidates, std::vector<TxOutput>& txOutputs,
                 const uint8_t changeHash160[20], const std::vector<TxOutput>& requested, int64_t& fee,
                 std::string& error) {
  fee = 0;
  error.clear();
  txOutputs = requested;
  if (txOutputs.empty()) {
    error = "nothing to pay.";
    return false;
  }
  int64_t sum = 0;
  for (const TxOutput& output : txOutputs) {
    if (output.value < 0 || output.script.empty()) {
      error = "invalid inscription output.";
      return false;
    }
    sum += output.value;  // 0 is allowed: data outputs carry nothing
  }

  // Greedy: candidates in their order until they cover the outputs, the estimated fee and a change output.
  // The estimate's size follows from the input count, so it is counted, not written out, for every input.
  // The candidates not taken are dropped, so each one taken is moved, not copied.
  std::vector<InputRecord> selected;
  selected.reserve(std::min<size_t>(candidates.size(), 1024));
  int64_t total = 0;
  for (InputRecord& candidate : candidates) {
    if (!TryAddInput(selected, txOutputs, total, std::move(candidate))) continue;
    if (total >= sum + Estimate(selected.size(), txOutputs) + CHANGE_OUTPUT_SIZE) break;
  }
  candidates = std::move(selected);

  const int64_t fee0 = std::max<int64_t>(Estimate(candidates.size(), txOutputs), 1);
  const int64_t change0 = total - sum - fee0;
  fee = fee0;
  if (change0 >= 1) {
    txOutputs.push_back({change0, P2pkhScript(changeHash160)});
    const int64_t fee1 = std::max<int64_t>(Estimate(candidates.size(), txOutputs), 1);
    const int64_t change1 = total - sum - fee1;
    if (change1 >= 1) {
      txOutputs.back().value = change1;
      fee = fee1;
    } else {
      txOutputs.pop_back();  // the leftover goes to the miners with the fee
    }
  }
  if (total >= sum + fee) return true;
  error = "insufficient funds. Need " + std::to_string(sum + fee) + " sats, you have " + std::to_string(total) +
          " in your Kivo wallet.";
  return false;
}
