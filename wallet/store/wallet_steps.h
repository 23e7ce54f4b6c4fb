// The steps the layers above the store take when the wallet loads, is cleared or is forgotten. Each layer
// registers its own from the file that owns the state they touch, so the store names nothing above it and a
// program that links that state also runs its steps.
#pragma once

#include <string>

// Steps run in rank order, then in the order they were registered.
constexpr int kChainStepRank = 1;
constexpr int kIdentityStepRank = 2;
constexpr int kPayStepRank = 3;

// Any of them may be null. Every step runs with g_walletMutex held.
struct WalletSteps {
  void (*load)() = nullptr;    // a wallet has loaded and its keys are derived
  void (*clear)() = nullptr;   // the wallet state was wiped (before a load, after a failed one, on a forget)
  void (*forget)() = nullptr;  // the wallet is forgotten, after the clear
  void (*ordAddress)(const std::string& address) = nullptr;  // the HD keys gave this ordinals address
};

enum class WalletEvent { kLoad, kClear, kForget };

// Adds a layer's steps; true, so that a static registrar can hold the answer.
bool RegisterWalletSteps(int rank, const WalletSteps& steps);
// Runs the steps of that event that are not null.
void RunWalletSteps(WalletEvent event);
void RunOrdAddressSteps(const std::string& address);
