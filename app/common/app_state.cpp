/*
 * Gives the application's shared state its storage and start-up values: no run, no windows or
 * images, and no thread marked as running. Pot and latest version start at -1, because 0 would
 * read as a known value.
 */
#include "app/common/app_state.h"

int g_appState = APP_IDLE;
bool g_runFinished = false;
std::atomic<ui::Hwnd> g_mainWindow{0};
std::string g_entryTxid;
std::string g_scoreTxid;
int64_t g_potSats = -1;
std::string g_potError;
uint64_t g_potLookupSeq = 0;
uint64_t g_potShownSeq = 0;
std::string g_balanceWallet;
int32_t g_layoutCellWidth = 32;
int32_t g_layoutCellHeight = 32;
int32_t g_latestVersion = -1;
bool g_updateAvailable = false;
bool g_busy = false;
bool g_boardLoading = false;
bool g_boardReloadPending = false;
std::atomic<bool> g_balanceThreadRunning{false};
std::atomic<bool> g_musicRunning{false};
ui::MidiOut* g_midiOut = nullptr;
std::mutex g_midiMutex;
ui::Image* g_appArt = nullptr;
ui::Icon* g_icon32 = nullptr;
ui::Icon* g_icon16 = nullptr;
std::map<std::string, ui::Image*> g_avatarImages;
