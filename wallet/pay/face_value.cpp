#include "wallet/pay/face_value.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/os/os.h"
#include "wallet/chain/chain_api.h"
#include "wallet/chain/utxo_caches.h"
#include "wallet/crypto/base58.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/json_parse.h"
#include "wallet/store/wallet_addresses.h"
#include "wallet/store/wallet_steps.h"
#include "wallet/store/wallet_store.h"

int64_t g_faceValue = -1;
int64_t g_expectedAfterPayment = -1;
int64_t g_expectedAfterPaymentTime = 0;

namespace {

// Takes u unless it is spent, protected or already counted (in either byte order of its txid).
void CountOnce(const Utxo& u, bool isProtected, std::unordered_set<std::string>& counted, std::vector<Utxo>& taken) {
  if (IsOutpointSpent(u.txid, u.vout) || isProtected) return;
  if (!AddOutpointKeys(counted, u.txid, u.vout)) return;
  taken.push_back(u);
}

// The compact face file for the main address: keys in the library's order, no blanks, no line end.
std::string FaceFileText(int64_t sats) {
  const nlohmann::json doc = {{"address", g_walletAddress}, {"sats", sats}};
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

int64_t CachedWalletBalance() {
  std::unordered_set<std::string> counted;
  std::vector<Utxo> taken;
  bool complete = false;
  for (const UtxoCacheEntry& entry : g_utxoCache) {
    if (entry.address != g_walletAddress || !entry.complete) continue;
    complete = true;
    for (const Utxo& u : entry.utxos) CountOnce(u, IsUtxoProtected(g_walletAddress, u), counted, taken);
  }
  uint8_t mainHash160[20];
  if (DecodeAddress(g_walletAddress, mainHash160)) {
    for (const PendingOutput& p : g_pendingOutputs) {
      if (std::memcmp(p.hash160, mainHash160, 20) != 0) continue;
      const Utxo u{p.txid, p.vout, p.value};
      CountOnce(u, IsProtectedAnywhere(u), counted, taken);
    }
  }
  const int64_t sum = SumUtxoValues(taken);
  return !complete && sum == 0 ? -1 : sum;
}

std::string FaceFilePath() { return DataFolder() + "/tx_hist/" + WalletFileTag() + "_face.json"; }

void SaveFaceValue(int64_t sats) {
  if (sats < 0 || g_walletAddress.empty()) return;
  os::MakeDirectories(DataFolder() + "/tx_hist");
  const std::string path = FaceFilePath();
  const std::string text = FaceFileText(sats);
  // Every refresh saves, on the UI thread too: a file that already says this is not written (and
  // flushed to disk) again.
  std::string stored;
  if (os::ReadFile(path, stored) && stored == text) return;
  os::WriteFileAtomic(path, text, 0600);
}

int64_t LoadFaceValue(const std::string& address) {
  if (address.empty()) return -1;
  nlohmann::json doc;
  if (!ReadJsonFile(FaceFilePath(), doc) || !doc.is_object()) return -1;
  std::string stored;
  const auto owner = doc.find("address");
  if (owner != doc.end()) {
    if (!owner->is_string()) return -1;
    stored = owner->get<std::string>();
  }
  if (stored != address) return -1;
  const auto sats = doc.find("sats");
  if (sats == doc.end()) return -1;
  // More than any wallet can hold is no balance of this one.
  if (sats->is_number_unsigned()) {
    const uint64_t value = sats->get<uint64_t>();
    return value > uint64_t(MAX_SATOSHIS) ? -1 : int64_t(value);
  }
  if (!sats->is_number_integer()) return -1;
  const int64_t value = sats->get<int64_t>();
  return value > MAX_SATOSHIS ? -1 : std::max<int64_t>(value, -1);
}

int64_t DisplayedBalance() {
  std::string address, paymail;
  bool isHd = false;
  if (!GetWalletSummary(address, paymail, isHd) || address.empty()) return -1;
  std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
  if (g_faceValue >= 0 && g_walletAddress == address) return g_faceValue;
  return LoadFaceValue(address);
}

int64_t SmoothFaceValue(int64_t fresh, int64_t spent) {
  if (fresh < 0) return fresh;
  int64_t result = fresh;
  const int64_t now = SteadyNowNs();
  // Written as differences from fresh (never negative here), so no sum can overflow.
  if (g_faceValue >= 0) {
    if (spent >= 1) {
      const int64_t expected = std::max<int64_t>(g_faceValue - spent, 0);
      g_expectedAfterPayment = expected;
      g_expectedAfterPaymentTime = now;
      if (fresh < expected - FACE_PAYMENT_SLACK || fresh - FACE_PAYMENT_SLACK > g_faceValue) result = expected;
    } else if (g_expectedAfterPayment >= 0 && now - g_expectedAfterPaymentTime < FACE_HOLD_NS &&
               fresh - FACE_HOLD_MARGIN > g_expectedAfterPayment) {
      result = g_expectedAfterPayment;
    }
  }
  g_faceValue = result;
  SaveFaceValue(result);
  return result;
}

// Applied whatever the process's standard output is: the balance a player sees must not depend on
// whether the game was started from a terminal.
void ApplyPaymentToFaceValue(int64_t spent) { SmoothFaceValue(CachedWalletBalance(), spent); }

namespace {

void ForgetFaceValue() {
  g_faceValue = -1;
  g_expectedAfterPayment = -1;
}

// The balance shown and the one expected after a payment are the forgotten wallet's.
[[maybe_unused]] const bool kStepsRegistered = RegisterWalletSteps(kPayStepRank, {nullptr, nullptr, ForgetFaceValue});

}  // namespace
