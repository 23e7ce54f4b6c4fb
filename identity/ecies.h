// Message encryption: the wallet's own encryption key pair, AES-256-CBC encryption of a message part under
// a content key, and ECIES ("BIE1", as the Electrum wallet writes it) to wrap that content key to a public key.
// There is no decryption here: only the recipient (and the sender, through its own wrap) can read a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The key pair at m/44'/236'/101'/0/0 of the loaded HD wallet: pubHex 66 lower-case hex digits (compressed),
// privHex 64. Takes g_walletMutex itself; outputs cleared first. false with "Kivo HD wallet not connected" or
// "could not derive Kivo encryption key".
bool EncryptionKeyPair(std::string& pubHex, std::string& privHex, std::string& error);

// hex(IV) + hex(AES-256-CBC of plain under key, PKCS#7), lower case, with a fresh random IV: 32 + 32 * (n/16 + 1)
// digits for n bytes. "" on any failure.
std::string EncryptBody(const std::string& plain, const uint8_t key[32]);

// outHex (cleared first) = hex of "BIE1" || R || AES-128-CBC(kE, iv, plain) || HMAC-SHA256(kM, all before it),
// where R = e*G for a fresh random e and iv, kE, kM are SHA-512 of the compressed e*P, in that order.
// recipientPubHex is read by HexDecodeLoose and must be a 33- or 65-byte point on secp256k1.
bool EciesEncrypt(const std::string& plain, const std::string& recipientPubHex, std::string& outHex);

// out = priv32 * pub, compressed. false unless priv32 has 32 bytes and pub is a 33- or 65-byte point on the
// curve (out is then wiped).
bool EcdhSharedPoint(const std::vector<uint8_t>& priv32, const std::vector<uint8_t>& pub, uint8_t out[33]);

// AES-128-CBC with PKCS#7 padding; out holds the ciphertext (a multiple of 16 bytes, at least 16).
bool Aes128CbcEncrypt(const uint8_t key[16], const uint8_t iv[16], const uint8_t* data, int length,
                      std::vector<uint8_t>& out);

// Hex of this layer: every white-space byte is dropped wherever it stands, digits of either case, an optional
// "0x"/"0X" first; empty gives no bytes and true. false for an odd length or a pair that is not two hex digits.
bool HexDecodeLoose(const std::string& text, std::vector<uint8_t>& bytes);

// The random bytes of message encryption (content keys, IVs, ephemeral keys); false when the generator fails.
bool EncryptionRandomBytes(uint8_t* out, size_t length);

// ---- Test seam (never set in a release run) ----
// Replaces the library's random generator for EncryptionRandomBytes; an empty function restores it.
using EncryptionRandomSource = std::function<bool(uint8_t* out, size_t length)>;
void SetEncryptionRandomSource(EncryptionRandomSource source);
