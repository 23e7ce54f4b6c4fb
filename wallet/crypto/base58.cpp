/*
 * Writes bytes as Base58 and converts between a hash160, its P2PKH address and its locking script.
 * AddressFromPubkeyHex hashes the key and hands the result to AddressFromHash160, which adds
 * version byte and checksum before Base58Encode turns it into digits. DecodeAddress runs the
 * address steps backwards and copies the hash160 out only after length, version and checksum have
 * passed. The functions keep no state between calls.
 */
#include "wallet/crypto/base58.h"

#include <cstring>

#include "wallet/crypto/hashes.h"
#include "wallet/crypto/hex.h"

namespace {

const char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

int AlphabetValue(char c) {
  const char* at = std::strchr(kAlphabet, c);
  // strchr also matches the terminator of kAlphabet, so a NUL in the text would otherwise count as
  // digit 58.
  if (c == '\0' || at == nullptr) return -1;
  return static_cast<int>(at - kAlphabet);
}

}  // namespace

std::string Base58Encode(const uint8_t* data, size_t length) {
  size_t zeros = 0;
  while (zeros < length && data[zeros] == 0) ++zeros;
  // Schoolbook division by 58 of the big-endian number, collecting remainders.
  std::vector<uint8_t> number(data + zeros, data + length);
  std::string digits;
  // Each pass yields the lowest digit left: the bytes 01 00 (256) give remainder 24 and quotient
  // 4, the next pass gives 4 and an empty quotient, so the text is "5R" once reversed.
  while (!number.empty()) {
    std::vector<uint8_t> quotient;
    quotient.reserve(number.size());
    unsigned remainder = 0;
    for (uint8_t byte : number) {
      unsigned value = remainder * 256 + byte;
      unsigned q = value / 58;
      remainder = value % 58;
      // Leading zeros are dropped so that the number shrinks to empty; with a remainder of at most
      // 57, q never exceeds 255.
      if (!quotient.empty() || q != 0) quotient.push_back(static_cast<uint8_t>(q));
    }
    digits.push_back(kAlphabet[remainder]);
    number.swap(quotient);
  }
  std::string out(zeros, '1');
  out.append(digits.rbegin(), digits.rend());
  return out;
}

std::string AddressFromHash160(const uint8_t hash160[20]) {
  uint8_t payload[25];
  payload[0] = 0x00;
  std::memcpy(payload + 1, hash160, 20);
  uint8_t check[32];
  if (!DoubleSha256(payload, 21, check)) return "";
  std::memcpy(payload + 21, check, 4);
  return Base58Encode(payload, sizeof payload);
}

std::string AddressFromPubkeyHex(const std::string& pubHex) {
  std::vector<uint8_t> pub = HexToBytes(pubHex);
  if (pub.size() != 33) return "";
  uint8_t hash[20];
  if (!Hash160(pub.data(), pub.size(), hash)) return "";
  return AddressFromHash160(hash);
}

std::vector<uint8_t> P2pkhScript(const uint8_t hash160[20]) {
  uint8_t script[25];
  script[0] = 0x76;
  script[1] = 0xA9;
  script[2] = 0x14;
  std::memcpy(script + 3, hash160, 20);
  script[23] = 0x88;
  script[24] = 0xAC;
  return std::vector<uint8_t>(script, script + sizeof script);
}

bool ReadP2pkhScript(const std::vector<uint8_t>& script, uint8_t hash160[20]) {
  if (script.size() != 25 || script[0] != 0x76 || script[1] != 0xA9 || script[2] != 0x14 || script[23] != 0x88 ||
      script[24] != 0xAC)
    return false;
  std::memcpy(hash160, script.data() + 3, 20);
  return true;
}

bool DecodeAddress(const std::string& address, uint8_t hash160[20]) {
  if (address.size() < 26 || address.size() > 35) return false;
  // Big-endian number, little-endian bytes while it is built; 35 digits fit in 26 bytes.
  std::vector<uint8_t> number;
  for (char c : address) {
    int digit = AlphabetValue(c);
    if (digit < 0) return false;
    unsigned carry = static_cast<unsigned>(digit);
    for (uint8_t& byte : number) {
      carry += byte * 58u;
      byte = static_cast<uint8_t>(carry & 0xFF);
      carry >>= 8;
    }
    while (carry != 0) {
      number.push_back(static_cast<uint8_t>(carry & 0xFF));
      carry >>= 8;
    }
  }
  // Leading zero bytes add nothing to the number, so they are restored from the '1' characters;
  // the version byte 0x00 is one of them.
  size_t ones = 0;
  while (ones < address.size() && address[ones] == '1') ++ones;
  std::vector<uint8_t> bytes(ones, 0);
  bytes.insert(bytes.end(), number.rbegin(), number.rend());
  if (bytes.size() != 25 || bytes[0] != 0x00) return false;
  uint8_t check[32];
  if (!DoubleSha256(bytes.data(), 21, check)) return false;
  if (std::memcmp(check, bytes.data() + 21, 4) != 0) return false;
  std::memcpy(hash160, bytes.data() + 1, 20);
  return true;
}
