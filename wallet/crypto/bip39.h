// BIP39 mnemonics: the English word list, the 12-word check and the seed.
#pragma once

#include <cstdint>
#include <string>

// The published BIP39 English list in list order (index 0 "abandon", 2047 "zoo").
extern const char* const kBip39EnglishWords[2048];

// The BIP39 check of a text: exactly 12 known words (split at spaces and tabs, ASCII lower-cased)
// whose 4-bit checksum matches the top bits of SHA-256 of the 128-bit entropy.
bool MnemonicIsValid(const std::string& mnemonic);
// seed = PBKDF2-HMAC-SHA512(the mnemonic's bytes as given, salt "mnemonic" + passphrase, 2048 rounds).
// The wallet passes an empty passphrase; false (seed wiped) when the library fails.
bool Bip39Seed(const std::string& mnemonic, const std::string& passphrase, uint8_t seed[64]);
