// The identity layer's signatures: signing a text with the wallet's identity key, and checking such
// signatures, keys and hex texts that come from other players' records and from the service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Signs text with the identity key (m/44'/236'/100'/0/0) of the loaded HD wallet, over the signed-message
// digest. Takes g_walletMutex itself. Outputs cleared first; true with the identity key (66 hex) and the
// signature (base64 of r || s, 88 characters); false with "Kivo HD wallet not connected", "could not derive
// Kivo identity key" or "Kivo identity sign failed".
bool IdentitySign(const std::string& text, std::string& pubHex, std::string& signatureBase64, std::string& error);
// True when signatureBase64 (r || s, or a byte then r || s) verifies for text under the key in pubHex over
// the signed-message digest, SHA-256(text) or SHA-256(SHA-256(text)). Never throws.
bool VerifySignedMessage(const std::string& text, const std::string& pubHex, const std::string& signatureBase64);
// Plain ECDSA verification on secp256k1 of a 32-byte digest (high S accepted); signature is r || s (64 bytes)
// or an ignored byte then r || s (65); pubkey is a 33- or 65-byte SEC1 point. Anything else is false.
bool EcdsaVerifyDigest(const uint8_t digest[32], const std::vector<uint8_t>& signature,
                       const std::vector<uint8_t>& pubkey);
// The key's compressed form as 66 lower-case hex digits: 33 bytes starting 02/03 as they are, 65 bytes
// starting 04 when on the curve; otherwise "".
std::string CompressedPubkeyHex(const std::vector<uint8_t>& pubkey);
// Hex to bytes, tolerating white space at both ends and a "0x"/"0X" prefix; an empty remainder gives no
// bytes and true. false for odd length, inner white space or a non-hex pair (bytes then unusable).
bool HexDecode(const std::string& text, std::vector<uint8_t>& bytes);
