// Input selection and funding: the wallet's spendable coins gathered from the engine's local knowledge
// (the per-address caches and the own outputs of recent broadcasts), each screened against every reason
// not to spend it, then taken greedily in that order until they pay the requested outputs, a fee of one
// satoshi per estimated byte and a change output to the main address. Every call runs on the pay routine's
// thread with g_walletMutex held.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "wallet/chain/chain_api.h"
#include "wallet/crypto/transaction.h"
#include "wallet/pay/reserves.h"

// The bytes of one P2PKH change output (value, length byte, 25-byte script): the allowance for change while
// inputs are taken.
constexpr int64_t CHANGE_OUTPUT_SIZE = 34;

// The state one gathering passes to each candidate test.
struct InputCollection {
  // Starts a gathering: loads the offer locks and names the reserve files, for the bound wallet as it is now.
  InputCollection();

  std::unordered_set<std::string> offerLocks;  // as LoadOfferLocks gives them
  std::unordered_set<std::string> inDoubt;     // inputs of payments whose outcome is not known (both byte orders)
  std::vector<InputRecord> selected;           // the candidates that passed, in order
  int64_t total = 0;                           // their values, satoshis
  std::unordered_set<std::string> selectedKeys;  // OutpointKey of each selected input
  // Coins that passed every other test but wait for the indexer (IsUtxoAwaitingIndexer): their keys and value.
  std::unordered_set<std::string> awaitingKeys;
  int64_t awaitingIndexer = 0;
  ReserveFileView emporium{ReserveFileView::Kind::kEmporium};
  ReserveFileView gallery{ReserveFileView::Kind::kGallery};
};

// Gathers every spendable candidate: receive keys 0 to g_recvCounters[1] (complete cache entries only, in
// list order), the identity key, the pending outputs; when none passes, the own outputs of the last
// broadcast (else of the last paid) transaction are recovered from the chain and offered. inputs and total
// are cleared first; true when at least one candidate passed.
bool CollectSpendableInputs(std::vector<InputRecord>& inputs, int64_t& total);
// The same gathering; awaitingIndexer gets the value of the coins held back only because the indexer has not
// screened them.
bool CollectSpendableInputsAndWaiting(std::vector<InputRecord>& inputs, int64_t& total, int64_t& awaitingIndexer);
// The reason funding gives when coins that wait for the indexer are why it falls short.
std::string IndexerWaitText(int64_t awaitingIndexer);
// Screens one candidate and appends it to c when it passes: a txid of 64 hex digits, not spent (either byte
// order), not inscription-protected (by the address that listed it, or anywhere for an empty address), not
// reserved in the emporium or gallery, not offer-locked, not spent by a payment in doubt, not selected already,
// not waiting for the indexer (such a coin is counted in c.awaitingIndexer instead). No test looks at the value.
// Nothing is erased from the pending outputs here: that happens only when a broadcast is recorded.
void ConsiderInput(InputCollection& c, const Utxo& u, const std::string& privHex, const std::string& pubHex,
                   const uint8_t hash160[20], const std::string& address);
// Offers every pending output, with the main key where the output has none of its own.
void AddPendingInputs(InputCollection& c);
// Adds the candidate to selected (and its value to total) when the transaction stays buildable, which only
// the candidate's txid decides: selected holds only inputs this function added, and outputs never make a
// transaction unbuildable. The candidate is taken by value so that a caller done with it can move it in.
bool TryAddInput(std::vector<InputRecord>& selected, const std::vector<TxOutput>& outputs, int64_t& total,
                 InputRecord candidate);
// Funds the requested outputs from the candidates in their order. On true, candidates holds the chosen
// inputs, txOutputs the requested outputs and then the change output when there is one (a leftover of 1 to
// 34 satoshis after the fee goes to the miners instead), and fee the fee. On false, error holds the reason
// ("nothing to pay.", "invalid inscription output.", "insufficient funds. Need N sats, you have T in your
// Kivo wallet.") and candidates may already hold the selection. fee and error are cleared first.
bool FundPayment(std::vector<InputRecord>& candidates, std::vector<TxOutput>& txOutputs,
                 const uint8_t changeHash160[20], const std::vector<TxOutput>& requested, int64_t& fee,
                 std::string& error);
