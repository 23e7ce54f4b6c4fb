/*
 * Moves one wallet between its JSON file and the wallet globals. EnsureWalletLoaded reads the
 * bound file, empties the old state, then takes the HD path when "mnemonic" is a string and the
 * legacy path otherwise; both finish with the kLoad steps, and a failure empties the state again.
 * DeriveWalletKeys turns the mnemonic and the receive counters into keys, so the counters have to
 * be in place before it runs. SaveWallet goes the other way, merging a few members into a fresh
 * read of the file. The globals are guarded by g_walletMutex, which some entry points take
 * themselves and others expect to be held.
 */
#include "wallet/store/hd_wallet.h"

#include <cmath>
#include <limits>

#include "platform/os/os.h"
#include "wallet/crypto/base58.h"
#include "wallet/crypto/bip32.h"
#include "wallet/crypto/bip39.h"
#include "wallet/crypto/keys.h"
#include "wallet/store/json_parse.h"
#include "wallet/store/kivo_files.h"
#include "wallet/store/wallet_addresses.h"
#include "wallet/store/wallet_steps.h"
#include "wallet/store/wallet_store.h"
#include "wallet/wallet_settings.h"

using nlohmann::json;

namespace {

// Optional members of an object: absent gives the fallback; present with another type sets bad (the
// load then fails as for a file that does not parse).
std::string StringMember(const json& object, const char* key, const std::string& fallback, bool& bad) {
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  if (!it->is_string()) {
    bad = true;
    return fallback;
  }
  return it->get<std::string>();
}

bool BoolMember(const json& object, const char* key, bool fallback, bool& bad) {
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  if (!it->is_boolean()) {
    bad = true;
    return fallback;
  }
  return it->get<bool>();
}

int32_t Int32Member(const json& object, const char* key, int32_t fallback, bool& bad) {
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  if (it->is_number_integer()) return static_cast<int32_t>(it->get<int64_t>());
  // A number written with a fraction or exponent is accepted if it fits and loses its fraction:
  // 2.9 gives 2, while 3e9 exceeds the 32-bit maximum and sets bad.
  if (it->is_number_float()) {
    double d = it->get<double>();
    if (std::isfinite(d) && d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max()) {
      return static_cast<int32_t>(d);
    }
  }
  bad = true;
  return fallback;
}

// A "recv" element as a counter: false for anything but a non-negative integer; values above the
// bound are lowered to it, so no derivation loop can run away.
bool RecvCounterValue(const json& value, uint32_t& counter) {
  uint64_t n = 0;
  // The unsigned test comes first because is_number_integer is also true for unsigned values, and
  // those above the int64_t maximum would not survive the signed read.
  if (value.is_number_unsigned()) {
    n = value.get<uint64_t>();
  } else if (value.is_number_integer()) {
    int64_t s = value.get<int64_t>();
    if (s < 0) return false;
    n = static_cast<uint64_t>(s);
  } else {
    return false;
  }
  counter = n > kMaxRecvCounter ? kMaxRecvCounter : static_cast<uint32_t>(n);
  return true;
}

// The document's "recv" over counters: its first six usable elements replace their slots.
void ReadRecvCounters(const json& document, uint32_t counters[6]) {
  auto it = document.find("recv");
  if (it == document.end() || !it->is_array()) return;
  // An unusable element keeps its slot's old value and does not shift the later ones: [3, -1, 7]
  // over zeros gives 3, 0, 7, 0, 0, 0.
  for (size_t i = 0; i < 6 && i < it->size(); ++i) RecvCounterValue((*it)[i], counters[i]);
}

// The receive index an HD document selects: "show" (low 32 bits), at most recv[1], default recv[1].
uint32_t DocumentShowIndex(const json& document, const uint32_t counters[6]) {
  uint32_t show = counters[1];
  auto it = document.find("show");
  if (it != document.end() && it->is_number_integer()) {
    // With recv[1] = 5, a "show" of 3 stays 3 and 9 becomes 5. A value of -1 turns into 4294967295
    // in the cast and is therefore lowered to 5 as well.
    show = it->is_number_unsigned() ? static_cast<uint32_t>(it->get<uint64_t>())
                                    : static_cast<uint32_t>(it->get<int64_t>());
    if (show > counters[1]) show = counters[1];
  }
  return show;
}

// The document's "ord_owned" entries with an origin; false when an entry holds a mistyped value.
bool ReadOwnedInscriptions(const json& document, std::vector<OwnedInscription>& out) {
  out.clear();
  auto list = document.find("ord_owned");
  if (list == document.end() || !list->is_array()) return true;
  bool bad = false;
  for (const json& item : *list) {
    if (!item.is_object()) continue;
    OwnedInscription entry;
    entry.origin = StringMember(item, "origin", "", bad);
    entry.txid = StringMember(item, "txid", "", bad);
    entry.vout = Int32Member(item, "vout", 0, bad);
    entry.type = StringMember(item, "type", "", bad);
    entry.address = StringMember(item, "address", "", bad);
    entry.name = StringMember(item, "name", "", bad);
    entry.icon = StringMember(item, "icon", "", bad);
    entry.hidden = BoolMember(item, "hidden", false, bad);
    entry.created = BoolMember(item, "created", true, bad);
    // One mistyped value rejects the whole list, so callers get either a complete list or an empty
    // one. An absent member is no error and takes the default given above.
    if (bad) {
      out.clear();
      return false;
    }
    if (!entry.origin.empty()) out.push_back(std::move(entry));
  }
  return true;
}

// The first bytes of text up to max, never splitting a UTF-8 sequence.
std::string CutAtCharBoundary(const std::string& text, size_t max) {
  if (text.size() <= max) return text;
  // text[n] is the first byte to be dropped. While it is a continuation byte, the cut would fall
  // inside a character, so n moves back to the lead byte. With max 4 and "abc" followed by a
  // two-byte character, n goes from 4 to 3 and "abc" is returned.
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// The document's contacts; false when an entry holds a mistyped value.
bool ReadContacts(const json& document, std::vector<Contact>& out) {
  out.clear();
  if (!document.is_object()) return true;
  auto list = document.find("contacts");
  if (list == document.end() || !list->is_array()) return true;
  bool bad = false;
  for (const json& item : *list) {
    if (!item.is_object()) continue;
    Contact contact;
    contact.dest = NormaliseContactDest(StringMember(item, "dest", "", bad));
    // Trimming comes before the cut, so leading blanks do not use up the byte limit.
    contact.note = CutAtCharBoundary(TrimWhitespace(StringMember(item, "note", "", bad)), kContactNoteMax);
    if (bad) {
      out.clear();
      return false;
    }
    // A destination of only prefix characters or blanks, such as "@", normalises to "" and is
    // dropped without failing the load.
    if (!contact.dest.empty()) out.push_back(std::move(contact));
  }
  return true;
}

// "paymail", "ord_avatar" and "ord_owned" of either form, then the contacts.
bool ReadSharedMembers(const json& document) {
  // A "paymail" or "ord_avatar" of another type is ignored and the global keeps its value, whereas
  // a mistyped value inside the two lists makes the load fail.
  auto paymail = document.find("paymail");
  if (paymail != document.end() && paymail->is_string()) g_paymailAlias = paymail->get<std::string>();
  auto avatar = document.find("ord_avatar");
  if (avatar != document.end() && avatar->is_string()) g_ordAvatar = avatar->get<std::string>();
  return ReadOwnedInscriptions(document, g_ownedInscriptions) && ReadContacts(document, g_contacts);
}

// Expects a document that passed IsHdDocument, since "mnemonic" is read without a check. A false
// return can leave globals partly filled; EnsureWalletLoaded clears them.
bool LoadHdForm(const json& document) {
  g_mnemonic = document.find("mnemonic")->get<std::string>();
  if (!CheckMnemonic()) return false;
  g_isHdWallet = true;
  bool bad = false;
  g_walletBackedUp = BoolMember(document, "backup", false, bad);
  if (bad) return false;
  ReadRecvCounters(document, g_recvCounters);
  // Needs the counters just read, because recv[1] is both the default and the upper limit of the
  // index.
  g_showIndex = DocumentShowIndex(document, g_recvCounters);
  if (!ReadSharedMembers(document)) return false;
  if (!DeriveWalletKeys()) return false;
  // The load steps come last, when the keys, counters, inscriptions and contacts are all in place.
  RunWalletSteps(WalletEvent::kLoad);
  return true;
}

// Fills in what the file leaves out: the public key is computed from the private key, then the
// address from the public key, so the order matters. g_isHdWallet stays false from the preceding
// ClearWalletState.
bool LoadLegacyForm(const json& document) {
  if (!document.is_object()) return false;
  bool bad = false;
  g_walletPrivHex = StringMember(document, "priv", "", bad);
  g_walletPubHex = StringMember(document, "pub", "", bad);
  g_walletAddress = StringMember(document, "address", "", bad);
  if (bad || !ReadSharedMembers(document)) return false;
  // 64 hex digits are the 32 bytes of a private key; a missing "priv" arrives here as "" and fails
  // too.
  if (g_walletPrivHex.size() != 64) return false;
  if (g_walletPubHex.empty() && !PubkeyFromPrivHex(g_walletPrivHex, g_walletPubHex)) return false;
  if (g_walletAddress.empty()) g_walletAddress = AddressFromPubkeyHex(g_walletPubHex);
  if (g_walletAddress.empty()) return false;
  RunWalletSteps(WalletEvent::kLoad);
  return true;
}

// Wipes the keys and empties every wallet global and the cached seed and master key, then runs the clear steps
// of the layers above.
void ClearWalletState() {
  // These two are wiped because they hold secrets; clear() alone would leave their bytes in
  // memory. g_boundWalletId is not touched, so a later EnsureWalletLoaded can load the same wallet
  // again.
  os::WipeString(g_walletPrivHex);
  os::WipeString(g_mnemonic);
  g_walletPubHex.clear();
  g_walletAddress.clear();
  g_identityPubHex.clear();
  g_identityAddress.clear();
  g_paymailAlias.clear();
  g_ordAvatar.clear();
  g_ownedInscriptions.clear();
  g_contacts.clear();
  g_isHdWallet = false;
  g_walletBackedUp = false;
  g_showIndex = 0;
  for (uint32_t& counter : g_recvCounters) counter = 0;
  ForgetCachedKeys();
  ForgetReceiveKeys();
  RunWalletSteps(WalletEvent::kClear);
}

// A "mnemonic" that is not a string makes the document count as legacy, and it then needs a "priv"
// to be accepted.
bool IsHdDocument(const json& document) {
  if (!document.is_object()) return false;
  auto it = document.find("mnemonic");
  return it != document.end() && it->is_string();
}

// The summary a wallet file gives without loading it; false when it names no wallet.
bool PeekSummary(const json& document, std::string& address, std::string& paymail, bool& isHd) {
  if (!document.is_object()) return false;
  bool hd = IsHdDocument(document);
  if (!hd) {
    auto priv = document.find("priv");
    if (priv == document.end() || !priv->is_string()) return false;
  }
  bool bad = false;
  std::string fileAddress = StringMember(document, "address", "", bad);
  std::string alias = StringMember(document, "paymail", "", bad);
  if (bad) return false;
  // The outputs are written only after both members passed the type check, so a false return
  // leaves them as the caller set them.
  address = fileAddress;
  isHd = hd;
  if (!alias.empty()) paymail = alias + "@" + SERVICE_DOMAIN;
  return true;
}

}  // namespace

std::string TrimWhitespace(std::string text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  // Text of blanks only ends here, so the search from the end below is sure to find a character.
  // For "  a b\n" first is 2 and last is 4, giving the three characters "a b".
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::string NormaliseContactDest(std::string text) {
  text = TrimWhitespace(std::move(text));
  size_t skip = 0;
  while (skip < text.size() && (text[skip] == '@' || text[skip] == '$')) ++skip;
  // Trimmed a second time because blanks may follow the prefix: "@ Bob" becomes "Bob" here and
  // "bob" below.
  text = TrimWhitespace(text.substr(skip));
  // Base58 addresses are case-sensitive, so they must leave before the lower-casing.
  if (text.size() >= 26 && text[0] == '1') return text;
  // Only ASCII letters change, so the bytes of UTF-8 characters stay intact whatever the locale.
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // The domain is cut only when it is everything after the first '@'; a name at another domain
  // keeps its full form. Since the text is lower-case by now, the capitals a user typed do not
  // matter.
  size_t at = text.find('@');
  if (at != std::string::npos && text.compare(at + 1, std::string::npos, SERVICE_DOMAIN) == 0) text.resize(at);
  return text;
}

void LoadContacts(const json& document) { ReadContacts(document, g_contacts); }

void SaveContacts(json& document) {
  if (g_contacts.empty()) return;
  json list = json::array();
  for (const Contact& contact : g_contacts) {
    json item{{"dest", contact.dest}};
    // An empty note is left out; ReadContacts reads the absent member back as "".
    if (!contact.note.empty()) item["note"] = contact.note;
    list.push_back(std::move(item));
  }
  document["contacts"] = std::move(list);
}

std::string WalletFilePath() {
  if (g_boundWalletId.empty()) return LegacyWalletPath(DataFolder());
  return BoundWalletFilePath();  // "" for an identifier that is unsafe in a path
}

bool EnsureWalletLoaded() {
  // Both values are required, so a half-filled state does not count as loaded. Once they are set,
  // later calls return here without touching the file.
  if (!g_walletPrivHex.empty() && !g_walletAddress.empty()) return true;
  if (g_boundWalletId.empty()) return false;
  json document;
  if (!ReadJsonFile(WalletFilePath(), document)) return false;

  // From here a failure leaves nothing of the rejected wallet behind.
  ClearWalletState();
  bool ok = IsHdDocument(document) ? LoadHdForm(document) : LoadLegacyForm(document);
  WipeJsonStrings(document);  // the document's copies of the mnemonic or the private key
  // Clearing again removes whatever the failed load had already stored. The kClear steps therefore
  // run once before each load attempt and a second time when it fails.
  if (!ok) ClearWalletState();
  return ok;
}

// Derives three keys: the main one at the shown index, the identity one, and the one for the
// ordinals address. Only the first two decide the result.
bool DeriveWalletKeys() {
  if (!g_isHdWallet) return !g_walletAddress.empty();
  if (g_showIndex > g_recvCounters[1]) g_showIndex = g_recvCounters[1];
  if (g_mnemonic.empty()) return false;

  // The main key goes into locals first, so if its derivation fails the previous key, public key
  // and address remain together.
  std::string priv, pub, address;
  if (!DeriveKeyAtPath(WalletKeyPath(1, g_showIndex), priv, pub, address)) return false;
  os::WipeString(g_walletPrivHex);
  g_walletPrivHex = std::move(priv);
  g_walletPubHex = std::move(pub);
  g_walletAddress = std::move(address);

  g_identityPubHex.clear();
  g_identityAddress.clear();
  bool identityOk = DeriveKeyAtPath(WalletKeyPath(100, 0), priv, g_identityPubHex, g_identityAddress);
  // Only the public half of the identity key is kept; its private key is wiped at once, whether or
  // not the derivation succeeded.
  os::WipeString(priv);
  if (!identityOk) return false;

  // A failure here does not fail the call; the address steps are merely skipped.
  if (DeriveKeyAtPath(WalletKeyPath(5, g_recvCounters[5]), priv, pub, address)) {
    if (!g_identityPubHex.empty() && !address.empty()) RunOrdAddressSteps(address);
  }
  os::WipeString(priv);
  return true;
}

bool SaveWallet() {
  // A legacy wallet has no mnemonic, so this function never writes its file.
  if (g_boundWalletId.empty() || g_mnemonic.empty()) return false;
  std::string path = WalletFilePath();
  if (path.empty()) return false;

  // The file is the wallet app's: re-read it under the store lock and change only what the game
  // learned, so a change the wallet app made meanwhile is kept.
  StoreLock lock;
  json document;
  if (!ReadJsonFile(path, document) || !IsHdDocument(document)) return false;
  // The file may hold a different wallet by now. Comparing mnemonics keeps this wallet's identity,
  // address and alias out of it.
  bool sameWallet = document["mnemonic"].get_ref<const std::string&>() == g_mnemonic;
  if (sameWallet) {
    if (!document.contains("version")) document["version"] = 2;
    if (!g_identityAddress.empty()) document["identity"] = g_identityAddress;
    // The file's counters go into a local array, so saving does not alter g_recvCounters. If the
    // file selects index 4 while g_showIndex is 3, its "address" is left alone.
    uint32_t counters[6] = {0, 0, 0, 0, 0, 0};
    ReadRecvCounters(document, counters);
    // The main address belongs to the receive index the file selects; it may have moved on.
    if (!g_walletAddress.empty() && DocumentShowIndex(document, counters) == g_showIndex) {
      document["address"] = g_walletAddress;
    }
    if (!g_paymailAlias.empty()) document["paymail"] = g_paymailAlias;
  }
  bool ok = false;
  if (sameWallet) {
    std::string text = JsonText(document);
    ok = os::WriteFileAtomic(path, text, 0600);
    // The serialised text contains the mnemonic, so it is wiped whether or not the write
    // succeeded.
    os::WipeString(text);
  }
  WipeJsonStrings(document);
  return ok;
}

void ReloadWalletMetadata() {
  if (g_walletPrivHex.empty() || g_walletAddress.empty()) return;
  json document;
  if (!ReadJsonFile(WalletFilePath(), document)) return;
  uint32_t previous = g_recvCounters[1];
  if (document.is_object()) ReadRecvCounters(document, g_recvCounters);

  // Cleared first, so an avatar removed from the file disappears here too. The paymail alias, by
  // contrast, keeps its old value when the file has none.
  g_ordAvatar.clear();
  if (document.is_object()) {
    auto avatar = document.find("ord_avatar");
    if (avatar != document.end() && avatar->is_string()) g_ordAvatar = avatar->get<std::string>();
    auto paymail = document.find("paymail");
    if (paymail != document.end() && paymail->is_string()) g_paymailAlias = paymail->get<std::string>();
  }
  WipeJsonStrings(document);
  // "show" is not re-read, but DeriveWalletKeys lowers g_showIndex to the new counter. With index
  // 4 and recv[1] falling from 5 to 2, the index becomes 2 and the main address changes with it.
  if (g_isHdWallet && g_recvCounters[1] != previous) DeriveWalletKeys();
}

bool GetWalletSummary(std::string& address, std::string& paymail, bool& isHd) {
  address.clear();
  paymail.clear();
  isHd = false;
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  // A loaded wallet is answered from memory. Otherwise the file is only peeked at: no key is
  // derived and no wallet global changes.
  if (!g_walletAddress.empty()) {
    address = g_walletAddress;
    isHd = g_isHdWallet;
    if (!g_paymailAlias.empty()) paymail = g_paymailAlias + "@" + SERVICE_DOMAIN;
    return true;
  }

  if (g_boundWalletId.empty()) return false;
  json document;
  if (!ReadJsonFile(WalletFilePath(), document)) return false;
  bool found = PeekSummary(document, address, paymail, isHd);
  WipeJsonStrings(document);
  return found;
}

// The first call may read the file and derive the keys while holding the mutex; later ones return
// the stored address.
std::string GetMainAddress() {
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  return EnsureWalletLoaded() ? g_walletAddress : std::string();
}

bool IsWalletConnected() {
  // Registered: the bind file, read afresh; otherwise the id in memory.
  const std::string fileId = ReadBoundWalletId();
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  if (fileId.empty() && g_boundWalletId.empty()) return false;
  // A legacy wallet may load here and still gives false.
  return EnsureWalletLoaded() && g_isHdWallet;
}

std::string OrdinalsReceiveAddress() {
  if (!g_isHdWallet || g_mnemonic.empty()) return "";
  std::string priv, pub, address;
  // Derived anew on each call, so it follows the current counter; the private key is a by-product
  // and is wiped.
  DeriveKeyAtPath(WalletKeyPath(5, g_recvCounters[5]), priv, pub, address);
  os::WipeString(priv);
  return address;
}

// The kForget steps run after the kClear ones and only from here, which lets them tell forgetting
// a wallet from the clearing done around a load.
void ForgetWallet() {
  ClearWalletState();
  RunWalletSteps(WalletEvent::kForget);
}
