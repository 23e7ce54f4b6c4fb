// The unspent output, as the chain reads give it and the caches keep it.
#pragma once

#include <cstdint>
#include <string>

// One unspent output.
struct Utxo {
  std::string txid;   // 64 hex digits as the service wrote them (case kept)
  uint32_t vout = 0;
  int64_t value = 0;  // satoshis, 1 to MAX_SATOSHIS
};

// 21,000,000 BSV in satoshis: no real output holds more, so a larger value from outside is dropped.
constexpr int64_t MAX_SATOSHIS = 2100000000000000LL;

// Exactly 64 hexadecimal digits, either case: the only txid that goes into a URL.
bool IsTxidHex(const std::string& text);
