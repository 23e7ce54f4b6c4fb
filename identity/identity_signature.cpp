/*
 * Signs texts with the wallet's identity key and verifies such signatures against a public key
 * given as hex. Signing derives the key under the wallet mutex, hashes the text, turns the DER
 * signature into the fixed 64-byte r || s form and wraps that in base64. Verification undoes the
 * encodings and tries up to three digests of the text. The hex and base64 readers expect foreign
 * input and report malformed text by returning false.
 */
#include "identity/identity_signature.h"

#include <array>
#include <mutex>

#include <openssl/crypto.h>
#include <secp256k1.h>

#include "identity/signing_strings.h"
#include "wallet/crypto/bip32.h"
#include "wallet/crypto/ecdsa.h"
#include "wallet/crypto/hashes.h"
#include "wallet/crypto/hex.h"
#include "wallet/crypto/keys.h"
#include "wallet/crypto/signed_message.h"
#include "wallet/store/hd_wallet.h"

namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The -1 for a non-hex character must be tested before two digits are combined, or it would be
// mixed into the byte.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The values mirror the order of kBase64Alphabet ('a' is 26, '0' is 52); if the two drift apart,
// encoded signatures no longer decode to the same bytes.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string Base64Encode(const uint8_t* data, size_t length) {
  std::string out;
  // Rounds up to whole groups of four: a 64-byte signature gives (64 + 2) / 3 * 4 = 88 characters,
  // the last two being "=" because one byte is left over.
  out.reserve((length + 2) / 3 * 4);
  for (size_t i = 0; i < length; i += 3) {
    const uint32_t b0 = data[i];
    const uint32_t b1 = i + 1 < length ? data[i + 1] : 0;
    const uint32_t b2 = i + 2 < length ? data[i + 2] : 0;
    const uint32_t group = (b0 << 16) | (b1 << 8) | b2;
    out += kBase64Alphabet[(group >> 18) & 63];
    out += kBase64Alphabet[(group >> 12) & 63];
    out += i + 1 < length ? kBase64Alphabet[(group >> 6) & 63] : '=';
    out += i + 2 < length ? kBase64Alphabet[group & 63] : '=';
  }
  return out;
}

// '=' and white space are skipped wherever they stand; leftover bits at the end are dropped.
bool Base64DecodeLenient(const std::string& text, std::vector<uint8_t>& out) {
  out.clear();
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=' || IsAsciiWhitespace(c)) continue;
    const int v = Base64Value(c);
    if (v < 0) return false;
    // At most 6 bits are pending before a character adds 6 more, so the 24-bit mask drops only
    // bits already written out.
    bits = ((bits << 6) | static_cast<uint32_t>(v)) & 0xFFFFFFu;
    count += 6;
    // Traced for "TWE=": after "TW" 12 bits are pending and 0x4D is written, leaving 4; "E" makes
    // 10, 0x61 is written, and the last 2 bits are dropped.
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<uint8_t>((bits >> count) & 0xFF));
    }
  }
  return true;
}

// r and s of a DER signature, each as 32 big-endian bytes.
bool DerToCompact(const std::vector<uint8_t>& der, uint8_t rs[64]) {
  const secp256k1_context* ctx = Secp256k1Context();
  secp256k1_ecdsa_signature sig;
  // DER numbers vary in length; the compact form pads each to 32 bytes, which the fixed-offset
  // reading in EcdsaVerifyDigest relies on.
  return ctx != nullptr && secp256k1_ecdsa_signature_parse_der(ctx, &sig, der.data(), der.size()) == 1 &&
         secp256k1_ecdsa_signature_serialize_compact(ctx, rs, &sig) == 1;
}

bool SignCompact(const std::string& privHex, const uint8_t digest[32], uint8_t rs[64]) {
  std::vector<uint8_t> der;
  return EcdsaSignDigest(privHex, digest, der) && DerToCompact(der, rs);
}

}  // namespace

bool IdentitySign(const std::string& text, std::string& pubHex, std::string& signatureBase64, std::string& error) {
  pubHex.clear();
  signatureBase64.clear();
  error.clear();
  // Held to the end, so the wallet cannot change between the checks and the derivation. The mutex
  // is recursive, so a thread that already owns it may call this.
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  if (!EnsureWalletLoaded() || !g_isHdWallet) {
    error = "Kivo HD wallet not connected";
    return false;
  }
  if (g_mnemonic.empty()) {
    error = "could not derive Kivo identity key";
    return false;
  }
  std::string priv, pub, address;
  bool derived = DeriveKeyAtPath(WalletKeyPath(100, 0), priv, pub, address);
  if (derived) {
    std::vector<uint8_t> bytes = HexToBytes(priv);
    // Both the text length and the decoded length are checked before the key is used; the decoded
    // copy serves no other purpose and is wiped at once.
    derived = priv.size() == 64 && bytes.size() == 32;
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
  if (!derived) {
    // A string's destructor does not erase its characters, so a partly derived key is wiped by
    // hand on this path too.
    if (!priv.empty()) OPENSSL_cleanse(&priv[0], priv.size());
    error = "could not derive Kivo identity key";
    return false;
  }

  uint8_t rs[64];
  const std::array<uint8_t, 32> digest = BitcoinMessageDigest(text);
  bool signedOk = SignCompact(priv, digest.data(), rs);
  // The fallback signs the plain SHA-256 of the text, a digest that VerifySignedMessage also
  // tries.
  if (!signedOk) {
    uint8_t single[32];
    signedOk = Sha256(reinterpret_cast<const uint8_t*>(text.data()), text.size(), single) &&
               SignCompact(priv, single, rs);
  }
  // Wiped before the result is examined, so success and failure are both covered; the length check
  // above guarantees that priv is not empty.
  OPENSSL_cleanse(&priv[0], priv.size());
  if (!signedOk) {
    error = "Kivo identity sign failed";
    return false;
  }
  pubHex = pub;
  signatureBase64 = Base64Encode(rs, sizeof rs);
  return true;
}

bool EcdsaVerifyDigest(const uint8_t digest[32], const std::vector<uint8_t>& signature,
                       const std::vector<uint8_t>& pubkey) {
  if (pubkey.size() != 33 && pubkey.size() != 65) return false;
  if (signature.size() != 64 && signature.size() != 65) return false;
  const secp256k1_context* ctx = Secp256k1Context();
  secp256k1_pubkey point;
  secp256k1_ecdsa_signature sig;
  // For a 65-byte signature the offset of 1 skips the leading byte, so r always starts at the
  // right place; the length checks above keep the 64-byte read in bounds.
  if (ctx == nullptr || !ParsePubkey(pubkey.data(), pubkey.size(), point) ||
      secp256k1_ecdsa_signature_parse_compact(ctx, &sig, signature.data() + (signature.size() == 65 ? 1 : 0)) != 1)
    return false;
  // Other signers may write a high S; the library checks only the low form, which is the same signature.
  secp256k1_ecdsa_signature_normalize(ctx, &sig, &sig);
  return secp256k1_ecdsa_verify(ctx, &sig, digest, &point) == 1;
}

bool VerifySignedMessage(const std::string& text, const std::string& pubHex, const std::string& signatureBase64) {
  std::vector<uint8_t> pubkey;
  if (!HexDecode(pubHex, pubkey)) return false;
  std::vector<uint8_t> signature;
  if (!Base64DecodeLenient(signatureBase64, signature)) return false;
  if (signature.size() != 64 && signature.size() != 65) return false;

  // The signed-message digest comes first because IdentitySign prefers it; the two plain hashes
  // are computed only when it does not match.
  const std::array<uint8_t, 32> message = BitcoinMessageDigest(text);
  if (EcdsaVerifyDigest(message.data(), signature, pubkey)) return true;
  uint8_t single[32];
  if (!Sha256(reinterpret_cast<const uint8_t*>(text.data()), text.size(), single)) return false;
  if (EcdsaVerifyDigest(single, signature, pubkey)) return true;
  uint8_t twice[32];
  // Hashes the 32 raw bytes of the first digest, not their hex text.
  if (!Sha256(single, sizeof single, twice)) return false;
  return EcdsaVerifyDigest(twice, signature, pubkey);
}

std::string CompressedPubkeyHex(const std::vector<uint8_t>& pubkey) {
  // Only length and prefix are checked here, so a key returned by this branch can still be refused
  // when EcdsaVerifyDigest parses it.
  if (pubkey.size() == 33 && (pubkey[0] == 0x02 || pubkey[0] == 0x03)) return BytesToHex(pubkey.data(), 33);
  if (pubkey.size() != 65 || pubkey[0] != 0x04) return "";
  // The library refuses a point that is not on the curve.
  uint8_t compressed[33];
  return CompressPubkey(pubkey.data(), pubkey.size(), compressed) ? BytesToHex(compressed, sizeof compressed) : "";
}

bool HexDecode(const std::string& text, std::vector<uint8_t>& bytes) {
  bytes.clear();
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsAsciiWhitespace(text[first])) ++first;
  while (last > first && IsAsciiWhitespace(text[last - 1])) --last;
  // The prefix is removed after trimming and before the parity test: " 0x0A " leaves "0A" and
  // gives the single byte 10.
  if (last - first >= 2 && text[first] == '0' && (text[first + 1] == 'x' || text[first + 1] == 'X')) first += 2;
  if ((last - first) % 2 != 0) return false;
  bytes.reserve((last - first) / 2);
  // The even length established above keeps text[i + 1] inside the trimmed range.
  for (size_t i = first; i < last; i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return true;
}
