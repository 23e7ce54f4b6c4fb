// The wallet, balance and pot lines of the main window. UI thread.
#pragma once

#include <cstdint>
#include <string>

// The main window's timer for the wallet line's next try while the wallet is busy: a payment holds the
// wallet lock while it broadcasts, which can take minutes, and the UI thread must not wait for it.
constexpr uint32_t WALLET_LINE_TIMER_ID = 42;
constexpr uint32_t WALLET_LINE_RETRY_MS = 250;

// Recomputes the wallet and balance lines and the Connect caption from the wallet engine's state and
// starts a balance thread unless one runs. When the wallet lock is held elsewhere the lines keep what
// they show and the refresh is tried again on WALLET_LINE_TIMER_ID; so it is too while a balance thread
// asked about another wallet still runs.
void RefreshWalletLine();
// Writes the pot line from g_potSats and g_potError.
void RefreshPotLine();
// Starts one lookup of the weekly pot, numbered after every earlier one.
void StartPotLookup();
// Satoshis as BSV with eight decimals, e.g. 5000 -> "0.00005000", -1 -> "-0.00000001".
std::wstring FormatSatsAsBsv(int64_t sats);
