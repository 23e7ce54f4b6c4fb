// The displayed balance (face value) with its hold after a payment, and the face file that keeps it per wallet.
#pragma once

#include <cstdint>
#include <string>

// The displayed balance in satoshis (-1 unknown), the balance expected after the last payment (-1 none)
// and the steady-clock nanoseconds (SteadyNowNs) at which that expectation was set; guarded by
// g_walletMutex, reset by ForgetWallet.
extern int64_t g_faceValue;
extern int64_t g_expectedAfterPayment;
extern int64_t g_expectedAfterPaymentTime;

// After a payment, for this long a fresh balance far above the expected one shows the expected one.
constexpr int64_t FACE_HOLD_NS = 45000000000LL;
// How far above the expected balance a fresh one must be for the hold to replace it.
constexpr int64_t FACE_HOLD_MARGIN = 1000000;
// Right after a payment: a fresh balance this far below the expected one, or above the old face value,
// is taken for a read that has not seen the payment.
constexpr int64_t FACE_PAYMENT_SLACK = 8000;

// The balance of the main address from the caches and the pending outputs, each outpoint once in
// either byte order, spent and protected outputs left out; -1 when its cache entry is not complete and
// nothing was counted. No network. The caller holds g_walletMutex.
int64_t CachedWalletBalance();
// DataFolder() + "/tx_hist/" + WalletFileTag() + "_face.json". The caller holds g_walletMutex.
std::string FaceFilePath();
// Writes {"address":g_walletAddress,"sats":sats} compact by atomic replacement (mode 0600); nothing for a
// negative value or without a main address. g_faceValue is not changed. The caller holds g_walletMutex.
void SaveFaceValue(int64_t sats);
// The value the face file holds for address; -1 when there is none, the file is not its own, or
// "sats" is not a whole number. The caller holds g_walletMutex.
int64_t LoadFaceValue(const std::string& address);
// The balance to show when nothing is cached: the face value of the wallet, else its face file; -1
// without a wallet. Takes g_walletMutex itself.
int64_t DisplayedBalance();
// The new face value from a fresh balance (stored in g_faceValue and the face file); spent is what a
// payment just spent, 0 outside a payment. A negative fresh value changes nothing and is returned.
// The caller holds g_walletMutex.
int64_t SmoothFaceValue(int64_t fresh, int64_t spent);
// The pay routine's call after every successful payment (spent = outputs + fee), with g_walletMutex held
// and the broadcast already recorded in the caches.
void ApplyPaymentToFaceValue(int64_t spent);
