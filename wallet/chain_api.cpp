#include "wallet/chain_api.h"

// Until the chain reads land no list can be read.

bool FetchAddressUtxos(const std::string&, std::vector<Utxo>& utxos, std::string& error, bool* confirmedOk) {
  utxos.clear();
  if (confirmedOk) *confirmedOk = false;
  error = "chain reads are not available in this build.";
  return false;
}
