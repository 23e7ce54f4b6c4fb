// The board's avatars: the names rows show, avatar addresses read from public profiles at the
// stand-in service, the bodies kept, the fetches that end with the load's deadline, the local
// addresses never connected to, and the discs built from hostile bytes.
#include "app/board/board_avatars.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/board/board_refresh.h"
#include "app/common/app_state.h"
#include "app/common/http_helpers.h"
#include "platform/os/os.h"
#include "platform/ui/image.h"
#include "tests/platform/image_samples.h"
#include "tests/stand_ins/https_stand_in_fixture.h"
#include "wallet/wallet_settings.h"

namespace {

using stand_in::HttpsStandInTest;

BoardEntry Row(const std::string& handle, const std::string& paymail = "", const std::string& payAddr = "") {
  BoardEntry e;
  e.handle = handle;
  e.paymail = paymail;
  e.pay_addr = payAddr;
  e.score = 100;
  return e;
}

std::string ProfileUrl(const std::string& encodedName) {
  return "https://" + stand_in::ServiceHost() + "/api/bsvalias/public-profile/" + encodedName + "@" + SERVICE_DOMAIN;
}

// Content of the indexer lives directly under its host, not under the API's path.
std::string ContentUrl(const std::string& encodedOrigin) {
  const std::string api = ORDINALS_API_BASE;
  return api.substr(0, api.rfind("/api")) + "/content/" + encodedOrigin;
}

std::string ImageUrl(const std::string& file) { return "https://" + stand_in::OrdinalsHost() + "/img/" + file; }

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
    EXPECT_EQ(stand_in::RequestsTo("GET", ProfileUrl(c.name)).size(), 1u);
  }
}

TEST_F(AvatarUrlTest, AddressesAndEmptyNamesAreNotAskedFor) {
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
  EXPECT_EQ(asked[0].target, "/api/bsvalias/public-profile/eve%2F..%2F..%2Foi%2Fsubmit%3Fx%3D1%23y@" SERVICE_DOMAIN);
}

using FetchAvatarsTest = HttpsStandInTest;

// A deadline no test reaches.
constexpr uint64_t kFarDeadline = UINT64_MAX;

std::string AvatarProfile(const std::string& imageUrl) { return R"({"avatar":")" + imageUrl + R"("})"; }

TEST_F(FetchAvatarsTest, KeepsBodiesWithinTheLimitsOncePerName) {
  struct Body {
    std::string name;
    size_t size;
    bool kept;
  };
  const std::vector<Body> bodies = {
      {"b32", 32, false},
      {"b33", 33, true},
      {"bmax", AVATAR_MAX_BYTES, true},
      {"bover", AVATAR_MAX_BYTES + 1, false},
  };
  std::vector<BoardEntry> rows;
  for (const Body& b : bodies) {
    stand_in::Script("GET", ProfileUrl(b.name), stand_in::Json(200, AvatarProfile(ImageUrl(b.name))));
    stand_in::Script("GET", ImageUrl(b.name), stand_in::Text(200, std::string(b.size, 'x')));
    rows.push_back(Row(b.name));
  }
  // Two rows of one name share one avatar, fetched once.
  rows.push_back(Row("b33"));

  std::map<std::string, std::string> avatars;
  FetchAvatars(rows, avatars, kFarDeadline);

  for (const Body& b : bodies) {
    SCOPED_TRACE(b.name);
    const auto it = avatars.find(b.name);
    ASSERT_EQ(it != avatars.end(), b.kept);
    if (b.kept) {
      EXPECT_EQ(it->second.size(), b.size);
    }
  }
  EXPECT_EQ(avatars.size(), 2u);
  EXPECT_EQ(stand_in::RequestsTo("GET", ProfileUrl("b33")).size(), 1u);
  EXPECT_EQ(stand_in::RequestsTo("GET", ImageUrl("b33")).size(), 1u);
}

TEST_F(FetchAvatarsTest, TheBoardsRowsAndItsBestEverGetReadyDiscs) {
  for (const char* name : {"ann", "best"}) {
    stand_in::Script("GET", ProfileUrl(name), stand_in::Json(200, AvatarProfile(ImageUrl(name))));
    stand_in::Script("GET", ImageUrl(name), stand_in::Text(200, image_samples::Uniform(64, 64, 0xFF3060C0u)));
  }
  BoardLoadResult result;
  result.board = {Row("ann")};
  result.best = Row("", "best@" SERVICE_DOMAIN);
  result.hasBest = true;
  FetchBoardAvatars(result, kFarDeadline);
  ASSERT_EQ(result.avatars.size(), 2u);
  for (const auto& [name, disc] : result.avatars) {
    SCOPED_TRACE(name);
    ASSERT_NE(disc, nullptr);
    EXPECT_EQ(ui::ImageWidth(disc.get()), AVATAR_SIZE);
    EXPECT_EQ(ui::ImageHeight(disc.get()), AVATAR_SIZE);
  }
}

TEST_F(FetchAvatarsTest, TheBestEverIsLeftOutWithoutOne) {
  stand_in::Script("GET", "https://" + stand_in::ServiceHost() + "/*", stand_in::Json(404, "{}"));
  BoardLoadResult result;
  result.board = {Row("ann")};
  result.best = Row("cy");   // left over, not a best
  FetchBoardAvatars(result, kFarDeadline);
  EXPECT_TRUE(result.avatars.empty());
  EXPECT_EQ(stand_in::Requests().size(), 1u);
  EXPECT_EQ(stand_in::RequestsTo("GET", ProfileUrl("cy")).size(), 0u);
}

// Three avatar hosts that answer late, beside one that answers at once: the slow names are all asked
// at the same time and given up at their time-outs or at the load's deadline, whichever comes first, so
// they cost the load no more than the time it had left; their rows get letter discs. A deadline already
// past asks nothing.
TEST_F(FetchAvatarsTest, SlowAvatarHostsEndWithTheLoadsDeadline) {
  struct Case {
    const char* what;
    int replyDelayMs;
    uint64_t timeLeftMs;
  };
  const Case cases[] = {
      {"answers in 11 s, a whole budget left", 11000, BOARD_LOAD_BUDGET_MS},
      // One after the other, the first would have used all the time there was.
      {"answers within the time-outs, after the deadline", 3000, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stand_in::Reset();
    const std::vector<std::string> slow = {"s1", "s2", "s3"};
    std::vector<BoardEntry> rows;
    for (const std::string& name : slow) {
      stand_in::Script("GET", ProfileUrl(name), stand_in::Json(200, AvatarProfile(ImageUrl(name))));
      stand_in::Reply late = stand_in::Text(200, image_samples::Uniform(8, 8, 0xFF00FF00u));
      late.delayMs = c.replyDelayMs;
      stand_in::Script("GET", ImageUrl(name), late);
      rows.push_back(Row(name));
    }
    stand_in::Script("GET", ProfileUrl("quick"), stand_in::Json(200, AvatarProfile(ImageUrl("quick"))));
    stand_in::Script("GET", ImageUrl("quick"), stand_in::Text(200, image_samples::Uniform(8, 8, 0xFF0000FFu)));
    rows.push_back(Row("quick"));

    std::map<std::string, std::string> avatars;
    FetchAvatars(rows, avatars, os::TickCount() + c.timeLeftMs);
    EXPECT_EQ(avatars.size(), 1u);
    EXPECT_EQ(avatars.count("quick"), 1u);
    for (const std::string& name : slow) EXPECT_EQ(stand_in::RequestsTo("GET", ImageUrl(name)).size(), 1u) << name;
  }

  stand_in::Reset();
  BoardLoadResult late;
  late.board = {Row("quick")};
  FetchBoardAvatars(late, os::TickCount());
  EXPECT_TRUE(late.avatars.empty());
  EXPECT_TRUE(stand_in::Requests().empty());
}

// ---- local addresses

sockaddr_storage Address(const char* text) {
  sockaddr_storage a{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
  if (inet_pton(AF_INET, text, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
  } else {
    EXPECT_EQ(inet_pton(AF_INET6, text, &v6->sin6_addr), 1) << text;
    v6->sin6_family = AF_INET6;
  }
  return a;
}

TEST(PlayerHostAddresses, OnlyPublicAddressesMayBeConnectedTo) {
  struct Case {
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      {"93.184.216.34", true},  {"8.8.8.8", true},          {"172.15.255.255", true}, {"172.32.0.1", true},
      {"100.63.255.255", true}, {"100.128.0.1", true},      {"192.169.0.1", true},    {"169.255.0.1", true},
      {"2606:2800:220:1::1", true}, {"::ffff:93.184.216.34", true},
      {"127.0.0.1", false},     {"127.255.255.254", false}, {"0.0.0.0", false},       {"0.1.2.3", false},
      {"10.0.0.1", false},      {"172.16.0.1", false},      {"172.31.255.255", false}, {"192.168.1.1", false},
      {"169.254.169.254", false}, {"100.64.0.1", false},    {"100.127.255.255", false},
      {"::", false},            {"::1", false},             {"::127.0.0.1", false},   {"::ffff:127.0.0.1", false},
      {"::ffff:10.1.2.3", false}, {"::ffff:169.254.169.254", false}, {"fe80::1", false}, {"febf::1", false},
      {"fc00::1", false},       {"fd12:3456::1", false},    {"fec0::1", false},
  };
  for (const Case& c : cases) {
    const sockaddr_storage a = Address(c.address);
    const socklen_t length = a.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    EXPECT_EQ(IsPublicAddress(reinterpret_cast<const sockaddr*>(&a), length), c.allowed) << c.address;
  }
  // A family that is neither, or a length too short for its family, is refused.
  sockaddr_storage unix{};
  unix.ss_family = AF_UNIX;
  EXPECT_FALSE(IsPublicAddress(reinterpret_cast<const sockaddr*>(&unix), sizeof unix));
  const sockaddr_storage v6 = Address("2606:2800:220:1::1");
  EXPECT_FALSE(IsPublicAddress(reinterpret_cast<const sockaddr*>(&v6), sizeof(sockaddr_in)));
}

// A loopback port that counts the connections made to it (complete, waiting in its queue).
class CountingPort {
 public:
  CountingPort() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), n), 0);
    EXPECT_EQ(listen(fd_, 16), 0);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
  }
  ~CountingPort() { close(fd_); }
  int Port() const { return port_; }
  // Connections made since the last call (each is closed at once).
  int Connections() {
    int count = 0;
    for (int c; (c = accept(fd_, nullptr, nullptr)) >= 0; ++count) close(c);
    return count;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A local address is let through only to the stand-in's own port: the stand-in then plays public hosts,
// and the counting port is the loopback a hostile profile points at.
class LocalAddressTest : public HttpsStandInTest {
 protected:
  void SetUp() override {
    HttpsStandInTest::SetUp();
    const int standIn = stand_in::Port();
    SetLocalAddressAllowanceForTest([standIn](const sockaddr* a, socklen_t) {
      return a->sa_family == AF_INET && ntohs(reinterpret_cast<const sockaddr_in*>(a)->sin_port) == standIn;
    });
  }
  void TearDown() override {
    SetLocalAddressAllowanceForTest(nullptr);
    HttpsStandInTest::TearDown();
  }
  CountingPort trap_;
};

TEST_F(LocalAddressTest, ProfilesAndAvatarsNeverConnectToLocalAddresses) {
  const std::string local = "https://127.0.0.1:" + std::to_string(trap_.Port());
  stand_in::Reply toLocal = stand_in::Text(302, "");
  toLocal.headers = {{"Location", local + "/img.png"}};
  // An avatar on loopback; a public-looking avatar that redirects there; a profile that does.
  stand_in::Script("GET", ProfileUrl("direct"), stand_in::Json(200, AvatarProfile(local + "/a.png")));
  stand_in::Script("GET", ProfileUrl("hop"), stand_in::Json(200, AvatarProfile(ImageUrl("hop"))));
  stand_in::Script("GET", ImageUrl("hop"), toLocal);
  stand_in::Script("GET", ProfileUrl("moved"), toLocal);
  // And one that is served where it says.
  stand_in::Script("GET", ProfileUrl("fine"), stand_in::Json(200, AvatarProfile(ImageUrl("fine"))));
  stand_in::Script("GET", ImageUrl("fine"), stand_in::Text(200, image_samples::Uniform(8, 8, 0xFF0000FFu)));

  std::map<std::string, std::string> avatars;
  FetchAvatars({Row("direct"), Row("hop"), Row("moved"), Row("fine")}, avatars, kFarDeadline);
  EXPECT_EQ(trap_.Connections(), 0);
  EXPECT_EQ(avatars.size(), 1u);
  EXPECT_EQ(avatars.count("fine"), 1u);
  EXPECT_EQ(stand_in::RequestsTo("GET", ImageUrl("hop")).size(), 1u);

  // Without the test build's allowance not even the stand-in is reached.
  SetLocalAddressAllowanceForTest([](const sockaddr*, socklen_t) { return false; });
  stand_in::Reset();
  FetchAvatars({Row("fine")}, avatars, kFarDeadline);
  EXPECT_TRUE(avatars.empty());
  EXPECT_TRUE(stand_in::Requests().empty());
}

// ---- discs

long MaxResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::string PngClaiming(uint32_t w, uint32_t h) {
  std::string ihdr;
  image_samples::PutBe32(ihdr, w);
  image_samples::PutBe32(ihdr, h);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1a\n";
  image_samples::Chunk(png, "IHDR", ihdr);
  image_samples::Chunk(png, "IDAT", std::string("\x78\x01\x01\x00\x00\xff\xff\x00\x00\x00\x01", 11));
  image_samples::Chunk(png, "IEND", "");
  return png;
}

class AvatarImagesTest : public ::testing::Test {
 protected:
  void TearDown() override { FreeAvatarImages(); }
  static void Build(const std::map<std::string, std::string>& avatars) {
    AvatarImages discs;
    for (const auto& [name, bytes] : avatars)
      if (AvatarImage disc = MakeAvatarDisc(bytes)) discs[name] = std::move(disc);
    InstallAvatarImages(std::move(discs));
  }
};

TEST_F(AvatarImagesTest, DecodableBytesBecomeDiscSizedImages) {
  // 60 x 40: red on the left half, blue on the right, stretched to the disc's square.
  std::vector<uint32_t> pixels(60 * 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) pixels[size_t(y * 60 + x)] = x < 30 ? 0xFFFF0000u : 0xFF0000FFu;
  Build({{"ann", image_samples::MakePng(60, 40, pixels)}});
  ASSERT_EQ(g_avatarImages.size(), 1u);
  ui::Image* disc = g_avatarImages.at("ann");
  ASSERT_NE(disc, nullptr);
  EXPECT_EQ(ui::ImageWidth(disc), AVATAR_SIZE);
  EXPECT_EQ(ui::ImageHeight(disc), AVATAR_SIZE);
  const uint32_t* px = ui::LockPixels(disc);
  EXPECT_EQ(px[19 * AVATAR_SIZE + 4], 0xFFFF0000u);
  EXPECT_EQ(px[19 * AVATAR_SIZE + 33], 0xFF0000FFu);
  ui::UnlockPixels(disc);

  // A later build replaces every image (the old ones are freed).
  Build({{"bob", image_samples::Uniform(8, 8, 0xFF00FF00u)}});
  EXPECT_EQ(g_avatarImages.count("ann"), 0u);
  EXPECT_EQ(g_avatarImages.count("bob"), 1u);
}

TEST_F(AvatarImagesTest, PicturesLargerThanAnAvatarAreNotDecoded) {
  Build({{"widest", image_samples::Uniform(AVATAR_MAX_SIDE, 1, 0xFF112233u)},
         {"wider", image_samples::Uniform(AVATAR_MAX_SIDE + 1, 1, 0xFF112233u)},
         {"taller", image_samples::Uniform(1, AVATAR_MAX_SIDE + 1, 0xFF112233u)}});
  EXPECT_EQ(g_avatarImages.count("widest"), 1u);
  EXPECT_EQ(g_avatarImages.size(), 1u);
}

TEST_F(AvatarImagesTest, HostileBytesGiveNoImageAndNoLargeAllocation) {
  const long before = MaxResidentKb();
  Build({
      {"garbage", std::string(64, '\x5a')},
      {"broken png", "\x89PNG\r\n\x1a\n" + std::string(40, '\0')},
      {"huge claim", PngClaiming(60000, 60000)},
      {"wide claim", PngClaiming(60000, 1)},
      {"empty", ""},
      {"good", image_samples::Uniform(4, 4, 0xFF112233u)},
  });
  ASSERT_EQ(g_avatarImages.size(), 1u);
  EXPECT_EQ(g_avatarImages.count("good"), 1u);
  // 60000 x 60000 pixels would be 14 GB; refused from the header, nothing near that was touched.
  EXPECT_LT(MaxResidentKb() - before, 64 * 1024);
}

}  // namespace
