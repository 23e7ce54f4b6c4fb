// Reads of the chain through WhatsOnChain: unspent outputs and transactions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Utxo {
  std::string txid;   // as the service wrote it
  uint32_t vout = 0;
  int64_t value = 0;  // satoshis, at least 1
};

// The unspent outputs of one address; utxos cleared first; on false, error holds the reason.
bool FetchAddressUtxos(const std::string& address, std::vector<Utxo>& utxos, std::string& error,
                       bool* confirmedOk = nullptr);
