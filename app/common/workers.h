// Worker threads: their starters and bodies, the messages they post to the main window, their payloads,
// and the status hook that carries the wallet engine's status lines to the window.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/ui.h"

// Result messages posted to g_mainWindow; lParam is a heap payload owned by the receiver.
enum : ui::Msg {
  WM_APP_CONNECT_RESULT = ui::WM_APP + 1,   // std::string: the connect result text
  WM_APP_STATUS_TEXT = ui::WM_APP + 2,      // std::wstring: one status line
  WM_APP_PAY_RESULT = ui::WM_APP + 3,       // wParam PAY_KIND_*; std::string: the payment result text
  WM_APP_POT_RESULT = ui::WM_APP + 4,       // PotLookupResult
  WM_APP_BOARD_LOADED = ui::WM_APP + 5,     // the board load's result
  WM_APP_BALANCE_RESULT = ui::WM_APP + 6,   // WalletBalanceResult
  WM_APP_UPDATE_RESULT = ui::WM_APP + 7,    // wParam latest build + 1 (0 unknown); no payload
};

// wParam of WM_APP_PAY_RESULT.
enum : ui::WParam {
  PAY_KIND_ENTRY = 1,
  PAY_KIND_SCORE = 2,
  PAY_KIND_REPORT = 3,
};

struct PotLookupResult {
  int64_t pot = -1;      // satoshis, -1 when the lookup failed
  std::string error;     // "" after success
  uint64_t seq = 0;      // the lookup's number (g_potLookupSeq when it started)
};

struct WalletBalanceResult {
  uint8_t known = 0;     // 1 when the wallet's unspent outputs were known
  int64_t balance = 0;   // satoshis
  std::string wallet;    // the wallet the lookup was asked for (its WalletFileTag)
};

// The wallet engine's status hook: posts the line as WM_APP_STATUS_TEXT to g_mainWindow when the
// window is set and the line is not empty. Any thread.
void PostStatusText(const std::string& utf8Text);

// Worker starters (UI thread). Each starts one detached thread that runs one operation and posts its
// result to g_mainWindow; when no thread can be started, the failure is posted as the result instead.
// Connect: ConnectWallet, then WM_APP_CONNECT_RESULT.
void StartConnectThread();
// Entry: the entry payment to the house and the pot, then WM_APP_PAY_RESULT / PAY_KIND_ENTRY.
void StartEntryThread();
// Score: the score record's compact text paid to the oracle, then WM_APP_PAY_RESULT / PAY_KIND_SCORE. run is
// the run's entry txid: a run is recorded at most once.
void StartScoreThread(std::string recordText, std::string run = std::string());
// Report: the report record's compact text paid out, then WM_APP_PAY_RESULT / PAY_KIND_REPORT. words is the
// report's text: one text is sent at most once.
void StartReportThread(std::string recordText, std::string words = std::string());
// Pot: lookup number seq of ARCADE_POT_ADDRESS, then WM_APP_POT_RESULT.
void StartPotThread(uint64_t seq);
// Balance: the status refresh of the wallet with that tag, then WM_APP_BALANCE_RESULT. The caller has
// set g_balanceThreadRunning; the thread clears it (or this call does, when no thread starts).
void StartBalanceThread(std::string wallet);

// Thread bodies, run on the worker (tests run them on their own thread).
// ConnectWallet; posts its text as WM_APP_CONNECT_RESULT.
void ConnectThreadBody();
// The payment of kind (PAY_KIND_*; recordText is the score's or report's record and subject what it is
// for, both unused for the entry); posts its result text as WM_APP_PAY_RESULT with wParam kind.
void PayThreadBody(ui::WParam kind, const std::string& recordText, const std::string& subject = std::string());
// The pot of address: the sum of its unspent outputs, or -1 and the reason; posts WM_APP_POT_RESULT
// numbered seq.
void PotThreadBody(const std::string& address, uint64_t seq);
// RefreshStatus into a WalletBalanceResult for the wallet with that tag; posts WM_APP_BALANCE_RESULT
// only when the refresh ran on that wallet (not on one loaded meanwhile), then clears
// g_balanceThreadRunning.
void BalanceThreadBody(const std::string& wallet);

// Pot threads started that have not yet posted (tests wait for them before a window goes).
int RunningPotLookups();

// Whether a connect or pay result text counts as a success: it begins with "success".
bool IsSuccessResult(const std::string& result);
// The first run of 64 hex digits (either case) in a result text, "" when there is none.
std::string ResultTxid(const std::string& result);
