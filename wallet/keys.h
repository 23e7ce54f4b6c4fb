// secp256k1 keys: the curve shared by the engine, public keys of private keys, and key paths.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <openssl/bn.h>
#include <openssl/ec.h>

// Five BIP32 indexes from the master key down; an index with the top bit set is hardened.
using KeyPath = std::array<uint32_t, 5>;

// The top bit of a hardened BIP32 index.
constexpr uint32_t kHardenedIndex = 0x80000000u;

// The wallet's path 44'/236'/account'/0/index (account is hardened here, index is not).
KeyPath WalletKeyPath(uint32_t account, uint32_t index);

// The secp256k1 group, made once per process; never null unless the library lacks the curve.
const EC_GROUP* Secp256k1Group();
// The order n of the group and floor(n/2), made once per process.
const BIGNUM* Secp256k1Order();
const BIGNUM* Secp256k1HalfOrder();

// Compressed public key (33 bytes) of a 32-byte big-endian scalar; false when a curve step fails.
bool PubkeyFromPrivBytes(const uint8_t priv[32], uint8_t pub[33]);
// pubHex is cleared first; true with 66 lower-case hex digits when privHex decodes to exactly
// 32 bytes and every curve operation succeeds.
bool PubkeyFromPrivHex(const std::string& privHex, std::string& pubHex);
