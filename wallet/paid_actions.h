// The game's three paid actions. Each returns a WalletResultText and is called with no lock held.
#pragma once

#include <string>

std::string PayArcadeEntry(const std::string& houseAddress, const std::string& potAddress);
std::string PayArcadeScore(const std::string& oracleAddress, const std::string& payload);
std::string PayReport(const std::string& payload);
