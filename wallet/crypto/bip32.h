// BIP32 private derivation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "wallet/crypto/keys.h"

// The master extended key (key then chain code) of a seed: HMAC-SHA512 under "Bitcoin seed".
// false (master wiped) when the library fails; the key is not compared with the curve order.
bool MasterKeyFromSeed(const uint8_t* seed, size_t seedLength, uint8_t master[64]);
// BIP32 CKDpriv of an extended key (key then chain code); false when IL >= n, the child key is
// zero or a library call fails (no retry with the next index).
bool DeriveChildKey(const uint8_t parent[64], uint32_t index, uint8_t child[64]);
// DeriveChildKey of a normal (not hardened) index, with the parent's compressed public key given, so that the
// children of one node share one point multiplication; false for a hardened index.
bool DeriveNormalChildKey(const uint8_t parent[64], const uint8_t parentPub[33], uint32_t index, uint8_t child[64]);
