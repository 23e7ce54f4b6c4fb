/*
 * Encrypts message text with AES-256-CBC under a content key and wraps short secrets to a public
 * key through a one-time ECDH exchange. For a wrap, the recipient's key is decoded from hex, a
 * random scalar is drawn and multiplied with that key, and SHA-512 of the shared point supplies
 * the IV, the cipher key and the MAC key. The wallet's own key pair is derived separately, under
 * g_walletMutex. IVs and scalars come from one random source, which can be replaced and has its
 * own mutex.
 */
#include "identity/ecies.h"

#include <climits>
#include <cstring>
#include <mutex>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <secp256k1.h>
#include <secp256k1_ecdh.h>

#include "identity/signing_strings.h"
#include "platform/os/os.h"
#include "wallet/crypto/bip32.h"
#include "wallet/crypto/hashes.h"
#include "wallet/crypto/hex.h"
#include "wallet/crypto/keys.h"
#include "wallet/store/hd_wallet.h"

namespace {

// Account level of the key path. Another number would give every wallet a different pair, and
// wraps made to the old public key could not be opened with the new private key.
constexpr uint32_t kEncryptionAccount = 101;
// Draws of the ephemeral key before giving up on a generator that keeps giving zeros.
constexpr int kEphemeralDraws = 8;
const uint8_t kMagic[4] = {'B', 'I', 'E', '1'};

// Guards g_randomSource only while it is copied or replaced, not while it runs.
std::mutex g_randomSourceMutex;
EncryptionRandomSource g_randomSource;

// Reads every byte instead of stopping at the first non-zero one, so the time taken does not
// depend on the secret's content. An empty vector counts as zero.
bool AllZero(const std::vector<uint8_t>& bytes) {
  uint8_t any = 0;
  for (uint8_t b : bytes) any |= b;
  return any == 0;
}

// The cipher decides how many key bytes are read (16 or 32 for the two callers), so key must match
// it; iv is 16 bytes.
bool AesCbcEncrypt(const EVP_CIPHER* cipher, const uint8_t* key, const uint8_t* iv, const uint8_t* data,
                   int length, std::vector<uint8_t>& out) {
  out.clear();
  // The upper bound leaves room for a full padding block within an int. Null data is accepted when
  // length is 0.
  if (cipher == nullptr || length < 0 || length > INT_MAX - 16 || (data == nullptr && length > 0)) return false;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return false;
  // PKCS#7 adds 1 to 16 bytes: 5 bytes become 16, and 16 become 32. The buffer takes the largest
  // case and is trimmed to the real size below.
  out.resize(static_cast<size_t>(length) + 16);
  int written = 0;
  int last = 0;
  // Empty input skips the update, so written stays 0 and the final call puts one whole padding
  // block at the start of out.
  bool ok = EVP_EncryptInit_ex(ctx, cipher, nullptr, key, iv) == 1 &&
            (length == 0 || EVP_EncryptUpdate(ctx, out.data(), &written, data, length) == 1) &&
            EVP_EncryptFinal_ex(ctx, out.data() + written, &last) == 1;
  EVP_CIPHER_CTX_free(ctx);  // wipes the key schedule
  if (ok) out.resize(static_cast<size_t>(written) + static_cast<size_t>(last));
  else out.clear();
  return ok;
}

}  // namespace

bool EncryptionRandomBytes(uint8_t* out, size_t length) {
  EncryptionRandomSource source;
  {
    std::lock_guard<std::mutex> lock(g_randomSourceMutex);
    source = g_randomSource;
  }
  // Called on a copy after the mutex is released, so a source may itself call
  // SetEncryptionRandomSource without a deadlock.
  if (source) return source(out, length);
  // RAND_bytes takes an int length and returns 1 only on success, hence both tests.
  return length <= INT_MAX && RAND_bytes(out, static_cast<int>(length)) == 1;
}

void SetEncryptionRandomSource(EncryptionRandomSource source) {
  std::lock_guard<std::mutex> lock(g_randomSourceMutex);
  g_randomSource = std::move(source);
}

bool EncryptionKeyPair(std::string& pubHex, std::string& privHex, std::string& error) {
  pubHex.clear();
  // Wiped and not just cleared, since the caller's string may still hold an earlier private key.
  os::WipeString(privHex);
  error.clear();
  // Held through the derivation, so the wallet cannot be swapped or forgotten between the check
  // and the use of its mnemonic.
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  if (!EnsureWalletLoaded() || !g_isHdWallet) {
    error = "Kivo HD wallet not connected";
    return false;
  }
  std::string priv, pub, address;
  if (g_mnemonic.empty() || !DeriveKeyAtPath(WalletKeyPath(kEncryptionAccount, 0), priv, pub, address) ||
      priv.empty() || pub.empty()) {
    os::WipeString(priv);
    error = "could not derive Kivo encryption key";
    return false;
  }
  pubHex = pub;
  privHex.swap(priv);   // no second copy of the private key is left behind
  return true;
}

std::string EncryptBody(const std::string& plain, const uint8_t key[32]) {
  if (plain.size() > static_cast<size_t>(INT_MAX)) return "";
  uint8_t iv[16];
  if (!EncryptionRandomBytes(iv, sizeof iv)) return "";
  std::vector<uint8_t> cipher;
  if (!AesCbcEncrypt(EVP_aes_256_cbc(), key, iv, reinterpret_cast<const uint8_t*>(plain.data()),
                     static_cast<int>(plain.size()), cipher)) {
    return "";
  }
  // The IV stands in front because decryption needs it. A 20-byte text gives 32 digits of IV and
  // 64 of ciphertext, 96 in all.
  return BytesToHex(iv, sizeof iv) + BytesToHex(cipher.data(), cipher.size());
}

bool Aes128CbcEncrypt(const uint8_t key[16], const uint8_t iv[16], const uint8_t* data, int length,
                      std::vector<uint8_t>& out) {
  return AesCbcEncrypt(EVP_aes_128_cbc(), key, iv, data, length, out);
}

bool EcdhSharedPoint(const std::vector<uint8_t>& priv32, const std::vector<uint8_t>& pub, uint8_t out[33]) {
  // The library reads 32 scalar bytes from a bare pointer, so the length has to be checked here.
  if (priv32.size() != 32 || (pub.size() != 33 && pub.size() != 65)) return false;
  const secp256k1_context* ctx = Secp256k1Context();
  secp256k1_pubkey point;
  // The shared point itself, compressed, in place of the library's hash of it.
  const secp256k1_ecdh_hash_function compressed = [](unsigned char* output, const unsigned char* x32,
                                                     const unsigned char* y32, void*) -> int {
    // The prefix carries the parity of y: 0x02 when its last byte is even, 0x03 when odd.
    output[0] = static_cast<unsigned char>(0x02 | (y32[31] & 1));
    std::memcpy(output + 1, x32, 32);
    return 1;
  };
  // A point off the curve is refused when it is read, a scalar of zero or of n and above by the multiplication.
  const bool ok = ctx != nullptr && ParsePubkey(pub.data(), pub.size(), point) &&
                  secp256k1_ecdh(ctx, out, &point, priv32.data(), compressed, nullptr) == 1;
  if (!ok) OPENSSL_cleanse(out, 33);
  return ok;
}

bool EciesEncrypt(const std::string& plain, const std::string& recipientPubHex, std::string& outHex) {
  outHex.clear();
  std::vector<uint8_t> recipient;
  // Empty text decodes successfully to no bytes; EcdhSharedPoint then refuses it by its length.
  if (!HexDecodeLoose(recipientPubHex, recipient)) return false;
  if (plain.size() > static_cast<size_t>(INT_MAX - 16)) return false;

  std::vector<uint8_t> ephemeral(32);
  bool ok = false;
  // Only an all-zero draw is repeated. A failing generator ends the loop at once with ok still
  // false.
  for (int draw = 0; draw < kEphemeralDraws && !ok; ++draw) {
    if (!EncryptionRandomBytes(ephemeral.data(), ephemeral.size())) break;
    ok = !AllZero(ephemeral);
  }

  uint8_t ephemeralPub[33];
  uint8_t shared[33];
  uint8_t h[64];   // iv = h[0..16), kE = h[16..32), kM = h[32..64)
  std::vector<uint8_t> cipher;
  std::vector<uint8_t> message;
  // Each step runs only if the one before succeeded, so no buffer is read before it is filled. The
  // IV is not sent: the recipient recomputes it from the same shared point.
  ok = ok && PubkeyFromPrivBytes(ephemeral.data(), ephemeralPub) && EcdhSharedPoint(ephemeral, recipient, shared) &&
       Sha512(shared, sizeof shared, h) &&
       Aes128CbcEncrypt(h + 16, h, reinterpret_cast<const uint8_t*>(plain.data()), static_cast<int>(plain.size()),
                        cipher);
  if (ok) {
    // For a 32-byte plain text: 4 + 33 + 48 + 32 = 117 bytes, or 234 hex digits.
    message.reserve(sizeof kMagic + sizeof ephemeralPub + cipher.size() + 32);
    message.insert(message.end(), kMagic, kMagic + sizeof kMagic);
    message.insert(message.end(), ephemeralPub, ephemeralPub + sizeof ephemeralPub);
    message.insert(message.end(), cipher.begin(), cipher.end());
    uint8_t tag[32];
    // The tag covers the magic, the ephemeral key and the ciphertext, so it is computed before
    // being appended itself.
    ok = HmacSha256(h + 32, 32, message.data(), message.size(), tag);
    if (ok) {
      message.insert(message.end(), tag, tag + sizeof tag);
      outHex = BytesToHex(message.data(), message.size());
    }
  }
  // Failed steps fall through to here too; a return added after the draw would have to wipe these
  // buffers itself.
  OPENSSL_cleanse(ephemeral.data(), ephemeral.size());
  OPENSSL_cleanse(shared, sizeof shared);
  OPENSSL_cleanse(h, sizeof h);
  return ok;
}

bool HexDecodeLoose(const std::string& text, std::vector<uint8_t>& bytes) {
  std::string digits;
  digits.reserve(text.size());
  for (char c : text)
    if (!IsAsciiWhitespace(c)) digits += c;
  // Looked for after white space is gone, so "0 x02" has a prefix as well.
  const size_t first = digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X') ? 2 : 0;
  bytes = HexToBytes(digits.substr(first));
  // No bytes is a success only if no digits followed the prefix: "" and "0x" pass, while "0x1"
  // leaves a digit over and fails.
  return !bytes.empty() || digits.size() == first;
}
