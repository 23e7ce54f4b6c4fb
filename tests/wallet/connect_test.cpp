// The connect handshake with the wallet app's stand-in: request and reply files, binding only a wallet
// that loads, the waits on a test clock, disconnecting, raising or starting the wallet app, and status
// lines whose hook calls back into the engine.
#include "wallet/connect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "identity/paymail_service.h"
#include "platform/os/os.h"
#include "tests/stand_ins/kivo_stand_in.h"
#include "tests/support/fixture_wallet_keys.h"
#include "tests/support/temp_files.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/kivo_files.h"
#include "wallet/store/status_hook.h"
#include "wallet/store/wallet_store.h"
#include "wallet/wallet_settings.h"

using nlohmann::json;

namespace {

using test_files::DirEntries;
using test_files::FileText;
using test_files::MakeTempDir;
using test_files::ScopedEnv;

const char kInstance[] = "/games/V-Brikfall";
const char kBindName[] = "_games_v_brikfall";
const std::string kWaiting = "Waiting for Kivo to approve this app...\n";
const std::string kTimedOut = "error: Kivo did not approve in time. Open Kivo and try Connect again.";
const std::string kDenied = "error: connect denied in Kivo.";
const std::string kWouldNotLoad = "error: approved, but the wallet would not load.";

// What the engine sent through the status hook.
std::mutex g_linesMutex;
std::vector<std::string> g_lines;
void RecordLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_linesMutex);
  g_lines.push_back(line);
}
std::vector<std::string> Lines() {
  std::lock_guard<std::mutex> lock(g_linesMutex);
  return g_lines;
}

void SetHook(EventHook hook) {
  std::lock_guard<std::mutex> guard(g_hookMutex);
  g_statusLineHook = hook;
}

// The waits between looks: recorded, run on the test clock, and each followed by what the test
// scripted for that look (the wallet app answering, say).
std::vector<long> g_waits;
std::function<void(int look)> g_onLook;
void TestClockSleep(long ms) {
  g_waits.push_back(ms);
  os::AdvanceTestTicks(static_cast<uint64_t>(ms));
  if (g_onLook) g_onLook(static_cast<int>(g_waits.size()));
}

bool IsLoaded() {
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  return !g_walletPrivHex.empty() && !g_walletAddress.empty();
}
std::string LoadedAddress() {
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  return g_walletAddress;
}
std::string BoundId() {
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  return g_boundWalletId;
}

// Each test: a fresh data folder and runtime folder, this process registered as the game, the status
// hook recording, the waits on the test clock.
struct ConnectTest : ::testing::Test {
  ScopedEnv savedLocal{"LOCALAPPDATA"};
  ScopedEnv savedRuntime{"XDG_RUNTIME_DIR"};
  std::string base, runtime, data;

  void SetUp() override {
    base = MakeTempDir("connect_test");
    runtime = MakeTempDir("connect_test_run");
    ASSERT_FALSE(base.empty() || runtime.empty());
    chmod(runtime.c_str(), 0700);
    setenv("LOCALAPPDATA", base.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    data = base + "/Veldomark";
    Unregister();
    RegisterAppInstance(kInstance, "V-Brikfall");
    {
      std::lock_guard<std::mutex> lock(g_linesMutex);
      g_lines.clear();
    }
    SetHook(RecordLine);
    g_waits.clear();
    g_onLook = nullptr;
    os::SetTestTicks(1000);
    SetConnectPollSleep(TestClockSleep);
  }
  void TearDown() override {
    SetConnectPollSleep(nullptr);
    os::ReleaseTestTicks();
    SetHook(nullptr);
    g_onLook = nullptr;
    Unregister();
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
    std::filesystem::remove_all(runtime, ignored);
  }
  static void Unregister() {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    ForgetWallet();
    g_appRegistered = false;
    g_appName.clear();
    g_appInstance.clear();
    g_boundWalletId.clear();
  }

  std::string BindPath() const { return data + "/binds/" + kBindName + ".json"; }
  // The bind file's wallet id; "<none>" when there is no bind file.
  std::string BindFileId() const {
    if (!os::FileExists(BindPath())) return "<none>";
    json doc = json::parse(FileText(BindPath()), nullptr, false);
    return doc.is_object() ? doc.value("wallet_id", "<no id>") : "<not json>";
  }
  std::vector<std::string> ConnectFiles() const { return DirEntries(data + "/connect"); }
  // An HD wallet of the fixture mnemonic, listed under name.
  std::string MakeHdWallet(const std::string& name) {
    std::string id = KivoCreateWallet(data, fixture::kMnemonic, name);
    EXPECT_FALSE(id.empty());
    return id;
  }
  // A legacy single-key wallet (its one key: the fixture's receive key 2), listed under name.
  std::string MakeLegacyWallet(const std::string& name) {
    std::string id = MakeHdWallet(name);
    EXPECT_TRUE(os::WriteFileAtomic(WalletFileIn(data, id), JsonText({{"priv", fixture::kReceive[2].priv}})));
    return id;
  }
  // Binds this instance to id and loads it, as an earlier connect would have.
  void BindAndLoad(const std::string& id) {
    WriteBoundWalletId(id);
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    ASSERT_TRUE(EnsureWalletLoaded());
  }
  // From look `at` on, the wallet app answers every pending request.
  void AnswerAtLook(int at, KivoAnswer answer) {
    g_onLook = [this, at, answer](int look) {
      if (look >= at) KivoAnswerRequests(data, answer);
    };
  }
};

KivoAnswer Approve(const std::string& walletId) { return {KivoAnswer::kApprove, walletId}; }

TEST_F(ConnectTest, ApprovalNamingAWalletBindsAndLoadsIt) {
  MakeHdWallet("Alice");
  const std::string bob = MakeHdWallet("Bob");
  AnswerAtLook(3, Approve(bob));

  EXPECT_EQ(ConnectWallet(), "success");
  EXPECT_EQ(Lines(), (std::vector<std::string>{kWaiting, "Connected to Kivo wallet Bob\n"}));
  EXPECT_EQ(g_waits, (std::vector<long>{500, 500, 500}));
  EXPECT_EQ(BoundId(), bob);
  EXPECT_EQ(BindFileId(), bob);
  EXPECT_EQ(LoadedAddress(), fixture::kReceive[0].address);
  EXPECT_TRUE(IsWalletConnected());

  // The request the wallet app saw: its id in its file name, written whole without a final break.
  const std::vector<std::string> files = ConnectFiles();
  ASSERT_EQ(files.size(), 2u);
  const std::string requestFile = files[0].find(".req.json") != std::string::npos ? files[0] : files[1];
  const std::string id = requestFile.substr(0, requestFile.size() - 9);
  const std::string text = FileText(data + "/connect/" + requestFile);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  const json request = json::parse(text);
  EXPECT_EQ(request, (json{{"app", "V-Brikfall"}, {"id", id}, {"instance", kInstance}, {"ts", request["ts"]}}));
  EXPECT_TRUE(request["ts"].is_number_integer());
  EXPECT_EQ(id[0], 'w');
  EXPECT_TRUE(os::FileExists(data + "/connect/" + id + ".rep.json"));
}

// Every way a handshake can end, from an earlier state: the result, the looks made, and the binding,
// bind file and loaded wallet left afterwards.
TEST_F(ConnectTest, OutcomesLeaveThePlayerBoundOnlyToAWalletThatLoads) {
  enum Before { kNothing, kLegacyLoaded, kBoundFileComesLater };
  enum Reply {
    kApproveB, kApproveNoId, kDeny, kSilent, kTorn, kOkAsString, kUnsafeId, kApproveDamaged,
    kApproveUnlisted, kApproveLinkedFolder, kApproveLinkedFile,
  };
  struct Case {
    const char* name;
    Before before;
    Reply reply;
    std::string result;
    size_t looks;
    const char* boundAfter;    // "prev", "B", "D" or ""
    const char* addressAfter;  // "" when nothing is loaded
  };
  const Case cases[] = {
      {"approve without id, earlier binding restored in Kivo meanwhile", kBoundFileComesLater, kApproveNoId,
       "success", 2, "prev", fixture::kReceive[0].address},
      {"approve without id, no binding", kNothing, kApproveNoId, kWouldNotLoad, 2, "", ""},
      {"a legacy binding asks, then binds the approved HD wallet", kLegacyLoaded, kApproveB, "success", 2, "B",
       fixture::kReceive[0].address},
      {"deny", kLegacyLoaded, kDeny, kDenied, 2, "prev", fixture::kReceive[2].address},
      {"silence", kLegacyLoaded, kSilent, kTimedOut, 120, "prev", fixture::kReceive[2].address},
      {"torn reply", kLegacyLoaded, kTorn, kDenied, 2, "prev", fixture::kReceive[2].address},
      {"ok as a string", kNothing, kOkAsString, kDenied, 2, "", ""},
      {"unusable wallet id", kLegacyLoaded, kUnsafeId, kDenied, 2, "prev", fixture::kReceive[2].address},
      {"approved wallet's file is damaged", kLegacyLoaded, kApproveDamaged, kWouldNotLoad, 2, "prev",
       fixture::kReceive[2].address},
      {"a wallet folder the list does not name", kLegacyLoaded, kApproveUnlisted, kDenied, 2, "prev",
       fixture::kReceive[2].address},
      {"a listed wallet whose folder links outside", kLegacyLoaded, kApproveLinkedFolder, kDenied, 2, "prev",
       fixture::kReceive[2].address},
      {"a listed wallet whose wallet.json links outside", kLegacyLoaded, kApproveLinkedFile, kDenied, 2, "prev",
       fixture::kReceive[2].address},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const std::string b = MakeHdWallet("Bob");
    const std::string d = MakeHdWallet("Dora");
    ASSERT_TRUE(os::WriteFileAtomic(WalletFileIn(data, d), "{\"mnemonic\": \"abandon aban"));
    // A good wallet's copy in a folder the list does not name, and two listed wallets whose folder or file is a
    // link to that copy's place outside the data folder.
    const std::string unlisted = "w1600000000000";
    ASSERT_TRUE(os::MakeDirectories(WalletFolderPath(data, unlisted)));
    ASSERT_TRUE(os::WriteFileAtomic(WalletFileIn(data, unlisted), FileText(WalletFileIn(data, b))));
    const std::string outside = base + "/outside";
    ASSERT_TRUE(os::MakeDirectories(outside));
    ASSERT_TRUE(os::WriteFileAtomic(outside + "/wallet.json", FileText(WalletFileIn(data, b))));
    const std::string linkedFolder = MakeHdWallet("Eve");
    std::filesystem::remove_all(WalletFolderPath(data, linkedFolder));
    std::filesystem::create_directory_symlink(outside, WalletFolderPath(data, linkedFolder));
    const std::string linkedFile = MakeHdWallet("Fay");
    ASSERT_TRUE(os::RemoveFile(WalletFileIn(data, linkedFile)));
    std::filesystem::create_symlink(outside + "/wallet.json", WalletFileIn(data, linkedFile));
    std::string prev;
    std::string prevFile;   // the earlier binding's wallet file, held back until the wallet app answers
    if (c.before == kLegacyLoaded) {
      prev = MakeLegacyWallet("Old");
      BindAndLoad(prev);
    } else if (c.before == kBoundFileComesLater) {
      prev = MakeHdWallet("Later");
      WriteBoundWalletId(prev);
      prevFile = FileText(WalletFileIn(data, prev));
      ASSERT_TRUE(os::RemoveFile(WalletFileIn(data, prev)));
    }
    const std::string bindBefore = os::FileExists(BindPath()) ? FileText(BindPath()) : "<none>";

    g_onLook = [&](int look) {
      if (look != 2) return;
      if (!prevFile.empty()) os::WriteFileAtomic(WalletFileIn(data, prev), prevFile);
      const std::vector<std::string> pending = KivoPendingRequests(data);
      ASSERT_EQ(pending.size(), 1u);
      const std::string reply = data + "/connect/" + pending[0] + ".rep.json";
      switch (c.reply) {
        case kApproveB: KivoAnswerRequests(data, Approve(b)); break;
        case kApproveNoId: KivoAnswerRequests(data, Approve("")); break;
        case kApproveDamaged: KivoAnswerRequests(data, Approve(d)); break;
        case kApproveUnlisted: KivoAnswerRequests(data, Approve(unlisted)); break;
        case kApproveLinkedFolder: KivoAnswerRequests(data, Approve(linkedFolder)); break;
        case kApproveLinkedFile: KivoAnswerRequests(data, Approve(linkedFile)); break;
        case kDeny: KivoAnswerRequests(data, {KivoAnswer::kDeny, ""}); break;
        case kSilent: break;
        case kTorn: os::WriteFileAtomic(reply, "{\n  \"ok\": true,\n  \"wallet_id\": \"w17"); break;
        case kOkAsString: os::WriteFileAtomic(reply, "{\"ok\": \"true\", \"wallet_id\": \"" + b + "\"}"); break;
        case kUnsafeId: os::WriteFileAtomic(reply, "{\"ok\": true, \"wallet_id\": \"../" + b + "\"}"); break;
      }
    };

    EXPECT_EQ(ConnectWallet(), c.result);
    EXPECT_EQ(g_waits.size(), c.looks);
    const std::string bound = std::string(c.boundAfter) == "prev" ? prev : std::string(c.boundAfter) == "B" ? b : "";
    EXPECT_EQ(BoundId(), bound);
    EXPECT_EQ(LoadedAddress(), c.addressAfter);
    if (bound == prev) {
      EXPECT_EQ(os::FileExists(BindPath()) ? FileText(BindPath()) : "<none>", bindBefore) << "bind file changed";
    } else {
      EXPECT_EQ(BindFileId(), bound);
    }
    std::vector<std::string> lines{kWaiting};
    if (c.result == "success") {
      lines.push_back("Connected to Kivo wallet " + std::string(bound == b ? "Bob" : "Later") + "\n");
    }
    EXPECT_EQ(Lines(), lines);
    // The request stays, whatever the outcome; the game deletes no connect file.
    EXPECT_EQ(ConnectFiles().size(), c.reply == kSilent ? 1u : 2u);
  }
}

TEST_F(ConnectTest, ABoundWalletWhoseFolderBecomesALinkIsNeitherLoadedNorWritten) {
  const std::string id = MakeHdWallet("Bob");
  BindAndLoad(id);
  const std::string outside = base + "/outside";
  std::filesystem::rename(WalletFolderPath(data, id), outside);
  std::filesystem::create_directory_symlink(outside, WalletFolderPath(data, id));
  const std::string before = FileText(outside + "/wallet.json");
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  g_paymailAlias = "bob";
  EXPECT_FALSE(SaveWallet());
  EXPECT_EQ(FileText(outside + "/wallet.json"), before);
  ForgetWallet();
  EXPECT_FALSE(EnsureWalletLoaded());
}

TEST_F(ConnectTest, ABoundHdWalletThatLoadsIsConnectedAtOnce) {
  Unregister();
  const std::string id = MakeHdWallet("Solo");
  RegisterAppInstance(kInstance, "V-Brikfall");   // the list's only wallet is bound at registration
  ASSERT_EQ(BindFileId(), id);

  EXPECT_EQ(ConnectWallet(), "success");
  EXPECT_TRUE(g_waits.empty());
  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(ConnectFiles().empty()) << "no request for a wallet that is already connected";
  EXPECT_EQ(LoadedAddress(), fixture::kReceive[0].address);
  EXPECT_TRUE(IsWalletConnected());
}

TEST_F(ConnectTest, ALegacyBindingLoadsButIsNeverConnected) {
  BindAndLoad(MakeLegacyWallet("Old"));
  EXPECT_TRUE(IsLoaded());
  EXPECT_FALSE(IsWalletConnected());
}

TEST_F(ConnectTest, RefusalsBeforeAnyLook) {
  // The wallet app itself (not registered) may not connect, and writes nothing.
  Unregister();
  EXPECT_EQ(ConnectWallet(), "error: connect is for apps, not the Kivo vault.");
  EXPECT_EQ(WriteConnectRequest(), "");
  EXPECT_FALSE(os::FileExists(data + "/connect"));

  // A request that cannot be written (here the folder's place is taken by a file) is an error at
  // once, not a wait for a reply that cannot come.
  RegisterAppInstance(kInstance, "V-Brikfall");
  ASSERT_TRUE(os::WriteFileAtomic(data + "/connect", "not a folder"));
  EXPECT_EQ(ConnectWallet(), "error: could not write connect request.");
  EXPECT_TRUE(g_waits.empty());
  EXPECT_TRUE(Lines().empty());

  std::string id;
  EXPECT_EQ(PollConnectReply("", id), "denied");
}

TEST_F(ConnectTest, DisconnectForgetsWithOrWithoutABindFile) {
  for (bool withBindFile : {true, false}) {
    SCOPED_TRACE(withBindFile ? "with a bind file" : "without a bind file");
    TearDown();
    SetUp();
    const std::string id = MakeHdWallet("Alice");
    BindAndLoad(id);
    if (!withBindFile) {
      ASSERT_TRUE(os::RemoveFile(BindPath()));
    }

    EXPECT_EQ(DisconnectWallet(), "success");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"This app is no longer connected to a Kivo wallet.\n"}));
    EXPECT_FALSE(os::FileExists(BindPath()));
    EXPECT_EQ(BoundId(), "");
    EXPECT_FALSE(IsLoaded());
    EXPECT_FALSE(IsWalletConnected());
    // The wallet app's files are left alone.
    EXPECT_TRUE(os::FileExists(WalletFileIn(data, id)));
    EXPECT_EQ(ListWallets().size(), 1u);
  }
}

TEST_F(ConnectTest, FullPaymailOfTheLoadedWallet) {
  EXPECT_EQ(FullPaymail(), "");
  const std::string id = MakeHdWallet("Alice");
  json doc = json::parse(FileText(WalletFileIn(data, id)));
  doc["paymail"] = "alice";
  ASSERT_TRUE(os::WriteFileAtomic(WalletFileIn(data, id), JsonText(doc)));
  BindAndLoad(id);
  EXPECT_EQ(FullPaymail(), std::string("alice@") + SERVICE_DOMAIN);
}

// ---- the status hook may call back into the engine

// Looks at the engine from another thread (the wallet summary under the wallet mutex, the wallet list
// under the store lock) and waits for it: a lock held while the hook runs would never let it finish.
struct CallBack {
  std::string line;
  bool finished = false;
  std::string address;
};
std::mutex g_callBacksMutex;
std::vector<CallBack> g_callBacks;

void CallingBackHook(const std::string& line) {
  auto done = std::make_shared<std::promise<std::string>>();
  std::future<std::string> seen = done->get_future();
  std::thread([done] {
    std::string address, paymail;
    bool hd = false;
    GetWalletSummary(address, paymail, hd);
    ListWallets();
    done->set_value(address);
  }).detach();
  CallBack call;
  call.line = line;
  call.finished = seen.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (call.finished) call.address = seen.get();
  std::lock_guard<std::mutex> lock(g_callBacksMutex);
  g_callBacks.push_back(call);
}

TEST_F(ConnectTest, NoLockIsHeldWhileTheHookRuns) {
  g_callBacks.clear();
  SetHook(CallingBackHook);
  const std::string id = MakeHdWallet("Alice");
  MakeHdWallet("Bob");
  AnswerAtLook(1, Approve(id));
  EXPECT_EQ(ConnectWallet(), "success");
  EXPECT_EQ(DisconnectWallet(), "success");

  std::lock_guard<std::mutex> lock(g_callBacksMutex);
  ASSERT_EQ(g_callBacks.size(), 3u);
  for (const CallBack& call : g_callBacks) EXPECT_TRUE(call.finished) << call.line;
  EXPECT_EQ(g_callBacks[1].line, "Connected to Kivo wallet Alice\n");
  EXPECT_EQ(g_callBacks[1].address, fixture::kReceive[0].address) << "the line comes after the load";
  EXPECT_EQ(g_callBacks[2].address, "") << "and the disconnect's after the wallet is forgotten";
}

// ---- raising or starting the wallet app

// A program folder "game" below a fresh folder; a "Kivo" placed beside it or one folder up writes
// where it was started from and its working folder.
struct LaunchTest : ConnectTest {
  std::string top, game;
  void SetUp() override {
    ConnectTest::SetUp();
    top = base + "/install";
    game = top + "/game";
    ASSERT_TRUE(os::MakeDirectories(game));
  }
  void PutKivo(const std::string& folder) {
    const std::string script = "#!/bin/sh\necho \"" + folder + " $(pwd)\" > \"" + folder + "/started.txt\"\n";
    ASSERT_TRUE(os::WriteFileAtomic(folder + "/Kivo", script, 0700));
  }
  // What the started program wrote, once it has written its line.
  static std::string Started(const std::string& folder) {
    const std::string path = folder + "/started.txt";
    std::string text;
    for (int i = 0; i < 500 && (text = FileText(path)).back() != '\n'; ++i) os::SleepMs(10);
    return text;
  }
};

TEST_F(LaunchTest, ARunningWalletAppIsRaisedNotStartedAgain) {
  PutKivo(game);
  KivoApp app(data, {});
  ASSERT_TRUE(app.OpenWindow());
  EXPECT_TRUE(LaunchKivoFrom(game));
  for (int i = 0; i < 500 && app.Raises() == 0; ++i) os::SleepMs(10);
  EXPECT_EQ(app.Raises(), 1);
  EXPECT_FALSE(os::FileExists(game + "/started.txt"));
}

TEST_F(LaunchTest, TheProgramBesideIsPreferredToTheOneUpAndRunsInTheGamesFolder) {
  PutKivo(game);
  PutKivo(top);
  EXPECT_TRUE(LaunchKivoFrom(game));
  EXPECT_EQ(Started(game), game + " " + game + "\n");
  EXPECT_FALSE(os::FileExists(top + "/started.txt"));
}

TEST_F(LaunchTest, TheProgramOneFolderUpStartsInTheGamesFolder) {
  PutKivo(top);
  EXPECT_TRUE(LaunchKivoFrom(game));
  EXPECT_EQ(Started(top), top + " " + game + "\n");
}

TEST_F(LaunchTest, WithNoProgramNothingStartsAndTheAttemptTimesOut) {
  EXPECT_FALSE(LaunchKivoFrom(game));
  EXPECT_EQ(ConnectWallet(), kTimedOut);   // this test program has no wallet app beside it either
  EXPECT_EQ(g_waits.size(), 120u);
  EXPECT_EQ(ConnectFiles().size(), 1u);
}

}  // namespace
