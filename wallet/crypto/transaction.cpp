/*
 * Turns inputs and outputs into transaction bytes, signs the inputs and reads outputs back out of
 * raw bytes. The same little-endian and CompactSize writers and the same version, sequence and
 * lock time constants feed both the serialiser and the signing preimage, so what is signed matches
 * what is sent. Signing first hashes the outpoints, sequences and outputs of the finished
 * transaction, then builds, hashes and signs a preimage for one input; a later change to those
 * outpoints or outputs needs new signatures. Reading goes through a cursor whose failure flag
 * stays set, so callers can check it once at the end.
 */
#include "wallet/crypto/transaction.h"

#include <algorithm>
#include <cstring>

#include "wallet/crypto/base58.h"
#include "wallet/crypto/ecdsa.h"
#include "wallet/crypto/hashes.h"
#include "wallet/crypto/hex.h"

namespace {

constexpr uint32_t kSequence = 0xFFFFFFFFu;
constexpr uint32_t kVersion = 1;
constexpr uint32_t kLockTime = 0;
constexpr uint32_t kSighashAllForkId = 0x41;
constexpr size_t kEstimatedScriptSig = 107;
// 32 txid + 4 vout + 1 length byte + 107 script + 4 sequence = 148. The length takes one byte
// because 107 is below 0xFD.
static_assert(ESTIMATED_INPUT_SIZE == 32 + 4 + 1 + kEstimatedScriptSig + 4, "an estimated input's bytes");

// The 32 txid bytes in internal order (display hex reversed) appended; false when malformed.
bool WriteOutpointTxid(std::vector<uint8_t>& out, const std::string& txid) {
  std::vector<uint8_t> bytes = HexToBytes(txid);
  // Checked before anything is appended, so a malformed txid leaves out as it was.
  if (bytes.size() != 32) return false;
  out.insert(out.end(), bytes.rbegin(), bytes.rend());
  return true;
}

void WriteOutputs(std::vector<uint8_t>& out, const std::vector<TxOutput>& outputs) {
  for (const TxOutput& output : outputs) {
    WriteU64Le(out, static_cast<uint64_t>(output.value));
    WriteCompactSize(out, output.script.size());
    out.insert(out.end(), output.script.begin(), output.script.end());
  }
}

// A cursor over raw transaction bytes; any read past the end clears ok.
struct ByteReader {
  const std::vector<uint8_t>& bytes;
  size_t at = 0;
  bool ok = true;

  uint64_t Le(size_t n) {
    // at never passes bytes.size(), so the subtraction cannot wrap. After a failure every later
    // read gives 0 and the cursor stays put.
    if (!ok || bytes.size() - at < n) {
      ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(bytes[at + i]) << (8 * i);
    at += n;
    return v;
  }
  uint64_t CompactSize() {
    const uint64_t first = Le(1);
    // The bytes FD 2C 01 read as 0x012C = 300. When the first byte is missing, Le gives 0 and the
    // result is 0 with ok cleared.
    return first == 0xFD ? Le(2) : first == 0xFE ? Le(4) : first == 0xFF ? Le(8) : first;
  }
  // Skips n bytes, or gives them in out when out is not null.
  void Take(uint64_t n, std::vector<uint8_t>* out) {
    // n is a 64-bit length taken from the data; comparing it with the bytes left, rather than
    // adding it to at, keeps a huge value from wrapping past the check.
    if (!ok || bytes.size() - at < n) {
      ok = false;
      return;
    }
    if (out) out->assign(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n));
    at += static_cast<size_t>(n);
  }
};

}  // namespace

void WriteU32Le(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void WriteU64Le(std::vector<uint8_t>& out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// 252 is written as FC, 253 as FD FD 00 and 65536 as FE 00 00 01 00. CompactSizeLength has the
// same thresholds and must change together with this.
void WriteCompactSize(std::vector<uint8_t>& out, uint64_t n) {
  if (n < 0xFD) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n <= 0xFFFF) {
    out.push_back(0xFD);
    out.push_back(static_cast<uint8_t>(n));
    out.push_back(static_cast<uint8_t>(n >> 8));
  } else if (n <= 0xFFFFFFFFu) {
    out.push_back(0xFE);
    WriteU32Le(out, static_cast<uint32_t>(n));
  } else {
    out.push_back(0xFF);
    WriteU64Le(out, n);
  }
}

void WritePushData(std::vector<uint8_t>& out, const uint8_t* data, size_t length) {
  // Lengths up to 75 are their own push opcode; 0x4C (76) is already OP_PUSHDATA1, so 76 bytes are
  // pushed as 4C 4C and the data.
  if (length < 0x4C) {
    out.push_back(static_cast<uint8_t>(length));
  } else if (length < 256) {
    out.push_back(0x4C);
    out.push_back(static_cast<uint8_t>(length));
  } else if (length <= 0xFFFF) {
    out.push_back(0x4D);
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(length >> 8));
  } else {
    out.push_back(0x4E);
    WriteU32Le(out, static_cast<uint32_t>(length));
  }
  if (length > 0) out.insert(out.end(), data, data + length);
}

std::vector<uint8_t> SerializeTransaction(const std::vector<InputRecord>& inputs,
                                          const std::vector<TxOutput>& outputs, bool estimate) {
  std::vector<uint8_t> tx;
  // The reservation only saves regrowth; the bytes written do not depend on it.
  size_t reserve = 10 + 9 * 2;
  for (const InputRecord& input : inputs) reserve += 41 + 9 + std::max(input.scriptSig.size(), kEstimatedScriptSig);
  for (const TxOutput& output : outputs) reserve += 17 + output.script.size();
  tx.reserve(reserve);

  WriteU32Le(tx, kVersion);
  WriteCompactSize(tx, inputs.size());
  for (const InputRecord& input : inputs) {
    // Drops the partly written transaction, so a caller sees either a whole one or nothing.
    if (!WriteOutpointTxid(tx, input.txid)) return {};
    WriteU32Le(tx, input.vout);
    if (estimate) {
      // The placeholder ignores input.scriptSig, so the estimate is the same before and after
      // signing.
      WriteCompactSize(tx, kEstimatedScriptSig);
      tx.insert(tx.end(), kEstimatedScriptSig, 0);
    } else {
      WriteCompactSize(tx, input.scriptSig.size());
      tx.insert(tx.end(), input.scriptSig.begin(), input.scriptSig.end());
    }
    WriteU32Le(tx, kSequence);
  }
  WriteCompactSize(tx, outputs.size());
  WriteOutputs(tx, outputs);
  WriteU32Le(tx, kLockTime);
  return tx;
}

size_t CompactSizeLength(uint64_t n) { return n < 0xFD ? 1 : n <= 0xFFFF ? 3 : n <= 0xFFFFFFFFu ? 5 : 9; }

size_t EstimatedTransactionSize(size_t inputCount, const std::vector<TxOutput>& outputs) {
  // One input and one output with a 25-byte script give 4 + 1 + 148 + 1 + 4 = 158, and the loop
  // adds 8 + 1 + 25 = 34, so 192 bytes.
  size_t size = 4 + CompactSizeLength(inputCount) + ESTIMATED_INPUT_SIZE * inputCount + CompactSizeLength(outputs.size()) + 4;
  for (const TxOutput& output : outputs) size += 8 + CompactSizeLength(output.script.size()) + output.script.size();
  return size;
}

std::string TransactionIdHex(const std::vector<uint8_t>& raw) {
  uint8_t hash[32];
  if (!DoubleSha256(raw.data(), raw.size(), hash)) return "";
  // The hash comes in internal order; txids are shown reversed, the order that WriteOutpointTxid
  // turns back.
  std::reverse(hash, hash + 32);
  return BytesToHex(hash, 32);
}

bool ReadTransactionOutputs(const std::vector<uint8_t>& raw, std::vector<TxOutput>& outputs) {
  outputs.clear();
  ByteReader r{raw};
  r.Le(4);  // version
  const uint64_t inputs = r.CompactSize();
  // The count comes from the data, so the loop also stops at the first failed read instead of
  // running to a false count.
  for (uint64_t i = 0; i < inputs && r.ok; ++i) {
    r.Take(36, nullptr);  // previous txid and vout
    // The length is read while the argument is evaluated, so the cursor already stands on the
    // script when Take starts.
    r.Take(r.CompactSize(), nullptr);
    r.Le(4);  // sequence
  }
  const uint64_t count = r.CompactSize();
  for (uint64_t i = 0; i < count && r.ok; ++i) {
    TxOutput output;
    output.value = static_cast<int64_t>(r.Le(8));
    r.Take(r.CompactSize(), &output.script);
    if (r.ok) outputs.push_back(std::move(output));
  }
  r.Le(4);  // lock time
  // Bytes left over after the lock time fail the read too, and the outputs gathered so far are
  // dropped.
  if (!r.ok || r.at != raw.size()) {
    outputs.clear();
    return false;
  }
  return true;
}

bool ComputeSighashHashes(const std::vector<InputRecord>& inputs, const std::vector<TxOutput>& outputs,
                          SighashHashes& hashes) {
  std::vector<uint8_t> prevouts;
  std::vector<uint8_t> sequences;
  std::vector<uint8_t> outputsData;
  prevouts.reserve(inputs.size() * 36);
  sequences.reserve(inputs.size() * 4);
  // The order of inputs here must be the order they are serialised in, because hashPrevouts covers
  // all outpoints as one run of bytes.
  for (const InputRecord& input : inputs) {
    if (!WriteOutpointTxid(prevouts, input.txid)) return false;
    WriteU32Le(prevouts, input.vout);
    WriteU32Le(sequences, kSequence);
  }
  WriteOutputs(outputsData, outputs);
  return DoubleSha256(prevouts.data(), prevouts.size(), hashes.hashPrevouts) &&
         DoubleSha256(sequences.data(), sequences.size(), hashes.hashSequence) &&
         DoubleSha256(outputsData.data(), outputsData.size(), hashes.hashOutputs);
}

std::vector<uint8_t> SighashPreimage(const SighashHashes& hashes, const InputRecord& input,
                                     const uint8_t scriptHash160[20]) {
  std::vector<uint8_t> scriptCode =
      input.lockingScript.empty() ? P2pkhScript(scriptHash160) : input.lockingScript;
  std::vector<uint8_t> preimage;
  preimage.reserve(4 + 32 + 32 + 36 + 9 + scriptCode.size() + 8 + 4 + 32 + 4 + 4);
  WriteU32Le(preimage, kVersion);
  preimage.insert(preimage.end(), hashes.hashPrevouts, hashes.hashPrevouts + 32);
  preimage.insert(preimage.end(), hashes.hashSequence, hashes.hashSequence + 32);
  if (!WriteOutpointTxid(preimage, input.txid)) return {};
  WriteU32Le(preimage, input.vout);
  WriteCompactSize(preimage, scriptCode.size());
  preimage.insert(preimage.end(), scriptCode.begin(), scriptCode.end());
  // The amount is signed although the transaction's inputs do not carry it, so a wrong input.value
  // yields a signature the network rejects.
  WriteU64Le(preimage, static_cast<uint64_t>(input.value));
  WriteU32Le(preimage, kSequence);
  preimage.insert(preimage.end(), hashes.hashOutputs, hashes.hashOutputs + 32);
  WriteU32Le(preimage, kLockTime);
  WriteU32Le(preimage, kSighashAllForkId);
  return preimage;
}

bool SignInputWithHashes(InputRecord& input, const SighashHashes& hashes, const uint8_t scriptHash160[20],
                         const std::string& privHex, const std::string& pubHex) {
  std::vector<uint8_t> preimage = SighashPreimage(hashes, input, scriptHash160);
  uint8_t digest[32];
  if (preimage.empty() || !DoubleSha256(preimage.data(), preimage.size(), digest)) return false;
  std::vector<uint8_t> pub = HexToBytes(pubHex);
  std::vector<uint8_t> signature;
  if (!EcdsaSignDigest(privHex, digest, signature)) return false;
  // The signature carries the type as the single byte 41, while the preimage ends with it as four
  // bytes, 41 00 00 00.
  signature.push_back(static_cast<uint8_t>(kSighashAllForkId));
  // Cleared only once a signature exists, which keeps the old script when signing fails.
  input.scriptSig.clear();
  WritePushData(input.scriptSig, signature.data(), signature.size());
  WritePushData(input.scriptSig, pub.data(), pub.size());
  return true;
}

bool SignInput(InputRecord& input, const std::vector<InputRecord>& inputs, const std::vector<TxOutput>& outputs,
               const uint8_t scriptHash160[20], const std::string& privHex, const std::string& pubHex) {
  // No scriptSig enters these hashes, so inputs can be signed one after another without spoiling
  // earlier signatures. Each call hashes the whole transaction again.
  SighashHashes hashes;
  if (!ComputeSighashHashes(inputs, outputs, hashes)) return false;
  return SignInputWithHashes(input, hashes, scriptHash160, privHex, pubHex);
}
