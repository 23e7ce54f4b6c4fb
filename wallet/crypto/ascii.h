// ASCII case of texts that name keys, txids and roles.
#pragma once

#include <string>

// "A" to "Z" lower-cased; every other byte (also 0x80 and above) kept.
std::string LowerAscii(std::string text);
