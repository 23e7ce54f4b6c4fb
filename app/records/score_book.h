// The local score book: this week's finished runs ("week_scores") and the best score seen on this
// machine ("best_ever"), kept inside the UI settings document.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

// A LocalScoreEntry is a JSON object with "game", "pay_addr", "paymail", "score", "ts", "txid" and
// "week". Builds one with "game" = "brikfall".
nlohmann::json MakeLocalScoreEntry(int64_t week, int64_t score, const std::string& paymail,
                                   const std::string& payAddr, const std::string& txid, int64_t ts);

// Reading rules of an entry's fields: a number reads as int64 (a fraction dropped), a string as its
// text; a missing field, a field of another type or an entry that is no object reads as 0 or "".
int64_t ReadEntryNumber(const nlohmann::json& entry, const char* key);
std::string ReadEntryText(const nlohmann::json& entry, const char* key);

// Monday 00:00 UTC, in Unix seconds, of the week holding the given time (a negative time counts as 0).
int64_t ComputeWeekStart(int64_t unixSeconds);

// What a run was entered in the book under: the week and the connected wallet's paymail and address.
struct ScoreBooking {
  int64_t week = 0;
  std::string paymail;
  std::string payAddr;
};

// Enters a finished run (empty txid) or its recording (the record's txid) in this week's book,
// drops entries of earlier weeks, raises "best_ever" and saves the document. A score below 1 does
// nothing (and gives an empty booking). Returns the week and wallet it read. UI thread only.
ScoreBooking RememberLocalScore(int64_t score, const std::string& txid);

// The booking EndRun made for the last run that ended since the program started; empty from the start
// of each run. UI thread only.
extern ScoreBooking g_lastRunBooking;

// The wallet line tells the book the main address and paymail it shows ("" when it shows no wallet):
// the wallet a run is booked to on the UI thread while a payment holds the wallet lock, in which time
// the wallet cannot change.
void NoteShownWallet(const std::string& address, const std::string& paymail);
void ShownWalletSummary(std::string& address, std::string& paymail);

// Test seams: the clock giving "now" in Unix seconds and the wallet summary. An empty function
// restores the default (os::UnixTimeSeconds, GetWalletSummary).
using ScoreBookClock = std::function<int64_t()>;
using ScoreBookWalletSummary = std::function<bool(std::string& address, std::string& paymail, bool& isHd)>;
void SetScoreBookClock(ScoreBookClock clock);
void SetScoreBookWalletSummary(ScoreBookWalletSummary summary);
