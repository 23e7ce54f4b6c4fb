// The stand-in chain's own view of transactions: a small reader of the wire format, the txid, P2PKH addresses,
// data outputs, and the network's check of one P2PKH spend under the BSV FORKID sighash. Written apart from
// the engine (OpenSSL directly) so that a fault in the engine's writer or signer is refused here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stand_in::chain {

// Largest amount the network knows: 21,000,000 BSV in satoshis.
constexpr int64_t kMaxMoney = 2100000000000000LL;

struct TxIn {
  std::string prevTxid;  // display order (reversed), lower-case hex
  uint32_t prevVout = 0;
  std::vector<uint8_t> scriptSig;
  uint32_t sequence = 0;
};

struct TxOut {
  int64_t value = 0;
  std::vector<uint8_t> script;
  std::string address;        // the P2PKH address the script pays to; "" for any other script
  bool isData = false;        // OP_RETURN or OP_FALSE OP_RETURN
  std::vector<uint8_t> data;  // a data output's first push
};

struct Tx {
  uint32_t version = 0;
  std::vector<TxIn> inputs;
  std::vector<TxOut> outputs;
  uint32_t lockTime = 0;
  std::string txid;  // display order, lower-case hex
  std::vector<uint8_t> raw;
};

// Reads a whole transaction (no bytes may follow it). False with why ("TX decode failed" style) otherwise.
bool ParseTx(const std::vector<uint8_t>& raw, Tx& tx, std::string& why);

// The display-order txid of raw transaction bytes.
std::string TxidOf(const std::vector<uint8_t>& raw);

// The P2PKH script of a Base58Check address (version 0x00); empty when the address does not decode.
std::vector<uint8_t> ScriptForAddress(const std::string& address);
// The address of a P2PKH script, "" for any other script.
std::string AddressOfScript(const std::vector<uint8_t>& script);

// The shared BIP143 hashes of a transaction (every input is signed over them).
struct Bip143Hashes {
  uint8_t hashPrevouts[32];
  uint8_t hashSequence[32];
  uint8_t hashOutputs[32];
};
Bip143Hashes ComputeBip143Hashes(const Tx& tx);

// Checks that input index of tx spends a P2PKH output of prevScript and prevValue: a scriptSig of exactly
// <DER signature + 0x41> <public key>, the key hashing to the script's hash160, a strict-DER low-S signature
// that verifies over the FORKID digest. False with the node's reason otherwise.
bool VerifyP2pkhSpend(const Tx& tx, size_t index, const Bip143Hashes& hashes, const std::vector<uint8_t>& prevScript,
                      int64_t prevValue, std::string& why);

// Lower-case hex of bytes, and the strict reverse (empty on anything but an even run of hex digits).
std::string Hex(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> Unhex(const std::string& hex);

// A transaction out of nowhere that pays the outputs (its one input spends nothing the chain knows): how
// coins are seeded. nonce makes each one's txid unique.
std::vector<uint8_t> MakeFundingTx(const std::vector<TxOut>& outputs, uint64_t nonce);

}  // namespace stand_in::chain
