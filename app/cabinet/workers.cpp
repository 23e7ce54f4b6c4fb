#include "app/cabinet/workers.h"

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/app_settings.h"
#include "app/cabinet/app_state.h"
#include "app/board/board_avatars.h"
#include "app/board/board_refresh.h"
#include "app/board/board_window.h"
#include "app/game/game.h"
#include "app/cabinet/http_helpers.h"
#include "app/cabinet/main_window.h"
#include "app/popups/report_window.h"
#include "app/records/score_book.h"
#include "app/cabinet/threads.h"
#include "app/cabinet/update_check.h"
#include "app/cabinet/wallet_line.h"
#include "wallet/vd_kivo_wallet.h"

namespace {

constexpr const char* kNoThreadResult = "error: could not start a worker thread.";

std::atomic<int> g_runningPotLookups{0};

ui::LParam AsLParam(void* payload) { return ui::LParam(reinterpret_cast<intptr_t>(payload)); }

template <typename T>
T* PayloadOf(ui::LParam lp) {
  return reinterpret_cast<T*>(intptr_t(lp));
}

// Hands the payload to the main window; a window that is gone takes nothing, so it is freed here.
template <typename T>
void PostResult(ui::Msg msg, ui::WParam wp, T* payload) {
  const ui::Hwnd main = g_mainWindow.load();
  if (!main || !ui::Post(main, msg, wp, AsLParam(payload))) delete payload;
}

void StartPayThread(ui::WParam kind, std::string recordText, std::string subject) {
  auto body = [kind, text = std::move(recordText), subject = std::move(subject)]() {
    PayThreadBody(kind, text, subject);
  };
  if (!StartDetachedThread(std::move(body))) PostResult(WM_APP_PAY_RESULT, kind, new std::string(kNoThreadResult));
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void EnableControl(int id, bool enabled) {
  const ui::Hwnd main = g_mainWindow.load();
  if (ui::Hwnd control = main ? ui::ChildById(main, id) : 0) ui::EnableWindowAs(control, enabled);
}

void OnConnectResult(std::string* result) {
  SetBusy(false);
  RefreshOwnBoardHandle();   // before the balance thread that the wallet line starts takes the wallet
  RefreshWalletLine();
  if (!result) {
    SetStatusText(L"Connect failed.");
    return;
  }
  if (IsSuccessResult(*result)) {
    SetStatusText(L"Connected. Play when you are funded.");
    StartPotLookup();
  } else {
    SetStatusText(Utf8ToWide(*result));
  }
  delete result;
}

void OnPayResult(ui::WParam kind, std::string* result) {
  SetBusy(false);
  RefreshWalletLine();
  if (!result) {
    SetStatusText(L"Pay failed.");
    return;
  }
  if (IsSuccessResult(*result)) {
    const std::string txid = ResultTxid(*result);
    const std::wstring wideTxid(txid.begin(), txid.end());
    if (kind == PAY_KIND_ENTRY) {
      // An entry without a txid still starts the run; recording it is refused later.
      g_entryTxid = txid;
      StartRun();
      SetStatusText(L"Entered. Blocks incoming.");
    } else if (kind == PAY_KIND_REPORT) {
      ForgetUnsentReport();
      SetStatusText(L"Report sent. " + wideTxid);
    } else {
      g_scoreTxid = txid;
      g_appState = APP_SCORE_RECORDED;
      g_runFinished = false;
      RememberLocalScore(g_finalScore, txid);
      EnableControl(IDC_RECORD_SCORE, false);
      EnableControl(IDC_PLAY, true);
      SetStatusText(L"Score recorded. " + wideTxid);
      RefreshWeeklyBoard(false);   // the txid stays readable on the status line
    }
  } else {
    SetStatusText(Utf8ToWide(*result));
    if (kind != PAY_KIND_REPORT) EnableControl(IDC_PLAY, true);
  }
  delete result;
  StartPotLookup();
  if (g_playfieldWindow) ui::InvalidateWindow(g_playfieldWindow, false);
}

void OnPotResult(PotLookupResult* result) {
  if (result) {
    // Lookups overtake one another: an answer older than the one shown says nothing new.
    if (result->seq < g_potShownSeq) {
      delete result;
      return;
    }
    g_potShownSeq = result->seq;
    g_potSats = result->pot;
    g_potError = std::move(result->error);
    delete result;
  }
  RefreshPotLine();
}

void OnBoardLoaded(BoardLoadResult* result) {
  g_boardLoading = false;
  EnableControl(IDC_WEEKLY_BOARD, true);
  if (result) {
    g_weeklyBoard = std::move(result->board);
    g_bestEver = result->best;
    g_hasBestEver = result->hasBest;
    g_boardMessage = std::move(result->message);
  }
  if (!g_weeklyBoard.empty()) g_boardMessage.clear();
  // A board read in part says so, rows or not.
  const bool complete = !result || result->complete;
  if (result) {
    InstallAvatarImages(std::move(result->avatars));
    delete result;
  }
  RefreshOwnBoardHandle();
  OpenWeeklyBoardWindow();
  // Only over the load's own "Loading" text: a result shown meanwhile stays.
  if (StatusShowsBoardLoading()) {
    if (!complete) SetStatusText(Utf8ToWide(BOARD_INCOMPLETE_TEXT));
    else SetStatusText(g_boardMessage.empty() ? std::wstring(L"Weekly board loaded.") : Utf8ToWide(g_boardMessage));
  }
  if (g_boardReloadPending) {
    g_boardReloadPending = false;
    RefreshWeeklyBoard(TakeReloadAnnounce());
  }
}

void OnBalanceResult(WalletBalanceResult* result) {
  if (!result) return;
  const ui::Hwnd main = g_mainWindow.load();
  ui::Hwnd line = main ? ui::ChildById(main, IDC_BALANCE_LINE) : 0;
  // Asked before an Unbind or a switch to another wallet: not the balance of the wallet shown.
  if (result->wallet.empty() || result->wallet != g_balanceWallet) line = 0;
  if (line) {
    ui::SetText(line, result->known ? L"Kivo balance:  " + FormatSatsAsBsv(result->balance) + L" BSV"
                                    : std::wstring(L"Kivo balance:  (WhatsOnChain miss)"));
    FitWalletLine();
  }
  delete result;
}

}  // namespace

void PostStatusText(const std::string& utf8Text) {
  const ui::Hwnd main = g_mainWindow.load();
  if (!main || utf8Text.empty()) return;
  auto* text = new std::wstring(Utf8ToWide(utf8Text));
  // A window that is gone takes no payload; it is freed here.
  if (!ui::Post(main, WM_APP_STATUS_TEXT, 0, AsLParam(text))) delete text;
}

bool IsSuccessResult(const std::string& result) { return result.compare(0, 7, "success") == 0; }

std::string ResultTxid(const std::string& result) {
  size_t run = 0;
  for (size_t i = 0; i < result.size(); ++i) {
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
    g_runningPotLookups.fetch_sub(1);
  };
  if (StartDetachedThread(std::move(body))) return;
  g_runningPotLookups.fetch_sub(1);
  auto* result = new PotLookupResult;
  result->error = "could not start the lookup.";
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
  g_balanceThreadRunning.store(false);
}

void StartBalanceThread(std::string wallet) {
  // Without a thread the flag must not stay set, or no later refresh could start one.
  if (!StartDetachedThread([wallet = std::move(wallet)] { BalanceThreadBody(wallet); }))
    g_balanceThreadRunning.store(false);
}

ui::LResult HandleWorkerResult(ui::Hwnd window, ui::Msg msg, ui::WParam wp, ui::LParam lp) {
  switch (msg) {
    case WM_APP_CONNECT_RESULT:
      OnConnectResult(PayloadOf<std::string>(lp));
      AskDeferredUpdate();   // the wallet action that held the update offer back has ended
      break;
    case WM_APP_PAY_RESULT:
      OnPayResult(wp, PayloadOf<std::string>(lp));
      AskDeferredUpdate();
      break;
    case WM_APP_POT_RESULT: OnPotResult(PayloadOf<PotLookupResult>(lp)); break;
    case WM_APP_BOARD_LOADED: OnBoardLoaded(PayloadOf<BoardLoadResult>(lp)); break;
    case WM_APP_BALANCE_RESULT: OnBalanceResult(PayloadOf<WalletBalanceResult>(lp)); break;
    case WM_APP_UPDATE_RESULT: OnUpdateResult(window, wp); break;
    default: break;
  }
  return 0;
}
