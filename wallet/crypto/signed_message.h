// The Bitcoin Signed Message digest of a text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// 0x18, "Bitcoin Signed Message:\n", the text's byte length as a CompactSize, the text's bytes.
std::vector<uint8_t> BitcoinMessagePreimage(const std::string& text);
// SHA-256 of SHA-256 of the preimage above; all zero bytes only if the library fails.
std::array<uint8_t, 32> BitcoinMessageDigest(const std::string& text);
