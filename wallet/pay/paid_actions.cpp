/*
 * Turns an arcade entry, a score or a report into one payment each, with fixed amounts in
 * satoshis. Each action first checks that a wallet is connected and, where it carries data, that
 * the payload is not empty, and then hands its payees to a shared helper. That helper builds the
 * output list under g_walletMutex and passes it on to be paid. Failures come back as text starting
 * with "error: ".
 */
#include "wallet/pay/paid_actions.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>

#include "wallet/crypto/base58.h"
#include "wallet/pay/pay.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/wallet_settings.h"

namespace {

constexpr char kNotConnected[] =
    "error: Kivo wallet not connected. Create or Restore in Kivo, then Connect in the app.";

std::atomic<PayRoutine> g_payRoutine{nullptr};

// Keeps a reference to the address, so the caller's string must outlive the PayPayees call.
struct Payee {
  const std::string& address;
  int64_t value;
  const char* decodeFailed;
};

// Locks the wallet, decodes the payees in order and pays them, followed by the data output when there
// is one; the pay routine gets the lock and may release it for its requests.
std::string PayPayees(PayKind kind, std::initializer_list<Payee> payees, const std::string* data,
                      const std::string& subject = std::string()) {
  std::unique_lock<std::recursive_mutex> lock(g_walletMutex);
  std::vector<TxOutput> outputs;
  for (const Payee& payee : payees) {
    uint8_t hash160[20];
    // One bad address ends the whole action before the pay routine runs, so no payee is paid
    // alone.
    if (!DecodeAddress(payee.address, hash160)) return payee.decodeFailed;
    outputs.push_back(TxOutput{payee.value, P2pkhScript(hash160)});
  }
  if (data) outputs.push_back(OpReturnOutput(*data));
  // A routine that was set replaces PayOutputs and receives neither kind nor subject.
  const PayRoutine routine = g_payRoutine.load();
  return routine ? routine(lock, outputs) : PayOutputs(lock, outputs, kind, subject);
}

}  // namespace

TxOutput OpReturnOutput(const std::string& payload) {
  TxOutput output;
  // Room for the two opcodes and a push prefix of at most five bytes: a 10-byte payload reserves
  // 17.
  output.script.reserve(payload.size() + 7);
  output.script.push_back(0x00);   // OP_FALSE
  output.script.push_back(0x6A);   // OP_RETURN
  WritePushData(output.script, reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
  return output;
}

// Costs 5000 satoshis before the fee, house output first, then pot.
std::string PayArcadeEntry(const std::string& houseAddress, const std::string& potAddress) {
  if (!IsWalletConnected()) return kNotConnected;
  return PayPayees(PayKind::kEntry, {{houseAddress, 2000, "error: arcade house address decode failed."},
                    {potAddress, 3000, "error: arcade pot address decode failed."}},
                   nullptr);
}

std::string PayArcadeScore(const std::string& oracleAddress, const std::string& payload, const std::string& run) {
  if (!IsWalletConnected()) return kNotConnected;
  if (payload.empty()) return "error: empty arcade score payload.";
  return PayPayees(PayKind::kScore, {{oracleAddress, 1, "error: arcade oracle decode failed."}}, &payload, run);
}

// Pays 1000 + 1 = 1001 satoshis before the fee; the payload goes into the third output, while text
// is only passed along as the subject.
std::string PayReport(const std::string& payload, const std::string& text) {
  if (!IsWalletConnected()) return kNotConnected;
  if (payload.empty()) return "error: empty report payload.";
  const std::string feeAddress = REPORT_FEE_ADDRESS;
  const std::string oracleAddress = REPORT_ORACLE_ADDRESS;
  return PayPayees(PayKind::kReport, {{feeAddress, 1000, "error: report fee address decode failed."},
                    {oracleAddress, 1, "error: report oracle decode failed."}},
                   &payload, text);
}

// Null brings PayOutputs back.
void SetPaidActionsPayRoutine(PayRoutine routine) { g_payRoutine.store(routine); }
