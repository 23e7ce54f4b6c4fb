// ECDSA on secp256k1: DER signatures of a 32-byte digest with a low S.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Signs the digest as given (no further hashing) in strict DER with s <= n/2; the nonce takes fresh random
// bytes, so two signatures of one digest differ. der is cleared first; false with der empty when the key is
// not a valid scalar or a step fails.
bool EcdsaSignDigestBytes(const uint8_t priv[32], const uint8_t digest[32], std::vector<uint8_t>& der);
// As EcdsaSignDigestBytes with the key as 64 hex digits; any other decoded length gives false.
bool EcdsaSignDigest(const std::string& privHex, const uint8_t digest[32], std::vector<uint8_t>& der);
