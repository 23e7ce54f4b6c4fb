#include "app/player_actions.h"

#include "app/app_state.h"
#include "app/main_window.h"
#include "app/workers.h"
#include "wallet/vd_kivo_wallet.h"

void OnConnect() {
  if (g_busy) return SetStatusText(L"Already working...");
  if (IsWalletConnected()) return SetStatusText(L"Already connected. Unbind to pick another wallet.");
  // Busy and status are set before the thread starts, so they cannot overwrite what the worker
  // reports.
  SetBusy(true);
  SetStatusText(L"Waiting for Kivo to approve...");
  StartConnectThread();
}

// The checks run as they will; the paid steps behind them are not part of this build, so an
// action that passes its checks says so instead of starting a worker.

void OnPlay() {
  if (g_busy) return SetStatusText(L"Already working...");
  if (g_appState == APP_PLAYING) return SetStatusText(L"Finish this run first.");
  if (!IsWalletConnected()) return SetStatusText(L"Connect a Kivo wallet first.");
  SetStatusText(L"Paying the entry is not available in this build.");
}

void OnRecordScore() {
  if (g_busy) return SetStatusText(L"Already working...");
  if (g_appState != APP_GAME_OVER) return SetStatusText(L"Play a full run first.");
  if (g_entryTxid.size() != 64) return SetStatusText(L"Missing enter txid.");
  if (!IsWalletConnected()) return SetStatusText(L"Connect the same Kivo that paid to enter.");
  SetStatusText(L"Recording a score is not available in this build.");
}

bool IsIdentityFrozen() { return false; }
