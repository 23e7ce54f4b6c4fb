/*
 * Derives the wallet's encryption key pair, encrypts message bodies with AES-256-CBC and wraps
 * short secrets to a public key with ECIES. EciesEncrypt draws a one-time key, multiplies it with
 * the recipient's point, hashes the result into IV, cipher key and MAC key, then encrypts and
 * appends a tag. All random bytes come through EncryptionRandomBytes, whose source can be replaced
 * under a mutex. Failures come back as false or an empty string.
 */
#include "identity/ecies.h"

#include <climits>
#include <mutex>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "identity/signing_strings.h"
#include "platform/os/os.h"
#include "wallet/bip32.h"
#include "wallet/hashes.h"
#include "wallet/hd_wallet.h"
#include "wallet/hex.h"
#include "wallet/keys.h"

namespace {

constexpr uint32_t kEncryptionAccount = 101;
// Draws of the ephemeral key before giving up on a generator that keeps giving zeros.
constexpr int kEphemeralDraws = 8;
const uint8_t kMagic[4] = {'B', 'I', 'E', '1'};

std::mutex g_randomSourceMutex;
EncryptionRandomSource g_randomSource;

// Reads all bytes without an early exit, so the time does not show where the first non-zero byte
// of a key stands.
bool AllZero(const std::vector<uint8_t>& bytes) {
  uint8_t any = 0;
  for (uint8_t b : bytes) any |= b;
  return any == 0;
}

bool AesCbcEncrypt(const EVP_CIPHER* cipher, const uint8_t* key, const uint8_t* iv, const uint8_t* data,
                   int length, std::vector<uint8_t>& out) {
  out.clear();
  // The upper limit leaves room for a padding block, so the output length still fits the int
  // counts of the library.
  if (cipher == nullptr || length < 0 || length > INT_MAX - 16 || (data == nullptr && length > 0)) return false;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return false;
  // PKCS#7 adds 1 to 16 bytes, so 16 spare bytes are enough: 5 bytes become 16, and 16 become 32.
  out.resize(static_cast<size_t>(length) + 16);
  int written = 0;
  int last = 0;
  // Empty input skips the update step, and the final step alone writes one full block of padding.
  // For 20 bytes the update writes 16 and the final step 16 more, so the buffer of 36 is cut to
  // 32.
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
    // The source is copied under the lock and called after its release, so a slow source blocks
    // nobody and may itself call SetEncryptionRandomSource.
    std::lock_guard<std::mutex> lock(g_randomSourceMutex);
    source = g_randomSource;
  }
  if (source) return source(out, length);
  return length <= INT_MAX && RAND_bytes(out, static_cast<int>(length)) == 1;
}

void SetEncryptionRandomSource(EncryptionRandomSource source) {
  std::lock_guard<std::mutex> lock(g_randomSourceMutex);
  g_randomSource = std::move(source);
}

bool EncryptionKeyPair(std::string& pubHex, std::string& privHex, std::string& error) {
  pubHex.clear();
  os::WipeString(privHex);
  error.clear();
  // LoadOwnEncryptionKeys already holds this mutex when it calls here, which works only because
  // the mutex is recursive.
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  if (!EnsureWalletLoaded() || !g_isHdWallet) {
    error = "Kivo HD wallet not connected";
    return false;
  }
  std::string priv, pub, address;
  if (g_mnemonic.empty() || !DeriveKeyAtPath(WalletKeyPath(kEncryptionAccount, 0), priv, pub, address) ||
      priv.empty() || pub.empty()) {
    // Wiped on this path too, since the derivation may have filled priv before another condition
    // failed.
    os::WipeString(priv);
    error = "could not derive Kivo encryption key";
    return false;
  }
  pubHex = pub;
  privHex.swap(priv);   // no second copy of the private key is left behind
  return true;
}

std::string EncryptBody(const std::string& plain, const uint8_t key[32]) {
  // Must come before the cast to int below. The slightly tighter limit in AesCbcEncrypt catches
  // the last few sizes.
  if (plain.size() > static_cast<size_t>(INT_MAX)) return "";
  uint8_t iv[16];
  if (!EncryptionRandomBytes(iv, sizeof iv)) return "";
  std::vector<uint8_t> cipher;
  if (!AesCbcEncrypt(EVP_aes_256_cbc(), key, iv, reinterpret_cast<const uint8_t*>(plain.data()),
                     static_cast<int>(plain.size()), cipher)) {
    return "";
  }
  // The IV goes in front in the clear, because decryption needs it. A 20-byte text gives 32 + 64 =
  // 96 digits.
  return BytesToHex(iv, sizeof iv) + BytesToHex(cipher.data(), cipher.size());
}

bool Aes128CbcEncrypt(const uint8_t key[16], const uint8_t iv[16], const uint8_t* data, int length,
                      std::vector<uint8_t>& out) {
  return AesCbcEncrypt(EVP_aes_128_cbc(), key, iv, data, length, out);
}

bool EcdhSharedPoint(const std::vector<uint8_t>& priv32, const std::vector<uint8_t>& pub, uint8_t out[33]) {
  if (priv32.size() != 32 || (pub.size() != 33 && pub.size() != 65)) return false;
  const EC_GROUP* group = Secp256k1Group();
  if (group == nullptr) return false;
  EC_POINT* point = EC_POINT_new(group);
  EC_POINT* shared = EC_POINT_new(group);
  BIGNUM* scalar = BN_secure_new();
  BN_CTX* ctx = BN_CTX_secure_new();
  bool ok = point != nullptr && shared != nullptr && scalar != nullptr && ctx != nullptr;
  if (ok) {
    // Asks the library for its constant-time paths, because the scalar is a private key.
    BN_set_flags(scalar, BN_FLG_CONSTTIME);
    // The library refuses a point that is not on the curve; the point at infinity has no 33-byte form.
    ok = EC_POINT_oct2point(group, point, pub.data(), pub.size(), ctx) == 1 &&
         BN_bin2bn(priv32.data(), 32, scalar) != nullptr &&
         EC_POINT_mul(group, shared, nullptr, point, scalar, ctx) == 1 &&
         EC_POINT_point2oct(group, shared, POINT_CONVERSION_COMPRESSED, out, 33, ctx) == 33;
  }
  if (!ok) OPENSSL_cleanse(out, 33);
  // These free functions accept null, so one exit serves a failed allocation as well. The group is
  // not freed here.
  BN_CTX_free(ctx);
  BN_clear_free(scalar);
  EC_POINT_clear_free(shared);
  EC_POINT_free(point);
  return ok;
}

bool EciesEncrypt(const std::string& plain, const std::string& recipientPubHex, std::string& outHex) {
  outHex.clear();
  std::vector<uint8_t> recipient;
  if (!HexDecodeLoose(recipientPubHex, recipient)) return false;
  if (plain.size() > static_cast<size_t>(INT_MAX - 16)) return false;

  std::vector<uint8_t> ephemeral(32);
  bool ok = false;
  // Zero is no valid private key, so an all-zero draw is repeated, up to 8 times. A generator that
  // reports failure ends the loop at once with ok still false.
  for (int draw = 0; draw < kEphemeralDraws && !ok; ++draw) {
    if (!EncryptionRandomBytes(ephemeral.data(), ephemeral.size())) break;
    ok = !AllZero(ephemeral);
  }

  uint8_t ephemeralPub[33];
  uint8_t shared[33];
  uint8_t h[64];   // iv = h[0..16), kE = h[16..32), kM = h[32..64)
  std::vector<uint8_t> cipher;
  std::vector<uint8_t> message;
  // Each step needs the output of the one before, and the chain stops at the first failure. A
  // recipient key of the wrong length or off the curve is refused by EcdhSharedPoint.
  ok = ok && PubkeyFromPrivBytes(ephemeral.data(), ephemeralPub) && EcdhSharedPoint(ephemeral, recipient, shared) &&
       Sha512(shared, sizeof shared, h) &&
       Aes128CbcEncrypt(h + 16, h, reinterpret_cast<const uint8_t*>(plain.data()), static_cast<int>(plain.size()),
                        cipher);
  if (ok) {
    // Room for the tag is included, so the buffer does not grow later. A 32-byte content key gives
    // 4 + 33 + 48 + 32 = 117 bytes, or 234 hex digits.
    message.reserve(sizeof kMagic + sizeof ephemeralPub + cipher.size() + 32);
    message.insert(message.end(), kMagic, kMagic + sizeof kMagic);
    message.insert(message.end(), ephemeralPub, ephemeralPub + sizeof ephemeralPub);
    message.insert(message.end(), cipher.begin(), cipher.end());
    uint8_t tag[32];
    // The tag covers the message as it stands now, so it must be computed before it is appended.
    ok = HmacSha256(h + 32, 32, message.data(), message.size(), tag);
    if (ok) {
      message.insert(message.end(), tag, tag + sizeof tag);
      outHex = BytesToHex(message.data(), message.size());
    }
  }
  // Reached on success and failure alike. The one-time key or the shared point alone would be
  // enough to recompute the keys in h.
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
  // White space is already gone here, so a prefix broken up by blanks is still recognised.
  const size_t first = digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X') ? 2 : 0;
  bytes = HexToBytes(digits.substr(first));
  // Empty bytes count as success only when no digits followed the prefix: "0x" has size 2 and
  // first 2, so it is true.
  return !bytes.empty() || digits.size() == first;
}
