// The report window opened from the cabinet: its painted header, section boxes and report box, the
// refusals of Send report in their order, the record that goes to the report worker (signed, and
// readable with the operator's key alone), and the text kept when the payment fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_settings.h"
#include "app/cabinet/main_window.h"
#include "app/common/app_state.h"
#include "app/common/look.h"
#include "app/common/owner_buttons.h"
#include "app/common/workers.h"
#include "app/popups/report_window.h"
#include "app/records/report_record.h"
#include "identity/encryption_keys.h"
#include "identity/identity_keys.h"
#include "identity/identity_signature.h"
#include "identity/record_signing.h"
#include "identity/signing_strings.h"
#include "platform/os/os.h"
#include "platform/os/utf8.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test.h"
#include "tests/app/cabinet_fixture.h"
#include "tests/app/paid_records.h"
#include "tests/app/report_steps.h"
#include "tests/app/service_scripts.h"
#include "tests/stand_ins/https_stand_in_fixture.h"
#include "tests/stand_ins/kivo_stand_in.h"
#include "tests/support/fixture_wallet_keys.h"
#include "tests/support/operator_test_key.h"
#include "wallet/connect.h"
#include "wallet/pay/paid_actions.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/kivo_files.h"
#include "wallet/store/wallet_store.h"

namespace {

using nlohmann::json;

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

const std::wstring kNoNameBox = L"Connect Kivo and publish a @" + Wide(SERVICE_DOMAIN) + L" name first.";
const std::wstring kTextBox = L"Write a report (max 2000 characters).";
const std::wstring kNoKeyBox = L"no encryption key on file for @" + Wide(OPERATOR_HANDLE) +
                               L". They need to join a channel once with this version so their key is published.";
const std::wstring kPkiBox = L"identity signature did not verify against " + Wide(SERVICE_DOMAIN) + L" PKI";

constexpr ui::Colour kBoxLight = ui::Rgb(0x60, 0xC4, 0x8C);
constexpr ui::Colour kBoxDark = ui::Rgb(0x02, 0x06, 0x06);
constexpr ui::Colour kBoxFill = ui::Rgb(0x0A, 0x16, 0x12);

// The record texts handed to the report worker while a test keeps them, and the report's words with each.
std::vector<std::string> g_sent;
std::vector<std::string> g_sentWords;
void KeepSent(std::string text, std::string words) {
  g_sent.push_back(std::move(text));
  g_sentWords.push_back(std::move(words));
}

int Gap(ui::Colour a, ui::Colour b) {
  return std::max({std::abs(ui::RedOf(a) - ui::RedOf(b)), std::abs(ui::GreenOf(a) - ui::GreenOf(b)),
                   std::abs(ui::BlueOf(a) - ui::BlueOf(b))});
}

class ReportWindowTest : public CabinetTest {
 protected:
  void SetUp() override {
    CabinetTest::SetUp();
    std::string why;
    ASSERT_TRUE(stand_in::Start(&why)) << why;
    stand_in::Reset();
    service_scripts::ForgetKeyCaches();
    ForgetUnsentReport();
    g_sent.clear();
    g_sentWords.clear();
  }
  void TearDown() override {
    g_startReportWorker = StartReportThread;
    SetPaidActionsPayRoutine(nullptr);
    // A balance lookup started by a result ends before the wallet goes.
    for (int i = 0; i < 5000 && g_balanceThreadRunning.load(); ++i) os::SleepMs(1);
    ForgetUnsentReport();
    {
      std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
      ForgetWallet();
      g_boundWalletId.clear();
    }
    service_scripts::ForgetKeyCaches();
    stand_in::Reset();
    CabinetTest::TearDown();
  }

  // The fixture wallet made by the wallet-app stand-in, with the paymail alias in its file ("" for
  // none), bound and connected.
  void ConnectWalletWithAlias(const std::string& alias) {
    const std::string data = DataFolder();
    const std::string id = KivoCreateWallet(data, fixture::kMnemonic, "Bob");
    ASSERT_FALSE(id.empty());
    if (!alias.empty()) {
      json file = json::parse(test_files::FileText(WalletFileIn(data, id)), nullptr, false);
      ASSERT_TRUE(file.is_object());
      file["paymail"] = alias;
      ASSERT_TRUE(os::WriteFileAtomic(WalletFileIn(data, id), file.dump(2), 0600));
    }
    WriteBoundWalletId(id);
    ASSERT_EQ(ConnectWallet(), "success");
  }
  // The service publishes the fixture wallet's identity key for "bob".
  static void PublishIdentity() { service_scripts::PublishIdentity("bob"); }
  static void RemoveOperatorKey() {
    ASSERT_TRUE(os::RemoveFile(EncryptionKeyFilePath(OPERATOR_HANDLE)));
    service_scripts::ForgetKeyCaches();
  }
  // Everything a report needs: a connected wallet named "bob", its key published, the operator's key
  // on file (start-up wrote it).
  void ReadyToSend() {
    ConnectWalletWithAlias("bob");
    PublishIdentity();
    ASSERT_EQ(ReadEncryptionKeyFile(OPERATOR_HANDLE).pubHex, operator_test_key::kPub);
  }

  ui::Hwnd Open() { return report_steps::OpenReport(main_); }
  static ui::Hwnd Box(ui::Hwnd report) { return ui::ChildById(report, IDC_REPORT_TEXT); }
};

using paid_records::OpenAsOperator;

TEST(TrimWideTest, TrimsAsciiAndWideWhiteSpaceAtTheEndsOnly) {
  const struct {
    std::wstring in, out;
  } cases[] = {
      {L" \t\r\n\v\f report \r\n", L"report"},
      {L"\u3000\u00A0\u2003\u2028\u0085a b\u205F\u202F\u1680", L"a b"},
      {L"line one\r\n\r\nline two", L"line one\r\n\r\nline two"},
      {L" \r\n \u3000\t", L""},
      {L"", L""},
      {L"\u200Bzero width\uFEFF", L"\u200Bzero width\uFEFF"},   // format characters, not white space
      {L"\U0001F600 ", L"\U0001F600"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimWide(c.in), c.out) << os::EncodeUtf8(c.in);
}

TEST_F(ReportWindowTest, OpensOnceWithItsControls) {
  const ui::Hwnd report = Open();
  ASSERT_NE(report, 0u);
  EXPECT_EQ(ui::ClassOf(report), REPORT_WINDOW_CLASS);
  EXPECT_EQ(ui::GetText(report), L"Report");
  EXPECT_EQ(ui::ParentOf(report), main_);
  EXPECT_EQ(ui::ClientRect(report).Width(), 600);
  EXPECT_EQ(ui::ClientRect(report).Height(), 640);
  const struct {
    int id;
    std::wstring text;
    ui::Rect at;
  } controls[] = {
      {IDC_REPORT_TEXT, L"", {24, 402, 576, 550}},
      {IDC_SEND_REPORT, L"Send report", {24, 568, 174, 604}},
      {IDC_REPORT_CLOSE, L"Close", {184, 568, 294, 604}},
  };
  for (const auto& c : controls) {
    const ui::Hwnd control = ui::ChildById(report, c.id);
    ASSERT_NE(control, 0u) << c.id;
    EXPECT_EQ(ui::GetText(control), c.text) << c.id;
    const ui::Rect r = ui::WindowRect(control);
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
              (std::vector<int>{c.at.left, c.at.top, c.at.right, c.at.bottom}))
        << c.id;
  }
  const ui::Hwnd box = Box(report);
  EXPECT_EQ(ui::ClassOf(box), ui::kEditClass);
  const uint32_t style = ui::WS_EX_CLIENTEDGE | ui::WS_VSCROLL | ui::ES_MULTILINE | ui::ES_AUTOVSCROLL | ui::ES_WANTRETURN;
  EXPECT_EQ(ui::StyleOf(box) & style, style);
  EXPECT_EQ(ui::Send(box, ui::EM_GETLIMITTEXT, 0, 0), 2000);
  EXPECT_EQ(ui::WindowFont(box), g_fontButton);

  // Report again brings the open window to the front; Close, Escape and the close box each close it.
  ui::BringToFront(main_);
  ui::test::PumpUntilIdle();
  EXPECT_EQ(Open(), report);
  EXPECT_EQ(ui::ForegroundWindow(), report);
  report_steps::ClickMiddle(ui::ChildById(report, IDC_REPORT_CLOSE));
  EXPECT_FALSE(ui::IsWindowAlive(report));
  const ui::Hwnd second = Open();
  ASSERT_NE(second, 0u);
  report_steps::ClickMiddle(Box(second));
  ui::test::KeyDown(ui::KEY_ESCAPE);
  ui::test::KeyUp(ui::KEY_ESCAPE);
  ui::test::PumpUntilIdle();
  EXPECT_FALSE(ui::IsWindowAlive(second));
  const ui::Hwnd third = Open();
  ASSERT_NE(third, 0u);
  ui::test::RequestClose(third);
  ui::test::PumpUntilIdle();
  EXPECT_FALSE(ui::IsWindowAlive(third));
}

TEST_F(ReportWindowTest, PaintsTheHeaderTheSectionBoxesTheFeeNoteAndTheReportBoxColours) {
  const ui::Hwnd report = Open();
  ASSERT_NE(report, 0u);
  report_steps::TypeReport(report, "HHHH IIII");
  ui::SetFocusTo(report);   // no caret in the box
  ui::test::PumpUntilIdle();
  int w = 0, h = 0;
  const std::vector<ui::Colour> px = ui::test::ReadWindowPixels(report, &w, &h);
  ASSERT_EQ(w, 600);
  ASSERT_EQ(h, 640);
  auto at = [&](int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; };
  const struct {
    const char* what;
    int x, y;
    ui::Colour want;
  } spots[] = {
      {"band", 8, 4, COLOR_HEADER},
      {"band's last row", 300, 71, COLOR_HEADER},
      {"below the band", 8, 72, COLOR_BACKGROUND},
      // "What this is", (24, 88) to (576, 216).
      {"first box top left", 24, 88, kBoxLight},
      {"first box bottom right", 575, 215, kBoxDark},
      {"first box inner top left", 25, 89, ui::Rgb(0xA0, 0xE4, 0xC4)},
      {"first box fill", 30, 200, kBoxFill},
      {"first box rule", 300, 132, BlendColour(ui::Rgb(0x30, 0xA8, 0x70), COLOR_PANEL, 90)},
      {"between the boxes", 300, 224, COLOR_BACKGROUND},
      // "What to include", (24, 232) to (576, 386).
      {"second box top left", 24, 232, kBoxLight},
      {"second box bottom right", 575, 385, kBoxDark},
      {"second box rule", 300, 276, BlendColour(ui::Rgb(0x30, 0xA8, 0x70), COLOR_PANEL, 90)},
      {"below the boxes", 300, 394, COLOR_BACKGROUND},
      {"right margin", 590, 300, COLOR_BACKGROUND},
      // The report box: the panel colour inside its sunken edge.
      {"report box inside", 300, 520, COLOR_PANEL},
      {"beside the report box", 12, 470, COLOR_BACKGROUND},
  };
  for (const auto& s : spots) EXPECT_EQ(at(s.x, s.y), s.want) << s.what << " at " << s.x << "," << s.y;

  // Where text is drawn, the nearest pixel to its colour, and pixels of the ground left over.
  auto nearest = [&](const ui::Rect& r, ui::Colour c) {
    int best = 256;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) best = std::min(best, Gap(at(x, y), c));
    return best;
  };
  auto differing = [&](const ui::Rect& r, ui::Colour ground) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += at(x, y) != ground;
    return n;
  };
  const struct {
    const char* what;
    ui::Rect area;
    ui::Colour ink;
  } texts[] = {
      {"program name", {84, 16, 300, 52}, COLOR_TEXT},
      {"arcade name", {200, 26, 420, 52}, COLOR_MUTED},
      {"first box title", {42, 102, 300, 128}, COLOR_ACCENT},
      {"first box, second line", {44, 169, 556, 193}, COLOR_TEXT},
      {"second box, third line", {44, 337, 556, 361}, COLOR_TEXT},
      {"fee note", {310, 568, 576, 604}, COLOR_MUTED},
      {"typed text in the report box", {26, 404, 300, 430}, COLOR_TEXT},
  };
  for (const auto& t : texts) EXPECT_LE(nearest(t.area, t.ink), 40) << t.what;
  // Two lines in the first box and three in the second, nothing after them.
  EXPECT_EQ(differing({44, 193, 556, 210}, kBoxFill), 0);
  EXPECT_EQ(differing({44, 361, 556, 380}, kBoxFill), 0);
  // The fee note is right-aligned: its left part stays empty, its ink reaches near the right end.
  EXPECT_EQ(differing({310, 568, 380, 604}, COLOR_BACKGROUND), 0);
  EXPECT_GT(differing({540, 568, 576, 604}, COLOR_BACKGROUND), 0);
  // The sunken edge is darker than the panel at the top and left.
  EXPECT_NE(at(24, 470), COLOR_PANEL);
  EXPECT_NE(at(300, 402), COLOR_PANEL);
}

// Each refusal of Send report, in the order of the checks: every case also fails the checks after its
// own, so only the first refusal may show. The window stays open with the text as it was, nothing is
// sent and the cabinet is not made busy.
TEST_F(ReportWindowTest, RefusalsComeInOrderEachWithItsBox) {
  enum Wallet { kNone, kNoAlias, kBob };
  const std::wstring atTheLimit = std::wstring(1999, L'a') + L"\U0001F600";   // 2,000 characters, 2,001 units
  const struct {
    const char* what;
    bool busy;
    Wallet wallet;
    bool operatorKey;
    bool published;
    std::wstring text;
    std::wstring status;   // the main status line afterwards ("" : unchanged)
    std::wstring box;      // "" : no box
    uint32_t icon;
  } cases[] = {
      {"busy", true, kNone, false, false, L"", L"Already working...", L"", 0},
      {"no wallet", false, kNone, false, false, L"", L"", kNoNameBox, ui::MB_ICONINFORMATION},
      {"no paymail name", false, kNoAlias, false, false, L"", L"", kNoNameBox, ui::MB_ICONINFORMATION},
      {"only white space", false, kBob, false, false, L" \r\n\t\u3000\r\n ", L"", kTextBox, ui::MB_ICONINFORMATION},
      {"2,001 units", false, kBob, false, false, atTheLimit, L"", kTextBox, ui::MB_ICONINFORMATION},
      {"no operator key", false, kBob, false, false, L"It broke.", L"", kNoKeyBox, ui::MB_ICONWARNING},
      {"key not published", false, kBob, true, false, L"It broke.", L"", kPkiBox, ui::MB_ICONWARNING},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    g_startReportWorker = KeepSent;
    if (c.wallet != kNone) ConnectWalletWithAlias(c.wallet == kBob ? "bob" : "");
    if (!c.operatorKey) RemoveOperatorKey();
    if (c.published) PublishIdentity();
    const ui::Hwnd report = Open();
    ASSERT_NE(report, 0u);
    ui::SetText(Box(report), c.text);
    if (c.busy) SetBusy(true);
    SetStatusText(L"before");
    const size_t boxesBefore = ui::test::ShownMessageBoxesInFull().size();

    report_steps::SendReport(report);

    const auto boxes = ui::test::ShownMessageBoxesInFull();
    if (c.box.empty()) {
      EXPECT_EQ(boxes.size(), boxesBefore);
    } else {
      ASSERT_EQ(boxes.size(), boxesBefore + 1);
      EXPECT_EQ(boxes.back().text, c.box);
      EXPECT_EQ(boxes.back().caption, L"Report");
      EXPECT_EQ(boxes.back().flags, ui::MB_OK | c.icon);
      EXPECT_EQ(boxes.back().owner, report);
    }
    EXPECT_EQ(Status(), c.status.empty() ? L"before" : c.status);
    EXPECT_TRUE(ui::IsWindowAlive(report));
    EXPECT_EQ(ui::GetText(Box(report)), c.text);
    EXPECT_EQ(g_busy, c.busy);
    EXPECT_TRUE(g_sent.empty());
  }
}

// The record for a typed text, as it goes to the report worker: its fields, its signing string, a
// signature the service's key checks, and a first part that the operator's key alone opens to the text.
TEST_F(ReportWindowTest, SendHandsTheWorkerTheSignedRecordOfTheTypedText) {
  ReadyToSend();
  g_startReportWorker = KeepSent;
  const int64_t before = os::UnixTimeSeconds();
  ASSERT_TRUE(report_steps::OpenTypeAndSend(main_, "  Ball went through the paddle. Gr\xC3\xBC\xC3\x9F" "e\nlevel 4  \n"));
  const int64_t after = os::UnixTimeSeconds();
  EXPECT_TRUE(g_busy);

  EXPECT_EQ(Status(), L"Sending report in Kivo...");
  for (int id : {IDC_CONNECT, IDC_UNBIND, IDC_PLAY, IDC_RECORD_SCORE, IDC_WEEKLY_BOARD, IDC_REPORT})
    EXPECT_FALSE(ui::IsEnabled(Control(id))) << id;
  ASSERT_EQ(g_sent.size(), 1u);
  const std::string& text = g_sent[0];
  const json record = json::parse(text, nullptr, false);
  ASSERT_TRUE(record.is_object()) << text;
  EXPECT_EQ(record.dump(), text) << "compact, keys in ascending order";
  // The words the record seals, trimmed: the same text sent again is paid for once.
  EXPECT_EQ(g_sentWords.at(0), "Ball went through the paddle. Gr\xC3\xBC\xC3\x9F" "e\r\nlevel 4");

  std::vector<std::string> keys;
  for (const auto& item : record.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"actor", "app", "enc_pub", "enc_v", "game", "handle", "location", "paymail",
                                            "pmessage1", "protocol", "pubkey", "sig", "to_handle", "ts", "type",
                                            "wrap_me", "wrap_to"}));
  const json fields = {{"actor", "bob"},         {"app", "V-Brikfall"},
                       {"enc_pub", fixture::kEncryption.pub}, {"enc_v", 2},
                       {"game", "brikfall"},     {"handle", "bob"},
                       {"location", "arcade"},   {"paymail", "bob@" SERVICE_DOMAIN},
                       {"protocol", "ZPX-Notes"}, {"pubkey", fixture::kIdentity.pub},
                       {"to_handle", OPERATOR_HANDLE}, {"type", "report"}};
  for (const auto& f : fields.items()) EXPECT_EQ(record[f.key()], f.value()) << f.key();
  ASSERT_TRUE(record["ts"].is_number_integer());
  const int64_t ts = record["ts"];
  EXPECT_GE(ts, before);
  EXPECT_LE(ts, after);

  const std::string signing = "VD1|report|arcade|bob|bob|" + std::to_string(ts) + "|" + fixture::kEncryption.pub;
  EXPECT_EQ(BuildSigningString(record), signing);
  EXPECT_TRUE(VerifySignedMessage(signing, fixture::kIdentity.pub, record["sig"].get<std::string>()));
  EXPECT_TRUE(VerifyRecord(record));
  // The encrypted parts are outside the signing string: the peers' format.
  json changed = record;
  changed["pmessage1"] = "00";
  changed["wrap_to"] = "11";
  EXPECT_EQ(BuildSigningString(changed), signing);

  // Trimmed at both ends; the line break as the box holds it.
  EXPECT_EQ(OpenAsOperator(record), "Ball went through the paddle. Gr\xC3\xBC\xC3\x9F" "e\r\nlevel 4");
}

// Near the limit: texts counted in UTF-16 units after trimming; what passes goes out whole.
TEST_F(ReportWindowTest, TheLimitCountsUtf16UnitsOfTheTrimmedText) {
  ReadyToSend();
  g_startReportWorker = KeepSent;
  const std::wstring smiley = L"\U0001F600";
  const struct {
    const char* what;
    std::wstring text;
    bool sent;
  } cases[] = {
      {"1,998 letters and a character above U+FFFF", std::wstring(1998, L'a') + smiley, true},
      {"the same with one letter more", std::wstring(1999, L'a') + smiley, false},
      {"2,000 accented letters inside blanks and line breaks", L" \r\n" + std::wstring(2000, L'\u00E9') + L"\u3000 ", true},
      {"one character", L"x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_sent.clear();
    g_sentWords.clear();
    SetBusy(false);
    const ui::Hwnd report = Open();
    ASSERT_NE(report, 0u);
    ui::SetText(Box(report), c.text);
    report_steps::SendReport(report);
    EXPECT_EQ(ui::IsWindowAlive(report), !c.sent);
    ASSERT_EQ(g_sent.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(OpenAsOperator(json::parse(g_sent[0])), os::EncodeUtf8(TrimWide(c.text)));
    } else {
      ui::DestroyWindowOf(report);
    }
    ForgetUnsentReport();
  }
}

// The pay routine's stand-in for the report worker's payments: keeps the outputs each hands over and
// answers with the next scripted result.
std::mutex g_payMutex;
std::vector<std::vector<TxOutput>> g_payments;
std::string g_payAnswer;
std::string AnswerPayment(std::unique_lock<std::recursive_mutex>&, const std::vector<TxOutput>& outputs) {
  std::lock_guard<std::mutex> lock(g_payMutex);
  g_payments.push_back(outputs);
  return g_payAnswer;
}

// The window goes before the payment: a payment that fails keeps the text for the next window, until a
// report is recorded.
TEST_F(ReportWindowTest, AFailedPaymentBringsTheTextBackAndARecordedOneForgetsIt) {
  ReadyToSend();
  g_payments.clear();
  g_payAnswer = "error: not enough coins for the report.";
  SetPaidActionsPayRoutine(AnswerPayment);
  ASSERT_TRUE(report_steps::OpenTypeAndSend(main_, "The ball froze.\nTwice."));
  ASSERT_TRUE(PumpUntil([] { return !g_busy; }));
  EXPECT_EQ(Status(), L"error: not enough coins for the report.");

  const std::wstring kept = L"The ball froze.\r\nTwice.";
  ui::Hwnd report = Open();
  ASSERT_NE(report, 0u);
  EXPECT_EQ(ui::GetText(Box(report)), kept);
  // Closed unsent, it is still there the next time.
  report_steps::ClickMiddle(ui::ChildById(report, IDC_REPORT_CLOSE));
  report = Open();
  ASSERT_NE(report, 0u);
  EXPECT_EQ(ui::GetText(Box(report)), kept);

  // Sent again and recorded: the next window opens empty.
  const std::string txid(64, 'c');
  g_payAnswer = "success: " + txid;
  report_steps::SendReport(report);
  EXPECT_FALSE(ui::IsWindowAlive(report));
  ASSERT_TRUE(PumpUntil([] { return !g_busy; }));
  SetPaidActionsPayRoutine(nullptr);
  EXPECT_EQ(Status(), L"Report sent. " + Wide(txid));
  report = Open();
  ASSERT_NE(report, 0u);
  EXPECT_EQ(ui::GetText(Box(report)), L"");

  // Both payments were the report's: the fee, the report address, the record.
  ASSERT_EQ(g_payments.size(), 2u);
  for (const std::vector<TxOutput>& outputs : g_payments) {
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(outputs[0].value, 1000);
    EXPECT_EQ(outputs[1].value, 1);
    EXPECT_EQ(outputs[2].value, 0);
  }
}

}  // namespace
