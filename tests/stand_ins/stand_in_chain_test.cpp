// The stand-in chain judges broadcasts as the network does and serves what it holds in the services' forms.
#include "tests/stand_ins/stand_in_chain_fixture.h"

#include "app/app_settings.h"
#include "tests/support/fixture_wallet_keys.h"
#include "wallet/chain/http_client.h"
#include "wallet/crypto/base58.h"
#include "wallet/crypto/hex.h"
#include "wallet/crypto/transaction.h"
#include "wallet/wallet_settings.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using stand_in::StandInChainTest;
namespace chain = stand_in::chain;

// The tests spend from Alice's address and mostly pay Bob's. Bob's key also serves as the wrong
// signer in the first refusal case.
const fixture::Key& kAlice = fixture::kReceive[0];
const fixture::Key& kBob = fixture::kReceive[1];

// The FORKID sighash covers the value of the coin being spent, though the serialised transaction
// does not carry it. A value other than the coin's own therefore gives a signature the chain
// refuses: 9,999 for a coin of 10,000 is one of the cases below.
InputRecord In(const chain::Outpoint& o, int64_t value, const fixture::Key& key) {
  return stand_in::InputOf(o, value, key);
}

// An address that does not decode fails the test with the address in the message. EXPECT is used
// because gtest's ASSERT macros cannot return from a function that has a result.
TxOutput Pay(const std::string& address, int64_t value) {
  uint8_t h[20];
  EXPECT_TRUE(DecodeAddress(address, h)) << address;
  return {value, P2pkhScript(h)};
}

TxOutput Data(const std::string& text) {
  TxOutput o;
  // OP_FALSE OP_RETURN, followed by the text as one push. "hello" gives 00 6a 05 68656c6c6f, where
  // 05 is the length.
  o.script = {0x00, 0x6A};
  WritePushData(o.script, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return o;
}

// Signs every input with its own key (the engine's signer) and serialises: the hex a broadcast sends.
std::string SignedHex(std::vector<InputRecord> inputs, const std::vector<TxOutput>& outputs) {
  // Each signature commits to the inputs' outpoints and to the outputs, so both lists must be
  // final before the loop starts. The sighash leaves out the scripts of the inputs, so signing one
  // does not spoil those signed before it. The list is a copy, so the caller's records stay
  // unsigned.
  for (InputRecord& in : inputs) EXPECT_TRUE(SignInput(in, inputs, outputs, in.hash160, in.privHex, in.pubHex));
  const std::vector<uint8_t> raw = SerializeTransaction(inputs, outputs, false);
  return BytesToHex(raw.data(), raw.size());
}

// Works out the expected txid with the wallet's own code, so a test compares it with what the
// chain's separate parser found.
std::string TxidOfHex(const std::string& hex) { return TransactionIdHex(HexToBytes(hex)); }

// The name must be the one the chain writes into its log, since a test compares the two, and the
// Expect helpers choose the form of the answer by it. The member is the JSON key under which the
// service takes the hex.
struct Endpoint {
  const char* name;
  std::string url;
  const char* member;
};
// Tests pick entries by position, so the order must hold: 0 is the relay, 1 WhatsOnChain, 2 ARC.
const std::vector<Endpoint> kEndpoints = {
    {"relay", "https://" SERVICE_DOMAIN "/oi/submit", "txhex"},
    {"woc", std::string(WOC_API_BASE) + "/tx/raw", "txhex"},
    {"arc", ARC_TX_URL, "rawTx"},
};

// The body can be filled even when ok is false: WhatsOnChain's refusals are read from it. The
// error then holds text such as "HTTP 404".
struct Answer {
  bool ok = false;
  std::string body;
  std::string error;
};

// The timeout is a parameter so that the fault test can give up before a held request is let go.
Answer Post(const Endpoint& e, const std::string& hex, long timeoutSeconds = 10) {
  Answer a;
  a.ok = HttpPostJson(e.url, json{{e.member, hex}}.dump(), a.body, a.error, timeoutSeconds, 1);
  return a;
}

Answer Get(const std::string& url) {
  Answer a;
  a.ok = HttpGet(url, a.body, a.error);
  return a;
}

std::string Woc(const std::string& path) { return std::string(WOC_API_BASE) + path; }

// Checks that the endpoint took the transaction, in its own words.
void ExpectTaken(const Endpoint& e, const Answer& a, const std::string& txid) {
  // Copied into a std::string so that the comparisons below look at the text and not at pointers.
  const std::string name = e.name;
  if (name == "woc") {
    EXPECT_TRUE(a.ok) << a.error;
    // Compared as raw text, because the quotes of the JSON string are part of the answer.
    EXPECT_EQ(a.body, "\"" + txid + "\"");
    return;
  }
  // Stops before json::parse, which would throw on a body that is not JSON. ASSERT leaves only
  // this helper, and the calling test goes on.
  ASSERT_TRUE(a.ok) << a.error;
  const json j = json::parse(a.body);
  if (name == "relay") {
    // Compares the whole object, so an extra member in the relay's answer would fail too.
    EXPECT_EQ(j, (json{{"ok", true}, {"txid", txid}}));
  } else {
    // Holds only while the transaction is unmined. After Mine, ARC answers MINED, and a test has
    // to check that itself.
    EXPECT_EQ(j.at("txStatus"), "SEEN_ON_NETWORK");
    EXPECT_EQ(j.at("txid"), txid);
    EXPECT_EQ(j.at("extraInfo"), "");
  }
}

// Checks that the endpoint refused with reason (ARC: with arcStatus).
void ExpectRefused(const Endpoint& e, const Answer& a, const std::string& reason, const std::string& arcStatus) {
  const std::string name = e.name;
  if (name == "woc") {
    // The refusal comes as HTTP 400, so the call itself fails, but the node's words are still in
    // the body.
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.body, "unexpected response code 500: " + reason);
    return;
  }
  // The relay and ARC refuse with HTTP 200, so the call succeeds and only the JSON tells of the
  // refusal.
  ASSERT_TRUE(a.ok) << a.error;
  const json j = json::parse(a.body);
  if (name == "relay") {
    EXPECT_EQ(j, (json{{"ok", false}, {"error", reason}}));
  } else {
    // Only this branch reads arcStatus, so callers that test another endpoint pass an empty
    // string.
    EXPECT_EQ(j.at("txStatus"), arcStatus);
    EXPECT_EQ(j.at("extraInfo"), reason);
  }
}

TEST_F(StandInChainTest, AValidSignedSpendIsTakenOnEveryEndpointAndMovesTheCoins) {
  for (const Endpoint& e : kEndpoints) {
    SCOPED_TRACE(e.name);
    // Each endpoint starts from an empty chain, otherwise the balances and the count of accepted
    // transactions would add up over the loop. The route set by Install is not touched.
    chain::Reset();
    const chain::Outpoint coin = chain::Fund(kAlice.address, 10000);
    ASSERT_FALSE(coin.txid.empty());
    // The payments claim 9,800 of the 10,000 sats, so the amounts pass. The data output takes vout
    // 1, which puts Alice's change at vout 2.
    const std::string hex = SignedHex({In(coin, 10000, kAlice)},
                                      {Pay(kBob.address, 3000), Data("hello"), Pay(kAlice.address, 6800)});
    const std::string txid = TxidOfHex(hex);
    ExpectTaken(e, Post(e, hex), txid);

    EXPECT_EQ(chain::Balance(kBob.address), 3000);
    const std::vector<chain::Coin> left = chain::Unspent(kAlice.address);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].txid, txid);
    EXPECT_EQ(left[0].vout, 2u);
    EXPECT_EQ(left[0].value, 6800);
    EXPECT_FALSE(left[0].confirmed);

    const std::vector<chain::ChainTx> taken = chain::Accepted();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].endpoint, e.name);
    EXPECT_EQ(chain::Hex(taken[0].tx.raw), hex);
    ASSERT_EQ(taken[0].tx.outputs.size(), 3u);
    EXPECT_TRUE(taken[0].tx.outputs[1].isData);
    // The parsed data is the pushed text alone, without the opcodes and the length byte.
    EXPECT_EQ(std::string(taken[0].tx.outputs[1].data.begin(), taken[0].tx.outputs[1].data.end()), "hello");
    EXPECT_EQ(taken[0].tx.outputs[0].address, kBob.address);

    // WhatsOnChain serves it back: raw hex, and JSON with values and scripts.
    EXPECT_EQ(Get(Woc("/tx/" + txid + "/hex")).body, hex);
    const json tx = json::parse(Get(Woc("/tx/" + txid)).body);
    EXPECT_EQ(tx.at("txid"), txid);
    EXPECT_EQ(tx.at("vin").at(0).at("txid"), coin.txid);
    // WhatsOnChain states values in whole coins, not satoshis: 3,000 / 100,000,000 = 0.00003. It
    // is a floating-point number, hence the tolerant comparison.
    EXPECT_DOUBLE_EQ(tx.at("vout").at(0).at("value").get<double>(), 0.00003);
    EXPECT_EQ(tx.at("vout").at(0).at("scriptPubKey").at("addresses"), json::array({kBob.address}));
    EXPECT_EQ(tx.at("vout").at(1).at("scriptPubKey").at("hex"), "006a0568656c6c6f");
    EXPECT_EQ(tx.at("confirmations"), 0);

    // The block holding the transaction is the newest one, so the confirmations go from 0 to 1.
    chain::Mine();
    EXPECT_TRUE(chain::Unspent(kAlice.address).at(0).confirmed);
    EXPECT_EQ(json::parse(Get(Woc("/tx/" + txid)).body).at("confirmations"), 1);
  }
}

TEST_F(StandInChainTest, InvalidAndDoubleSpendingTransactionsAreRefusedWithTheNodesWords) {
  struct Case {
    // Names the case in the trace. The builder may itself broadcast or mine before it returns the
    // hex to be refused.
    const char* what;
    // Builds the transaction to send from a funded coin of 10,000 sats on Alice's address.
    std::function<std::string(const chain::Outpoint&)> build;
    std::string reason;
    std::string arcStatus;
  };
  const std::vector<Case> cases = {
      {"signed by another key",
       [](const chain::Outpoint& c) {
         // The record keeps Alice's hash160 while the key pair becomes Bob's. The public key then
         // does not hash to the one in the coin's script, so the script stops at OP_EQUALVERIFY,
         // before the signature is looked at.
         InputRecord in = In(c, 10000, kAlice);
         in.privHex = kBob.priv;
         in.pubHex = kBob.pub;
         return SignedHex({in}, {Pay(kBob.address, 9000)});
       },
       "16: mandatory-script-verify-flag-failed (Script failed an OP_EQUALVERIFY operation)", "REJECTED"},
      {"an output changed after signing",
       [](const chain::Outpoint& c) {
         // Signs by hand, because SignedHex would sign the final outputs. The key is right, so the
         // hash check passes and the signature check fails. The new value of 9,500 stays under the
         // input's 10,000, so the amount cannot be the reason for the refusal.
         std::vector<InputRecord> ins = {In(c, 10000, kAlice)};
         std::vector<TxOutput> outs = {Pay(kBob.address, 9000)};
         EXPECT_TRUE(SignInput(ins[0], ins, outs, ins[0].hash160, ins[0].privHex, ins[0].pubHex));
         outs[0].value = 9500;
         const std::vector<uint8_t> raw = SerializeTransaction(ins, outs, false);
         return BytesToHex(raw.data(), raw.size());
       },
       "16: mandatory-script-verify-flag-failed (Signature must be zero for failed CHECK(MULTI)SIG operation)",
       "REJECTED"},
      {"signed for another amount",
       [](const chain::Outpoint& c) { return SignedHex({In(c, 9999, kAlice)}, {Pay(kBob.address, 9000)}); },
       "16: mandatory-script-verify-flag-failed (Signature must be zero for failed CHECK(MULTI)SIG operation)",
       "REJECTED"},
      {"outputs above the inputs",
       [](const chain::Outpoint& c) { return SignedHex({In(c, 10000, kAlice)}, {Pay(kBob.address, 10001)}); },
       "16: bad-txns-in-belowout, value in (10000) < value out (10001)", "REJECTED"},
      {"an input the chain never saw",
       [](const chain::Outpoint& c) {
         // Keeps a txid the chain knows and changes only the vout, so the chain has to look inputs
         // up by both.
         chain::Outpoint ghost = c;
         ghost.vout = 7;
         return SignedHex({In(ghost, 10000, kAlice)}, {Pay(kBob.address, 9000)});
       },
       "Missing inputs", "REJECTED"},
      {"an input spent by an unmined transaction",
       [](const chain::Outpoint& c) {
         // The two spends must differ, here in who is paid. Sending the same bytes twice would be
         // answered with "257: txn-already-known" instead of a conflict.
         const std::string first = SignedHex({In(c, 10000, kAlice)}, {Pay(kBob.address, 9000)});
         EXPECT_TRUE(Post(kEndpoints[1], first).ok);
         return SignedHex({In(c, 10000, kAlice)}, {Pay(kAlice.address, 9000)});
       },
       "258: txn-mempool-conflict", "DOUBLE_SPEND_ATTEMPTED"},
      {"an input spent by a mined transaction",
       [](const chain::Outpoint& c) {
         const std::string first = SignedHex({In(c, 10000, kAlice)}, {Pay(kBob.address, 9000)});
         EXPECT_TRUE(Post(kEndpoints[1], first).ok);
         // Mining the first spend is the only difference from the case above. It turns the mempool
         // conflict into "Missing inputs", and ARC's status from DOUBLE_SPEND_ATTEMPTED into
         // REJECTED.
         chain::Mine();
         return SignedHex({In(c, 10000, kAlice)}, {Pay(kAlice.address, 9000)});
       },
       "Missing inputs", "REJECTED"},
      {"bytes that are no transaction", [](const chain::Outpoint&) { return std::string("0100000000"); },
       "TX decode failed", "REJECTED"},
  };
  for (const Case& c : cases) {
    // The first spend of a conflict case goes to WhatsOnChain whichever endpoint is tested, so the
    // relay and ARC must also refuse conflicts with transactions they did not receive themselves.
    for (const Endpoint& e : kEndpoints) {
      SCOPED_TRACE(std::string(c.what) + " to " + e.name);
      chain::Reset();
      const chain::Outpoint coin = chain::Fund(kAlice.address, 10000);
      const std::string hex = c.build(coin);
      // Read after build, which may already have moved coins. In the conflict cases Alice stands
      // at 0, Bob at 9,000 and one transaction is taken, and the refused broadcast must leave
      // exactly that.
      const int64_t alice = chain::Balance(kAlice.address), bob = chain::Balance(kBob.address);
      const size_t taken = chain::Accepted().size();
      ExpectRefused(e, Post(e, hex), c.reason, c.arcStatus);
      EXPECT_EQ(chain::Balance(kAlice.address), alice);
      EXPECT_EQ(chain::Balance(kBob.address), bob);
      EXPECT_EQ(chain::Accepted().size(), taken);
      // Guards the calls to back() below, which are undefined on an empty vector.
      ASSERT_FALSE(chain::Broadcasts().empty());
      EXPECT_FALSE(chain::Broadcasts().back().accepted);
      EXPECT_EQ(chain::Broadcasts().back().reason, c.reason);
    }
  }
}

TEST_F(StandInChainTest, ARepeatIsAlreadyKnownToTheNodeAndARCAnswersItsStatus) {
  const chain::Outpoint coin = chain::Fund(kAlice.address, 10000);
  const std::string hex = SignedHex({In(coin, 10000, kAlice)}, {Pay(kBob.address, 9000)});
  ASSERT_TRUE(Post(kEndpoints[0], hex).ok);
  ExpectRefused(kEndpoints[0], Post(kEndpoints[0], hex), "257: txn-already-known", "");
  ExpectRefused(kEndpoints[1], Post(kEndpoints[1], hex), "257: txn-already-known", "");
  // For a transaction it already holds, ARC reports the present status as if it had just taken it,
  // where the other two refuse.
  ExpectTaken(kEndpoints[2], Post(kEndpoints[2], hex), TxidOfHex(hex));
  chain::Mine();
  EXPECT_EQ(json::parse(Post(kEndpoints[2], hex).body).at("txStatus"), "MINED");
  // Four broadcasts of the same bytes after the first changed nothing: the transaction is taken
  // once and Bob is paid once.
  EXPECT_EQ(chain::Accepted().size(), 1u);
  EXPECT_EQ(chain::Balance(kBob.address), 9000);
}

TEST_F(StandInChainTest, FaultsTakeTheirRequestsAndAnAnswerLostAfterTheWorkLeavesTheTransactionTaken) {
  const std::string unspent = Woc("/address/" + std::string(kAlice.address) + "/unspent/all");
  chain::Fund(kAlice.address, 700);
  // The fields after the kind are status (0 keeps the kind's own 429), holdMs, count and
  // afterWork. This fault takes two requests.
  chain::AddFault({"GET", unspent, chain::FaultKind::kRateLimit, 0, 0, 2, false});
  // The wildcard also matches the URL of the first fault, but that one was added earlier and is
  // tried first. Four reads thus give 429, 429, the HTML page and then the real list.
  chain::AddFault({"GET", Woc("/address/*"), chain::FaultKind::kHtml, 0, 0, 1, false});
  EXPECT_EQ(Get(unspent).error, "HTTP 429");
  EXPECT_EQ(Get(unspent).error, "HTTP 429");
  const Answer html = Get(unspent);
  // The page comes with HTTP 200, so HttpGet reports success and only the body shows that it is
  // not the service's answer.
  EXPECT_TRUE(html.ok);
  EXPECT_NE(html.body.find("<!DOCTYPE html>"), std::string::npos);
  EXPECT_EQ(json::parse(Get(unspent).body).at("result").at(0).at("value"), 700);

  struct Case {
    const char* what;
    chain::Fault fault;
    // Whether the chain holds the transaction although the sender saw a failure.
    bool taken;
  };
  const std::string raw = Woc("/tx/raw");
  const std::vector<Case> cases = {
      {"500 after the work", {"POST", raw, chain::FaultKind::kServerError, 0, 0, 1, true}, true},
      {"closed after the work", {"POST", raw, chain::FaultKind::kDrop, 0, 0, 1, true}, true},
      {"no answer in time after the work", {"POST", raw, chain::FaultKind::kTimeout, 0, 2500, 1, true}, true},
      {"closed before the work", {"POST", raw, chain::FaultKind::kDrop, 0, 0, 1, false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Besides the coins, this clears the faults, so that none is carried over from the case
    // before.
    chain::Reset();
    const chain::Outpoint coin = chain::Fund(kAlice.address, 10000);
    const std::string hex = SignedHex({In(coin, 10000, kAlice)}, {Pay(kBob.address, 9000)});
    chain::AddFault(c.fault);
    // The limit of one second is shorter than the 2,500 ms for which the timeout case holds the
    // request, so the client gives up first.
    EXPECT_FALSE(Post(kEndpoints[1], hex, 1).ok);
    EXPECT_EQ(chain::HasTransaction(TxidOfHex(hex)), c.taken);
    EXPECT_EQ(chain::Balance(kBob.address), c.taken ? 9000 : 0);
    // The fault took its one request: the next answer is the chain's.
    const Answer again = Post(kEndpoints[1], hex);
    // Sending the same bytes again shows which failure it was: a transaction already taken is
    // refused as known, one that never arrived is taken now.
    if (c.taken) ExpectRefused(kEndpoints[1], again, "257: txn-already-known", "");
    else ExpectTaken(kEndpoints[1], again, TxidOfHex(hex));
  }
}

TEST_F(StandInChainTest, ALaggingIndexShowsATakenTransactionOnlyLater) {
  const chain::Outpoint coin = chain::Fund(kAlice.address, 10000);
  // Set after Fund, because the lag applies only to transactions taken from then on. The coin
  // itself is thus readable at once.
  chain::SetIndexingLag(400);
  const std::string hex = SignedHex({In(coin, 10000, kAlice)}, {Pay(kBob.address, 9000)});
  const std::string txid = TxidOfHex(hex);
  ASSERT_TRUE(Post(kEndpoints[1], hex).ok);
  EXPECT_EQ(Get(Woc("/tx/" + txid)).error, "HTTP 404");
  EXPECT_EQ(Get(Woc("/tx/" + txid + "/hex")).error, "HTTP 404");
  // The reads still show the coin unspent, but the node knows it is spent.
  const json list = json::parse(Get(Woc("/address/" + std::string(kAlice.address) + "/unspent/all")).body);
  EXPECT_EQ(list.at("result").size(), 1u);
  EXPECT_EQ(list.at("result").at(0).at("tx_hash"), coin.txid);
  ExpectRefused(kEndpoints[1], Post(kEndpoints[1], SignedHex({In(coin, 10000, kAlice)}, {Pay(kAlice.address, 9000)})),
                "258: txn-mempool-conflict", "");
  Answer seen;
  // Polls every 50 ms for up to about 5 seconds and stops at the first success, so a slow machine
  // does not fail the test as one fixed wait might.
  for (int i = 0; i < 100 && !seen.ok; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    seen = Get(Woc("/tx/" + txid + "/hex"));
  }
  EXPECT_TRUE(seen.ok);
  EXPECT_EQ(seen.body, hex);
  const json after = json::parse(Get(Woc("/address/" + std::string(kAlice.address) + "/unspent/all")).body);
  // Once the spender is visible the coin stays in this list with the flag set, as its spender is
  // not mined yet.
  EXPECT_EQ(after.at("result").at(0).at("isSpentInMempoolTx"), true);
}

TEST_F(StandInChainTest, UnspentListsComeInWhatsOnChainsFormsAndConfirmedOutputsArePaged) {
  const std::string a = kAlice.address;
  const chain::Outpoint kept = chain::Fund(a, 500);
  const chain::Outpoint spent = chain::Fund(a, 600);
  const chain::Outpoint fresh = chain::Fund(a, 700, false);
  // A mempool transaction (ready-made, unsigned: seeding is not judged) spends one mined coin.
  InputRecord in = In(spent, 600, kAlice);
  const std::vector<uint8_t> raw = SerializeTransaction({in}, {Pay(kBob.address, 550)}, false);
  // Seeded as unmined, so the spent coin stays in the confirmed lists below.
  const std::string spender = chain::SeedTransaction(BytesToHex(raw.data(), raw.size()), false);
  ASSERT_EQ(spender, TransactionIdHex(raw));

  const json all = json::parse(Get(Woc("/address/" + a + "/unspent/all")).body);
  const json expectedAll = json::parse(R"([
      {"tx_hash":")" + fresh.txid + R"(","tx_pos":0,"value":700,"isSpentInMempoolTx":false,
       "status":"unconfirmed"},
      {"tx_hash":")" + kept.txid + R"(","tx_pos":0,"value":500,"height":800000,"isSpentInMempoolTx":false,
       "status":"confirmed"},
      {"tx_hash":")" + spent.txid + R"(","tx_pos":0,"value":600,"height":800000,"isSpentInMempoolTx":true,
       "status":"confirmed"}])");
  // Array order counts in this comparison, member order does not. The unmined output comes first
  // and has no height, then the mined ones in the order they were funded.
  EXPECT_EQ(all.at("result"), expectedAll);
  EXPECT_FALSE(all.contains("nextPageToken"));
  // The old confirmed list still shows the coin a mempool transaction spends, without a flag.
  EXPECT_EQ(json::parse(Get(Woc("/address/" + a + "/unspent")).body),
            json::parse(R"([{"tx_hash":")" + kept.txid + R"(","tx_pos":0,"value":500,"height":800000},
                            {"tx_hash":")" + spent.txid + R"(","tx_pos":0,"value":600,"height":800000}])"));
  EXPECT_EQ(json::parse(Get(Woc("/address/" + a + "/unconfirmed/unspent")).body).at("result"),
            json::parse(R"([{"tx_hash":")" + fresh.txid + R"(","tx_pos":0,"value":700,"isSpentInMempoolTx":false}])"));
  // Histories: the unmined in arrival order, the mined newest first.
  EXPECT_EQ(json::parse(Get(Woc("/address/" + a + "/unconfirmed/history")).body).at("result"),
            json::parse(R"([{"tx_hash":")" + fresh.txid + R"("},{"tx_hash":")" + spender + R"("}])"));
  // Both mined coins have the same height, so the one funded later comes first and is the single
  // entry that limit=1 leaves.
  EXPECT_EQ(json::parse(Get(Woc("/address/" + a + "/confirmed/history?limit=1")).body).at("result"),
            json::parse(R"([{"tx_hash":")" + spent.txid + R"(","height":800000}])"));

  // A wallet with more than 1,000 mined outputs at one address: the first page holds 1,000 of them.
  const std::string b = kBob.address;
  chain::FundMany(b, std::vector<int64_t>(1001, 3));
  const json page = json::parse(Get(Woc("/address/" + b + "/unspent/all")).body);
  EXPECT_EQ(page.at("result").size(), 1001u);  // 1,000 mined and the unmined output of the spender
  EXPECT_EQ(page.at("nextPageToken"), "1000");
  const json next = json::parse(Get(Woc("/address/" + b + "/unspent/all?token=1000")).body);
  // The page holds the 1,001st mined output and, once more, the unmined one, which is not paged. A
  // reader that joins the pages meets that output twice.
  EXPECT_EQ(next.at("result").size(), 2u);
  EXPECT_FALSE(next.contains("nextPageToken"));
}

TEST_F(StandInChainTest, TheIndexerListsInscriptionsTokensAndPlainCoinsPageByPage) {
  const std::string a = kAlice.address;
  const std::vector<chain::Outpoint> coins = chain::FundMany(a, {1, 546, 5000, 9000});
  ASSERT_TRUE(chain::Inscribe(coins[0], "image/png"));
  ASSERT_TRUE(chain::PutToken(coins[1], "BRIK", "100"));
  // The funding transaction has only vouts 0 to 3, so there is no output 9 to mark.
  EXPECT_FALSE(chain::Inscribe({coins[0].txid, 9}));
  const std::string txos = std::string(ORDINALS_API_BASE) + "/txos/address/" + a + "/unspent";
  const json all = json::parse(Get(txos).body);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].at("origin"), json::parse(R"({"outpoint":")" + coins[0].txid +
                                             R"(_0","data":{"insc":{"file":{"type":"image/png"}}}})"));
  EXPECT_EQ(all[0].at("data"), json::parse(R"({"insc":{"file":{"type":"image/png"}}})"));
  // The member is present and null. If it were missing, at() would throw. A token has no origin
  // but does have data, while a plain coin has null for both.
  EXPECT_EQ(all[1].at("origin"), nullptr);
  EXPECT_EQ(all[1].at("data").at("bsv20").at("tick"), "BRIK");
  EXPECT_EQ(all[2].at("origin"), nullptr);
  EXPECT_EQ(all[2].at("data"), nullptr);
  EXPECT_EQ(all[2].at("satoshis"), 5000);
  EXPECT_EQ(all[3].at("vout"), 3);

  // Four outputs in pages of three: offset 0 gives a full page, offset 3 the one left over.
  const json first = json::parse(Get(txos + "?limit=3&offset=0").body);
  const json second = json::parse(Get(txos + "?limit=3&offset=3").body);
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0], all[3]);

  const json tokens = json::parse(Get(std::string(ORDINALS_API_BASE) + "/bsv20/" + a + "/unspent").body);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].at("txid"), coins[1].txid);
  EXPECT_EQ(tokens[0].at("vout"), 1);
  EXPECT_EQ(tokens[0].at("spend"), "");
  EXPECT_EQ(tokens[0].at("amt"), "100");

  // A spent output leaves the lists.
  ASSERT_TRUE(Post(kEndpoints[1], SignedHex({In(coins[1], 546, kAlice)}, {Pay(kBob.address, 500)})).ok);
  // The indexer drops a coin as soon as an unmined transaction spends it, whereas WhatsOnChain
  // keeps it with a flag. The payment goes to Bob, so Alice's four entries become three.
  EXPECT_EQ(json::parse(Get(txos).body).size(), 3u);
  EXPECT_TRUE(json::parse(Get(std::string(ORDINALS_API_BASE) + "/bsv20/" + a + "/unspent").body).empty());
}

TEST_F(StandInChainTest, TheOperatorServesTransactionsAndTheOraclesListOfReadyMadeRecords) {
  // Another player's record, seeded with an input the chain never saw.
  InputRecord stranger;
  stranger.txid = std::string(64, 'c');
  // Arbitrary bytes will do, since seeding checks no signature.
  stranger.scriptSig = {0x01, 0x02};
  const std::vector<uint8_t> raw =
      SerializeTransaction({stranger}, {Pay(ARCADE_ORACLE_ADDRESS, 1), Data("{\"type\":\"arcade_score\"}")}, false);
  const std::string record = chain::SeedTransaction(BytesToHex(raw.data(), raw.size()));
  ASSERT_EQ(record, TransactionIdHex(raw));
  const chain::Outpoint other = chain::Fund(kBob.address, 5);
  EXPECT_EQ(chain::SeedTransaction("00"), "");

  const Answer list = Get("https://" SERVICE_DOMAIN "/oi/oracle/brikfall/txids?limit=2000&offset=0");
  ASSERT_TRUE(list.ok) << list.error;
  // The list holds the record that pays the oracle's address and leaves out Bob's coin, which the
  // chain also holds.
  EXPECT_EQ(json::parse(list.body), (json{{"txids", {record}}}));
  const json tx = json::parse(Get("https://" SERVICE_DOMAIN "/oi/tx/" + record).body);
  // After 00 6a comes 17, hexadecimal for the 23 bytes of the JSON text.
  EXPECT_EQ(tx.at("vout").at(1).at("scriptPubKey").at("hex"), "006a177b2274797065223a226172636164655f73636f7265227d");
  EXPECT_EQ(Get("https://" SERVICE_DOMAIN "/oi/tx/" + std::string(64, 'f')).error, "HTTP 404");
  EXPECT_TRUE(chain::HasTransaction(other.txid));
}

}  // namespace
