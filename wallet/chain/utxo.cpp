/*
 * Checks a txid's length, then its digits, cast because isxdigit requires non-negative values.
 */
#include "wallet/chain/utxo.h"

#include <algorithm>
#include <cctype>

bool IsTxidHex(const std::string& text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}
