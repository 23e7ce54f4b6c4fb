// Hex text of bytes: written in lower case, read strictly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Lower-case hex, two digits a byte, most significant nibble first; "" for length 0.
std::string BytesToHex(const uint8_t* data, size_t length);
// Strict hex reader: upper or lower case digits only, even length. Anything else (odd
// length, a blank, "0x", a separator) gives an empty vector, as does an empty text.
std::vector<uint8_t> HexToBytes(const std::string& hex);
