/*
 * Encrypts the text parts of a message under one random content key and wraps that key twice, to
 * the recipient's public key and to the sender's own. Both public keys must be at hand before the
 * content key is drawn, and both wraps must succeed before the record is touched.
 */
#include "identity/direct_messages.h"

#include <cstdint>

#include <openssl/crypto.h>

#include "identity/ecies.h"
#include "identity/encryption_keys.h"
#include "platform/os/os.h"

namespace {

constexpr int kMaxParts = 8;

// The content key and its text copy, wiped on every way out.
struct ContentKey {
  uint8_t bytes[32] = {};
  std::string text;
  ~ContentKey() {
    OPENSSL_cleanse(bytes, sizeof bytes);
    if (!text.empty()) OPENSSL_cleanse(&text[0], text.size());
  }
};

}  // namespace

bool EncryptDirectMessage(const std::string parts[8], const std::string& myHandle, const std::string& toHandle,
                          nlohmann::json& record, std::string& error) {
  error.clear();
  std::string myPub, myPriv;
  const bool haveKeys = LoadOwnEncryptionKeys(myPub, myPriv, error);
  // The envelope is wrapped to the own public key; the private half is not needed here.
  if (!myPriv.empty()) OPENSSL_cleanse(&myPriv[0], myPriv.size());
  if (!haveKeys) return false;
  // Files the key under myHandle as well, which need not be the alias that LoadOwnEncryptionKeys
  // published it under.
  StoreEncPub(myHandle, myPub, os::UnixTimeSeconds());

  const std::string recipient = LookupEncPub(toHandle);
  if (recipient.empty()) {
    error = "no encryption key on file for @" + NormalizeEncHandle(toHandle) +
            ". They need to join a channel once with this version so their key is published.";
    return false;
  }

  ContentKey key;
  if (!EncryptionRandomBytes(key.bytes, sizeof key.bytes)) {
    error = "RNG failed";
    return false;
  }
  key.text.assign(reinterpret_cast<const char*>(key.bytes), sizeof key.bytes);
  std::string wrapTo, wrapMe;
  if (!EciesEncrypt(key.text, recipient, wrapTo) || !EciesEncrypt(key.text, myPub, wrapMe)) {
    error = "failed to wrap direct-message key";
    return false;
  }

  // A null record becomes an object at the first keyed write below; with an array or a string that
  // write would throw.
  if (!record.is_object() && !record.is_null()) {
    error = "failed to encrypt direct message";
    return false;
  }
  // Parts "a", "", "c" give pmessage1 only. With an empty first part the record still gets the
  // envelope, without a pmessage field.
  for (int i = 0; i < kMaxParts && !parts[i].empty(); ++i) {
    const std::string encrypted = EncryptBody(parts[i], key.bytes);
    if (encrypted.empty()) {
      error = "failed to encrypt direct message";
      return false;
    }
    record["pmessage" + std::to_string(i + 1)] = encrypted;
  }
  record["enc_v"] = 2;
  record["enc_pub"] = myPub;
  record["wrap_to"] = wrapTo;
  record["wrap_me"] = wrapMe;
  return true;
}
