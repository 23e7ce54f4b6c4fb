/*
 * Keeps one list of step sets sorted by rank and, for each wallet event, walks it from the lowest
 * rank up, calling the function set for that event.
 */
#include "wallet/store/wallet_steps.h"

#include <vector>

namespace {

struct RankedSteps {
  int rank = 0;
  WalletSteps steps;
};

// Built on first use: registrars in other files run during static initialisation, in no fixed order.
std::vector<RankedSteps>& Registry() {
  static std::vector<RankedSteps> registry;
  return registry;
}

}  // namespace

bool RegisterWalletSteps(int rank, const WalletSteps& steps) {
  std::vector<RankedSteps>& registry = Registry();
  // Equal ranks are passed over as well, so a newcomer lands behind its peers: with ranks 1, 2, 3
  // held, another 2 goes in just before the 3.
  auto at = registry.begin();
  while (at != registry.end() && at->rank <= rank) ++at;
  registry.insert(at, RankedSteps{rank, steps});
  return true;
}

void RunWalletSteps(WalletEvent event) {
  for (const RankedSteps& entry : Registry()) {
    void (*step)() = event == WalletEvent::kLoad    ? entry.steps.load
                     : event == WalletEvent::kClear ? entry.steps.clear
                                                    : entry.steps.forget;
    if (step != nullptr) step();
  }
}

void RunOrdAddressSteps(const std::string& address) {
  for (const RankedSteps& entry : Registry()) {
    if (entry.steps.ordAddress != nullptr) entry.steps.ordAddress(address);
  }
}
