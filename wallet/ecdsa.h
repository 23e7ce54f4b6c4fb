// ECDSA on secp256k1: DER signatures of a 32-byte digest with a low S.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Signs the digest as given (no further hashing) with a fresh library nonce; s is normalised to
// s <= n/2. der is cleared first; false with der empty when the key is not 32 bytes or a step fails.
bool EcdsaSignDigestBytes(const uint8_t priv[32], const uint8_t digest[32], std::vector<uint8_t>& der);
// As EcdsaSignDigestBytes, with the key's compressed public point given by the caller (saving
// the point multiplication that computes it); the signature is made with priv alone.
bool EcdsaSignDigestForKeyPair(const uint8_t priv[32], const uint8_t pub[33], const uint8_t digest[32],
                               std::vector<uint8_t>& der);
// As EcdsaSignDigestBytes with the key as 64 hex digits; any other decoded length gives false.
bool EcdsaSignDigest(const std::string& privHex, const uint8_t digest[32], std::vector<uint8_t>& der);
