#include "app/cabinet/worker_results.h"

#include <string>
#include <utility>

#include "app/board/board_avatars.h"
#include "app/board/board_refresh.h"
#include "app/board/board_window.h"
#include "app/cabinet/update_check.h"
#include "app/cabinet/wallet_line.h"
#include "app/common/app_state.h"
#include "app/common/controls.h"
#include "app/common/http_helpers.h"
#include "app/common/look.h"
#include "app/common/threads.h"
#include "app/common/workers.h"
#include "app/game/game.h"
#include "app/popups/report_window.h"
#include "app/records/score_book.h"
#include "wallet/vd_kivo_wallet.h"

namespace {

template <typename T>
T* PayloadOf(ui::LParam lp) {
  return reinterpret_cast<T*>(intptr_t(lp));
}

void EnableControl(int id, bool enabled) {
  if (ui::Hwnd control = MainControl(id)) ui::EnableWindowAs(control, enabled);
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
  ui::Hwnd line = MainControl(IDC_BALANCE_LINE);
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
