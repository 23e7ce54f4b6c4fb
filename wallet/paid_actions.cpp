#include "wallet/paid_actions.h"

// Until paying lands there is no wallet to pay from.

std::string PayArcadeEntry(const std::string&, const std::string&) { return "error: no wallet connected."; }
std::string PayArcadeScore(const std::string&, const std::string&) { return "error: no wallet connected."; }
std::string PayReport(const std::string&) { return "error: no wallet connected."; }
