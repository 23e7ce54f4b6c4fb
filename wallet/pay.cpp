#include "wallet/pay.h"

// Funding, signing and broadcasting are not part of this build yet: nothing is paid.
std::string PayOutputs(std::unique_lock<std::recursive_mutex>&, const std::vector<TxOutput>&) {
  return "error: payments are not available in this build.";
}
