// Application-wide state that exists before the entry runs. Touched by the UI thread only, except
// where a comment says otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace ui {
struct Image;
struct MidiOut;
}  // namespace ui

// The cabinet's state.
enum AppState : int {
  APP_IDLE = 0,            // no run since start-up
  APP_PLAYING = 1,         // a run is in progress (it may be paused)
  APP_GAME_OVER = 2,       // the run ended; its score is not recorded
  APP_SCORE_RECORDED = 3,  // the run's score was recorded on-chain
};

extern int g_appState;
extern bool g_runFinished;              // true from EndRun until the score is recorded or the next run
extern std::atomic<ui::Hwnd> g_mainWindow;   // read by every worker thread and by PostStatusText
extern std::string g_entryTxid;          // txid of the last successful entry payment
extern std::string g_scoreTxid;          // txid of the last successful score payment
extern int64_t g_potSats;                // weekly pot, -1 unknown
extern std::string g_potError;
// Pot lookups are numbered as they start; a result older than the one the pot line shows is dropped.
extern uint64_t g_potLookupSeq;          // the newest lookup started
extern uint64_t g_potShownSeq;           // the lookup whose result the pot line shows
// The wallet the wallet and balance lines show (its WalletFileTag), "" when none; a balance result
// asked for another wallet is dropped.
extern std::string g_balanceWallet;
extern int32_t g_layoutCellWidth;
extern int32_t g_layoutCellHeight;
extern int32_t g_latestVersion;          // thousandths, -1 unknown
extern bool g_updateAvailable;
extern bool g_busy;                      // a wallet action is under way
extern bool g_boardLoading;
extern bool g_boardReloadPending;
extern std::atomic<bool> g_balanceThreadRunning;
extern std::atomic<bool> g_musicRunning;
extern ui::MidiOut* g_midiOut;           // guarded by g_midiMutex
extern std::mutex g_midiMutex;
extern ui::Image* g_appArt;
extern ui::Icon* g_icon32;
extern ui::Icon* g_icon16;
// Decoded avatar images by display name, owned; freed when the main window is destroyed.
extern std::map<std::string, ui::Image*> g_avatarImages;
