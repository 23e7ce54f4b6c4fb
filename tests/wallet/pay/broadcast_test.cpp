// Broadcasting one signed transaction: what counts as taken by the relay, WhatsOnChain and ARC, the phrases
// looked for in whole replies, what is recorded on acceptance, and answers that leave the outcome unknown.
#include "wallet/pay/broadcast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "tests/wallet/pay/pay_fixture.h"
#include "wallet/pay/pay.h"

namespace {

using fixture::ArcUrl;
using fixture::RelayUrl;
using fixture::WocRawUrl;
namespace chain = stand_in::chain;

// The cast through unsigned char matters: toupper is undefined for a negative char value.
std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

class BroadcastTest : public fixture::PayTest {
 protected:
  // A funded coin of the main key and the entry outputs spending it, signed.
  fixture::SignedSpend Spend() {
    // The same 20,000 goes to the chain and to the spend, so the amount the spend states is the
    // amount the chain holds.
    const chain::Outpoint coin = chain::Fund(fixture::kReceive[0].address, 20000);
    return fixture::SpendCoin(coin, 20000, fixture::kReceive[0], fixture::EntryOutputs());
  }
  // Only for spends that serialise: every call checks that the txid comes back equal to the signed
  // one. A test of a failed serialisation has to call SerialiseAndBroadcast itself, as the last
  // test does.
  std::string Broadcast(const fixture::SignedSpend& s, BroadcastOutcome* outcome = nullptr) {
    uint8_t change[20];
    EXPECT_TRUE(DecodeAddress(g_walletAddress, change));
    std::string txid;
    const std::string result = SerialiseAndBroadcast(s.inputs, s.outputs, change, &txid, outcome);
    EXPECT_EQ(txid, s.txid) << "the txid is handed out whatever the outcome";
    return result;
  }
  // With the relay answering a server error, the next service's reply is what decides, so tests of
  // WhatsOnChain start with this.
  static void RelayRefuses() { chain::AddFault({"POST", RelayUrl(), chain::FaultKind::kServerError}); }
  static std::vector<stand_in::RecordedRequest> Posts(const std::string& url) {
    return stand_in::RequestsTo("POST", url);
  }
  // Counts only GET requests, so the broadcast itself, a POST whose path may also hold "/tx/", is
  // left out. Zero means the wallet never looked a transaction up.
  static size_t TxLookups() {
    size_t n = 0;
    for (const stand_in::RecordedRequest& r : stand_in::Requests())
      if (r.method == "GET" && r.path.find("/tx/") != std::string::npos) ++n;
    return n;
  }
};

TEST_F(BroadcastTest, TheRelayTakesATransactionOnlyWithProofElseWhatsOnChainGetsTheSameHex) {
  struct Case {
    const char* name;
    // A function rather than a ready reply, because some replies name the txid and that exists
    // only once the case's spend is signed.
    std::function<void(const std::string& txid)> relay;
    bool relayTakes;
  };
  // 64 hex digits, so it has the shape of a txid and can be turned down only by comparing it with
  // ours.
  const std::string other(64, 'e');
  const Case cases[] = {
      {"ok false", [](const std::string&) { stand_in::Script("POST", RelayUrl(), stand_in::Json(200, R"({"ok":false})")); },
       false},
      {"an empty object", [](const std::string&) { stand_in::Script("POST", RelayUrl(), stand_in::Json(200, "{}")); },
       false},
      {"an HTML page", [](const std::string&) { chain::AddFault({"POST", RelayUrl(), chain::FaultKind::kHtml}); },
       false},
      {"not JSON", [](const std::string&) { stand_in::Script("POST", RelayUrl(), stand_in::Text(200, "queued")); },
       false},
      {"ok true naming another txid",
       [&](const std::string&) {
         stand_in::Script("POST", RelayUrl(), stand_in::Json(200, R"({"ok":true,"txid":")" + other + "\"}"));
       },
       false},
      {"ok true", [](const std::string&) { stand_in::Script("POST", RelayUrl(), stand_in::Json(200, R"({"ok":true})")); },
       true},
      {"our txid in upper case",
       [](const std::string& txid) {
         stand_in::Script("POST", RelayUrl(), stand_in::Json(200, R"({"txid":")" + Upper(txid) + "\"}"));
       },
       true},
  };
  // Each case makes its own spend, sets the relay's answer and then expects exactly one POST at
  // each service. What differs is whether WhatsOnChain's POST decided the result or was merely the
  // copy sent after the relay's acceptance.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    // Cleared by hand so that an empty value afterwards proves this case recorded nothing, and a
    // filled one cannot come from the case before.
    g_lastPaidTxid.clear();
    const fixture::SignedSpend s = Spend();
    c.relay(s.txid);
    // WhatsOnChain answers without a txid: only its own answer, not the relay's, can decide then.
    if (!c.relayTakes) stand_in::Script("POST", WocRawUrl(), stand_in::Json(200, "{}"));
    const std::string result = Broadcast(s);
    // After a relay acceptance the copy to WhatsOnChain travels in the background. Counting
    // requests or asking the chain before it has finished would make the result depend on timing.
    WaitForBackgroundCopies();
    const auto relay = Posts(RelayUrl());
    const auto woc = Posts(WocRawUrl());
    ASSERT_EQ(relay.size(), 1u);
    EXPECT_EQ(relay[0].body, R"({"txhex":")" + s.rawHex + "\"}");
    ASSERT_EQ(woc.size(), 1u) << (c.relayTakes ? "the background copy" : "WhatsOnChain asked");
    // Both services get the same body, so the relay and WhatsOnChain can never be handed two
    // different forms of one payment.
    EXPECT_EQ(woc[0].body, relay[0].body);
    if (c.relayTakes) {
      EXPECT_EQ(result, "success: " + s.txid);
      EXPECT_EQ(g_lastPaidTxid, s.txid);
      EXPECT_TRUE(chain::HasTransaction(s.txid)) << "the background copy reached WhatsOnChain";
    } else {
      EXPECT_EQ(result, BROADCAST_UNCONFIRMED_TEXT);
      EXPECT_EQ(g_lastPaidTxid, "");
    }
  }
}

TEST_F(BroadcastTest, ARelayTooSlowToAnswerIsFollowedByWhatsOnChain) {
  BroadcastTimeouts timeouts;  // the relay's real 2 s
  timeouts.whatsOnChainSeconds = 5;
  SetBroadcastTimeoutsForTest(&timeouts);
  const fixture::SignedSpend s = Spend();
  // 3,000 ms is one second past the relay's 2 s limit, so the wallet gives up on a relay that
  // already has the transaction. WhatsOnChain then gets one the chain holds, and that must still
  // end as a success.
  chain::SetLatency(RelayUrl(), 3000);  // it takes the transaction, and answers after 3 s
  EXPECT_EQ(Broadcast(s), "success: " + s.txid) << "WhatsOnChain calls it known";
  const auto woc = Posts(WocRawUrl());
  ASSERT_EQ(woc.size(), 1u);
  EXPECT_EQ(woc[0].body, R"({"txhex":")" + s.rawHex + "\"}");
  EXPECT_TRUE(chain::HasTransaction(s.txid));
}

TEST_F(BroadcastTest, WhatsOnChainMustEchoOurTxidOrKnowTheTransaction) {
  struct Case {
    const char* name;
    // Builds WhatsOnChain's reply from the txid of the case's spend.
    std::function<std::string(const std::string& txid)> body;
    bool seedOnChain;  // the chain holds it, so the known check finds it
    std::string result;  // "ok" for our success
  };
  // The first three rows prove acceptance by the echoed txid, whatever its quoting, case or
  // wrapping. The last two carry no txid at all, so only the chain lookup can tell them apart:
  // unknown stays unconfirmed, known is a success.
  const Case cases[] = {
      {"quoted with a line feed", [](const std::string& t) { return "\"" + t + "\"\n"; }, false, "ok"},
      {"upper case: answered in lower case", [](const std::string& t) { return "\"" + Upper(t) + "\""; }, false, "ok"},
      {"an object with our txid", [](const std::string& t) { return R"({"txid":")" + t + "\"}"; }, false, "ok"},
      {"another txid", [](const std::string&) { return "\"" + std::string(64, 'a') + "\""; }, false,
       BROADCAST_UNCONFIRMED_TEXT},
      {"no txid, unknown", [](const std::string&) { return std::string("{}"); }, false, BROADCAST_UNCONFIRMED_TEXT},
      {"no txid, known", [](const std::string&) { return std::string("accepted"); }, true, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    g_lastPaidTxid.clear();
    RelayRefuses();
    const fixture::SignedSpend s = Spend();
    if (c.seedOnChain) {
      // The chain works the txid out from the raw bytes, so this also checks that the signed spend
      // hashes to the txid it claims.
      ASSERT_EQ(chain::SeedTransaction(s.rawHex, false), s.txid);
    }
    stand_in::Script("POST", WocRawUrl(), stand_in::Json(200, c.body(s.txid)));
    // Compared with the count before the call, so the check holds whatever is pending at that
    // point.
    const size_t pendingBefore = g_pendingOutputs.size();
    BroadcastOutcome outcome;
    const std::string result = Broadcast(s, &outcome);
    if (c.result == "ok") {
      EXPECT_EQ(result, "success: " + s.txid);
      EXPECT_EQ(outcome, BroadcastOutcome::kAccepted);
      EXPECT_EQ(g_lastPaidTxid, s.txid);
      // The seeded case is left out because its reply has no txid, and a lookup is the only way it
      // can succeed.
      if (!c.seedOnChain) {
        EXPECT_EQ(TxLookups(), 0u) << "the echo is the proof";
      }
    } else {
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(outcome, BroadcastOutcome::kUnknown);
      EXPECT_EQ(g_lastPaidTxid, "") << "nothing recorded";
      EXPECT_EQ(g_pendingOutputs.size(), pendingBefore);
    }
  }
}

TEST_F(BroadcastTest, RefusalsAreReadFromTheWholeReplyAndOnlyNodeReasonsRefuse) {
  // With the space that follows, the phrase begins at offset 151. A reader that cut the reply at
  // 120 bytes would see only x's and miss the reason.
  const std::string padding(150, 'x');
  struct Case {
    const char* name;
    stand_in::Reply woc;
    bool seedOnChain;
    BroadcastOutcome outcome;
    // Only the missing-inputs row expects ARC to be asked. The other refusals and failures must
    // end without a request to it.
    bool arcAsked;
  };
  // The two already-known rows have the same reply text and differ only in what the chain holds,
  // so the node's word alone is not enough. The 500 inside that text is part of the message; the
  // HTTP status is 400.
  const Case cases[] = {
      {"already known and known", stand_in::Text(400, "unexpected response code 500: 257: txn-already-known"), true,
       BroadcastOutcome::kAccepted, false},
      {"already known but not found", stand_in::Text(400, "unexpected response code 500: 257: txn-already-known"),
       false, BroadcastOutcome::kUnknown, false},
      {"missing inputs past the first 120 bytes", stand_in::Text(400, padding + " Missing inputs"), false,
       BroadcastOutcome::kAccepted, true},
      {"a conflict past the first 120 bytes", stand_in::Text(400, padding + " 258: txn-mempool-conflict"), false,
       BroadcastOutcome::kConflict, false},
      {"a script failure", stand_in::Text(400, "16: mandatory-script-verify-flag-failed (Signature must be zero)"),
       false, BroadcastOutcome::kInvalid, false},
      {"a server error", stand_in::Text(500, "Internal Server Error"), false, BroadcastOutcome::kUnknown, false},
      {"a 404 page", stand_in::Text(404, "Not Found"), false, BroadcastOutcome::kUnknown, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    RelayRefuses();
    const fixture::SignedSpend s = Spend();
    if (c.seedOnChain) {
      ASSERT_EQ(chain::SeedTransaction(s.rawHex, false), s.txid);
    }
    stand_in::Script("POST", WocRawUrl(), c.woc);
    BroadcastOutcome outcome;
    const std::string result = Broadcast(s, &outcome);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(Posts(ArcUrl()).size(), c.arcAsked ? 1u : 0u);
    if (outcome == BroadcastOutcome::kAccepted) {
      EXPECT_EQ(result, "success: " + s.txid);
      EXPECT_TRUE(chain::HasTransaction(s.txid));
    } else if (outcome == BroadcastOutcome::kUnknown) {
      EXPECT_EQ(result, BROADCAST_UNCONFIRMED_TEXT);
    } else {
      // What remains is a conflict or an invalid transaction. rfind from position 0 is a prefix
      // test: the text must start this way, and the reason may follow.
      EXPECT_EQ(result.rfind("error: broadcast failed: HTTP 400", 0), 0u) << result;
    }
  }
}

// Calls the ARC functions directly, without the relay or WhatsOnChain, so each row tests only how
// one reply is read.
TEST_F(BroadcastTest, ArcCountsOnlyAStatusThatShowsTheNetworkHoldingTheTransaction) {
  struct Case {
    std::string body;
    BroadcastOutcome outcome;
  };
  // A status that shows the network holding the transaction is enough without a txid, but a
  // different txid undoes it, and "Missing inputs" in extraInfo outweighs it. A reply with our
  // txid and no status proves nothing.
  const std::vector<Case> cases = {
      {R"({"txStatus":"SEEN_ON_NETWORK","txid":"%"})", BroadcastOutcome::kAccepted},
      {R"({"txStatus":"MINED"})", BroadcastOutcome::kAccepted},
      {R"({"txStatus":"ACCEPTED_BY_NETWORK","extraInfo":""})", BroadcastOutcome::kAccepted},
      {R"({"txStatus":"SEEN_ON_NETWORK","txid":")" + std::string(64, 'b') + "\"}", BroadcastOutcome::kUnknown},
      {R"({"txStatus":"SEEN_ON_NETWORK","extraInfo":"Missing inputs"})", BroadcastOutcome::kMissingInputs},
      {R"({"txStatus":"QUEUED"})", BroadcastOutcome::kUnknown},
      {R"({"txStatus":"STORED"})", BroadcastOutcome::kUnknown},
      {R"({"txStatus":"ANNOUNCED_TO_NETWORK"})", BroadcastOutcome::kUnknown},
      {R"({"txid":"%"})", BroadcastOutcome::kUnknown},
      {R"({"txStatus":"REJECTED"})", BroadcastOutcome::kMissingInputs},
      {R"({"txStatus":"SEEN_IN_ORPHAN_MEMPOOL"})", BroadcastOutcome::kMissingInputs},
      {R"({"txStatus":"MINED_IN_STALE_BLOCK"})", BroadcastOutcome::kMissingInputs},
      {R"({"txStatus":"DOUBLE_SPEND_ATTEMPTED"})", BroadcastOutcome::kConflict},
      {R"({"txStatus":"INVALID"})", BroadcastOutcome::kInvalid},
      {R"({"txStatus":"MALFORMED"})", BroadcastOutcome::kInvalid},
      {R"({"txStatus":null})", BroadcastOutcome::kUnknown},
      {R"(["SEEN_ON_NETWORK"])", BroadcastOutcome::kUnknown},
      {"not json", BroadcastOutcome::kUnknown},
  };
  // One spend serves all rows, since the calls below take only its hex and txid.
  const fixture::SignedSpend s = Spend();
  for (const Case& c : cases) {
    std::string body = c.body;
    // The % in a row stands for our txid, which is not known when the table is built. Rows without
    // it are sent as written.
    const size_t mark = body.find('%');
    if (mark != std::string::npos) body.replace(mark, 1, s.txid);
    SCOPED_TRACE(body);
    stand_in::Script("POST", ArcUrl(), stand_in::Json(200, body));
    EXPECT_EQ(ArcBroadcastOutcome(s.rawHex, s.txid), c.outcome);
    // This form is given no txid, yet the row naming another txid must be false here too. Every
    // outcome but acceptance folds into false.
    EXPECT_EQ(ArcBroadcast(s.rawHex), c.outcome == BroadcastOutcome::kAccepted);
  }
  stand_in::Script("POST", ArcUrl(), stand_in::Text(500, "Internal Server Error"));
  EXPECT_EQ(ArcBroadcastOutcome(s.rawHex, s.txid), BroadcastOutcome::kUnknown);
  // ARC's body names the hex rawTx, where the relay and WhatsOnChain use txhex.
  EXPECT_EQ(Posts(ArcUrl()).back().body, R"({"rawTx":")" + s.rawHex + "\"}");
}

TEST_F(BroadcastTest, AnAcceptedTransactionIsRecordedBeforeTheAnswerAndAFailedSerialisationSendsNothing) {
  const fixture::SignedSpend s = Spend();
  EXPECT_EQ(Broadcast(s), "success: " + s.txid);
  // The spent mark has to be in place once the call returns, or the next payment could pick the
  // same coin.
  EXPECT_TRUE(IsOutpointSpent(s.inputs[0].txid, s.inputs[0].vout));
  ASSERT_EQ(g_pendingOutputs.size(), 1u) << "the change came back to the main key";
  EXPECT_EQ(g_pendingOutputs[0].txid, s.txid);
  // The entry outputs take indexes 0 and 1, so the change is the third output, index 2.
  EXPECT_EQ(g_pendingOutputs[0].vout, 2u);

  fixture::SignedSpend bad = s;
  // Not 64 hex digits, so the input cannot be written into a transaction and the call must stop
  // before any request.
  bad.inputs[0].txid = "not a txid";
  const size_t before = stand_in::Requests().size();
  std::string txid = "unchanged";
  uint8_t change[20] = {0};
  BroadcastOutcome outcome;
  EXPECT_EQ(SerialiseAndBroadcast(bad.inputs, bad.outputs, change, &txid, &outcome), "error: serialize failed.");
  EXPECT_EQ(stand_in::Requests().size(), before);
  // On this path the caller's txid is left as it was, so it must not be read as the id of
  // something that was sent.
  EXPECT_EQ(txid, "unchanged");
}

}  // namespace
