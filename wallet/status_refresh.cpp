#include "wallet/status_refresh.h"

// Until balances land nothing is known about any balance.

int64_t g_faceValue = -1;
int64_t g_expectedAfterPayment = -1;

int64_t CachedWalletBalance() { return -1; }
void SaveFaceValue(int64_t) {}
int64_t LoadFaceValue(const std::string&) { return -1; }
int64_t DisplayedBalance() { return -1; }
int64_t SmoothFaceValue(int64_t fresh, int64_t) { return fresh; }
void ApplyPaymentToFaceValue(int64_t) {}
void RefreshStatus(WalletStatus& out) { out = WalletStatus{}; }
