// Base58Check P2PKH addresses (version byte 0x00), the hash160 of a key and the P2PKH locking script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Plain Base58 (Bitcoin alphabet) of the bytes, one '1' for each leading zero byte.
std::string Base58Encode(const uint8_t* data, size_t length);
// The P2PKH address of a hash160: Base58Check of 0x00, the hash160 and its 4-byte checksum.
std::string AddressFromHash160(const uint8_t hash160[20]);
// The P2PKH address of a compressed public key in hex; "" unless the hex decodes to exactly 33 bytes.
std::string AddressFromPubkeyHex(const std::string& pubHex);
// The 25-byte locking script OP_DUP OP_HASH160 <hash160> OP_EQUALVERIFY OP_CHECKSIG.
std::vector<uint8_t> P2pkhScript(const uint8_t hash160[20]);
// True with hash160 written when the script is exactly 76 A9 14 <20 bytes> 88 AC; else hash160 is untouched.
bool ReadP2pkhScript(const std::vector<uint8_t>& script, uint8_t hash160[20]);
// True with hash160 written when the text is a valid version-0x00 Base58Check address of 26 to 35
// characters; on false hash160 is untouched.
bool DecodeAddress(const std::string& address, uint8_t hash160[20]);
