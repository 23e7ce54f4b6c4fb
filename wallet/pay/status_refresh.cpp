#include "wallet/pay/status_refresh.h"

#include <mutex>
#include <vector>

#include "identity/paymail_service.h"
#include "wallet/chain/chain_api.h"
#include "wallet/chain/utxo_caches.h"
#include "wallet/chain/wallet_refresh.h"
#include "wallet/pay/pay_journal.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/wallet_addresses.h"

void RefreshStatus(WalletStatus& out) {
  out = WalletStatus{};
  std::unique_lock<std::recursive_mutex> lock(g_walletMutex);
  if (!EnsureWalletLoaded()) return;
  RefreshPaymailState();
  // A payment whose answer was lost is settled here too, before the balance is counted; its requests run with
  // the lock let go, so no other thread waits for them.
  SettlePayJournal(&lock);
  if (!EnsureWalletLoaded()) return;

  std::vector<std::string> addresses;
  ListWalletAddresses(addresses);
  const std::string tag = WalletFileTag();
  const bool indexerDownRecently = g_indexerDown && SteadyNowNs() - g_indexerDownTime < ORD_PROTECT_NS;
  std::vector<AddressRefreshRecord> records;
  for (const std::string& address : addresses) {
    if (IsUtxoCacheFresh(address) && (indexerDownRecently || IsOrdProtectionFresh(address))) continue;
    AddressRefreshRecord record;
    record.address = address;
    records.push_back(std::move(record));
  }
  out.loaded = true;
  out.isHd = g_isHdWallet;
  out.address = g_walletAddress;
  const std::string alias = g_paymailAlias;
  const std::string identityPub = g_identityPubHex;
  const std::string mainAddress = g_walletAddress;
  const std::string avatar = g_ordAvatar;
  const std::string ordAddress = OrdinalsReceiveAddress();

  lock.unlock();
  RefreshAddressesParallel(records, !indexerDownRecently);
  lock.lock();
  // Another wallet was loaded (or none is left) meanwhile: its caches must not take these reads.
  if (!EnsureWalletLoaded() || WalletFileTag() != tag) return;
  MergeRefreshRecords(records);
  for (const std::string& address : addresses) {
    std::vector<Utxo> cached;
    bool complete = false;
    if (GetCachedUtxos(address, cached, complete) && complete) out.utxosKnown = true;
  }
  for (const AddressRefreshRecord& record : records)
    if (record.ok) out.utxosKnown = true;
  int64_t balance = CachedWalletBalance();
  if (balance >= 0) balance = SmoothFaceValue(balance, 0);
  out.sats = balance;
  out.address = g_walletAddress;
  out.isHd = g_isHdWallet;
  out.walletTag = tag;
  lock.unlock();

  ClaimPaymailOnce(alias, identityPub, mainAddress, avatar, ordAddress);
  FetchPaymailQuota();
}
