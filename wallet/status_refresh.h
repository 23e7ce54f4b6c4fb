// The displayed balance (face value) and the status refresh of the application's balance thread.
#pragma once

#include <cstdint>
#include <string>

// The displayed balance in satoshis (-1 unknown) and the balance expected after the last payment
// (-1 none); guarded by g_walletMutex, reset by ForgetWallet.
extern int64_t g_faceValue;
extern int64_t g_expectedAfterPayment;

struct WalletStatus {
  bool loaded = false;
  bool isHd = false;
  bool utxosKnown = false;
  std::string address;
  int64_t sats = 0;
};

int64_t CachedWalletBalance();                  // caller holds g_walletMutex; -1 unknown
void SaveFaceValue(int64_t sats);               // caller holds g_walletMutex
int64_t LoadFaceValue(const std::string& address);   // caller holds g_walletMutex; -1 unknown
int64_t DisplayedBalance();                     // takes g_walletMutex itself
int64_t SmoothFaceValue(int64_t fresh, int64_t spent);
void ApplyPaymentToFaceValue(int64_t spent);
// Takes and releases g_walletMutex itself; call with no lock held.
void RefreshStatus(WalletStatus& out);
