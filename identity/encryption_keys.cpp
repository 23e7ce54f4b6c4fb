#include "identity/encryption_keys.h"

#include <fstream>
#include <limits>
#include <vector>

#include "identity/ecies.h"
#include "identity/identity_settings.h"
#include "identity/paymail_registry.h"
#include "identity/paymail_service.h"
#include "identity/signing_strings.h"
#include "platform/os/os.h"
#include "wallet/crypto/hex.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/wallet_steps.h"

EncryptionKeyCache g_encryptionKeyCache;
std::mutex g_encryptionKeyCacheMutex;
std::mutex g_ownEncKeysMutex;
std::string g_ownEncHandle;
std::string g_ownEncPubHex;
std::string g_ownEncPrivHex;

namespace {

// lower(NormalizeEncHandle(handle)): the key of the directory in memory.
std::string NormalizedHandle(const std::string& handle) { return LowerAscii(NormalizeEncHandle(handle)); }

// Only names that stay one plain file inside the folder.
bool IsSafeFileName(const std::string& name) {
  // Refusing a leading dot rules out "." and "..", and the character list below has no path
  // separator, so a handle cannot lead out of the folder.
  if (name.empty() || name[0] == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The standard signed decimal conversion, with 0 for no digits and for a value out of range.
int64_t LeadingInt64(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsAsciiWhitespace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return 0;
  // Accumulated as a negative number: its range holds the int64 minimum.
  const int64_t min = std::numeric_limits<int64_t>::min();
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // Tests the next step before it can overflow. With value -922337203685477580 the digit 8
    // passes and gives exactly the minimum; for 9 the bound is -922337203685477579, so the result
    // is 0.
    if (value < (min + digit) / 10) return 0;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // The minimum has no positive counterpart in int64, so without a minus sign it counts as out of
  // range.
  return value == min ? 0 : -value;
}

// Line 1 the key, line 2 the time, each ended by "\n"; the old file stays whole when this fails.
void WriteKeyFile(const std::string& path, const std::string& pubHex, int64_t ts) {
  os::MakeDirectories(g_userInfoFolder, 0755);   // a failure shows in the write
  os::WriteFileAtomic(path, pubHex + "\n" + std::to_string(ts) + "\n", 0644);
}

}  // namespace

std::string NormalizeEncHandle(std::string handle) {
  size_t first = 0;
  size_t last = handle.size();
  while (first < last && IsAsciiWhitespace(handle[first])) ++first;
  while (last > first && IsAsciiWhitespace(handle[last - 1])) --last;
  // Removes one sign only: "@@bob" becomes "@bob", and "@ bob" keeps its inner blank.
  if (first < last && (handle[first] == '@' || handle[first] == '$')) ++first;
  return handle.substr(first, last - first);
}

bool NormalizeEncPubHex(const std::string& text, std::string& pubHex) {
  pubHex.clear();
  std::vector<uint8_t> bytes;
  if (!HexDecodeLoose(text, bytes) || bytes.size() != 33) return false;
  pubHex = BytesToHex(bytes.data(), bytes.size());
  return true;
}

std::string EncryptionKeyFilePath(const std::string& handle) {
  // Normalised twice, so "@$Bob" goes through "$bob" to "bob". The form already normalised once,
  // "$bob", leads to the same file.
  const std::string name = NormalizedHandle(NormalizedHandle(handle));
  if (!IsSafeFileName(name)) return "";
  return g_userInfoFolder + "/encpub-" + name + ".txt";
}

EncryptionKeyFile ReadEncryptionKeyFile(const std::string& handle) {
  EncryptionKeyFile file;
  const std::string path = EncryptionKeyFilePath(handle);
  if (path.empty()) return file;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  // A fresh empty entry is returned here, so a bad first line never yields a time without a key.
  if (!in || !std::getline(in, line) || !NormalizeEncPubHex(line, file.pubHex)) return EncryptionKeyFile{};
  if (std::getline(in, line)) file.ts = LeadingInt64(line);
  return file;
}

void StoreEncPub(const std::string& handle, const std::string& pubHex, int64_t ts) {
  const std::string h = NormalizedHandle(handle);
  if (h.empty()) return;
  std::string p;
  if (!NormalizeEncPubHex(pubHex, p)) return;
  {
    std::lock_guard<std::mutex> lock(g_encryptionKeyCacheMutex);
    auto it = g_encryptionKeyCache.find(h);
    if (it != g_encryptionKeyCache.end()) {
      const EncryptionKeyFile& held = it->second;
      // With a held time of 100, times 0 and 50 are refused, 100 replaces only a different key,
      // and 200 is stored even for the same key to renew the time.
      if ((ts == 0 && held.ts > 0) || (ts > 0 && held.ts > ts) || (held.pubHex == p && held.ts == ts)) return;
    }
    g_encryptionKeyCache[h] = EncryptionKeyFile{p, ts};
  }
  const std::string path = EncryptionKeyFilePath(h);
  if (!path.empty()) WriteKeyFile(path, p, ts);
}

std::string LookupEncPub(const std::string& handle) {
  const std::string h = NormalizedHandle(handle);
  if (h.empty()) return "";
  // Read on every lookup and before the lock, so the disk is never waited for with the mutex held.
  const EncryptionKeyFile file = ReadEncryptionKeyFile(h);
  std::lock_guard<std::mutex> lock(g_encryptionKeyCacheMutex);
  auto it = g_encryptionKeyCache.find(h);
  const bool held = it != g_encryptionKeyCache.end() && !it->second.pubHex.empty();
  // A tie goes to the file. With memory at 200 and the file at 100 memory wins; with both at 100
  // the file's key is returned and replaces the one in memory.
  if (!file.pubHex.empty() && (!held || file.ts >= it->second.ts)) {
    g_encryptionKeyCache[h] = file;
    return file.pubHex;
  }
  return held ? it->second.pubHex : std::string();
}

void ForgetOwnEncryptionKeys() {
  // The handle and public key are simply cleared; only the private key needs wiping.
  g_ownEncHandle.clear();
  g_ownEncPubHex.clear();
  os::WipeString(g_ownEncPrivHex);
}

bool LoadOwnEncryptionKeys(std::string& pubHex, std::string& privHex, std::string& error) {
  pubHex.clear();
  os::WipeString(privHex);
  error.clear();
  // Serialises whole calls, so two threads do not derive the same pair twice. It must be taken
  // before g_walletMutex.
  std::lock_guard<std::mutex> own(g_ownEncKeysMutex);
  const std::string my = CurrentPaymailName();
  if (my.empty() || !IsWalletConnected()) {
    std::lock_guard<std::recursive_mutex> wallet(g_walletMutex);
    ForgetOwnEncryptionKeys();
    error = "Connect Kivo";
    return false;
  }
  {
    // Held from the look at the cached pair to storing a new one: the wallet cannot be forgotten in between.
    std::lock_guard<std::recursive_mutex> wallet(g_walletMutex);
    // A hit returns without publishing again, so it does not renew the time in the directory.
    if (g_ownEncHandle == my && !g_ownEncPubHex.empty() && !g_ownEncPrivHex.empty()) {
      pubHex = g_ownEncPubHex;
      privHex = g_ownEncPrivHex;
      return true;
    }
    // Wipes the previous alias's pair before deriving, so a failed derivation leaves nothing
    // cached under the wrong alias.
    ForgetOwnEncryptionKeys();
    if (!EncryptionKeyPair(pubHex, privHex, error)) return false;
    g_ownEncHandle = my;
    g_ownEncPubHex = pubHex;
    g_ownEncPrivHex = privHex;
  }
  // Published with no wallet lock held: the directory's mutex is never taken under it.
  const std::string published = NormalizedHandle(CurrentPaymailName());
  // The wallet lock ended with the block above, and StoreEncPub may now take the directory's mutex
  // and write a file.
  if (!published.empty()) StoreEncPub(published, pubHex, os::UnixTimeSeconds());
  return true;
}

void InstallOperatorEncryptionKey() {
  std::string pubHex;
  if (!NormalizeEncPubHex(OPERATOR_ENCRYPTION_PUBKEY, pubHex)) return;   // no key set for this build
  const std::string path = EncryptionKeyFilePath(OPERATOR_HANDLE);
  if (path.empty()) return;
  // A file of time 0 was installed by a build, maybe an earlier one with another operator key: this build's
  // key replaces it. A key published with a real time is the operator's own and stays, and so does a file that
  // holds no key (someone else's business).
  if (os::FileExists(path)) {
    const EncryptionKeyFile held = ReadEncryptionKeyFile(OPERATOR_HANDLE);
    if (held.pubHex.empty() || held.ts != 0 || held.pubHex == pubHex) return;
  }
  WriteKeyFile(path, pubHex, 0);
}

namespace {

// The own key pair belongs to the wallet: wiped with its state.
[[maybe_unused]] const bool kStepsRegistered = RegisterWalletSteps(kIdentityStepRank, {nullptr, ForgetOwnEncryptionKeys});

}  // namespace
