/*
 * Books finished runs into the UI settings document under the current week and the connected
 * wallet, and saves it. The wallet is read from the engine when its lock is free, else from the
 * copy the wallet line last left here. Recording a run books it a second time with a txid, which
 * completes the existing entry rather than adding another. Nothing guards the shared state, so
 * booking and noting the wallet belong on one thread.
 */
#include "app/records/score_book.h"

#include <cmath>
#include <mutex>
#include <utility>

#include "app/records/ui_settings.h"
#include "platform/os/os.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/store/json_parse.h"

ScoreBooking g_lastRunBooking;

namespace {

ScoreBookClock g_clock;
ScoreBookWalletSummary g_walletSummary;
// The main address and paymail the wallet line last showed.
std::string g_shownAddress;
std::string g_shownPaymail;

int64_t NowSeconds() { return g_clock ? g_clock() : os::UnixTimeSeconds(); }

void ReadWallet(std::string& address, std::string& paymail) {
  bool isHd = false;
  if (g_walletSummary) {
    g_walletSummary(address, paymail, isHd);
    return;
  }
  // A payment (a report sent during the run) may hold the wallet lock through its broadcast: the UI thread
  // does not wait for it and books the run under the wallet the line shows.
  std::unique_lock<std::recursive_mutex> lock(g_walletMutex, std::try_to_lock);
  if (lock.owns_lock()) GetWalletSummary(address, paymail, isHd);
  else ShownWalletSummary(address, paymail);
}

// Either a matching paymail or a matching address is enough, so a player who changed one of them
// is still recognised. Empty values never match each other, but an entry that has neither counts
// as anyone's.
bool SamePlayer(const nlohmann::json& entry, const std::string& paymail, const std::string& address) {
  const std::string entryPaymail = ReadEntryText(entry, "paymail");
  const std::string entryAddress = ReadEntryText(entry, "pay_addr");
  if (!paymail.empty() && paymail == entryPaymail) return true;
  if (!address.empty() && address == entryAddress) return true;
  return entryPaymail.empty() && entryAddress.empty();
}

}  // namespace

void NoteShownWallet(const std::string& address, const std::string& paymail) {
  g_shownAddress = address;
  g_shownPaymail = paymail;
}

void ShownWalletSummary(std::string& address, std::string& paymail) {
  address = g_shownAddress;
  paymail = g_shownPaymail;
}

nlohmann::json MakeLocalScoreEntry(int64_t week, int64_t score, const std::string& paymail,
                                   const std::string& payAddr, const std::string& txid, int64_t ts) {
  return nlohmann::json{{"week", week},       {"score", score}, {"paymail", paymail}, {"pay_addr", payAddr},
                        {"txid", txid},       {"game", "brikfall"}, {"ts", ts}};
}

int64_t ReadEntryNumber(const nlohmann::json& entry, const char* key) {
  if (!entry.is_object()) return 0;
  auto it = entry.find(key);
  if (it == entry.end()) return 0;
  if (it->is_number_integer() || it->is_number_unsigned()) return it->get<int64_t>();
  if (it->is_number_float()) {
    const double d = std::trunc(it->get<double>());
    if (std::isnan(d)) return 0;
    // As a double this constant rounds up to 2^63, one above INT64_MAX, so >= is needed: casting a
    // double outside the int64 range is undefined.
    if (d >= 9223372036854775807.0) return INT64_MAX;
    if (d <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(d);
  }
  return 0;
}

std::string ReadEntryText(const nlohmann::json& entry, const char* key) { return JsonStringMember(entry, key); }

int64_t ComputeWeekStart(int64_t unixSeconds) {
  const int64_t t = unixSeconds < 0 ? 0 : unixSeconds;
  const int64_t d = t / 86400;
  // Day 0 was a Thursday, so (d + 3) % 7 counts the days since Monday. For 1765981805, a
  // Wednesday, d is 20439 and the remainder 2, giving day 20437, or 1765756800.
  return (d - ((d + 3) % 7)) * 86400;
}

ScoreBooking RememberLocalScore(int64_t score, const std::string& txid) {
  if (score < 1) return {};
  std::string address, paymail;
  ReadWallet(address, paymail);
  const int64_t now = NowSeconds();
  const int64_t week = ComputeWeekStart(now);
  const ScoreBooking booking{week, paymail, address};
  // A document of another type is left as it is: nothing is entered or saved, yet the caller still
  // gets the week and wallet.
  if (!g_uiSettings.is_object() && !g_uiSettings.is_null()) return booking;
  if (g_uiSettings.is_null()) g_uiSettings = nlohmann::json::object();

  nlohmann::json& scores = g_uiSettings["week_scores"];
  if (!scores.is_array()) scores = nlohmann::json::array();

  bool updated = false;
  for (nlohmann::json& entry : scores) {
    if (!entry.is_object() || ReadEntryNumber(entry, "week") != week) continue;
    const std::string entryTxid = ReadEntryText(entry, "txid");
    // Booking the same txid again overwrites its entry, so a repeated call adds no duplicate.
    if (!txid.empty() && entryTxid == txid) {
      entry["score"] = score;
      entry["paymail"] = paymail;
      entry["pay_addr"] = address;
      entry["ts"] = now;
      updated = true;
      break;
    }
    // The recording of a run finds the entry made at its end: 500 booked with "" and then with a
    // txid stays one entry. Two unrecorded runs of equal score by one player in a week also share
    // one.
    if (entryTxid.empty() && ReadEntryNumber(entry, "score") == score && SamePlayer(entry, paymail, address)) {
      entry["paymail"] = paymail;
      entry["pay_addr"] = address;
      entry["ts"] = now;
      if (!txid.empty()) entry["txid"] = txid;
      updated = true;
      break;
    }
  }
  if (!updated) scores.push_back(MakeLocalScoreEntry(week, score, paymail, address, txid, now));

  // Only this week's entries stay, in the order they were added.
  nlohmann::json kept = nlohmann::json::array();
  for (nlohmann::json& entry : scores) {
    if (entry.is_object() && ReadEntryNumber(entry, "week") == week) kept.push_back(std::move(entry));
  }
  scores = std::move(kept);

  nlohmann::json& best = g_uiSettings["best_ever"];
  // A missing or malformed best counts as 0, so the first score of 1 or more replaces it.
  const int64_t oldBest = best.is_object() ? ReadEntryNumber(best, "score") : 0;
  if (score > oldBest) {
    best = MakeLocalScoreEntry(week, score, paymail, address, txid, now);
  } else if (score == oldBest && !txid.empty() && ReadEntryText(best, "txid").empty()) {
    // An equal score is at least 1, so best is known to be an object here. Only an empty txid is
    // filled in; the first recorded run keeps its place.
    best["txid"] = txid;
  }

  // The result is not passed on; a failed save is remembered for TakeSaveFailureNotice.
  SaveUiSettings();
  return booking;
}

void SetScoreBookClock(ScoreBookClock clock) { g_clock = std::move(clock); }
void SetScoreBookWalletSummary(ScoreBookWalletSummary summary) { g_walletSummary = std::move(summary); }
