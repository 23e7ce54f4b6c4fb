// Score records of many players on a chain the HTTPS stand-in serves: players with identity keys of their
// own (signed by hand, the way their wallets would), runs played to their end under the game's rules whose
// tapes the records carry, real score transactions made with the engine's transaction writer, and the
// stand-in's routes for the oracle list, the transactions and the published keys.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include "app/app_settings.h"
#include "app/game/game_rules.h"
#include "app/game/tape.h"
#include "app/game/tape_replay.h"
#include "app/records/score_book.h"
#include "identity/signing_strings.h"
#include "tests/stand_ins/https_stand_in.h"
#include "wallet/crypto/base58.h"
#include "wallet/crypto/ecdsa.h"
#include "wallet/crypto/hashes.h"
#include "wallet/crypto/hex.h"
#include "wallet/crypto/keys.h"
#include "wallet/crypto/signed_message.h"
#include "wallet/crypto/transaction.h"
#include "wallet/wallet_settings.h"

namespace score_chain {

using nlohmann::json;

// A player: an alias at the service and an identity key.
struct Player {
  std::string alias;
  std::string privHex;
  std::string pubHex;
};

// A player whose key is SHA-256 of the alias (valid for any alias a test uses).
inline Player MakePlayer(const std::string& alias) {
  Player p;
  p.alias = alias;
  uint8_t priv[32];
  Sha256(reinterpret_cast<const uint8_t*>(alias.data()), alias.size(), priv);
  p.privHex = BytesToHex(priv, sizeof priv);
  PubkeyFromPrivHex(p.privHex, p.pubHex);
  return p;
}

// The identity signature of text by the player: base64 of r || s over the signed-message digest.
inline std::string SignText(const Player& player, const std::string& text) {
  const auto digest = BitcoinMessageDigest(text);
  std::vector<uint8_t> der;
  if (!EcdsaSignDigest(player.privHex, digest.data(), der)) return "";
  const unsigned char* p = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
  if (sig == nullptr) return "";
  uint8_t rs[64];
  BN_bn2binpad(ECDSA_SIG_get0_r(sig), rs, 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(sig), rs + 32, 32);
  ECDSA_SIG_free(sig);
  unsigned char b64[89];
  EVP_EncodeBlock(b64, rs, sizeof rs);
  return reinterpret_cast<const char*>(b64);
}

// Signs the record as it stands (after a test changed it).
inline void Resign(const Player& player, json& record) {
  record["pubkey"] = player.pubHex;
  record["sig"] = SignText(player, BuildSigningString(record));
}

// A run played to its end: its tape as the record carries it and the score the tape replays to.
struct Run {
  std::string tape;  // lower-case hex
  int64_t score = 0;
  size_t events = 0;
};

// The tape bytes of events under a 40-pixel cell.
inline std::vector<uint8_t> TapeOf(const std::vector<TapeEvent>& events) {
  std::vector<uint8_t> bytes = {TAPE_FORMAT_VERSION, TAPE_HEADER_CONSTANT, 40, 0, 40, 0};
  for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(events.size() >> (8 * i)));
  for (const TapeEvent& e : events) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(e.time >> (8 * i)));
    bytes.push_back(e.code);
  }
  return bytes;
}

// A steady player's run: it serves at once, catches the ball (each return at another spot of the paddle)
// until its score is at least `until`, then lets every ball fall. The same `until` gives the same run; the
// score is the one its tape replays to.
inline Run PlayRun(int64_t until) {
  GameState s;
  NewRunState(s, 40, 40);
  std::vector<TapeEvent> events;
  uint64_t now = 0;
  bool left = false, right = false, wasDescending = false;
  uint32_t dice = static_cast<uint32_t>(until) * 2654435761u + 1;
  int32_t aim = 0;
  const auto press = [&](uint8_t code) {
    if (ApplyInputToState(s, code)) events.push_back({uint32_t(now), code});
  };
  while (!s.game_over && now < 20000000) {
    if (!s.served) press(INPUT_SERVE);
    const bool descending = s.ball_vy > 0;
    if (descending && !wasDescending) {
      dice = dice * 1664525u + 1013904223u;
      aim = int32_t((dice >> 8) % 601) - 300;
    }
    wasDescending = descending;
    const int32_t centre = s.paddle_x + s.paddle_width / 2;
    int32_t target = s.ball_x - aim;
    if (s.score >= until) target = s.ball_x > FIELD_WIDTH / 2 ? 0 : FIELD_WIDTH;
    const bool wantLeft = centre > target + 65, wantRight = centre < target - 65;
    if (wantLeft != left) press((left = wantLeft) ? INPUT_LEFT_DOWN : INPUT_LEFT_UP);
    if (wantRight != right) press((right = wantRight) ? INPUT_RIGHT_DOWN : INPUT_RIGHT_UP);
    now += RUN_STEP_MS;
    StepGameAt(s, now);
  }
  events.push_back({uint32_t(now), TAPE_END});
  const std::vector<uint8_t> bytes = TapeOf(events);
  const Replay replay = ReplayTape(bytes);
  Run run;
  if (!ReplayEndedRun(replay)) return run;  // no tape: a record of it never counts
  run.tape = BytesToHex(bytes.data(), bytes.size());
  run.score = replay.state.score;
  run.events = events.size();
  return run;
}

// PlayRun(until), played once per process.
inline const Run& PlayedRun(int64_t until) {
  static std::mutex mutex;
  static std::map<int64_t, Run> runs;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = runs.find(until);
  if (it == runs.end()) it = runs.emplace(until, PlayRun(until)).first;
  return it->second;
}

// The score of PlayedRun(until): at least until.
inline int64_t ScoreOf(int64_t until) { return PlayedRun(until).score; }

// A score record as the game builds it at ts and its signer completes it, signed by the player: the run of
// PlayedRun(until), its tape and its score.
inline json SignedScore(const Player& player, int64_t until, int64_t ts, const std::string& entry) {
  const Run& run = PlayedRun(until);
  json record{{"protocol", "ZPX-Notes"},
              {"type", "arcade_score"},
              {"location", "arcade"},
              {"handle", player.alias},
              {"game", "brikfall"},
              {"score", run.score},
              {"week", ComputeWeekStart(ts)},
              {"entry", entry},
              {"pay_addr", AddressFromPubkeyHex(player.pubHex)},
              {"tape", run.tape},
              {"tape_hash", TapeHash(run.tape)},
              {"ts", ts},
              {"actor", player.alias},
              {"paymail", player.alias + "@" + SERVICE_DOMAIN}};
  Resign(player, record);
  return record;
}

// One transaction: its id and the JSON the chain API gives for it.
struct ChainTx {
  std::string txid;
  json body;
};

// A data script: OP_FALSE OP_RETURN and one push of the payload.
inline std::vector<uint8_t> DataScript(const std::string& payload) {
  std::vector<uint8_t> script = {0x00, 0x6A};
  WritePushData(script, reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
  return script;
}

// The JSON of a transaction, WhatsOnChain's form, with the outputs' scripts under "scriptPubKey"."hex".
inline json TxJson(const std::string& txid, const std::vector<uint8_t>& raw, const std::vector<TxOutput>& outputs,
                   int64_t blockHeight) {
  json vout = json::array();
  for (size_t n = 0; n < outputs.size(); ++n)
    vout.push_back({{"n", n},
                    {"value", double(outputs[n].value) / 1e8},
                    {"scriptPubKey", {{"hex", BytesToHex(outputs[n].script.data(), outputs[n].script.size())}}}});
  json tx{{"txid", txid}, {"hex", BytesToHex(raw.data(), raw.size())}, {"vout", vout}};
  if (blockHeight > 0) tx["blockheight"] = blockHeight;
  return tx;
}

// The score payment of the record: 1 satoshi to the oracle address, then the record in a data output, paid
// from an output of the player's address (prevIndex tells the payments apart) and signed by the player.
inline ChainTx ScoreTx(const Player& payer, const std::string& recordText, uint32_t prevIndex, int64_t blockHeight) {
  uint8_t oracle[20];
  DecodeAddress(ARCADE_ORACLE_ADDRESS, oracle);
  std::vector<TxOutput> outputs(2);
  outputs[0].value = 1;
  outputs[0].script = P2pkhScript(oracle);
  outputs[1].script = DataScript(recordText);

  const std::vector<uint8_t> pub = HexToBytes(payer.pubHex);
  InputRecord input;
  input.txid = std::string(64, 'e');
  input.vout = prevIndex;
  input.value = 1000;
  input.privHex = payer.privHex;
  input.pubHex = payer.pubHex;
  Hash160(pub.data(), pub.size(), input.hash160);
  std::vector<InputRecord> inputs = {input};
  SignInput(inputs[0], inputs, outputs, input.hash160, payer.privHex, payer.pubHex);

  const std::vector<uint8_t> raw = SerializeTransaction(inputs, outputs, false);
  uint8_t hash[32];
  DoubleSha256(raw.data(), raw.size(), hash);
  std::string txid;
  for (int i = 31; i >= 0; --i) txid += BytesToHex(&hash[i], 1);
  return {txid, TxJson(txid, raw, outputs, blockHeight)};
}

// ---- the stand-in's routes

inline std::string ServiceUrl(const std::string& path) { return "https://" + stand_in::ServiceHost() + path; }
inline std::string OracleListUrl() { return ServiceUrl("/oi/oracle/brikfall/txids?limit=2000&offset=0"); }
inline std::string ServiceTxUrl(const std::string& txid) { return ServiceUrl("/oi/tx/" + txid); }
inline std::string WocTxUrl(const std::string& txid) { return std::string(WOC_API_BASE) + "/tx/" + txid; }
inline std::string WocListUrl(const std::string& suffix) {
  return std::string(WOC_API_BASE) + "/address/" + ARCADE_ORACLE_ADDRESS + suffix;
}
inline std::string KeyLookupUrl(const std::string& alias) {
  return ServiceUrl("/api/bsvalias/id/" + LowerAscii(alias) + "@" + SERVICE_DOMAIN);
}

inline stand_in::Reply Answer(const json& body, int delayMs) {
  stand_in::Reply reply = stand_in::Json(200, body.dump());
  reply.delayMs = delayMs;
  return reply;
}

// The service publishes the player's key.
inline void Publish(const Player& player, int delayMs = 0) {
  stand_in::Script("GET", KeyLookupUrl(player.alias), Answer(json{{"pubkey", player.pubHex}}, delayMs));
}
// The service's oracle lists these ids.
inline void ServeOracleList(const std::vector<std::string>& ids, int delayMs = 0) {
  stand_in::Script("GET", OracleListUrl(), Answer(json{{"txids", ids}}, delayMs));
}
// The service serves the transaction.
inline void ServeTx(const ChainTx& tx, int delayMs = 0) {
  stand_in::Script("GET", ServiceTxUrl(tx.txid), Answer(tx.body, delayMs));
}

}  // namespace score_chain
