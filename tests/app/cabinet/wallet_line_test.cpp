// The wallet, balance and pot lines in the cabinet: the wallet's name, the balance from the caches and its
// fallbacks, one balance thread at a time, balances asked before an Unbind or a switch of wallet, the pot from
// the stand-in chain, and a main window that goes on while a payment holds the wallet lock.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_settings.h"
#include "app/cabinet/main_window.h"
#include "app/cabinet/wallet_line.h"
#include "app/common/app_state.h"
#include "app/common/threads.h"
#include "app/common/workers.h"
#include "app/popups/help_window.h"
#include "app/records/score_book.h"
#include "platform/ui/ui_test.h"
#include "tests/app/cabinet_fixture.h"
#include "tests/stand_ins/https_stand_in_fixture.h"
#include "tests/stand_ins/kivo_stand_in.h"
#include "tests/stand_ins/stand_in_chain.h"
#include "tests/support/fixture_wallet_keys.h"
#include "wallet/chain/http_client.h"
#include "wallet/chain/utxo_caches.h"
#include "wallet/store/wallet_addresses.h"
#include "wallet/vd_kivo_wallet.h"

using nlohmann::json;
namespace chain = stand_in::chain;

namespace {

const char kOtherMnemonic[] = "legal winner thank year wave sausage worth useful legal winner thank yellow";
const std::string kMain = fixture::kReceive[0].address;
const std::string kTx = "4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b";
const std::string kPaidTxid = "c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00";

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

constexpr int64_t kSecond = 1000000000LL;
int64_t g_now = 0;
int64_t TestNow() { return g_now; }

TEST(FormatSatsAsBsv, ShowsEightDecimalsAndASignForEveryAmount) {
  const std::pair<int64_t, std::wstring> cases[] = {
      {5000, L"0.00005000"},
      {123456789, L"1.23456789"},
      {100000000, L"1.00000000"},
      {0, L"0.00000000"},
      {-1, L"-0.00000001"},
      {-150000000, L"-1.50000000"},
      {INT64_MAX, L"92233720368.54775807"},
      {INT64_MIN, L"-92233720368.54775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSatsAsBsv(c.first), c.second) << c.first;
}

// The cabinet with the stand-in chain behind the HTTPS stand-in.
class WalletLineTest : public CabinetTest {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(stand_in::Start(&why)) << why;
    Restart();
    CabinetTest::SetUp();
  }
  void TearDown() override {
    FailThreadStartsForTest(false);
    CabinetTest::TearDown();
    SetSteadyClockForTest(nullptr);
    {
      std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
      ForgetWallet();
      g_boundWalletId.clear();
    }
    stand_in::Reset();
    chain::Reset();
  }
  static void Restart() {
    stand_in::Reset();
    chain::Reset();
    chain::Install();
  }

  // A wallet made by the wallet-app stand-in and bound to the cabinet, read afresh at the next use.
  std::string BindWallet(const char* mnemonic, const char* name) {
    const std::string id = KivoCreateWallet(DataFolder(), mnemonic, name);
    EXPECT_FALSE(id.empty());
    WriteBoundWalletId(id);
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    ForgetWallet();
    return id;
  }
  void SetAlias(const std::string& id, const std::string& alias) {
    const std::string path = DataFolder() + "/wallets/" + id + "/wallet.json";
    json file = json::parse(test_files::FileText(path));
    file["paymail"] = alias;
    ASSERT_TRUE(os::WriteFileAtomic(path, file.dump(2), 0600));
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    ForgetWallet();
  }
  std::wstring Line(int id) const { return ui::GetText(Control(id)); }
  // Pumps, moving the tick count on so the wallet line's retries fire, until pred holds.
  template <typename Pred>
  bool PumpTicksUntil(Pred pred) {
    return PumpUntil([&] {
      os::AdvanceTestTicks(WALLET_LINE_RETRY_MS);
      return pred();
    });
  }
  bool BalanceLookupsSettled() {
    return PumpUntil([] { return !g_balanceThreadRunning.load(); }) && ui::test::PumpUntilIdle();
  }
  static size_t QuotaRequests() {
    size_t n = 0;
    for (const auto& r : stand_in::Requests()) n += r.path.rfind("/api/paymail/quota/", 0) == 0;
    return n;
  }
};

TEST_F(WalletLineTest, TheWalletLineNamesThePaymailElseTheAddress) {
  FailThreadStartsForTest(true);   // the lines as computed, no balance thread replacing them
  RefreshWalletLine();
  EXPECT_EQ(Line(IDC_WALLET_LINE), L"Wallet: not connected");
  EXPECT_EQ(Line(IDC_BALANCE_LINE), L"Kivo balance:  -");
  EXPECT_EQ(Line(IDC_CONNECT), L"Connect");
  EXPECT_EQ(g_balanceWallet, "");

  const std::string id = BindWallet(fixture::kMnemonic, "Alice");
  RefreshWalletLine();
  EXPECT_EQ(Line(IDC_WALLET_LINE), L"Wallet: " + Wide(kMain));
  EXPECT_EQ(Line(IDC_BALANCE_LINE), L"Kivo balance:  \u2026") << "nothing known of its balance";
  EXPECT_EQ(Line(IDC_CONNECT), L"Connected");
  EXPECT_FALSE(g_balanceThreadRunning.load()) << "a thread that did not start leaves the flag clear";
  // The balance line follows the wallet line's width.
  EXPECT_EQ(ui::WindowRect(Control(IDC_BALANCE_LINE)).left, ui::WindowRect(Control(IDC_WALLET_LINE)).right + 20);

  SetAlias(id, "alice");
  RefreshWalletLine();
  EXPECT_EQ(Line(IDC_WALLET_LINE), L"Wallet: alice@" SERVICE_DOMAIN);
}

TEST_F(WalletLineTest, TheBalanceLineFallsBackFromTheCacheToTheFaceValueAndItsFile) {
  FailThreadStartsForTest(true);
  g_now = 1000 * kSecond;
  SetSteadyClockForTest(TestNow);
  BindWallet(fixture::kMnemonic, "Alice");
  struct Case {
    const char* name;
    int64_t cached;      // the main address's complete cache entry, -1 none
    bool paid;           // a payment of 5,000 from a face value of 2,000,000 a moment ago
    int64_t face;        // g_faceValue, -1 unknown
    std::string file;    // the address of a face file holding 777, "" none
    std::wstring line;
  };
  const Case cases[] = {
      {"the cached balance", 2000000, false, -1, "", L"Kivo balance:  0.02000000 BSV"},
      {"far above the expected one after a payment", 3000000, true, -1, "", L"Kivo balance:  0.01995000 BSV"},
      {"not far above it", 2000000, true, -1, "", L"Kivo balance:  0.02000000 BSV"},
      {"nothing cached: the face value", -1, false, 1234, kMain, L"Kivo balance:  0.00001234 BSV"},
      {"nor a face value: the face file", -1, false, -1, kMain, L"Kivo balance:  0.00000777 BSV"},
      {"a face file of another address", -1, false, -1, fixture::kReceive[1].address, L"Kivo balance:  \u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
      ASSERT_TRUE(EnsureWalletLoaded());
      ResetUtxoCaches();
      os::RemoveFile(FaceFilePath());
      g_faceValue = -1;
      g_expectedAfterPayment = -1;
      if (!c.file.empty()) {
        os::MakeDirectories(DataFolder() + "/tx_hist");
        ASSERT_TRUE(os::WriteFileAtomic(FaceFilePath(), json{{"address", c.file}, {"sats", 777}}.dump(), 0600));
      }
      if (c.paid) {
        g_faceValue = 2000000;
        SmoothFaceValue(1995000, 5000);
      }
      if (c.face >= 0) g_faceValue = c.face;
      if (c.cached >= 0) StoreUtxoCache(kMain, {{kTx, 0, c.cached}}, true, false);
    }
    RefreshWalletLine();
    EXPECT_EQ(Line(IDC_BALANCE_LINE), c.line);
  }
}

// Serves every unspent list from a table of values by address (the indexer lists nothing); the first request
// waits at the gate until the test opens it, with the balance thread inside its reads and no lock held.
struct GatedChain {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool open = false;
  std::map<std::string, int64_t> values;

  void Install() {
    stand_in::SetFallbackHandler([this](const stand_in::RecordedRequest& r, stand_in::Reply& reply) {
      std::unique_lock<std::mutex> lock(mutex);
      if (!entered) {
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
      }
      json list = json::array();
      const size_t at = r.path.find("/address/");
      if (r.host == stand_in::WocHost() && at != std::string::npos && r.path.find("/unspent") != std::string::npos) {
        const std::string address = r.path.substr(at + 9, r.path.find('/', at + 9) - at - 9);
        const auto it = values.find(address);
        if (it != values.end())
          list.push_back({{"tx_hash", std::string(63, 'a') + char('0' + it->second / 10000 % 10)}, {"tx_pos", 0},
                          {"value", it->second}, {"height", 1}});
      }
      reply = stand_in::Json(200, list.dump());
      return true;
    });
  }
  void WaitEntered() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return entered; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
  }
};

TEST_F(WalletLineTest, TwoQuickRefreshesStartOneBalanceThread) {
  BindWallet(fixture::kMnemonic, "Alice");
  GatedChain gate;
  gate.values[kMain] = 50000;
  gate.Install();
  RefreshWalletLine();
  EXPECT_TRUE(g_balanceThreadRunning.load());
  gate.WaitEntered();   // the thread reads, the wallet lock is free
  RefreshWalletLine();
  gate.Open();
  ASSERT_TRUE(PumpUntil([this] { return Line(IDC_BALANCE_LINE) == L"Kivo balance:  0.00050000 BSV"; }));
  ASSERT_TRUE(BalanceLookupsSettled());
  EXPECT_EQ(QuotaRequests(), 1u) << "one status refresh";
}

TEST_F(WalletLineTest, ABalanceAskedBeforeAnUnbindIsDropped) {
  for (bool duringTheFetch : {false, true}) {
    SCOPED_TRACE(duringTheFetch ? "unbound while the thread reads" : "unbound with its result on the way");
    Restart();
    BindWallet(fixture::kMnemonic, "Alice");
    GatedChain gate;
    gate.values[kMain] = 50000;
    gate.Install();
    if (!duringTheFetch) gate.Open();
    RefreshWalletLine();
    if (duringTheFetch) {
      gate.WaitEntered();
    } else {
      // Posted, not yet handled.
      for (int i = 0; i < 20000 && g_balanceThreadRunning.load(); ++i) os::SleepMs(1);
    }
    // Sent, not clicked: a click's pumping could hand the waiting result over first.
    ui::Send(main_, ui::WM_COMMAND, ui::WParam(IDC_UNBIND), 0);
    EXPECT_EQ(Line(IDC_WALLET_LINE), L"Wallet: not connected");
    gate.Open();
    ASSERT_TRUE(BalanceLookupsSettled());
    EXPECT_EQ(Line(IDC_BALANCE_LINE), L"Kivo balance:  -");
    stand_in::Reset();
  }
}

TEST_F(WalletLineTest, AWalletSwitchedDuringTheFetchShowsOnlyTheNewWalletsBalance) {
  BindWallet(fixture::kMnemonic, "Alice");
  std::vector<std::wstring> shown;
  GatedChain gate;
  gate.values[kMain] = 50000;
  gate.Install();
  RefreshWalletLine();
  gate.WaitEntered();

  // As a connect to another wallet does, while the first thread reads.
  BindWallet(kOtherMnemonic, "Bob");
  std::string otherMain;
  {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    ASSERT_TRUE(EnsureWalletLoaded());
    otherMain = g_walletAddress;
    std::lock_guard<std::mutex> gateLock(gate.mutex);
    gate.values[otherMain] = 70000;
  }
  ASSERT_NE(otherMain, kMain);
  RefreshWalletLine();
  EXPECT_EQ(Line(IDC_WALLET_LINE), L"Wallet: " + Wide(otherMain));
  EXPECT_EQ(Line(IDC_BALANCE_LINE), L"Kivo balance:  \u2026");
  gate.Open();
  // The first thread's answer is dropped, and the new wallet's is asked once it has ended.
  ASSERT_TRUE(PumpTicksUntil([&] {
    const std::wstring line = Line(IDC_BALANCE_LINE);
    if (shown.empty() || shown.back() != line) shown.push_back(line);
    return line == L"Kivo balance:  0.00070000 BSV";
  }));
  ASSERT_TRUE(BalanceLookupsSettled());
  EXPECT_EQ(shown, (std::vector<std::wstring>{L"Kivo balance:  \u2026", L"Kivo balance:  0.00070000 BSV"}));
  EXPECT_EQ(QuotaRequests(), 1u) << "the first refresh gave up before its claim and quota";
}

TEST_F(WalletLineTest, ThePotLineShowsThePotOnTheChainOrTheMiss) {
  chain::Fund(ARCADE_POT_ADDRESS, 123456780);
  chain::Fund(ARCADE_POT_ADDRESS, 9, false);
  StartPotLookup();
  const uint64_t first = g_potLookupSeq;
  ASSERT_TRUE(PumpUntil([&] { return g_potShownSeq == first; }));
  EXPECT_EQ(Line(IDC_POT_LINE), L"Current weekly pot:  1.23456789 BSV");

  chain::AddFault({"GET", "", chain::FaultKind::kServerError});
  SetHttpRetrySleep([](long) {});
  StartPotLookup();
  const uint64_t second = g_potLookupSeq;
  ASSERT_TRUE(PumpUntil([&] { return g_potShownSeq == second; }));
  SetHttpRetrySleep(nullptr);
  EXPECT_EQ(Line(IDC_POT_LINE), L"Current weekly pot:  (lookup miss)");
}

// The pay routine's stand-in: holds the wallet lock it is handed, as a broadcast that hangs does, until the
// test lets it go (30 s at most), then records what the broadcast would: the coin spent, the change back.
std::mutex g_holdMutex;
std::condition_variable g_holdChanged;
bool g_holding = false;
bool g_letGo = false;
bool g_heldTooLong = false;

std::string HangingPayment(std::unique_lock<std::recursive_mutex>& lock, const std::vector<TxOutput>& outputs) {
  EXPECT_TRUE(lock.owns_lock());
  {
    std::unique_lock<std::mutex> hold(g_holdMutex);
    g_holding = true;
    g_holdChanged.notify_all();
    g_heldTooLong = !g_holdChanged.wait_for(hold, std::chrono::seconds(30), [] { return g_letGo; });
  }
  int64_t paid = 0;
  for (const TxOutput& o : outputs) paid += o.value;
  const int64_t fee = 999;
  MarkOutpointSpent(kTx, 0);
  PurgeSpentFromCaches();
  AddCachedUtxo(kMain, {kPaidTxid, 1, 2000000 - paid - fee});
  ApplyPaymentToFaceValue(paid + fee);
  return "success: " + kPaidTxid;
}

TEST_F(WalletLineTest, TheWindowGoesOnWhileAPaymentHoldsTheWalletAndShowsTheBalanceAfterIt) {
  // A still clock: the caches stay fresh, so the balance threads read nothing.
  g_now = 1000 * kSecond;
  SetSteadyClockForTest(TestNow);
  BindWallet(fixture::kMnemonic, "Alice");
  {
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    ASSERT_TRUE(EnsureWalletLoaded());
    std::vector<std::string> addresses;
    ListWalletAddresses(addresses);
    for (const std::string& address : addresses) {
      StoreUtxoCache(address, {}, true, false);
      StoreOrdProtection(address, {}, true);
    }
    StoreUtxoCache(kMain, {{kTx, 0, 2000000}}, true, false);
  }
  RefreshWalletLine();
  ASSERT_TRUE(BalanceLookupsSettled());
  const std::wstring walletText = L"Wallet: " + Wide(kMain);
  ASSERT_EQ(Line(IDC_WALLET_LINE), walletText);
  ASSERT_EQ(Line(IDC_BALANCE_LINE), L"Kivo balance:  0.02000000 BSV");

  SetPaidActionsPayRoutine(HangingPayment);
  struct Restore {
    ~Restore() { SetPaidActionsPayRoutine(nullptr); }
  } restore;
  SetBusy(true);
  StartReportThread("{\"report\":1}");
  {
    std::unique_lock<std::mutex> hold(g_holdMutex);
    ASSERT_TRUE(g_holdChanged.wait_for(hold, std::chrono::seconds(30), [] { return g_holding; }));
  }

  // A refresh asked now keeps the lines, and so do its retries.
  RefreshWalletLine();
  ASSERT_TRUE(ui::test::PumpFor(4 * WALLET_LINE_RETRY_MS, 10));
  EXPECT_EQ(Line(IDC_WALLET_LINE), walletText);
  EXPECT_EQ(Line(IDC_BALANCE_LINE), L"Kivo balance:  0.02000000 BSV");
  EXPECT_EQ(Line(IDC_CONNECT), L"Connected");
  // Messages, input and painting go on.
  std::thread([] { PostStatusText("still here"); }).join();
  ui::test::PumpUntilIdle();
  EXPECT_EQ(Status(), L"still here");
  // A run that ends meanwhile is booked under the wallet the line shows.
  EXPECT_EQ(RememberLocalScore(4321, std::string()).payAddr, kMain);
  ClickControl(IDC_HELP);
  EXPECT_NE(g_helpWindow, 0u);
  if (g_helpWindow) ui::DestroyWindowOf(g_helpWindow);
  int width = 0, height = 0;
  EXPECT_FALSE(ui::test::ReadWindowPixels(main_, &width, &height).empty());
  EXPECT_GT(width, 0);

  {
    std::lock_guard<std::mutex> hold(g_holdMutex);
    g_letGo = true;
    g_holdChanged.notify_all();
  }
  ASSERT_TRUE(PumpTicksUntil([] { return !g_busy; }));
  EXPECT_EQ(Status(), L"Report sent. " + Wide(kPaidTxid));
  EXPECT_EQ(Line(IDC_BALANCE_LINE), L"Kivo balance:  0.01998000 BSV");
  ASSERT_TRUE(BalanceLookupsSettled());
  EXPECT_EQ(Line(IDC_BALANCE_LINE), L"Kivo balance:  0.01998000 BSV");
  std::lock_guard<std::mutex> hold(g_holdMutex);
  EXPECT_FALSE(g_heldTooLong) << "the UI thread waited for the wallet lock";
}

}  // namespace
