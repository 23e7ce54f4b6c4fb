// The wallet, balance and pot lines of the main window. UI thread.
#pragma once

#include <cstdint>
#include <string>

// Recomputes the wallet and balance lines and the Connect caption from the wallet engine's state.
void RefreshWalletLine();
// Writes the pot line from g_potSats and g_potError.
void RefreshPotLine();
// Starts one lookup of the weekly pot.
void StartPotLookup();
// Satoshis as BSV with eight decimals, e.g. 5000 -> "0.00005000", -1 -> "-0.00000001".
std::wstring FormatSatsAsBsv(int64_t sats);
