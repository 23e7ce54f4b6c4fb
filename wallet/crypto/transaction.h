// The wire format of the engine's transactions and the signing of P2PKH inputs under the
// BIP143 digest with SIGHASH_ALL | SIGHASH_FORKID (0x41).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One input of a transaction being built.
struct InputRecord {
  std::string txid;                    // 64 hex digits, display (byte-reversed) order
  uint32_t vout = 0;                   // output index in that transaction
  int64_t value = 0;                   // satoshis of the output being spent
  std::vector<uint8_t> scriptSig;      // unlocking script; empty until SignInput fills it
  std::vector<uint8_t> lockingScript;  // the output's script when known; empty means P2PKH of the signer's hash160
  std::string privHex;                 // the owning key (64 hex digits); empty for the wallet's main key
  std::string pubHex;                  // its compressed public key (66 hex digits); empty for the main key
  uint8_t hash160[20] = {0};           // hash160 of that key
};

// One output: satoshis and locking script.
struct TxOutput {
  int64_t value = 0;
  std::vector<uint8_t> script;
};

// Appends 4 bytes, least significant first.
void WriteU32Le(std::vector<uint8_t>& out, uint32_t value);
// Appends 8 bytes, least significant first.
void WriteU64Le(std::vector<uint8_t>& out, uint64_t value);
// Appends n as a CompactSize: 1 byte below 0xFD, else 0xFD/0xFE/0xFF and 2/4/8 bytes LE.
void WriteCompactSize(std::vector<uint8_t>& out, uint64_t n);
// Appends a data push of the bytes (length byte, or OP_PUSHDATA1/2/4 with its length), then the bytes.
// No small-number opcodes: one byte is pushed as 01 and the byte.
void WritePushData(std::vector<uint8_t>& out, const uint8_t* data, size_t length);

// The transaction bytes (version 1, sequences FF FF FF FF, lock time 0), inputs and outputs in
// vector order; empty when any txid does not decode to exactly 32 bytes. In estimate mode every
// unlocking script is written as 0x6B and 107 zero bytes, the size of a signed P2PKH input.
std::vector<uint8_t> SerializeTransaction(const std::vector<InputRecord>& inputs,
                                          const std::vector<TxOutput>& outputs, bool estimate);
// The bytes of a signed P2PKH input as the estimate counts it: outpoint, 107-byte unlocking script with its
// length byte, sequence.
constexpr size_t ESTIMATED_INPUT_SIZE = 148;
// The length of SerializeTransaction(inputs, outputs, true) for inputCount inputs whose txids are all
// well-formed, without writing it: the estimate grows by 148 bytes an input and its input count's CompactSize.
size_t EstimatedTransactionSize(size_t inputCount, const std::vector<TxOutput>& outputs);
// The bytes WriteCompactSize writes for n.
size_t CompactSizeLength(uint64_t n);

// The txid of raw transaction bytes: double SHA-256, bytes reversed, lower-case hex; "" when hashing fails.
std::string TransactionIdHex(const std::vector<uint8_t>& raw);
// The outputs of a whole raw transaction (nothing may follow its lock time); false, outputs empty, when the
// bytes do not read as one.
bool ReadTransactionOutputs(const std::vector<uint8_t>& raw, std::vector<TxOutput>& outputs);

// The three BIP143 hashes shared by every input of one transaction.
struct SighashHashes {
  uint8_t hashPrevouts[32];
  uint8_t hashSequence[32];
  uint8_t hashOutputs[32];
};

// Computes the hashes once for a transaction whose inputs and outputs are final; false when a
// txid is malformed or the library fails.
bool ComputeSighashHashes(const std::vector<InputRecord>& inputs, const std::vector<TxOutput>& outputs,
                          SighashHashes& hashes);
// The BIP143 preimage of one input with sighash type 0x41; the script code is the input's
// lockingScript, or P2PKH of scriptHash160 when that is empty. Empty when the txid is malformed.
std::vector<uint8_t> SighashPreimage(const SighashHashes& hashes, const InputRecord& input,
                                     const uint8_t scriptHash160[20]);
// Signs one input over precomputed hashes (the fast form for many inputs) and replaces its
// scriptSig with <DER signature + 0x41> <public key>; false, scriptSig untouched, when signing fails.
bool SignInputWithHashes(InputRecord& input, const SighashHashes& hashes, const uint8_t scriptHash160[20],
                         const std::string& privHex, const std::string& pubHex);
// Signs `input`, one of `inputs`, as above, computing the hashes of inputs and outputs itself.
bool SignInput(InputRecord& input, const std::vector<InputRecord>& inputs, const std::vector<TxOutput>& outputs,
               const uint8_t scriptHash160[20], const std::string& privHex, const std::string& pubHex);
