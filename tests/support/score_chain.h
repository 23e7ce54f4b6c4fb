// Score records of many players on a chain the HTTPS stand-in serves: players with identity keys of their
// own (signed by hand, the way their wallets would), real score transactions made with the engine's
// transaction writer, and the stand-in's routes for the oracle list, the transactions and the published keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include "app/app_settings.h"
#include "identity/signing_strings.h"
#include "tests/stand_ins/https_stand_in.h"
#include "wallet/base58.h"
#include "wallet/ecdsa.h"
#include "wallet/hashes.h"
#include "wallet/hex.h"
#include "wallet/keys.h"
#include "wallet/signed_message.h"
#include "wallet/transaction.h"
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

// A score record as the game builds it and its signer completes it, signed by the player.
inline json SignedScore(const Player& player, int64_t score, int64_t week, int64_t ts, const std::string& entry) {
  json record{{"protocol", "ZPX-Notes"},
              {"type", "arcade_score"},
              {"location", "arcade"},
              {"handle", player.alias},
              {"game", "brikfall"},
              {"score", score},
              {"week", week},
              {"entry", entry},
              {"pay_addr", AddressFromPubkeyHex(player.pubHex)},
              {"tape", "01020304"},
              {"tape_hash", std::string(64, 'c')},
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
