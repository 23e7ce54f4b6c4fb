// The status refresh behind the application's balance thread.
#pragma once

#include <cstdint>
#include <string>

#include "wallet/pay/face_value.h"

struct WalletStatus {
  bool loaded = false;      // a wallet loaded when the refresh began
  bool isHd = false;
  bool utxosKnown = false;  // some address has a complete cache entry or was read in this refresh
  std::string address;      // the main address
  int64_t sats = 0;         // the face value after the refresh; -1 unknown; 0 when it did not get that far
  // WalletFileTag() of the wallet, set only when the refresh ran to its end on that one wallet: so a
  // caller can tell a status of the wallet it asked about from one of a wallet switched meanwhile.
  std::string walletTag;
};

// Reloads the wallet's metadata and paymail state, reads the addresses whose cache is stale with
// g_walletMutex released, merges, and answers with the smoothed balance; then, with no lock held, claims
// the paymail alias at the service and fetches the host role. Nothing is merged or claimed when another
// wallet was loaded meanwhile. Takes and releases g_walletMutex itself; call with no lock held, one at a time.
void RefreshStatus(WalletStatus& out);
