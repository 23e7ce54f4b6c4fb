// The files in which other apps of the maker promise outputs: their names for the bound wallet, the read
// tolerance of each, how an entry matches an output, and the gallery's expiry.
#include "wallet/pay/reserves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "tests/support/temp_files.h"
#include "tests/wallet/fixture_wallet_state.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/wallet_store.h"

namespace {

// 64 hex digits holding letters, so that Upper(kT) is a different string and a comparison that
// heeds case would miss. The tests use it in both cases.
const std::string kT = "00aa" + std::string(56, 'c') + "ffee";
// The gallery expiry cases are built around this second: exp equal to it, one below it and 60
// above it.
constexpr int64_t kNow = 1700000000;
int64_t TestNow() { return kNow; }

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), ::toupper);
  return s;
}

class ReservesTest : public ::testing::Test {
 protected:
  // Declared before wallet_, so it is taken before the wallet is loaded and released after the
  // wallet is destroyed. The mutex is recursive, so a call that locks it again on this thread does
  // not block.
  std::lock_guard<std::recursive_mutex> lock_{g_walletMutex};
  fixture::LoadedWallet wallet_{0};

  void SetUp() override { SetReserveClockForTest(TestNow); }
  void TearDown() override { SetReserveClockForTest(nullptr); }
  std::string Folder() const { return wallet_.DataDir() + "/Veldomark"; }
};

TEST_F(ReservesTest, FileNamesFollowTheBoundWalletId) {
  struct Case {
    std::string boundId;
    std::string offerLockId;
    std::string reserveLabel;
  };
  // Two rules turn an id into a file name. The offer lock name drops each byte other than letters,
  // digits, '-' and '_', and an empty result becomes "none". The reserve label puts '_' in place
  // of each such byte and stops at 64 characters. So "/." gives "none" for the one and "__" for
  // the other, and a two-byte letter gives two underscores. Only an empty id gives the label
  // "none".
  const std::string longId(80, 'x');
  const std::vector<Case> cases = {
      {"", "none", "none"},
      {"w1700000000000", "w1700000000000", "w1700000000000"},
      {"a/b.c-d_e", "abc-d_e", "a_b_c-d_e"},
      {"\xc3\xa9t\xc3\xa9", "t", "__t__"},
      {"/.", "none", "__"},
      {longId, longId, std::string(64, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boundId);
    g_boundWalletId = c.boundId;
    EXPECT_EQ(OfferLocksPath(), Folder() + "/gallery/offer_locks_" + c.offerLockId + ".json");
    EXPECT_EQ(EmporiumReservesPath(), Folder() + "/emporium/reserves_" + c.reserveLabel + ".json");
    EXPECT_EQ(GalleryReservesPath(), Folder() + "/gallery/reserves_" + c.reserveLabel + ".json");
  }
  // The other tests write their files straight to the returned paths, which works only if the
  // folders are there.
  EXPECT_TRUE(os::FileExists(Folder() + "/gallery"));
  EXPECT_TRUE(os::FileExists(Folder() + "/emporium"));
}

// Each case is asked of the per-call test and of a view, which must agree whatever the file holds.
struct ReserveCase {
  // Goes to SCOPED_TRACE, so a failure names its case.
  const char* what;
  std::string text;
  std::vector<std::pair<uint32_t, bool>> reserved;  // vout of kT, reserved or not
};

// The file is replaced for each case and a new view made after that, so a view cannot answer from
// the text of the case before. The single call gets the txid in upper case and the view gets it in
// lower case, so each case also checks that the case of the question does not matter.
void CheckBoth(ReserveFileView::Kind kind, const std::string& path, const std::vector<ReserveCase>& cases) {
  for (const ReserveCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(os::WriteFileAtomic(path, c.text));
    ReserveFileView view(kind);
    for (const auto& [vout, expected] : c.reserved) {
      SCOPED_TRACE(vout);
      const bool alone = kind == ReserveFileView::Kind::kEmporium ? IsEmporiumReserved(Upper(kT), vout)
                                                                   : IsGalleryReserved(Upper(kT), vout);
      EXPECT_EQ(alone, expected);
      EXPECT_EQ(view.IsReserved(kT, vout), expected);
    }
  }
}

TEST_F(ReservesTest, EmporiumEntriesReserveTheirOutputByEitherSeparatorAndCaseAsFarAsTheFileReads) {
  // The string value is left open on purpose: each case adds the separator, the output number and
  // the closing quote.
  const std::string u = "\"utxo\":\"" + Upper(kT);
  // An entry counts from the start of the array up to the first fault: a wrongly typed field drops
  // its own entry and what follows, but keeps those before, so output 0 stays reserved while
  // output 1 is not. Text that breaks off inside the first value reserves nothing, though text
  // after a complete value does no harm. Output 11 is asked because ":1" must not match as a
  // prefix. An exp of 5 still reserves, as these entries do not lapse here.
  CheckBoth(ReserveFileView::Kind::kEmporium, EmporiumReservesPath(),
            {{"upper case and ':'", "{\"reserves\":[{" + u + ":1\"}]}", {{1, true}, {0, false}, {11, false}}},
             {"'_' and an expiry long past", "{\"reserves\":[{" + u + "_2\",\"exp\":5}]}", {{2, true}}},
             {"a number before the entry is skipped", "{\"reserves\":[7,{" + u + "_1\"}]}", {{1, true}}},
             {"a listing that is a number ends the reading",
              "{\"reserves\":[{" + u + "_0\"},{" + u + "_1\",\"listing\":3}]}", {{0, true}, {1, false}}},
             {"a null ends the reading too", "{\"reserves\":[{" + u + "_1\",\"origin\":null}]}", {{1, false}}},
             {"an empty utxo is dropped", "{\"reserves\":[{\"utxo\":\"\"},{" + u + "_1\"}]}", {{1, true}}},
             {"what follows the first value is not read", "{\"reserves\":[{" + u + "_1\"}]} trailing", {{1, true}}},
             {"not JSON", "{\"reserves\":[{" + u + "_1\"}", {{1, false}}},
             {"reserves is an object", "{\"reserves\":{" + u + "_1\"}}", {{1, false}}},
             {"not an object", "[{" + u + "_1\"}]", {{1, false}}}});
}

TEST_F(ReservesTest, GalleryEntriesReserveBothOutputsUntilTheyExpire) {
  auto entry = [](const std::string& fields) { return "{\"reserves\":[" + fields + "]}"; };
  // The picture uses ':' and lower case, the certificate '_' and upper case, so one entry covers
  // both ways of writing an output.
  const std::string pic = "\"pic_utxo\":\"" + kT + ":1\"";
  const std::string cert = "\"cert_utxo\":\"" + Upper(kT) + "_2\"";
  const std::string now = std::to_string(kNow);
  // An exp of zero or less means no expiry, and an entry still holds during the second it names:
  // with the clock at 1700000000, that value reserves and 1699999999 does not. 1700000000.9 is cut
  // to 1700000000 and so reserves too. One live entry is enough, whatever expired entries name the
  // same output. Unlike the emporium file, a bare number in the array ends the reading here
  // instead of being skipped.
  CheckBoth(ReserveFileView::Kind::kGallery, GalleryReservesPath(),
            {{"no expiry", entry("{" + pic + "," + cert + "}"), {{1, true}, {2, true}, {0, false}}},
             {"exp 0", entry("{" + pic + ",\"exp\":0}"), {{1, true}}},
             {"exp negative", entry("{" + pic + ",\"exp\":-4}"), {{1, true}}},
             {"exp this second", entry("{" + pic + ",\"exp\":" + now + "}"), {{1, true}}},
             {"exp a second ago", entry("{" + pic + "," + cert + ",\"exp\":" + std::to_string(kNow - 1) + "}"),
              {{1, false}, {2, false}}},
             {"a fraction is dropped", entry("{" + pic + ",\"exp\":" + now + ".9}"), {{1, true}}},
             {"an expired entry beside a live one",
              entry("{" + pic + ",\"exp\":1},{" + pic + ",\"exp\":" + std::to_string(kNow + 60) + "}"), {{1, true}}},
             {"an empty pic_utxo drops the entry, cert and all", entry("{\"pic_utxo\":\"\"," + cert + "}"), {{2, false}}},
             {"a number before the entry ends the reading", entry("5,{" + pic + "}"), {{1, false}}},
             {"the entries before a fault stay",
              entry("{" + pic + "},{" + cert + ",\"pic_utxo\":\"x\",\"spot\":\"3\"}"), {{1, true}, {2, false}}},
             {"a price that is not a number ends the reading", entry("{" + pic + ",\"price_sats\":true}"), {{1, false}}},
             {"a spot beyond 32 bits is read", entry("{" + pic + ",\"spot\":99999999999}"), {{1, true}}}});
}

TEST_F(ReservesTest, LoadedEntriesKeepTheirFieldsAsRead) {
  // Outputs are brought to one form, lower case with '_', so "AB:3" is kept as "ab_3". The listing
  // is lowered as well but the origin keeps its case, and 12.9 loses its fraction.
  ASSERT_TRUE(os::WriteFileAtomic(EmporiumReservesPath(),
                                  "{\"reserves\":[{\"utxo\":\"AB:3\",\"origin\":\"O_1\",\"listing\":\"LiSt\","
                                  "\"exp\":12.9}]}"));
  // Numbers out of range are clamped, not wrapped: 2^64-1 becomes INT64_MAX and -99999999999
  // becomes INT32_MIN. -7.5 is cut toward zero to -7. The second entry has only a picture, which
  // shows the defaults: a price of -1 for unknown, and 0 for exp and spot.
  ASSERT_TRUE(os::WriteFileAtomic(GalleryReservesPath(),
                                  "{\"reserves\":[{\"pic_utxo\":\"P:1\",\"cert_utxo\":\"C:2\",\"pic\":\"Pic\","
                                  "\"cert\":\"Cert\",\"price_sats\":18446744073709551615,\"exp\":-7.5,"
                                  "\"spot\":-99999999999},{\"pic_utxo\":\"Q_0\"}]}"));
  std::vector<EmporiumReserve> emporium;
  LoadEmporiumReserves(emporium);
  ASSERT_EQ(emporium.size(), 1u);
  EXPECT_EQ(emporium[0].utxo, "ab_3");
  EXPECT_EQ(emporium[0].origin, "O_1");
  EXPECT_EQ(emporium[0].listing, "list");
  EXPECT_EQ(emporium[0].exp, 12);
  std::vector<GalleryReserve> gallery;
  LoadGalleryReserves(gallery);
  ASSERT_EQ(gallery.size(), 2u);
  EXPECT_EQ(gallery[0].picUtxo, "p_1");
  EXPECT_EQ(gallery[0].certUtxo, "c_2");
  EXPECT_EQ(gallery[0].pic, "Pic");
  EXPECT_EQ(gallery[0].cert, "Cert");
  EXPECT_EQ(gallery[0].priceSats, INT64_MAX);
  EXPECT_EQ(gallery[0].exp, -7);
  EXPECT_EQ(gallery[0].spot, INT32_MIN);
  EXPECT_EQ(gallery[1].priceSats, -1);
  EXPECT_EQ(gallery[1].exp, 0);
  EXPECT_EQ(gallery[1].spot, 0);
}

TEST_F(ReservesTest, OfferLocksMatchOnlyWhenJoinedWithAnUnderscore) {
  // Entries that are not strings, or are empty, are skipped without ending the reading. Those kept
  // are lowered, but ':' is not turned into '_' as in the reserve files, so the entry for output 2
  // loads and yet equals no key that OfferLockKey builds.
  ASSERT_TRUE(os::WriteFileAtomic(OfferLocksPath(), "{\"utxos\":[\"" + Upper(kT) + "_1\",\"" + kT +
                                                        ":2\",5,\"\",null,\"X_0\"],\"other\":1}"));
  std::vector<std::string> keys;
  LoadOfferLocks(keys);
  EXPECT_EQ(keys, (std::vector<std::string>{kT + "_1", kT + ":2", "x_0"}));
  EXPECT_EQ(OfferLockKey(Upper(kT), 1), kT + "_1");
  EXPECT_EQ(std::count(keys.begin(), keys.end(), OfferLockKey(kT, 2)), 0);

  for (const char* text : {"{\"utxos\":{\"a\":\"b_1\"}}", "[\"b_1\"]", "not json", ""}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(os::WriteFileAtomic(OfferLocksPath(), text));
    // The loader has to empty the vector it is given: a key left from an earlier load would go on
    // locking an output.
    keys = {"left over"};
    LoadOfferLocks(keys);
    EXPECT_TRUE(keys.empty());
  }
  ASSERT_TRUE(os::RemoveFile(OfferLocksPath()));
  LoadOfferLocks(keys);
  EXPECT_TRUE(keys.empty());
}

TEST_F(ReservesTest, SomethingThatIsNotARegularFileReservesNothingAndDoesNotHold) {
  const std::string path = EmporiumReservesPath();
  ASSERT_TRUE(os::MakeDirectory(path));
  EXPECT_FALSE(IsEmporiumReserved(kT, 1));
  // mkfifo fails when the name is taken, so the directory has to go first.
  ASSERT_EQ(rmdir(path.c_str()), 0);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);  // opening a FIFO to read would wait for a writer
  ReserveFileView view(ReserveFileView::Kind::kEmporium);
  EXPECT_FALSE(view.IsReserved(kT, 1));
  EXPECT_FALSE(IsEmporiumReserved(kT, 1));
}

}  // namespace
