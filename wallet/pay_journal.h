// The pay journal: every signed transaction of a payment is written to a file of the wallet before its first
// request, so that a payment whose outcome is not known (a lost answer, a time-out, a crash) is neither lost
// nor paid a second time. Its inputs stay out of every selection until it is settled: found on the chain (it
// was paid and is recorded), or refused for good (dropped). Accepted transactions stay a while so that a child
// spending their change can send them again when the network lost them.
//
// File: DataFolder() + "/tx_hist/" + WalletFileTag() + "_pay_journal.json", mode 0600, replaced atomically:
//   {"payments": [{"txid": T, "hex": raw transaction hex, "kind": "entry" | "score" | "report" | "other",
//                  "state": "unsettled" | "paid" | "sent", "spent": satoshis, "time": Unix seconds,
//                  "inputs": [{"txid": T, "vout": N, "value": satoshis, "hash160": 40 hex digits}]}]}
// Every operation expects g_walletMutex held.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "wallet/transaction.h"

// What a payment was for. An entry settled as paid waits as "paid" until the next entry uses it.
enum class PayKind { kOther, kEntry, kScore, kReport };

enum class JournalState {
  kUnsettled,  // sent or about to be sent; whether the network holds it is not known
  kPaid,       // an entry payment found on the chain after its answer was lost, not yet used by a run
  kSent,       // accepted and recorded; kept as a parent that may have to be sent again
};

struct JournalInput {
  std::string txid;
  uint32_t vout = 0;
  int64_t value = 0;
  uint8_t hash160[20] = {0};  // the key that signed it
};

struct PayJournalEntry {
  std::string txid;    // lower case
  std::string rawHex;  // lower case
  PayKind kind = PayKind::kOther;
  JournalState state = JournalState::kUnsettled;
  std::vector<JournalInput> inputs;
  int64_t spent = 0;   // outputs and fee, satoshis
  int64_t time = 0;    // Unix seconds of the journal write
};

// Sent entries are kept this long, and at most this many of them.
constexpr int64_t JOURNAL_SENT_KEEP_SECONDS = 24 * 3600;
constexpr size_t JOURNAL_SENT_KEEP = 16;

std::string PayJournalPath();
// Reads the loaded wallet's journal (also done on first use and whenever another wallet is loaded). A file that
// does not parse is moved aside as ".bad"; one that cannot be read makes every later write fail, so that
// nothing is paid over a journal that could not be seen.
void LoadPayJournal();
// Forgets the journal in memory (the file stays).
void ForgetPayJournal();

// Adds (or replaces, by txid) an entry and writes the file; false when the file could not be written.
bool JournalPayment(const PayJournalEntry& entry);
// Moves an entry to state (or drops it) and writes the file; nothing for a txid it does not hold.
void SetJournalState(const std::string& txid, JournalState state);
void DropJournalEntry(const std::string& txid);
// A copy of the entry of txid (any case); false when there is none.
bool FindJournalEntry(const std::string& txid, PayJournalEntry& out);
// Copies of every entry, in the order written.
std::vector<PayJournalEntry> JournalEntries();

// OutpointKey (both byte orders) of every input of an unsettled entry: funding never offers them.
std::unordered_set<std::string> UnsettledInputKeys();
// An unsettled entry of that kind exists.
bool HasUnsettledPayment(PayKind kind);
// Takes a paid entry of that kind: its txid, and the entry becomes sent. false when there is none.
bool TakePaidPayment(PayKind kind, std::string& txid);

// The journal form of a payment's inputs: the key hash160 is the input's own, or signerHash160 for an input of
// the main key.
std::vector<JournalInput> JournalInputsOf(const std::vector<InputRecord>& inputs, const uint8_t signerHash160[20]);
std::vector<InputRecord> InputRecordsOf(const std::vector<JournalInput>& inputs);

// Settles every unsettled entry: one the chain holds (with proof) was paid and is recorded now; otherwise its
// transaction is sent again (an own parent that the network lost first); one refused for good is dropped; any
// other stays. Called before each payment and by the status refresh, with g_walletMutex held (the requests run
// with it held, as a broadcast's do).
void SettlePayJournal();

// When an input's parent is an own transaction of the journal that the network does not hold, sends that
// parent again (a paid one is recorded). True when at least one parent was sent and taken.
bool ResendOwnParents(const std::vector<InputRecord>& inputs);
