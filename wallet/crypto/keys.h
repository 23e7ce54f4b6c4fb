// secp256k1 keys: the curve shared by the engine, public keys of private keys, and key paths.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <secp256k1.h>

// Five BIP32 indexes from the master key down; an index with the top bit set is hardened.
using KeyPath = std::array<uint32_t, 5>;

// The top bit of a hardened BIP32 index.
constexpr uint32_t kHardenedIndex = 0x80000000u;

// The wallet's path 44'/236'/account'/0/index (account is hardened here, index is not).
KeyPath WalletKeyPath(uint32_t account, uint32_t index);

// The libsecp256k1 context of every curve operation: made and randomised once per process, then only read, so
// any thread may use it. Null only when the library cannot make or randomise it (every operation then fails).
const secp256k1_context* Secp256k1Context();

// OpenSSL's view of the curve, for code that reads points and signatures with OpenSSL: the group, made once per
// process; never null unless the library lacks the curve.
const EC_GROUP* Secp256k1Group();
// The order n of the group and floor(n/2), made once per process.
const BIGNUM* Secp256k1Order();
const BIGNUM* Secp256k1HalfOrder();

// Compressed public key (33 bytes) of a 32-byte big-endian scalar; false when a curve step fails.
bool PubkeyFromPrivBytes(const uint8_t priv[32], uint8_t pub[33]);
// pubHex is cleared first; true with 66 lower-case hex digits when privHex decodes to exactly
// 32 bytes and every curve operation succeeds.
bool PubkeyFromPrivHex(const std::string& privHex, std::string& pubHex);
// A SEC1 public key of 33 or 65 bytes read into the library's form; false when it is not a point of the curve.
bool ParsePubkey(const uint8_t* octets, size_t length, secp256k1_pubkey& point);
// The compressed form (33 bytes) of a SEC1 public key of 33 or 65 bytes; false when it is not a point of the curve.
bool CompressPubkey(const uint8_t* octets, size_t length, uint8_t out[33]);
