// The HD wallet state: loading the wallet app's file (HD and legacy forms), reloading, forgetting,
// writing back what the game learned, the summary and the contacts.
#include "wallet/store/hd_wallet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/os/os.h"
#include "tests/stand_ins/kivo_stand_in.h"
#include "tests/support/fixture_wallet_keys.h"
#include "tests/support/temp_files.h"
#include "wallet/chain/utxo_caches.h"
#include "wallet/crypto/bip32.h"
#include "wallet/pay/status_refresh.h"
#include "wallet/store/kivo_files.h"
#include "wallet/store/wallet_store.h"
#include "wallet/wallet_settings.h"

using nlohmann::json;

namespace {

using test_files::DirEntries;
using test_files::FileText;
using test_files::MakeTempDir;

// The paymail suffix on both sides of the tests: contact destinations must lose it, and the wallet
// summary must append it to the bare alias.
const std::string kAt = std::string("@") + SERVICE_DOMAIN;

// Each test: a fresh data folder holding one wallet made by the wallet-app stand-in, bound, not loaded.
struct HdWalletTest : ::testing::Test {
  test_files::ScopedEnv savedLocal{"LOCALAPPDATA"};
  std::string data;
  std::string id;
  // Held from before SetUp until after TearDown, because the wallet state is global. The mutex is
  // recursive, so code that takes it again on this thread does not deadlock.
  std::lock_guard<std::recursive_mutex> lock{g_walletMutex};

  // The order matters: the variable is set before DataFolder() is asked, so the wallet lands under
  // the temporary folder, and old state is dropped before the new wallet is bound. A failed
  // assertion here keeps the test body from running.
  void SetUp() override {
    std::string base = MakeTempDir("hd_wallet_test");
    ASSERT_FALSE(base.empty());
    setenv("LOCALAPPDATA", base.c_str(), 1);
    data = DataFolder();
    // A wallet still loaded from an earlier test would make EnsureWalletLoaded() answer from
    // memory and leave this test's file unread.
    ForgetWallet();
    id = KivoCreateWallet(data, fixture::kMnemonic, "Wallet 1");
    ASSERT_FALSE(id.empty());
    // Bound by hand and not loaded, so that a test can rewrite the file before the first load.
    g_boundWalletId = id;
  }
  // ForgetWallet() leaves the binding alone, so it is cleared separately.
  void TearDown() override {
    ForgetWallet();
    g_boundWalletId.clear();
  }
  std::string FilePath() const { return WalletFileIn(data, id); }
  // Read from disk at each call and throws when the text does not parse, so call it only while the
  // file holds whole JSON.
  json FileDoc() const { return json::parse(FileText(FilePath())); }
  // Takes raw text so that broken files can be stored too. A failed write ends only this helper,
  // not the calling test, though the test is marked as failed.
  void PutText(const std::string& text) { ASSERT_TRUE(os::WriteFileAtomic(FilePath(), text, 0600)); }
  void PutDoc(const json& doc) { PutText(JsonText(doc)); }
  // The stand-in's wallet file with some members replaced or added.
  void PutHd(const json& changes) {
    // The update is shallow: a given member replaces the old value entirely, so a "recv" of three
    // elements leaves three in the file, not six. It cannot remove a member; tests erase those
    // from the parsed document.
    json doc = FileDoc();
    doc.update(changes);
    PutDoc(doc);
  }
};

// The fixture wallet with a further key nested 10,000 levels (20 KB; written back indented it would
// take some 200 MB).
std::string DeepHdFile() {
  // The mnemonic is a good one, so a refusal of this file comes from the nesting and not from the
  // keys.
  return "{\"mnemonic\": \"" + std::string(fixture::kMnemonic) + "\", \"extra\": " + test_files::NestedArrays(10000) +
         "}";
}

// Covers the keys, the names, the lists and the three flags, with EXPECT so that one run reports
// each leftover. The shown index and the payment caches are not covered; the test of
// ForgetWallet() checks those itself.
void ExpectNothingLoaded() {
  EXPECT_TRUE(g_walletPrivHex.empty());
  EXPECT_TRUE(g_walletPubHex.empty());
  EXPECT_TRUE(g_walletAddress.empty());
  EXPECT_TRUE(g_mnemonic.empty());
  EXPECT_TRUE(g_identityPubHex.empty());
  EXPECT_TRUE(g_identityAddress.empty());
  EXPECT_TRUE(g_paymailAlias.empty());
  EXPECT_TRUE(g_ordAvatar.empty());
  EXPECT_TRUE(g_contacts.empty());
  EXPECT_TRUE(g_ownedInscriptions.empty());
  EXPECT_FALSE(g_isHdWallet);
  EXPECT_FALSE(g_seedValid);
  EXPECT_FALSE(g_masterKeyValid);
}

TEST_F(HdWalletTest, HdLoadDerivesTheKeysOfTheFileAlongTheWalletPaths) {
  // recv[1] is 3, so a "show" of 1 is within bounds and selects receive key 1 rather than the
  // newest. The last counter, 2, goes with the ordinals address expected below.
  PutHd({{"recv", {0, 3, 0, 0, 0, 2}}, {"show", 1}, {"backup", true}, {"paymail", "alice"}, {"ord_avatar", "ab_0"}});
  ASSERT_TRUE(EnsureWalletLoaded());
  EXPECT_TRUE(g_isHdWallet);
  EXPECT_TRUE(g_walletBackedUp);
  EXPECT_EQ(g_mnemonic, fixture::kMnemonic);
  EXPECT_EQ(g_showIndex, 1u);
  EXPECT_EQ(g_walletPrivHex, fixture::kReceive[1].priv);
  EXPECT_EQ(g_walletPubHex, fixture::kReceive[1].pub);
  EXPECT_EQ(g_walletAddress, fixture::kReceive[1].address);
  EXPECT_EQ(g_identityPubHex, fixture::kIdentity.pub);
  EXPECT_EQ(g_identityAddress, fixture::kIdentity.address);
  EXPECT_EQ(OrdinalsReceiveAddress(), fixture::kOrdinals2.address);
  EXPECT_EQ(g_paymailAlias, "alice");
  EXPECT_EQ(g_ordAvatar, "ab_0");
  EXPECT_EQ(GetMainAddress(), fixture::kReceive[1].address);

  // Loaded: the file is not looked at again.
  PutText("garbage");
  EXPECT_TRUE(EnsureWalletLoaded());
  EXPECT_EQ(g_walletAddress, fixture::kReceive[1].address);
}

TEST_F(HdWalletTest, RecvAndShowAreReadWithTheirDefaultsAndBounds) {
  struct Case {
    const char* name;
    json recv;  // null: absent
    json show;  // null: absent
    std::vector<uint32_t> counters;
    uint32_t showIndex;
  };
  // Taken from the code under test, so the cases follow a change of the bound. 5,000,000,000 does
  // not fit in 32 bits and 4,294,967,295 just does; both must end at this value.
  const uint32_t kMax = kMaxRecvCounter;
  // The shown index never ends above recv[1]: 7 with recv[1] at 3 gives 3, and a missing or
  // negative "show" also gives recv[1]. A bad element costs only its own slot: {0, 2.5, 4} reads
  // as 0, 0, 4, and as recv[1] is then 0, so is the shown index.
  const std::vector<Case> cases = {
      {"show above recv[1] is lowered", {0, 3}, 7, {0, 3, 0, 0, 0, 0}, 3},
      {"show missing takes recv[1]", {0, 3}, nullptr, {0, 3, 0, 0, 0, 0}, 3},
      {"only six elements count", {1, 2, 3, 4, 5, 6, 7, 8}, 0, {1, 2, 3, 4, 5, 6}, 0},
      {"a fraction leaves its slot 0", {0, 2.5, 4}, nullptr, {0, 0, 4, 0, 0, 0}, 0},
      {"a negative counter is refused", {0, -1, -5}, 0, {0, 0, 0, 0, 0, 0}, 0},
      {"an absurd counter is lowered to the bound", {0, 5000000000LL, 4294967295LL}, 2, {0, kMax, kMax, 0, 0, 0}, 2},
      {"recv not an array", "many", 4, {0, 0, 0, 0, 0, 0}, 0},
      {"a negative show is lowered to recv[1]", {0, 2}, -1, {0, 2, 0, 0, 0, 0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json doc = FileDoc();
    // The file still holds the values of the previous case, so both members go first; otherwise a
    // null in the table would not mean absent.
    doc.erase("recv");
    doc.erase("show");
    if (!c.recv.is_null()) doc["recv"] = c.recv;
    if (!c.show.is_null()) doc["show"] = c.show;
    PutDoc(doc);
    // Without this the second case would be answered from the wallet the first one loaded.
    ForgetWallet();
    ASSERT_TRUE(EnsureWalletLoaded());
    // All six slots are compared, so those the file does not mention must be 0 and not left over
    // from the case before.
    EXPECT_EQ(std::vector<uint32_t>(g_recvCounters, g_recvCounters + 6), c.counters);
    EXPECT_EQ(g_showIndex, c.showIndex);
  }
}

TEST_F(HdWalletTest, LegacyFileLoadsItsOneKey) {
  // Only "priv": the public key and the address are computed.
  PutDoc({{"priv", fixture::kReceive[0].priv}, {"paymail", "bob"}});
  ASSERT_TRUE(EnsureWalletLoaded());
  EXPECT_FALSE(g_isHdWallet);
  EXPECT_TRUE(g_mnemonic.empty());
  EXPECT_EQ(g_walletPubHex, fixture::kReceive[0].pub);
  EXPECT_EQ(g_walletAddress, fixture::kReceive[0].address);
  EXPECT_EQ(g_paymailAlias, "bob");
  // A single key has no seed to derive from, so there is neither an identity nor an ordinals
  // address, and asking for the latter gives an empty string.
  EXPECT_TRUE(g_identityAddress.empty());
  EXPECT_EQ(OrdinalsReceiveAddress(), "");

  // A "mnemonic" that is not a string selects the legacy form.
  ForgetWallet();
  PutDoc({{"mnemonic", 12}, {"priv", fixture::kReceive[2].priv}});
  ASSERT_TRUE(EnsureWalletLoaded());
  EXPECT_FALSE(g_isHdWallet);
  EXPECT_EQ(g_walletAddress, fixture::kReceive[2].address);
}

TEST_F(HdWalletTest, RejectedFileLeavesNothingLoaded) {
  // A 32-byte key takes 64 hex digits; dropping the first leaves 63.
  const std::string priv63 = std::string(fixture::kReceive[0].priv).substr(1);
  // Read before the loop overwrites the file. Its first half is an object that is never closed.
  std::string goodHd = JsonText(FileDoc());
  struct Case {
    const char* name;
    std::string text;
  };
  // The bad checksum keeps the first 88 characters of the mnemonic and swaps the last word;
  // dropping the first 8 characters leaves eleven words. A wrong type in a side member refuses the
  // whole file even when the key is good. The cases with a paymail show that no field read along
  // the way stays behind.
  const std::vector<Case> cases = {
      {"truncated", goodHd.substr(0, goodHd.size() / 2)},
      {"not JSON", "wallet, please"},
      {"empty", ""},
      {"bad checksum", JsonText({{"mnemonic", std::string(fixture::kMnemonic, 88) + "abandon"}, {"paymail", "eve"}})},
      {"eleven words", JsonText({{"mnemonic", std::string(fixture::kMnemonic).substr(8)}})},
      // The private key is too short although the file names an address: nothing may look loaded.
      {"short priv with address", JsonText({{"priv", priv63}, {"address", fixture::kReceive[0].address},
                                            {"paymail", "eve"}})},
      {"priv not hex", JsonText({{"priv", std::string(64, 'z')}})},
      {"mnemonic as number, no priv", JsonText({{"mnemonic", 12}})},
      {"priv not a string", JsonText({{"priv", 5}})},
      {"legacy document not an object", "[1, 2]"},
      {"backup not a boolean", JsonText({{"mnemonic", fixture::kMnemonic}, {"backup", "yes"}, {"paymail", "eve"}})},
      {"contact dest not a string",
       JsonText({{"mnemonic", fixture::kMnemonic}, {"paymail", "eve"}, {"contacts", {{{"dest", 7}}}}})},
      {"inscription vout not a number",
       JsonText({{"mnemonic", fixture::kMnemonic}, {"ord_owned", {{{"origin", "o"}, {"vout", "1"}}}}})},
      {"inscription hidden not a boolean",
       JsonText({{"priv", fixture::kReceive[0].priv}, {"ord_owned", {{{"origin", "o"}, {"hidden", 1}}}}})},
      {"a key of the wallet app nested 10,000 levels", DeepHdFile()},
  };
  // No ForgetWallet() between the cases: each refusal must itself leave the state empty for the
  // next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutText(c.text);
    EXPECT_FALSE(EnsureWalletLoaded());
    ExpectNothingLoaded();
    EXPECT_FALSE(EnsureWalletLoaded());  // a second call is not fooled by leftovers
    EXPECT_EQ(GetMainAddress(), "");
  }
}

TEST_F(HdWalletTest, NoBoundWalletLoadsNothing) {
  g_boundWalletId.clear();
  EXPECT_FALSE(EnsureWalletLoaded());
  // Without a binding the path is a single file directly in the data folder, where this test puts
  // nothing; with one it is the wallet's own folder.
  EXPECT_EQ(WalletFilePath(), data + "/veldomark_kivo.json");
  g_boundWalletId = id;
  EXPECT_EQ(WalletFilePath(), data + "/wallets/" + id + "/wallet.json");
}

TEST_F(HdWalletTest, OwnedInscriptionsAndContactsAreReadWithTheirDefaults) {
  // The first inscription sets "hidden" and "created" to the opposite of their defaults, which
  // tells a value that was read from a default. Entries without an origin and entries that are not
  // objects are skipped, unlike a wrongly typed member, which refuses the file.
  PutHd({{"ord_owned",
          {{{"origin", "o1"}, {"txid", "t1"}, {"vout", 3}, {"type", "image"}, {"hidden", true}, {"created", false}},
           {{"txid", "no origin"}},
           {{"origin", "o2"}},
           "not an object"}},
         {"contacts",
          {{{"dest", " @Alice" + kAt + " "}, {"note", std::string(100, 'n')}},
           {{"dest", "1BoatSLRHtKNngkdXEeobR76b53LETtpyT"}},
           {{"dest", "  "}, {"note", "dropped"}},
           {{"dest", "$carol"}, {"note", std::string(79, 'x') + "\xC3\xA9" + "y"}}}}});
  ASSERT_TRUE(EnsureWalletLoaded());
  ASSERT_EQ(g_ownedInscriptions.size(), 2u);
  const OwnedInscription& a = g_ownedInscriptions[0];
  EXPECT_EQ(a.origin, "o1");
  EXPECT_EQ(a.txid, "t1");
  EXPECT_EQ(a.vout, 3);
  EXPECT_EQ(a.type, "image");
  EXPECT_TRUE(a.hidden);
  EXPECT_FALSE(a.created);
  const OwnedInscription& b = g_ownedInscriptions[1];
  EXPECT_EQ(b.origin, "o2");
  EXPECT_EQ(b.vout, 0);
  EXPECT_FALSE(b.hidden);
  EXPECT_TRUE(b.created);

  // Four entries give three contacts: the blank destination is dropped although it has a note.
  ASSERT_EQ(g_contacts.size(), 3u);
  EXPECT_EQ(g_contacts[0].dest, "alice");
  // The limit counts bytes: 100 are cut to 80 here. Carol's note has 82, and byte 80 is the first
  // half of a character, so 79 remain.
  EXPECT_EQ(g_contacts[0].note, std::string(80, 'n'));
  EXPECT_EQ(g_contacts[1].dest, "1BoatSLRHtKNngkdXEeobR76b53LETtpyT");
  EXPECT_EQ(g_contacts[1].note, "");
  EXPECT_EQ(g_contacts[2].dest, "carol");
  // The cut falls inside a two-byte character: the whole character goes.
  EXPECT_EQ(g_contacts[2].note, std::string(79, 'x'));

  // SaveContacts() writes the list from memory, so the document gets the normalised destinations
  // and the cut notes, and an empty note where the file had none.
  json doc = {{"other", 1}};
  SaveContacts(doc);
  EXPECT_EQ(doc["contacts"], json::parse(R"([{"dest":"alice","note":")" + std::string(80, 'n') +
                                          R"("},{"dest":"1BoatSLRHtKNngkdXEeobR76b53LETtpyT"},)"
                                          R"({"dest":"carol","note":")" + std::string(79, 'x') + R"("}])"));
  // With no contacts the member is not added at all, rather than added as an empty array.
  g_contacts.clear();
  json untouched = {{"other", 1}};
  SaveContacts(untouched);
  EXPECT_FALSE(untouched.contains("contacts"));
}

TEST(ContactDest, IsNormalised) {
  // The shortest text in the cases that keeps its capitals as an address; one character less is
  // lowered like a name.
  const std::string shortAddress = "1BoatSLRHtKNngkdXEeobR76b5";  // 26 characters
  struct Case {
    std::string in;
    std::string out;
  };
  // Surrounding white space and leading signs go first, even repeated or followed by a space, so
  // "$" before an address does not cost it its capitals. Only the service's own domain is cut off;
  // another domain stays and is lowered. What ends up empty is what the loader drops.
  const std::vector<Case> cases = {
      {"@Alice" + kAt, "alice"},
      {" \t@@$Bob\r\n", "bob"},
      {"@ Carol ", "carol"},
      {"Dave@Elsewhere.example", "dave@elsewhere.example"},
      {"1BoatSLRHtKNngkdXEeobR76b53LETtpyT", "1BoatSLRHtKNngkdXEeobR76b53LETtpyT"},
      {"$" + shortAddress, shortAddress},
      {"1BoatSLRHtKNngkdXEeobR76b", "1boatslrhtknngkdxeeobr76b"},  // 25 characters: not an address
      {"@$ \t", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormaliseContactDest(c.in), c.out) << c.in;
  EXPECT_EQ(TrimWhitespace("\r\n\t a b \t\r\n"), "a b");
}

// A reload merges the file into the loaded wallet instead of starting afresh, and members differ
// in what their absence means: a missing avatar is cleared, a missing paymail is kept.
TEST_F(HdWalletTest, ReloadPicksUpTheWalletAppsChanges) {
  PutHd({{"recv", {0, 3, 0, 0, 0, 0}}, {"show", 3}, {"paymail", "alice"}, {"ord_avatar", "av_0"}});
  ASSERT_TRUE(EnsureWalletLoaded());
  ASSERT_EQ(g_walletAddress, fixture::kReceive[3].address);

  // The wallet app lowered recv[1], dropped the avatar and the paymail, and changed "show".
  PutHd({{"recv", {4, 1, "x"}}, {"show", 0}});
  // A second write, because PutHd() can replace members but not remove them.
  json doc = FileDoc();
  doc.erase("ord_avatar");
  doc.erase("paymail");
  PutDoc(doc);
  ReloadWalletMetadata();
  EXPECT_EQ(std::vector<uint32_t>(g_recvCounters, g_recvCounters + 6), (std::vector<uint32_t>{4, 1, 0, 0, 0, 0}));
  EXPECT_EQ(g_ordAvatar, "");
  EXPECT_EQ(g_paymailAlias, "alice");  // a missing paymail keeps the alias
  // recv[1] changed: the keys follow, the current key lowered to the new bound ("show" is not re-read).
  EXPECT_EQ(g_showIndex, 1u);
  EXPECT_EQ(g_walletAddress, fixture::kReceive[1].address);

  // recv[1] is 1 in memory at this point, so the check below tells keeping the old counter from
  // the 0 that a fresh load gives for a negative one.
  PutHd({{"paymail", "bob"}, {"ord_avatar", "av_1"}, {"recv", {0, -3}}});
  ReloadWalletMetadata();
  EXPECT_EQ(g_paymailAlias, "bob");
  EXPECT_EQ(g_ordAvatar, "av_1");
  EXPECT_EQ(g_recvCounters[1], 1u);  // a negative counter is refused

  // A file that does not parse must change nothing, so the values of the previous reload stay.
  PutText("{ truncated");
  ReloadWalletMetadata();
  EXPECT_EQ(g_ordAvatar, "av_1");
  EXPECT_EQ(g_walletAddress, fixture::kReceive[1].address);
}

TEST_F(HdWalletTest, ForgetWipesTheWalletAndItsCaches) {
  PutHd({{"paymail", "alice"}, {"contacts", {{{"dest", "bob"}}}}, {"ord_owned", {{{"origin", "o"}}}}});
  ASSERT_TRUE(EnsureWalletLoaded());
  ASSERT_TRUE(g_masterKeyValid);
  // Filled by hand, so that the checks after ForgetWallet() cannot pass merely because these were
  // empty all along.
  g_faceValue = 5000;
  g_expectedAfterPayment = 4000;
  g_spentOutpoints.insert("ab:0");
  g_pendingOutputs.push_back(PendingOutput{});
  g_lastBroadcastTxid = "ab";
  g_utxoCache.push_back(UtxoCacheEntry{});
  g_ordProtectCache.push_back(OrdProtectEntry{});
  g_indexerDown = true;

  ForgetWallet();
  ExpectNothingLoaded();
  EXPECT_EQ(g_showIndex, 0u);
  // The two amounts go back to -1, not to 0.
  EXPECT_EQ(g_faceValue, -1);
  EXPECT_EQ(g_expectedAfterPayment, -1);
  EXPECT_TRUE(g_spentOutpoints.empty());
  EXPECT_TRUE(g_pendingOutputs.empty());
  EXPECT_TRUE(g_lastBroadcastTxid.empty());
  EXPECT_TRUE(g_utxoCache.empty());
  EXPECT_TRUE(g_ordProtectCache.empty());
  EXPECT_FALSE(g_indexerDown);
  EXPECT_EQ(g_boundWalletId, id);  // the binding is the caller's business

  // As the binding survived, the same file is read again from the start and comes up on receive
  // key 0.
  ASSERT_TRUE(EnsureWalletLoaded());
  EXPECT_EQ(g_walletAddress, fixture::kReceive[0].address);
}

TEST_F(HdWalletTest, SaveWalletChangesOnlyWhatTheGameLearned) {
  const std::string mnemonic = fixture::kMnemonic;
  // The wallet app's file as it writes it (keys sorted, indent 2), with keys this system does not know at
  // every level.
  PutText(R"({
  "address": ")" + std::string(fixture::kReceive[0].address) + R"(",
  "backup": true,
  "mnemonic": ")" + mnemonic + R"(",
  "recv": [
    0,
    2,
    0,
    0,
    0,
    0
  ],
  "show": 2,
  "version": 2
})");
  // Memory now holds recv[1] as 2, no contacts and no inscriptions. The file that replaces this
  // one differs in all three, so a save built from memory would show.
  ASSERT_TRUE(EnsureWalletLoaded());
  g_paymailAlias = "alice";

  // Meanwhile the wallet app hands out a new receive key and adds keys of its own.
  PutText(R"({
  "address": ")" + std::string(fixture::kReceive[0].address) + R"(",
  "backup": true,
  "contacts": [
    {
      "dest": "Bob",
      "kivo_tag": "x",
      "note": "  n  "
    }
  ],
  "label": "Kivo's own caf)" "\xC3\xA9" R"(",
  "mnemonic": ")" + mnemonic + R"(",
  "ord_owned": [
    {
      "created": true,
      "kivo_flag": 9,
      "origin": "o",
      "txid": "t",
      "vout": 0
    }
  ],
  "recv": [
    0,
    3,
    0,
    0,
    0,
    0
  ],
  "show": 2,
  "version": 2,
  "x_settings": {
    "big": 18446744073709551615,
    "empty": {},
    "list": [
      1,
      "two",
      null,
      [],
      -3
    ],
    "ratio": 0.25,
    "theme": "dark"
  }
})");
  // The save must start from the file as it is now: recv[1] stays 3, and "Bob" and the padded note
  // are not normalised as loading would do. 18446744073709551615 is the largest 64-bit unsigned
  // number and would lose digits as a double. "show" is 2 on both sides, so the address is the
  // game's to replace.
  ASSERT_TRUE(SaveWallet());

  // The address of the shown key replaced, the identity and the paymail added in their sorted places.
  EXPECT_EQ(FileText(FilePath()), R"({
  "address": ")" + std::string(fixture::kReceive[2].address) + R"(",
  "backup": true,
  "contacts": [
    {
      "dest": "Bob",
      "kivo_tag": "x",
      "note": "  n  "
    }
  ],
  "identity": ")" + std::string(fixture::kIdentity.address) + R"(",
  "label": "Kivo's own caf)" "\xC3\xA9" R"(",
  "mnemonic": ")" + mnemonic + R"(",
  "ord_owned": [
    {
      "created": true,
      "kivo_flag": 9,
      "origin": "o",
      "txid": "t",
      "vout": 0
    }
  ],
  "paymail": "alice",
  "recv": [
    0,
    3,
    0,
    0,
    0,
    0
  ],
  "show": 2,
  "version": 2,
  "x_settings": {
    "big": 18446744073709551615,
    "empty": {},
    "list": [
      1,
      "two",
      null,
      [],
      -3
    ],
    "ratio": 0.25,
    "theme": "dark"
  }
})");

  struct stat st;
  ASSERT_EQ(stat(FilePath().c_str(), &st), 0);
  // The mask drops the file type bits. The file holds the mnemonic, so its rewritten form must
  // still be open to its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(DirEntries(data + "/wallets/" + id), std::vector<std::string>{"wallet.json"});
}

// The wallet app in another process holds the store lock and rewrites the file from what it read under
// the lock: the game's save must wait for it and then build on its version.
TEST_F(HdWalletTest, SaveWalletWaitsForTheWalletAppsLockAndKeepsItsChange) {
  ASSERT_TRUE(EnsureWalletLoaded());
  g_paymailAlias = "alice";
  const std::string path = FilePath();
  // The child reports through this pipe once it holds the lock and has read the file; only then
  // does the parent start its save.
  int toParent[2];
  ASSERT_EQ(pipe(toParent), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child leaves through _exit() on each path, so it never runs the rest of the test program.
  // Its codes 1 to 4 name the step that failed and show up in the parent's message.
  if (pid == 0) {
    alarm(30);  // never hold the lock for ever, whatever the parent does
    close(toParent[0]);
    KivoStoreHold hold;
    if (!KivoLockStore(hold, data)) _exit(1);
    json doc;
    try {
      // Read before the signal, so this copy predates the game's save. If the save did not wait
      // for the lock, the write below would wipe out its paymail.
      doc = json::parse(FileText(path));
    } catch (...) {
      _exit(2);
    }
    char b = 'L';
    if (write(toParent[1], &b, 1) != 1) _exit(3);
    os::SleepMs(300);  // the game's save starts meanwhile
    doc["recv"] = {0, 4, 0, 0, 0, 0};
    doc["show"] = 4;
    doc["address"] = "kivo's";
    doc["kivo_seen"] = 1;
    bool ok = os::WriteFileAtomic(path, doc.dump(2), 0600);
    KivoUnlockStore(hold);
    _exit(ok ? 0 : 4);
  }
  // With the parent's copy of the write end closed, a child that dies early ends the pipe: poll()
  // returns, read() gets 0 bytes, and the test fails instead of hanging.
  close(toParent[1]);
  pollfd ready{toParent[0], POLLIN, 0};
  const bool locked = poll(&ready, 1, 30000) == 1;
  char b = 0;
  const bool signalled = locked && read(toParent[0], &b, 1) == 1;
  close(toParent[0]);
  // Killed before the assertion can leave the test, so that a stuck child does not keep the lock.
  if (!signalled) kill(pid, SIGKILL);
  ASSERT_TRUE(signalled) << "the wallet app did not take the lock";

  // Not an ASSERT, so that the child is still waited for when the save fails.
  EXPECT_TRUE(SaveWallet());
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  json doc = FileDoc();
  // This member comes from the child's write and the paymail from the game's save; finding both
  // shows that neither overwrote the other.
  EXPECT_EQ(doc["kivo_seen"], 1);
  EXPECT_EQ(doc["recv"], json({0, 4, 0, 0, 0, 0}));
  EXPECT_EQ(doc["show"], 4);
  EXPECT_EQ(doc["address"], "kivo's");  // the file moved "show": not the game's address any more
  EXPECT_EQ(doc["paymail"], "alice");
  EXPECT_EQ(doc["identity"], fixture::kIdentity.address);
  EXPECT_EQ(doc["mnemonic"], fixture::kMnemonic);
}

// A value that is not UTF-8 is written replaced: the save neither throws nor leaves a broken file.
TEST_F(HdWalletTest, SaveWalletWritesWholeJsonWhenAValueIsNotUtf8) {
  ASSERT_TRUE(EnsureWalletLoaded());
  g_paymailAlias = "al\xFF" "ice";
  bool ok = false;
  // The JSON library's dump() throws on invalid UTF-8 unless told to replace it, so the save has
  // to ask for replacement.
  EXPECT_NO_THROW(ok = SaveWallet());
  EXPECT_TRUE(ok);
  json doc;
  ASSERT_NO_THROW(doc = FileDoc()) << FileText(FilePath());
  // The one bad byte becomes U+FFFD, three bytes in UTF-8, and the letters around it stay.
  EXPECT_EQ(doc["paymail"], "al\xEF\xBF\xBD" "ice");
  EXPECT_EQ(doc["mnemonic"], fixture::kMnemonic);
  EXPECT_EQ(doc["address"], fixture::kReceive[0].address);
  EXPECT_EQ(DirEntries(data + "/wallets/" + id), std::vector<std::string>{"wallet.json"});
}

// The rule for the address without a second process: memory shows key 0 and the file now says 4,
// so the address in the file belongs to another key and stays, while the paymail is still saved.
TEST_F(HdWalletTest, SaveWalletLeavesTheAddressWhenTheWalletAppMovedShow) {
  ASSERT_TRUE(EnsureWalletLoaded());
  g_paymailAlias = "alice";
  PutHd({{"recv", {0, 4}}, {"show", 4}, {"address", "kivo's"}});
  ASSERT_TRUE(SaveWallet());
  json doc = FileDoc();
  EXPECT_EQ(doc["address"], "kivo's");
  EXPECT_EQ(doc["show"], 4);
  EXPECT_EQ(doc["paymail"], "alice");
}

TEST_F(HdWalletTest, SaveWalletRefusesAFileItCannotSafelyRewrite) {
  ASSERT_TRUE(EnsureWalletLoaded());
  g_paymailAlias = "alice";
  // A different wallet's words: saving would mix the loaded wallet's data into another wallet's
  // file.
  const std::string other =
      JsonText({{"mnemonic", "legal winner thank year wave sausage worth useful legal winner thank yellow"}});
  // In turn: cut off, empty, another wallet, the legacy form while an HD wallet is loaded, and
  // nested too deep. Each must stay byte for byte as it was.
  const std::vector<std::string> files = {"{\"mnemonic\": \"aban", "", other, JsonText({{"priv", "00"}}),
                                          DeepHdFile()};
  for (const std::string& text : files) {
    SCOPED_TRACE(text.substr(0, 60));
    PutText(text);
    EXPECT_FALSE(SaveWallet());
    EXPECT_EQ(FileText(FilePath()), text);
  }
  // A missing file is not created anew, and without a binding the save does not fall back to the
  // file directly in the data folder.
  os::RemoveFile(FilePath());
  EXPECT_FALSE(SaveWallet());
  EXPECT_FALSE(os::FileExists(FilePath()));

  g_boundWalletId.clear();
  EXPECT_FALSE(SaveWallet());
  EXPECT_FALSE(os::FileExists(data + "/veldomark_kivo.json"));
}

TEST_F(HdWalletTest, SummaryPeeksAtTheFileWithoutLoading) {
  std::string address, paymail;
  bool isHd = true;
  // An address that no key gives, so the summary can only have copied it from the file.
  PutHd({{"address", "1FileAddress"}, {"paymail", "alice"}});
  ASSERT_TRUE(GetWalletSummary(address, paymail, isHd));
  EXPECT_EQ(address, "1FileAddress");
  EXPECT_EQ(paymail, "alice" + kAt);
  EXPECT_TRUE(isHd);
  EXPECT_TRUE(g_walletAddress.empty());
  EXPECT_TRUE(g_mnemonic.empty());

  // Refused for want of a usable "mnemonic" or "priv", for not being an object, for being cut off,
  // for a paymail that is not text, and for depth.
  const std::vector<std::string> refused = {JsonText({{"address", "1x"}}), JsonText({{"priv", 1}}), "[]", "{",
                                            JsonText({{"mnemonic", fixture::kMnemonic}, {"paymail", 3}}),
                                            DeepHdFile()};
  for (const std::string& text : refused) {
    SCOPED_TRACE(text.substr(0, 60));
    PutText(text);
    // The outputs still hold the successful answer from above at the first case, so a refusal must
    // clear them and not just return false.
    EXPECT_FALSE(GetWalletSummary(address, paymail, isHd));
    EXPECT_EQ(address, "");
    EXPECT_EQ(paymail, "");
    EXPECT_FALSE(isHd);
  }

  // Peeking derives nothing: a legacy file without an address still succeeds, with the address
  // left empty. Once the wallet is loaded, the same file yields the computed one.
  PutDoc({{"priv", fixture::kReceive[0].priv}});
  ASSERT_TRUE(GetWalletSummary(address, paymail, isHd));
  EXPECT_EQ(address, "");
  EXPECT_FALSE(isHd);

  // Loaded: the summary answers from memory.
  ASSERT_TRUE(EnsureWalletLoaded());
  g_paymailAlias = "carol";
  PutText("garbage");
  ASSERT_TRUE(GetWalletSummary(address, paymail, isHd));
  EXPECT_EQ(address, fixture::kReceive[0].address);
  EXPECT_EQ(paymail, "carol" + kAt);
  EXPECT_FALSE(isHd);

  // Both steps are needed, since a loaded wallet would answer from memory; with neither a wallet
  // nor a binding there is nothing to summarise.
  ForgetWallet();
  g_boundWalletId.clear();
  EXPECT_FALSE(GetWalletSummary(address, paymail, isHd));
}

}  // namespace
