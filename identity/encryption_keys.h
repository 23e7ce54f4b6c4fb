// The encryption-key directory: one small text file of a handle's encryption public key per handle in the
// folder "userinfo" beside the program, mirrored in memory; and the program's own encryption key pair,
// derived from the wallet once per alias and published into that directory. Nothing here uses the network.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// A key file's content, and an entry of the directory in memory: the compressed key as 66 lower-case hex
// digits and the Unix time of its publication (0 when unknown).
struct EncryptionKeyFile {
  std::string pubHex;
  int64_t ts = 0;
};

// By normalised handle; entries are never removed. g_encryptionKeyCacheMutex is held only for map access,
// never during file input or output, and never taken under g_walletMutex.
using EncryptionKeyCache = std::map<std::string, EncryptionKeyFile>;
extern EncryptionKeyCache g_encryptionKeyCache;
extern std::mutex g_encryptionKeyCacheMutex;

// The own key pair and the alias it was derived for (the private key lives only in memory). Held through
// LoadOwnEncryptionKeys by g_ownEncKeysMutex, which is taken before g_walletMutex; the three values are
// touched only with g_walletMutex held as well, so that forgetting the wallet can wipe them.
extern std::mutex g_ownEncKeysMutex;
extern std::string g_ownEncHandle;
extern std::string g_ownEncPubHex;
extern std::string g_ownEncPrivHex;

// Trims white space at both ends and removes one leading "@" or "$" (nothing is trimmed after that).
std::string NormalizeEncHandle(std::string handle);
// pubHex = the 33 bytes that text decodes to (HexDecodeLoose) as 66 lower-case hex digits; false for any
// other length (the point is not checked).
bool NormalizeEncPubHex(const std::string& text, std::string& pubHex);
// "<userinfo folder>/encpub-" + name + ".txt" with name = lower(NormalizeEncHandle(lower(NormalizeEncHandle(
// handle)))); "" when that name is empty, starts with "." or holds anything but a-z, 0-9, ".", "_", "-":
// such a handle's key is kept in memory only.
std::string EncryptionKeyFilePath(const std::string& handle);
// Line 1 the key (any case, blanks and CR allowed), line 2 its time as a signed decimal (leading blanks and a
// sign allowed, trailing text ignored; missing, without digits or out of range: 0). {"", 0} when the file
// cannot be read or line 1 is not a 33-byte key.
EncryptionKeyFile ReadEncryptionKeyFile(const std::string& handle);
// Records the handle's key unless memory holds a later time for it (a time of 0 never replaces a positive
// one) or the same key and time; when memory changed, the file is replaced (a failure keeps memory only).
void StoreEncPub(const std::string& handle, const std::string& pubHex, int64_t ts);
// The handle's key, or "": the file wins when it holds a key and memory has none for the handle or no later
// time, so a key file placed by hand is picked up at the next lookup.
std::string LookupEncPub(const std::string& handle);

// The own key pair for the current alias: derived once per alias and published under it. false with
// "Connect Kivo" (no alias or no connected wallet; the own keys are wiped) or the texts of
// EncryptionKeyPair. The caller holds no lock.
bool LoadOwnEncryptionKeys(std::string& pubHex, std::string& privHex, std::string& error);
// Wipes the own key pair; run whenever the wallet state is forgotten. The caller holds g_walletMutex.
void ForgetOwnEncryptionKeys();

// At start-up: when the operator's key file is missing, or holds another key with time 0 (installed by an
// earlier build), writes it from OPERATOR_ENCRYPTION_PUBKEY with time 0; a file with a real publication time is
// left alone, and an empty setting writes nothing.
void InstallOperatorEncryptionKey();
