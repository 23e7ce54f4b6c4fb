/*
 * Handles the Connect, Play and Record score buttons: each handler tests its conditions one at a
 * time and stops at the first that fails. When all hold, it sets the busy state, shows a status
 * line and starts a worker thread. g_busy turns away a second press in the meantime. Record score
 * also needs the g_entryTxid of the paid entry.
 */
#include "app/cabinet/player_actions.h"

#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "app/common/app_state.h"
#include "app/common/controls.h"
#include "app/common/http_helpers.h"
#include "app/common/workers.h"
#include "app/game/game.h"
#include "app/game/tape.h"
#include "app/records/score_record.h"
#include "identity/paymail_service.h"
#include "identity/record_signing.h"
#include "platform/os/os.h"
#include "platform/ui/ui.h"
#include "wallet/chain/service_api.h"
#include "wallet/crypto/hex.h"
#include "wallet/vd_kivo_wallet.h"
#include "wallet/wallet_settings.h"

namespace {

const wchar_t kEntryQuestion[] =
    L"Enter V-Brikfall for 5000 sats?\n\n2000 to the house\n3000 to this week's pot\n\n"
    L"Kivo will prompt. Three lives. No continues.";

// A compressed public key as the service keys identities: 66 hex digits.
bool IsPubkeyHex(const std::string& key) { return key.size() == 66 && HexToBytes(key).size() == 33; }

}  // namespace

void OnConnect() {
  if (g_busy) return SetStatusText(L"Already working...");
  if (IsWalletConnected()) return SetStatusText(L"Already connected. Unbind to pick another wallet.");
  // Set before the thread starts, so that another click already meets g_busy.
  SetBusy(true);
  SetStatusText(L"Waiting for Kivo to approve...");
  StartConnectThread();
}

void OnPlay() {
  if (g_busy) return SetStatusText(L"Already working...");
  if (g_appState == APP_PLAYING) return SetStatusText(L"Finish this run first.");
  if (!IsWalletConnected()) return SetStatusText(L"Connect a Kivo wallet first.");
  if (CurrentPaymailName().empty())
    return SetStatusText(L"Publish a @" + Utf8ToWide(SERVICE_DOMAIN) + L" name before you play.");
  // Comes after the local checks because it waits for the network on the UI thread.
  if (IsIdentityFrozen()) return SetStatusText(L"This identity is frozen. No play.");
  const int answer = ui::ShowMessageBox(g_mainWindow.load(), kEntryQuestion, L"V-Brikfall",
                                        ui::MB_OKCANCEL | ui::MB_ICONQUESTION);
  if (answer != ui::IDOK) return;
  SetBusy(true);
  SetStatusText(L"Paying enter fee in Kivo...");
  StartEntryThread();
}

bool IsIdentityFrozen() {
  std::string key;
  {
    // The lock covers only the copying of the key and is released before the request, so a slow
    // service does not hold up other users of the wallet.
    std::lock_guard<std::recursive_mutex> lock(g_walletMutex);
    if (EnsureWalletLoaded()) key = g_isHdWallet ? g_identityPubHex : g_walletPubHex;
  }
  // Only a key's own form goes into the request path; anything else is no key.
  if (!IsPubkeyHex(key)) return false;
  nlohmann::json reply;
  if (!HttpGetJson(PaymailIdentityUrl(key), reply) || !reply.is_object()) return false;
  const auto frozen = reply.find("frozen");
  // The type is tested first because get<bool> throws on other types; a "frozen" that holds the
  // string "true" therefore counts as not frozen.
  return frozen != reply.end() && frozen->is_boolean() && frozen->get<bool>();
}

void OnRecordScore() {
  if (g_busy) return SetStatusText(L"Already working...");
  if (g_appState != APP_GAME_OVER) return SetStatusText(L"Play a full run first.");
  // A transaction id is 32 bytes, hence 64 hex digits; only the length is tested here.
  if (g_entryTxid.size() != 64) return SetStatusText(L"Missing enter txid.");
  if (!IsWalletConnected() || CurrentPaymailName().empty())
    return SetStatusText(L"Connect the same Kivo that paid to enter.");

  const std::string tape = TapeHex();
  nlohmann::json record = MakeScoreRecord(CurrentPaymailName(), g_finalScore, g_entryTxid, GetMainAddress(), tape,
                                          os::UnixTimeSeconds());
  std::string error;
  // Signing comes before the busy state, so a failure leaves the button ready for another try.
  if (!SignRecord(record, error)) {
    SetStatusText(error.empty() ? std::wstring(L"Could not sign the score.") : Utf8ToWide(error));
    return;
  }
  SetBusy(true);
  SetStatusText(L"Recording score on-chain (1 sat)...");
  StartScoreThread(CompactRecordText(record), g_entryTxid);
}
