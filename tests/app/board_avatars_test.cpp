// The board's avatars: the names rows show, avatar addresses read from public profiles at the
// stand-in service, the bodies kept, and the discs built from hostile bytes.
#include "app/board_avatars.h"

#include <sys/resource.h>

#include <map>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/board_refresh.h"
#include "platform/ui/image.h"
#include "platform/os/os.h"
#include "tests/platform/image_samples.h"
#include "tests/stand_ins/https_stand_in_fixture.h"
#include "wallet/wallet_settings.h"

namespace {

using stand_in::HttpsStandInTest;

// The score is the same on each row, so these tests turn on the name members alone and not on
// board order.
BoardEntry Row(const std::string& handle, const std::string& paymail = "", const std::string& payAddr = "") {
  BoardEntry e;
  e.handle = handle;
  e.paymail = paymail;
  e.pay_addr = payAddr;
  e.score = 100;
  return e;
}

// The name goes in as given, so a caller must pass it already percent-encoded. The "@" before the
// domain stays literal, as the lookup sends it.
std::string ProfileUrl(const std::string& encodedName) {
  return "https://" + stand_in::ServiceHost() + "/api/bsvalias/public-profile/" + encodedName + "@" + SERVICE_DOMAIN;
}

// Content of the indexer lives directly under its host, not under the API's path.
std::string ContentUrl(const std::string& encodedOrigin) {
  const std::string api = ORDINALS_API_BASE;
  return api.substr(0, api.rfind("/api")) + "/content/" + encodedOrigin;
}

std::string ImageUrl(const std::string& file) { return "https://" + stand_in::OrdinalsHost() + "/img/" + file; }

// The choice between handle and paymail is made before the cut at the "@". A handle with text
// before its "@" therefore wins even when a paymail is set, and the pay address steps in only when
// the chosen name ends up empty.
TEST(BoardDisplayName, HandleElsePaymailBeforeTheAtElsePayAddress) {
  struct Case {
    BoardEntry row;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {Row("ann"), "ann"},
      {Row("ann@" SERVICE_DOMAIN, "other@x"), "ann"},
      {Row("", "bob@" SERVICE_DOMAIN), "bob"},
      {Row("", "bob"), "bob"},
      {Row("", "", "1PayAddr"), "1PayAddr"},
      // A handle cut to nothing does not fall back to the paymail: the address is shown.
      {Row("@ann", "bob@x", "1PayAddr"), "1PayAddr"},
      {Row("", "@x", "1PayAddr"), "1PayAddr"},
      {Row("", "", ""), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row.handle + "|" + c.row.paymail + "|" + c.row.pay_addr);
    EXPECT_EQ(BoardDisplayName(c.row), c.shown);
  }
}

using AvatarUrlTest = HttpsStandInTest;

// The order of preference is an https avatar, then ord, then origin. An ord that is itself an
// https address is returned unchanged, while other ord and origin values become one encoded
// segment under the content path. "https:/" is one character short of the required prefix, so that
// case moves on to origin.
TEST_F(AvatarUrlTest, ProfileMembersGiveTheAvatarAddress) {
  struct Case {
    const char* what;
    std::string name;
    stand_in::Reply profile;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"https avatar", "ann", stand_in::Json(200, R"({"avatar":"https://img.example/a.png","ord":"o_1"})"),
       "https://img.example/a.png"},
      {"http avatar passed over for ord", "bob", stand_in::Json(200, R"({"avatar":"http://img.example/a.png","ord":"abc_0"})"),
       ContentUrl("abc_0")},
      {"avatar too short", "cy", stand_in::Json(200, R"({"avatar":"https:/","origin":"o_2"})"), ContentUrl("o_2")},
      {"origin only", "dee", stand_in::Json(200, R"({"origin":"def_1"})"), ContentUrl("def_1")},
      {"ord before origin", "eve", stand_in::Json(200, R"({"ord":"ord_1","origin":"org_1"})"), ContentUrl("ord_1")},
      {"https ord", "fay", stand_in::Json(200, R"({"ord":"https://cdn.example/x"})"), "https://cdn.example/x"},
      {"members not strings count as absent", "gus", stand_in::Json(200, R"({"avatar":5,"ord":[],"origin":"o_3"})"),
       ContentUrl("o_3")},
      {"empty members", "hal", stand_in::Json(200, R"({"avatar":"","ord":"","origin":""})"), ""},
      // An origin cannot step out of the content path.
      {"origin kept in its segment", "ivy", stand_in::Json(200, R"({"origin":"../api/x?y=1"})"),
       ContentUrl("..%2Fapi%2Fx%3Fy%3D1")},
      {"no profile", "jo", stand_in::Json(404, R"({"avatar":"https://img.example/a.png"})"), ""},
      {"not an object", "kim", stand_in::Json(200, R"(["https://img.example/a.png"])"), ""},
      {"not JSON", "lu", stand_in::Text(200, "https://img.example/a.png"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stand_in::Script("GET", ProfileUrl(c.name), c.profile);
    EXPECT_EQ(LookupAvatarUrl(c.name), c.url);
    // One request is expected for failed and unreadable profiles too, so a 404 or bad JSON must
    // not lead to a retry.
    EXPECT_EQ(stand_in::RequestsTo("GET", ProfileUrl(c.name)).size(), 1u);
  }
}

TEST_F(AvatarUrlTest, AddressesAndEmptyNamesAreNotAskedFor) {
  // The wildcard would answer a profile request with a usable origin, so a name wrongly asked for
  // shows up in the result as well as in the log.
  stand_in::Script("GET", "https://" + stand_in::ServiceHost() + "/*", stand_in::Json(200, R"({"origin":"o_1"})"));
  EXPECT_EQ(LookupAvatarUrl(""), "");
  EXPECT_EQ(LookupAvatarUrl("1BoardPayAddress"), "");
  EXPECT_TRUE(stand_in::Requests().empty());
}

TEST_F(AvatarUrlTest, NameStaysOnePathSegmentOfTheProfileAddress) {
  stand_in::Script("GET", "https://" + stand_in::ServiceHost() + "/*", stand_in::Json(404, "{}"));
  EXPECT_EQ(LookupAvatarUrl("eve/../../oi/submit?x=1#y"), "");
  const auto asked = stand_in::Requests();
  ASSERT_EQ(asked.size(), 1u);
  // Without the encoding, "?" would start a query and "#" would end the path, and the slashes
  // would split the name into further segments. Dots may stay as they are, since ".." does nothing
  // without real slashes around it.
  EXPECT_EQ(asked[0].target, "/api/bsvalias/public-profile/eve%2F..%2F..%2Foi%2Fsubmit%3Fx%3D1%23y@" SERVICE_DOMAIN);
}

using FetchAvatarsTest = HttpsStandInTest;

TEST_F(FetchAvatarsTest, KeepsBodiesWithinTheLimitsOncePerName) {
  struct Body {
    std::string name;
    size_t size;
    bool kept;
  };
  // Both limits are tested from each side: 32 bytes is refused and 33 kept, AVATAR_MAX_BYTES is
  // kept and one byte more refused.
  const std::vector<Body> bodies = {
      {"b32", 32, false},
      {"b33", 33, true},
      {"bmax", AVATAR_MAX_BYTES, true},
      {"bover", AVATAR_MAX_BYTES + 1, false},
  };
  BoardLoadResult result;
  for (const Body& b : bodies) {
    stand_in::Script("GET", ProfileUrl(b.name), stand_in::Json(200, R"({"avatar":")" + ImageUrl(b.name) + R"("})"));
    // The bodies are runs of "x", not images: fetching judges them by size, and decoding is left
    // to BuildAvatarImages.
    stand_in::Script("GET", ImageUrl(b.name), stand_in::Text(200, std::string(b.size, 'x')));
    result.board.push_back(Row(b.name));
  }
  // Two rows of one name share one avatar, fetched once; the best ever's row is fetched too.
  result.board.push_back(Row("b33"));
  // With no handle, the name comes from the paymail, so the avatar is stored under "best", the
  // same key the board rows would use.
  result.best = Row("", "best@" SERVICE_DOMAIN);
  result.hasBest = true;
  stand_in::Script("GET", ProfileUrl("best"), stand_in::Json(200, R"({"avatar":")" + ImageUrl("best") + R"("})"));
  stand_in::Script("GET", ImageUrl("best"), stand_in::Text(200, std::string(40, 'b')));

  // The second argument is a deadline on the tick clock, not a duration, hence the current tick
  // count plus the budget.
  FetchBoardAvatars(result, os::TickCount() + BOARD_LOAD_BUDGET_MS);

  for (const Body& b : bodies) {
    SCOPED_TRACE(b.name);
    const auto it = result.avatars.find(b.name);
    // This has to be an ASSERT: if a body that should be kept were missing, the size check below
    // would dereference the end iterator.
    ASSERT_EQ(it != result.avatars.end(), b.kept);
    if (b.kept) {
      EXPECT_EQ(it->second.size(), b.size);
    }
  }
  EXPECT_EQ(result.avatars.at("best"), std::string(40, 'b'));
  // The three are b33, bmax and best. A refused body leaves no entry at all, not an empty one.
  EXPECT_EQ(result.avatars.size(), 3u);
  EXPECT_EQ(stand_in::RequestsTo("GET", ProfileUrl("b33")).size(), 1u);
  EXPECT_EQ(stand_in::RequestsTo("GET", ImageUrl("b33")).size(), 1u);
}

TEST_F(FetchAvatarsTest, TheBestEverIsLeftOutWithoutOne) {
  stand_in::Script("GET", "https://" + stand_in::ServiceHost() + "/*", stand_in::Json(404, "{}"));
  BoardLoadResult result;
  result.board = {Row("ann")};
  result.best = Row("cy");   // left over, not a best
  FetchBoardAvatars(result, os::TickCount() + BOARD_LOAD_BUDGET_MS);
  EXPECT_TRUE(result.avatars.empty());
  // The single request is for ann's profile; its 404 gives no image address, so nothing more is
  // fetched.
  EXPECT_EQ(stand_in::Requests().size(), 1u);
  EXPECT_EQ(stand_in::RequestsTo("GET", ProfileUrl("cy")).size(), 0u);
}

// ---- discs

long MaxResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // This is the peak, in kilobytes on Linux, and it never falls, so memory freed again before the
  // second reading still counts.
  return usage.ru_maxrss;
}

std::string PngClaiming(uint32_t w, uint32_t h) {
  std::string ihdr;
  image_samples::PutBe32(ihdr, w);
  image_samples::PutBe32(ihdr, h);
  // The explicit length matters: the literal holds zero bytes, and without it the string would end
  // at the first one. With the two 4-byte sizes this makes the 13 bytes of an IHDR chunk.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1a\n";
  image_samples::Chunk(png, "IHDR", ihdr);
  // The image data is the same 11 bytes whatever size is claimed, so only the header asks for a
  // large image.
  image_samples::Chunk(png, "IDAT", std::string("\x78\x01\x01\x00\x00\xff\xff\x00\x00\x00\x01", 11));
  image_samples::Chunk(png, "IEND", "");
  return png;
}

class AvatarImagesTest : public ::testing::Test {
 protected:
  // The images live in the global g_avatarImages, so without this they would carry over into the
  // next test.
  void TearDown() override { FreeAvatarImages(); }
};

TEST_F(AvatarImagesTest, DecodableBytesBecomeDiscSizedImages) {
  // 60 x 40: red on the left half, blue on the right, stretched to the disc's square.
  std::vector<uint32_t> pixels(60 * 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) pixels[size_t(y * 60 + x)] = x < 30 ? 0xFFFF0000u : 0xFF0000FFu;
  BuildAvatarImages({{"ann", image_samples::MakePng(60, 40, pixels)}});
  ASSERT_EQ(g_avatarImages.size(), 1u);
  ui::Image* disc = g_avatarImages.at("ann");
  ASSERT_NE(disc, nullptr);
  EXPECT_EQ(ui::ImageWidth(disc), AVATAR_SIZE);
  EXPECT_EQ(ui::ImageHeight(disc), AVATAR_SIZE);
  const uint32_t* px = ui::LockPixels(disc);
  // Row 19, columns 4 and 33: one sample in each half, away from the seam where scaling may blend
  // red and blue. The pointer is read only between LockPixels and UnlockPixels.
  EXPECT_EQ(px[19 * AVATAR_SIZE + 4], 0xFFFF0000u);
  EXPECT_EQ(px[19 * AVATAR_SIZE + 33], 0xFF0000FFu);
  ui::UnlockPixels(disc);

  // A later build replaces every image (the old ones are freed).
  BuildAvatarImages({{"bob", image_samples::Uniform(8, 8, 0xFF00FF00u)}});
  // The disc pointer taken above is dangling from here on, because the second build freed its
  // image.
  EXPECT_EQ(g_avatarImages.count("ann"), 0u);
  EXPECT_EQ(g_avatarImages.count("bob"), 1u);
}

TEST_F(AvatarImagesTest, HostileBytesGiveNoImageAndNoLargeAllocation) {
  const long before = MaxResidentKb();
  BuildAvatarImages({
      {"garbage", std::string(64, '\x5a')},
      {"broken png", "\x89PNG\r\n\x1a\n" + std::string(40, '\0')},
      {"huge claim", PngClaiming(60000, 60000)},
      {"wide claim", PngClaiming(60000, 1)},
      {"empty", ""},
      {"good", image_samples::Uniform(4, 4, 0xFF112233u)},
  });
  // A failed entry is left out of the map, not stored as null, and does not stop the good one. The
  // 60000 x 1 claim needs about 240 KB at four bytes a pixel, so this count catches it where the
  // memory bound could not.
  ASSERT_EQ(g_avatarImages.size(), 1u);
  EXPECT_EQ(g_avatarImages.count("good"), 1u);
  // 60000 x 60000 pixels would be 14 GB; refused from the header, nothing near that was touched.
  EXPECT_LT(MaxResidentKb() - before, 64 * 1024);
}

}  // namespace
