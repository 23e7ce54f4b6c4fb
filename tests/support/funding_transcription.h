// Input selection and funding written step by step as the wallet's rules state them, with nothing made
// faster: each candidate reads both reserve files, walks the offer locks and the selected inputs, and every
// input taken serialises the whole estimate again. The tests compare the engine's funding with it, and the
// benchmark measures the engine against it. The one rule it shares with the engine's mend: a pending output
// stays in g_pendingOutputs when it is selected.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "wallet/chain/chain_api.h"
#include "wallet/chain/utxo_caches.h"
#include "wallet/crypto/base58.h"
#include "wallet/crypto/bip32.h"
#include "wallet/crypto/transaction.h"
#include "wallet/pay/reserves.h"
#include "wallet/store/hd_wallet.h"

namespace transcription {

// Gathers the wallet's spendable outputs as inputs, then picks enough of them to pay the requested
// outputs plus a fee of one satoshi per estimated byte. CollectSpendableInputs fills one
// Collection: cached outputs of the derived addresses go in first, then pending ones, and each
// passes the same filter before it joins selected and total. FundPayment takes that list as its
// candidates, so collection has to run first. List order matters, because funding takes candidates
// from the front and stops once they suffice.
struct Collection {
  std::vector<std::string> offerLocks;
  std::vector<InputRecord> selected;
  int64_t total = 0;
};

inline bool Is64Hex(const std::string& txid) {
  return txid.size() == 64 &&
         std::all_of(txid.begin(), txid.end(), [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); });
}

inline void ConsiderInput(Collection& c, const Utxo& u, const std::string& privHex, const std::string& pubHex,
                          const uint8_t hash160[20], const std::string& address) {
  if (!Is64Hex(u.txid)) return;
  if (IsOutpointSpent(u.txid, u.vout)) return;
  // An empty address marks a pending output, which has no cache address to check against, so the
  // lookup that needs none is used instead.
  if (!address.empty() ? IsUtxoProtected(address, u) : IsProtectedAnywhere(u)) return;
  if (IsUtxoAwaitingIndexer(address, u)) return;
  if (IsEmporiumReserved(u.txid, u.vout)) return;
  if (IsGalleryReserved(u.txid, u.vout)) return;
  if (std::find(c.offerLocks.begin(), c.offerLocks.end(), OfferLockKey(u.txid, u.vout)) != c.offerLocks.end()) return;
  // The same outpoint can arrive from both the cache and the pending list, or again on a second
  // pending pass. Without this test its value would count twice in total.
  for (const InputRecord& s : c.selected)
    if (SameOutpoint(s.txid, s.vout, u.txid, u.vout)) return;
  InputRecord input;
  input.txid = u.txid;
  input.vout = u.vout;
  input.value = u.value;
  input.privHex = privHex;
  input.pubHex = pubHex;
  std::memcpy(input.hash160, hash160, 20);
  c.selected.push_back(input);
  c.total += u.value;
}

inline void AddPendingInputs(Collection& c) {
  // Works on a copy, so the loop does not depend on the global list staying unchanged. Each call
  // takes a new copy and so sees entries added since the last one.
  const std::vector<PendingOutput> pending = g_pendingOutputs;
  for (const PendingOutput& p : pending)
    transcription::ConsiderInput(c, {p.txid, p.vout, p.value}, p.privHex.empty() ? g_walletPrivHex : p.privHex,
                  p.pubHex.empty() ? g_walletPubHex : p.pubHex, p.hash160, "");
}

// Offers the outputs of the address's entry, when it has one and it is complete.
inline void OfferAddress(Collection& c, const std::string& address, const std::string& privHex,
                         const std::string& pubHex, const uint8_t hash160[20]) {
  for (const UtxoCacheEntry& e : g_utxoCache) {
    if (e.address != address) continue;
    if (e.complete)
      for (const Utxo& u : e.utxos) transcription::ConsiderInput(c, u, privHex, pubHex, hash160, address);
    // The first entry for the address decides: if it is incomplete, nothing is offered and later
    // entries are not tried.
    return;
  }
}

inline bool CollectSpendableInputs(std::vector<InputRecord>& inputs, int64_t& total) {
  inputs.clear();
  total = 0;
  Collection c;
  LoadOfferLocks(c.offerLocks);
  if (!g_mnemonic.empty()) {
    // The bound is inclusive: a counter of 0 still covers index 0, and 3 covers indexes 0 to 3.
    for (uint64_t i = 0; i <= g_recvCounters[1]; ++i) {
      std::string privHex, pubHex, address;
      uint8_t hash160[20];
      if (!DeriveKeyAtPath(WalletKeyPath(1, static_cast<uint32_t>(i)), privHex, pubHex, address)) continue;
      if (!DecodeAddress(address, hash160)) continue;
      transcription::OfferAddress(c, address, privHex, pubHex, hash160);
    }
  }
  {
    std::string privHex, pubHex, address;
    uint8_t hash160[20];
    if (DeriveKeyAtPath(WalletKeyPath(100, 0), privHex, pubHex, address) && DecodeAddress(address, hash160))
      transcription::OfferAddress(c, address, privHex, pubHex, hash160);
  }
  transcription::AddPendingInputs(c);
  // Recovery is tried only when nothing was selected, and the second txid only when the first call
  // returns false.
  if (c.selected.empty()) {
    if (RecoverTxOutputs(g_lastBroadcastTxid)) {
      transcription::AddPendingInputs(c);
    } else if (RecoverTxOutputs(g_lastPaidTxid)) {
      transcription::AddPendingInputs(c);
    }
  }
  inputs = c.selected;
  total = c.total;
  return !inputs.empty();
}

inline bool TryAddInput(std::vector<InputRecord>& selected, const std::vector<TxOutput>& outputs, int64_t& total,
                        const InputRecord& candidate) {
  if (!Is64Hex(candidate.txid)) return false;
  // Tries the candidate on a copy, so a failed serialisation leaves selected and total as they
  // were and the caller can go on to the next one.
  std::vector<InputRecord> trial = selected;
  trial.push_back(candidate);
  if (SerializeTransaction(trial, outputs, true).empty()) return false;
  selected = trial;
  total += candidate.value;
  return true;
}

inline bool FundPayment(std::vector<InputRecord>& candidates, std::vector<TxOutput>& txOutputs,
                        const uint8_t changeHash160[20], const std::vector<TxOutput>& requested, int64_t& fee,
                        std::string& error) {
  fee = 0;
  error.clear();
  txOutputs = requested;
  if (txOutputs.empty()) {
    error = "nothing to pay.";
    return false;
  }
  int64_t s = 0;
  for (const TxOutput& o : txOutputs)
    if (o.value < 0 || o.script.empty()) {
      error = "invalid inscription output.";
      return false;
    }
  for (const TxOutput& o : txOutputs) s += o.value;
  auto est = [&](const std::vector<InputRecord>& x) { return SerializeTransaction(x, txOutputs, true); };

  std::vector<InputRecord> selected;
  int64_t total = 0;
  for (const InputRecord& candidate : candidates) {
    if (!transcription::TryAddInput(selected, txOutputs, total, candidate)) continue;
    const std::vector<uint8_t> e = est(selected);
    // 34 bytes is the size of a P2PKH output (8 value, 1 length, 25 script), so stopping here
    // leaves room to pay for change. With s = 1000 and an estimate of 192, selection goes on until
    // total reaches 1226.
    if (!e.empty() && total >= s + static_cast<int64_t>(e.size()) + 34) break;
  }
  // The caller's list is cut down to the chosen inputs even if funding fails below.
  candidates = selected;
  const std::vector<uint8_t> e0 = est(selected);
  if (e0.empty()) {
    error = "failed to build transaction.";
    return false;
  }
  const int64_t fee0 = std::max<int64_t>(static_cast<int64_t>(e0.size()), 1);
  const int64_t change0 = total - s - fee0;
  if (change0 >= 1) {
    txOutputs.push_back({change0, P2pkhScript(changeHash160)});
    // est reads txOutputs by reference, so this size includes the change output just added. With s
    // = 1000, fee0 = 192 and total = 1226, change0 is 34, but fee1 is 226 and change1 is 0, so the
    // output is removed again. A total of 1227 keeps a change of 1.
    const int64_t fee1 = std::max<int64_t>(static_cast<int64_t>(est(selected).size()), 1);
    const int64_t change1 = total - s - fee1;
    if (change1 >= 1) {
      txOutputs.back().value = change1;
      fee = fee1;
    } else {
      txOutputs.pop_back();
      fee = fee0;
    }
  } else {
    fee = fee0;
  }
  // Running out of candidates before the 34-byte margin is met can still succeed: a total of 1200
  // covers 1000 + 192 without change.
  if (total >= s + fee) return true;
  error = "insufficient funds. Need " + std::to_string(s + fee) + " sats, you have " + std::to_string(total) +
          " in your Kivo wallet.";
  return false;
}

}  // namespace transcription
