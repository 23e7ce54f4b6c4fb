#include "app/cabinet/wallet_line.h"

#include <cstdio>
#include <mutex>

#include "app/common/app_state.h"
#include "app/common/controls.h"
#include "app/common/http_helpers.h"
#include "app/common/look.h"
#include "app/common/workers.h"
#include "app/records/score_book.h"
#include "wallet/store/wallet_addresses.h"
#include "wallet/vd_kivo_wallet.h"

namespace {

// The wallet the running (or the last) balance thread was asked about.
std::string g_balanceThreadWallet;

struct WalletLineTexts {
  std::wstring wallet = L"Wallet: not connected";
  std::wstring balance = L"Kivo balance:  -";
  bool connected = false;
  std::string walletTag;  // WalletFileTag() of the wallet shown, "" when none
  std::string address;    // its main address and paymail, "" when not connected
  std::string paymail;
};

// The lines from the engine's state. The caller holds g_walletMutex.
WalletLineTexts ComputeWalletLine() {
  WalletLineTexts texts;
  texts.connected = IsWalletConnected();
  if (!texts.connected) return texts;
  std::string address, paymail;
  bool isHd = false;
  GetWalletSummary(address, paymail, isHd);
  texts.address = address;
  texts.paymail = paymail;
  if (!paymail.empty()) texts.wallet = L"Wallet: " + Utf8ToWide(paymail);
  else if (!address.empty()) texts.wallet = L"Wallet: " + Utf8ToWide(address);
  else texts.wallet = L"Wallet: connected";

  int64_t sats = -1;
  if (EnsureWalletLoaded()) {
    ReloadWalletMetadata();
    const int64_t cached = CachedWalletBalance();
    // An unknown cached balance leaves the face value and its file as they are.
    if (cached < 0) sats = g_faceValue >= 0 ? g_faceValue : LoadFaceValue(g_walletAddress);
    else sats = SmoothFaceValue(cached, 0);
    texts.walletTag = WalletFileTag();
  }
  if (sats < 0) sats = DisplayedBalance();
  texts.balance =
      sats < 0 ? std::wstring(L"Kivo balance:  \u2026") : L"Kivo balance:  " + FormatSatsAsBsv(sats) + L" BSV";
  return texts;
}

}  // namespace

std::wstring FormatSatsAsBsv(int64_t sats) {
  const uint64_t magnitude = sats < 0 ? uint64_t(0) - uint64_t(sats) : uint64_t(sats);
  char text[48];
  std::snprintf(text, sizeof text, "%s%llu.%08llu", sats < 0 ? "-" : "", (unsigned long long)(magnitude / 100000000),
                (unsigned long long)(magnitude % 100000000));
  return std::wstring(text, text + std::char_traits<char>::length(text));
}

void RefreshWalletLine() {
  const ui::Hwnd main = g_mainWindow.load();
  // A payment holds the wallet lock while it broadcasts, maybe for minutes: the UI thread does not wait
  // for it. The lines keep what they show and are tried again shortly (the payment's result refreshes
  // them too). The lock is recursive, so the engine calls below that take it do not wait either.
  std::unique_lock<std::recursive_mutex> lock(g_walletMutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    if (main) ui::SetTimerOn(main, WALLET_LINE_TIMER_ID, WALLET_LINE_RETRY_MS);
    return;
  }
  const WalletLineTexts texts = ComputeWalletLine();
  lock.unlock();
  g_balanceWallet = texts.walletTag;
  NoteShownWallet(texts.address, texts.paymail);
  if (!main) return;

  bool retry = false;
  if (texts.connected) {
    bool running = false;
    if (g_balanceThreadRunning.compare_exchange_strong(running, true)) {
      g_balanceThreadWallet = texts.walletTag;
      StartBalanceThread(texts.walletTag);
    } else {
      // The running thread was asked about another wallet, so its answer will be dropped: this wallet's
      // balance is asked for once it has ended.
      retry = g_balanceThreadWallet != texts.walletTag;
    }
  }
  if (retry) ui::SetTimerOn(main, WALLET_LINE_TIMER_ID, WALLET_LINE_RETRY_MS);
  else ui::KillTimerOn(main, WALLET_LINE_TIMER_ID);

  if (ui::Hwnd wallet = ui::ChildById(main, IDC_WALLET_LINE)) ui::SetText(wallet, texts.wallet);
  if (ui::Hwnd balance = ui::ChildById(main, IDC_BALANCE_LINE)) ui::SetText(balance, texts.balance);
  FitWalletLine();
  if (ui::Hwnd connect = ui::ChildById(main, IDC_CONNECT))
    ui::SetText(connect, texts.connected ? L"Connected" : L"Connect");
}

void RefreshPotLine() {
  ui::Hwnd pot = MainControl(IDC_POT_LINE);
  if (!pot) return;
  std::wstring text = L"Current weekly pot:  -";
  if (g_potSats >= 0) text = L"Current weekly pot:  " + FormatSatsAsBsv(g_potSats) + L" BSV";
  else if (!g_potError.empty()) text = L"Current weekly pot:  (lookup miss)";
  ui::SetText(pot, text);
}

void StartPotLookup() { StartPotThread(++g_potLookupSeq); }
