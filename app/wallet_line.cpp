#include "app/wallet_line.h"

#include <cstdio>

#include "app/app_state.h"
#include "app/main_window.h"
#include "wallet/vd_kivo_wallet.h"

std::wstring FormatSatsAsBsv(int64_t sats) {
  const uint64_t magnitude = sats < 0 ? uint64_t(0) - uint64_t(sats) : uint64_t(sats);
  char text[48];
  std::snprintf(text, sizeof text, "%s%llu.%08llu", sats < 0 ? "-" : "", (unsigned long long)(magnitude / 100000000),
                (unsigned long long)(magnitude % 100000000));
  return std::wstring(text, text + std::char_traits<char>::length(text));
}

// Until the wallet's summary and balance reads are built, the lines show what is known without a
// wallet: not connected, no balance.
void RefreshWalletLine() {
  ui::Hwnd main = g_mainWindow.load();
  if (!main) return;
  const bool connected = IsWalletConnected();
  if (ui::Hwnd wallet = ui::ChildById(main, IDC_WALLET_LINE))
    ui::SetText(wallet, connected ? L"Wallet: connected" : L"Wallet: not connected");
  if (ui::Hwnd balance = ui::ChildById(main, IDC_BALANCE_LINE)) ui::SetText(balance, L"Kivo balance:  -");
  FitWalletLine();
  if (ui::Hwnd connect = ui::ChildById(main, IDC_CONNECT)) ui::SetText(connect, connected ? L"Connected" : L"Connect");
}

void RefreshPotLine() {
  ui::Hwnd main = g_mainWindow.load();
  ui::Hwnd pot = main ? ui::ChildById(main, IDC_POT_LINE) : 0;
  if (!pot) return;
  std::wstring text = L"Current weekly pot:  -";
  if (g_potSats >= 0) text = L"Current weekly pot:  " + FormatSatsAsBsv(g_potSats) + L" BSV";
  else if (!g_potError.empty()) text = L"Current weekly pot:  (lookup miss)";
  ui::SetText(pot, text);
}

// The pot lookup is not part of this build: the pot stays unknown.
void StartPotLookup() {}
