/*
 * Runs the wallet, payment and lookup calls on detached threads and hands their results to the
 * main window. A starter moves its arguments into the thread, the body does the blocking work, and
 * PostResult passes a heap payload along with the message. If a connect, pay or pot thread cannot
 * start, the starter posts an error result itself, so the window still gets its answer. The
 * balance lookup differs: it may end without a message, and g_balanceThreadRunning is what tells
 * that it is over.
 */
#include "app/common/workers.h"

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/app_settings.h"
#include "app/common/app_state.h"
#include "app/common/http_helpers.h"
#include "app/common/threads.h"
#include "wallet/vd_kivo_wallet.h"

namespace {

constexpr const char* kNoThreadResult = "error: could not start a worker thread.";

std::atomic<int> g_runningPotLookups{0};

ui::LParam AsLParam(void* payload) { return ui::LParam(reinterpret_cast<intptr_t>(payload)); }

// Hands the payload to the main window; a window that is gone takes nothing, so it is freed here.
template <typename T>
void PostResult(ui::Msg msg, ui::WParam wp, T* payload) {
  // Once the post succeeds the payload belongs to the receiver, which may free it at any moment,
  // so it must not be touched here afterwards.
  const ui::Hwnd main = g_mainWindow.load();
  if (!main || !ui::Post(main, msg, wp, AsLParam(payload))) delete payload;
}

// The strings are moved into the closure because the thread can outlive the caller.
void StartPayThread(ui::WParam kind, std::string recordText, std::string subject) {
  auto body = [kind, text = std::move(recordText), subject = std::move(subject)]() {
    PayThreadBody(kind, text, subject);
  };
  if (!StartDetachedThread(std::move(body))) PostResult(WM_APP_PAY_RESULT, kind, new std::string(kNoThreadResult));
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

void PostStatusText(const std::string& utf8Text) {
  const ui::Hwnd main = g_mainWindow.load();
  if (!main || utf8Text.empty()) return;
  auto* text = new std::wstring(Utf8ToWide(utf8Text));
  // A window that is gone takes no payload; it is freed here.
  if (!ui::Post(main, WM_APP_STATUS_TEXT, 0, AsLParam(text))) delete text;
}

// The test is case-sensitive and looks at the first seven characters only; an empty or shorter
// text gives false.
bool IsSuccessResult(const std::string& result) { return result.compare(0, 7, "success") == 0; }

std::string ResultTxid(const std::string& result) {
  size_t run = 0;
  for (size_t i = 0; i < result.size(); ++i) {
    // Any other character restarts the count. In "success " followed by 64 digits, the space at
    // index 7 clears it, the count reaches 64 at i = 71, and the result starts at index 8.
    run = IsHexDigit(result[i]) ? run + 1 : 0;
    if (run == 64) return result.substr(i + 1 - 64, 64);
  }
  return "";
}

void ConnectThreadBody() { PostResult(WM_APP_CONNECT_RESULT, 0, new std::string(ConnectWallet())); }

void PayThreadBody(ui::WParam kind, const std::string& recordText, const std::string& subject) {
  std::string result;
  if (kind == PAY_KIND_ENTRY) result = PayArcadeEntry(ARCADE_HOUSE_ADDRESS, ARCADE_POT_ADDRESS);
  else if (kind == PAY_KIND_SCORE) result = PayArcadeScore(ARCADE_ORACLE_ADDRESS, recordText, subject);
  else result = PayReport(recordText, subject);
  PostResult(WM_APP_PAY_RESULT, kind, new std::string(std::move(result)));
}

void StartConnectThread() {
  if (!StartDetachedThread(ConnectThreadBody)) PostResult(WM_APP_CONNECT_RESULT, 0, new std::string(kNoThreadResult));
}

void StartEntryThread() { StartPayThread(PAY_KIND_ENTRY, std::string(), std::string()); }

void StartScoreThread(std::string recordText, std::string run) {
  StartPayThread(PAY_KIND_SCORE, std::move(recordText), std::move(run));
}

void StartReportThread(std::string recordText, std::string words) {
  StartPayThread(PAY_KIND_REPORT, std::move(recordText), std::move(words));
}

void PotThreadBody(const std::string& address, uint64_t seq) {
  auto* result = new PotLookupResult;
  result->seq = seq;
  // A length outside 25 to 35 is answered at once, without a fetch. The pot is then -1, which
  // keeps a failed lookup apart from a pot of 0.
  if (address.size() < 25 || address.size() > 35) {
    result->pot = -1;
    result->error = "address looks wrong.";
  } else {
    std::vector<Utxo> utxos;
    std::string error;
    if (FetchAddressUtxos(address, utxos, error)) {
      result->pot = SumUtxoValues(utxos);
    } else {
      result->pot = -1;
      result->error = error;
    }
  }
  PostResult(WM_APP_POT_RESULT, 0, result);
}

void StartPotThread(uint64_t seq) {
  g_runningPotLookups.fetch_add(1);
  auto body = [seq] {
    PotThreadBody(ARCADE_POT_ADDRESS, seq);
    // Lowered after the body has posted, so a count of 0 means that no result is still on its way
    // to the queue.
    g_runningPotLookups.fetch_sub(1);
  };
  if (StartDetachedThread(std::move(body))) return;
  g_runningPotLookups.fetch_sub(1);
  auto* result = new PotLookupResult;
  result->error = "could not start the lookup.";
  // The number goes back with a failure too, so the receiver can match the answer to its lookup.
  result->seq = seq;
  PostResult(WM_APP_POT_RESULT, 0, result);
}

int RunningPotLookups() { return g_runningPotLookups.load(); }

void BalanceThreadBody(const std::string& wallet) {
  WalletStatus status;
  RefreshStatus(status);
  // A refresh that found another wallet loaded, or none, says nothing about this one.
  if (!wallet.empty() && status.walletTag == wallet) {
    auto* result = new WalletBalanceResult;
    // A balance that stayed unknown is not shown as an amount, even when another address was read.
    result->known = status.utxosKnown && status.sats >= 0 ? 1 : 0;
    result->balance = status.sats;
    result->wallet = wallet;
    PostResult(WM_APP_BALANCE_RESULT, 0, result);
  }
  // Reached whether or not a result was posted. Clearing the flag after the post puts this result
  // in the queue before a later refresh can begin.
  g_balanceThreadRunning.store(false);
}

// When no thread starts, nothing is posted; the cleared flag is the only sign.
void StartBalanceThread(std::string wallet) {
  // Without a thread the flag must not stay set, or no later refresh could start one.
  if (!StartDetachedThread([wallet = std::move(wallet)] { BalanceThreadBody(wallet); }))
    g_balanceThreadRunning.store(false);
}
