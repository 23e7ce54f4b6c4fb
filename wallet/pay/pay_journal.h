// The pay journal: every signed transaction of a payment is written to a file of the wallet before its first
// request, so that a payment whose outcome is not known (a lost answer, a time-out, a crash) is neither lost
// nor paid a second time. Its inputs stay out of every selection until it is settled: found on the chain (it
// was paid and is recorded), or refused for good (dropped). Accepted transactions stay until the chain shows
// them, and are looked at again until they are mined: one the chain does not keep is sent again, and once it
// is refused for good, or nothing settles it for JOURNAL_DOUBT_SECONDS, it goes and its coins count again.
//
// File: DataFolder() + "/tx_hist/" + WalletFileTag() + "_pay_journal.json", mode 0600, replaced atomically:
//   {"payments": [{"txid": T, "hex": raw transaction hex, "kind": "entry" | "score" | "report" | "other",
//                  "state": "unsettled" | "paid" | "sent", "spent": satoshis, "time": Unix seconds,
//                  "subject": S, "reason": R, "held": bool, "mined": bool,
//                  "inputs": [{"txid": T, "vout": N, "value": satoshis, "hash160": 40 hex digits}]}]}
// Several processes of one wallet share it: every change reads the file, changes it and writes it back under
// a lock file beside it ("_pay_journal.json.lock"), so none loses another's entries. An entry that cannot be
// read is written back as it was.
// Every operation expects g_walletMutex held.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "wallet/crypto/transaction.h"

// What a payment was for. An entry settled as paid waits as "paid" until the next entry uses it.
enum class PayKind { kOther, kEntry, kScore, kReport };

// Each state moves only forward, in this order.
enum class JournalState {
  kUnsettled,  // sent or about to be sent; whether the network holds it is not known
  kPaid,       // an entry payment found on the chain after its answer was lost, not yet used by a run
  kSent,       // accepted and recorded; watched until mined, kept as a parent that may have to be sent again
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
  int64_t spent = 0;     // outputs and fee, satoshis
  int64_t time = 0;      // Unix seconds of the journal write, or of the last look that found it on the chain
  std::string subject;   // PaySubject of what it paid for; "" for none
  std::string reason;    // the words of the last refusal; "" when none came
  bool held = false;     // the last look found it on the chain
  bool mined = false;    // a look found it in a block: it is no longer looked at
};

// Sent entries the chain holds are kept this long, and at most this many of them.
constexpr int64_t JOURNAL_SENT_KEEP_SECONDS = 24 * 3600;
constexpr size_t JOURNAL_SENT_KEEP = 16;
// An entry that nothing settles for this long after its time is given up: its coins are the wallet's again.
constexpr int64_t JOURNAL_DOUBT_SECONDS = 600;
// A sent entry not yet mined is looked at again after this long.
constexpr int64_t JOURNAL_WATCH_SECONDS = 60;

std::string PayJournalPath();
// The journal's clock: Unix seconds, or the test's clock.
int64_t JournalNow();
// Tests drive the journal's clock with their own function; null goes back to the real one.
void SetJournalClockForTest(int64_t (*now)());

// Reads the loaded wallet's journal (also done on first use, whenever another wallet is loaded and whenever
// another process changed the file). A file that does not parse is moved aside as ".bad"; one that cannot be
// read makes every later write fail, so that nothing is paid over a journal that could not be seen.
void LoadPayJournal();
// Forgets the journal in memory (the file stays).
void ForgetPayJournal();

// Adds (or replaces, by txid, keeping the further state) an entry and writes the file; false when the file
// could not be written.
bool JournalPayment(const PayJournalEntry& entry);
// Moves an entry forward to state and writes the file; nothing for a txid it does not hold or an earlier state.
// false only when the change could not be written.
bool SetJournalState(const std::string& txid, JournalState state);
// Keeps a refusal's words in the entry.
void SetJournalReason(const std::string& txid, const std::string& reason);
void DropJournalEntry(const std::string& txid);
// A copy of the entry of txid (any case); false when there is none.
bool FindJournalEntry(const std::string& txid, PayJournalEntry& out);
// Copies of every entry, in the order written.
std::vector<PayJournalEntry> JournalEntries();

// OutpointKey (both byte orders) of every input of an unsettled entry: funding never offers them.
std::unordered_set<std::string> UnsettledInputKeys();
// An unsettled entry of that kind exists; reason (when not null) receives the words of its refusal.
bool HasUnsettledPayment(PayKind kind, std::string* reason = nullptr);
// The newest entry of that kind paid for subject (not ""); false when there is none.
bool FindSubjectPayment(PayKind kind, const std::string& subject, PayJournalEntry& out);
// Takes a paid entry of that kind: its txid, and the entry becomes sent. false when there is none or the change
// could not be written.
bool TakePaidPayment(PayKind kind, std::string& txid);
// What an entry's subject holds for text (a run's entry txid, a report's words): a keyed hash under the loaded
// wallet's secret, so the file shows neither the text nor a hash anyone could test guesses against. "" for an
// empty text.
std::string PaySubject(PayKind kind, const std::string& text);

// The journal form of a payment's inputs: the key hash160 is the input's own, or signerHash160 for an input of
// the main key.
std::vector<JournalInput> JournalInputsOf(const std::vector<InputRecord>& inputs, const uint8_t signerHash160[20]);
std::vector<InputRecord> InputRecordsOf(const std::vector<JournalInput>& inputs);

// While a payment of this process sends an entry it holds the entry's sending mark, from before the entry is
// first written until its outcome is recorded: another process's settle leaves an unsettled entry alone while
// its mark is held, so that a payment still waiting on its answer is not settled (and handed out) twice. The
// mark is a lock of a byte of the file beside the journal ("_pay_journal.json.sending") and dies with its
// process, so the entries of a process that was killed are settled as any other. Takes the mark of txid (ending
// this process's earlier one), waiting while another process holds the same byte; false when it cannot.
bool MarkSending(const std::string& txid);
// Ends this process's sending mark; nothing when it holds none.
void EndSending();

// Settles the journal: every unsettled entry, and every sent one not yet mined and not looked at for
// JOURNAL_WATCH_SECONDS. One the chain holds was paid and is recorded now. Otherwise its transaction is sent
// again (an own parent that the network lost first); a refusal for good (an invalid transaction, an input
// spent by a transaction the chain holds, or a refusal with a reason that comes again after the chain was
// asked) drops it, and so does JOURNAL_DOUBT_SECONDS without the chain showing it; a dropped entry that was
// recorded gives its inputs back (ForgetBroadcast). Called with g_walletMutex held. With release (the caller's
// lock of g_walletMutex, held once) the lock is let go for the requests and taken again to record what they
// found, unless another wallet was loaded meanwhile; without it the requests run with the lock held, as a
// payment's do.
void SettlePayJournal(std::unique_lock<std::recursive_mutex>* release = nullptr);

// When an input's parent is an own transaction of the journal that the network does not hold, sends that
// parent again (a paid one is recorded). True when at least one parent was sent and taken.
bool ResendOwnParents(const std::vector<InputRecord>& inputs);
