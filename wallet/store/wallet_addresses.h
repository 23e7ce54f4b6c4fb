// The loaded wallet's own addresses and keys: receive keys 0 to g_recvCounters[1] of
// m/44'/236'/1'/0, then the identity key (an HD wallet), or the one key of a legacy wallet.
// Every call expects g_walletMutex held and the wallet loaded. The receive keys are derived once per wallet load
// (extended when the receive counter grows) and kept, without their private keys, until ForgetReceiveKeys.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "wallet/crypto/transaction.h"

// The key pair of an own address; hash160 receives the address's hash160 whenever it decodes.
// The first own candidate wins; false for an address that does not decode or is not the wallet's.
bool KeysForAddress(const std::string& address, std::string& privHex, std::string& pubHex, uint8_t hash160[20]);
// Is the hash160 the wallet's (or extraHash160, which may be null, or that of one of the inputs).
bool IsOwnHash160(const uint8_t hash160[20], const std::vector<InputRecord>& inputs, const uint8_t* extraHash160);
// Calls visit with each receive key 0 to g_recvCounters[1] of an HD wallet in index order: the key pair in
// hex (the private key wiped once visit returns) and its hash160; an index whose key cannot be made is left out.
void ForEachReceiveKey(
    const std::function<void(uint32_t index, const std::string& privHex, const std::string& pubHex,
                             const uint8_t hash160[20])>& visit);
// The wallet's addresses in candidate order, each once; the ordinals key is never listed.
void ListWalletAddresses(std::vector<std::string>& out);
// Wipes the kept receive keys and their chain node (with the wallet's other secrets, at a load and at a forget).
void ForgetReceiveKeys();
// The name of the wallet's cache files: the bound id, else the identity address, else the main
// address, with every byte but ASCII letters and digits made '_'; at most 80 characters, "wallet" when empty.
std::string WalletFileTag();
