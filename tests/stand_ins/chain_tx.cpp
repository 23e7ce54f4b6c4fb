/*
 * Decodes raw transaction bytes into a Tx, converts between P2PKH scripts and addresses, and
 * checks the signature of a spend. To check spends, a caller parses the transaction, computes its
 * shared hashes once with ComputeBip143Hashes, and passes them to VerifyP2pkhSpend with the script
 * and value of the output being spent. Txids are kept as reversed hex for display, so they are
 * turned back into wire order before they are hashed. The functions share constants but no
 * changing state, so calls do not affect one another.
 */
#include "tests/stand_ins/chain_tx.h"

#include "tests/support/openssl_check.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace stand_in::chain {
namespace {

// The ALL type 0x01 with the FORKID bit 0x40. It is both the last byte of a signature push and,
// widened to four bytes, the end of the signed preimage.
constexpr uint8_t kSighashAllForkId = 0x41;
// A character's position is its digit value, so '1' is 0 and 'z' is 57; the order must not change.
const char kBase58[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

void Sha256(const uint8_t* data, size_t length, uint8_t out[32]) {
  unsigned int n = 0;
  EVP_Digest(data, length, out, &n, EVP_sha256(), nullptr);
}

void Sha256d(const uint8_t* data, size_t length, uint8_t out[32]) {
  uint8_t first[32];
  Sha256(data, length, first);
  Sha256(first, 32, out);
}

void Sha256d(const std::vector<uint8_t>& bytes, uint8_t out[32]) { Sha256d(bytes.data(), bytes.size(), out); }

// SHA-256 followed by RIPEMD-160. The 20 bytes are what a P2PKH script holds at offsets 3 to 22.
void Hash160(const uint8_t* data, size_t length, uint8_t out[20]) {
  uint8_t first[32];
  Sha256(data, length, first);
  unsigned int n = 0;
  EVP_MD* ripemd = EVP_MD_fetch(nullptr, "RIPEMD160", nullptr);
  EVP_Digest(first, 32, out, &n, ripemd, nullptr);
  EVP_MD_free(ripemd);
}

// A cursor over bytes it does not own: the vector must outlive it. Once ok is false it stays
// false, and later reads give zero or empty without moving the cursor, so a caller may read
// several fields before testing it.
struct Reader {
  const std::vector<uint8_t>& bytes;
  size_t at = 0;
  bool ok = true;

  bool Has(size_t n) {
    // Subtracting from the size cannot wrap, because at does not pass the end; at + n could
    // overflow for a large n.
    if (!ok || bytes.size() - at < n) ok = false;
    return ok;
  }
  uint64_t Le(int n) {
    if (!Has(static_cast<size_t>(n))) return 0;
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(bytes[at + i]) << (8 * i);
    at += static_cast<size_t>(n);
    return v;
  }
  // One byte holds values up to 0xFC; FD, FE and FF announce 2, 4 or 8 little-endian bytes. For
  // example FD 2C 01 reads as 0x012C, which is 300.
  uint64_t CompactSize() {
    const uint64_t first = Le(1);
    if (first == 0xFD) return Le(2);
    if (first == 0xFE) return Le(4);
    if (first == 0xFF) return Le(8);
    return first;
  }
  std::vector<uint8_t> Bytes(uint64_t n) {
    // The full 64-bit count is compared first, so the cast to size_t cannot cut a huge count down
    // to a small one.
    if (n > bytes.size() || !Has(static_cast<size_t>(n))) return {};
    std::vector<uint8_t> out(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n));
    at += static_cast<size_t>(n);
    return out;
  }
};

void PutLe(std::vector<uint8_t>& out, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Picks the shortest form that holds n: 252 becomes FC, 253 becomes FD FD 00 and 300 becomes FD 2C
// 01. The txid and signature hashes cover these bytes, so the form matters.
void PutCompactSize(std::vector<uint8_t>& out, uint64_t n) {
  if (n < 0xFD) {
    PutLe(out, n, 1);
  } else if (n <= 0xFFFF) {
    out.push_back(0xFD);
    PutLe(out, n, 2);
  } else if (n <= 0xFFFFFFFFu) {
    out.push_back(0xFE);
    PutLe(out, n, 4);
  } else {
    out.push_back(0xFF);
    PutLe(out, n, 8);
  }
}

// The pushes of a push-only script; false when an opcode is not a data push or a push runs past the end.
bool ReadPushes(const std::vector<uint8_t>& script, size_t from, std::vector<std::vector<uint8_t>>& pushes) {
  size_t i = from;
  while (i < script.size()) {
    const uint8_t op = script[i++];
    size_t length = 0;
    // Opcodes 0x01 to 0x4B are themselves the length of the data that follows.
    if (op >= 0x01 && op <= 0x4B) {
      length = op;
    } else if (op == 0x4C || op == 0x4D || op == 0x4E) {
      // These three opcodes are followed by a little-endian length of 1, 2 or 4 bytes: 4D 2C 01
      // announces 300 bytes of data.
      const size_t width = op == 0x4C ? 1 : op == 0x4D ? 2 : 4;
      if (script.size() - i < width) return false;
      for (size_t k = 0; k < width; ++k) length |= static_cast<size_t>(script[i + k]) << (8 * k);
      i += width;
    } else if (op != 0x00) {
      return false;
    }
    // Opcode 0x00 arrives here with length 0 and adds an empty push. When this test fails, the
    // pushes read so far stay in the vector, so a caller must look at the result first.
    if (script.size() - i < length) return false;
    pushes.emplace_back(script.begin() + static_cast<long>(i), script.begin() + static_cast<long>(i + length));
    i += length;
  }
  return true;
}

// Accepts 0x6A at the start or after one 0x00. The script 00 6A 02 68 69 gives the data 68 69.
// isData is set before the pushes are read, so a data output with no pushes or broken ones still
// counts as data, with data left empty.
void ReadDataOutput(TxOut& out) {
  const std::vector<uint8_t>& s = out.script;
  size_t at = 0;
  if (!s.empty() && s[0] == 0x00) at = 1;
  if (at >= s.size() || s[at] != 0x6A) return;
  out.isData = true;
  std::vector<std::vector<uint8_t>> pushes;
  if (ReadPushes(s, at + 1, pushes) && !pushes.empty()) out.data = pushes.front();
}

// Builds the number by multiplying the bytes so far by 58 and adding the next digit, then splits
// off and compares the four checksum bytes. On failure out may hold leftovers, so it is meaningful
// only when true is returned.
bool Base58CheckDecode(const std::string& text, std::vector<uint8_t>& out) {
  std::vector<uint8_t> number;  // big-endian
  for (char c : text) {
    const char* p = std::strchr(kBase58, c);
    // strchr also finds the terminating zero of the alphabet, so a zero character in the text has
    // to be refused separately.
    if (c == '\0' || p == nullptr) return false;
    int carry = static_cast<int>(p - kBase58);
    for (auto it = number.rbegin(); it != number.rend(); ++it) {
      carry += 58 * *it;
      *it = static_cast<uint8_t>(carry & 0xFF);
      carry >>= 8;
    }
    while (carry > 0) {
      number.insert(number.begin(), static_cast<uint8_t>(carry & 0xFF));
      carry >>= 8;
    }
  }
  // Leading '1' digits add nothing to the number, yet each stands for one zero byte. Without this
  // step the 0x00 version byte of an address would be lost.
  size_t zeros = 0;
  while (zeros < text.size() && text[zeros] == '1') ++zeros;
  out.assign(zeros, 0);
  out.insert(out.end(), number.begin(), number.end());
  // Four checksum bytes need at least one payload byte before them; this also keeps the
  // subtraction below from wrapping.
  if (out.size() < 5) return false;
  uint8_t check[32];
  Sha256d(out.data(), out.size() - 4, check);
  if (!std::equal(check, check + 4, out.end() - 4)) return false;
  out.resize(out.size() - 4);
  return true;
}

// Takes the payload by value because the checksum is appended to it. Each byte multiplies the
// digits so far by 256 and adds itself: the bytes 01 00 give 256 = 4 * 58 + 24, stored as 24, 4
// and written in reverse as "5R".
std::string Base58CheckEncode(std::vector<uint8_t> payload) {
  uint8_t check[32];
  Sha256d(payload, check);
  payload.insert(payload.end(), check, check + 4);
  std::vector<uint8_t> digits;  // base 58, least significant first
  for (uint8_t byte : payload) {
    int carry = byte;
    for (uint8_t& d : digits) {
      carry += 256 * d;
      d = static_cast<uint8_t>(carry % 58);
      carry /= 58;
    }
    while (carry > 0) {
      digits.push_back(static_cast<uint8_t>(carry % 58));
      carry /= 58;
    }
  }
  std::string text;
  // Leading zero bytes produce no digits, so each is written as a '1', mirroring the decoder.
  for (size_t i = 0; i < payload.size() && payload[i] == 0; ++i) text.push_back('1');
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) text.push_back(kBase58[*it]);
  return text;
}

// Matches the one fixed layout: three opcode bytes, the last of them a push of 20 bytes, then the
// hash and two closing opcodes. The length is tested first, which keeps the indexing within
// bounds.
bool IsP2pkh(const std::vector<uint8_t>& s) {
  return s.size() == 25 && s[0] == 0x76 && s[1] == 0xA9 && s[2] == 0x14 && s[23] == 0x88 && s[24] == 0xAC;
}

void PutTxidInternal(std::vector<uint8_t>& out, const std::string& displayTxid) {
  const std::vector<uint8_t> bytes = Unhex(displayTxid);
  out.insert(out.end(), bytes.rbegin(), bytes.rend());
}

// The mandatory script failures, worded as a node words them.
std::string ScriptFailure(const std::string& what) { return "16: mandatory-script-verify-flag-failed (" + what + ")"; }

}  // namespace

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// An empty result stands for empty input as well as for bad input, so callers that must tell them
// apart have to check the text themselves.
std::vector<uint8_t> Unhex(const std::string& hex) {
  auto nibble = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return {};
  std::vector<uint8_t> out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    const int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return {};
    out[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return out;
}

std::string TxidOf(const std::vector<uint8_t>& raw) {
  uint8_t hash[32];
  Sha256d(raw, hash);
  std::reverse(hash, hash + 32);
  return Hex(std::vector<uint8_t>(hash, hash + 32));
}

// Clears tx first and fills raw and txid only at the end, so after a failure tx may hold some
// fields but has no txid.
bool ParseTx(const std::vector<uint8_t>& raw, Tx& tx, std::string& why) {
  tx = Tx{};
  Reader r{raw};
  tx.version = static_cast<uint32_t>(r.Le(4));
  const uint64_t inputCount = r.CompactSize();
  // Each input takes at least 41 bytes, each output 9: a count larger than the bytes is a lie.
  if (!r.ok || inputCount > raw.size() / 41) {
    why = "TX decode failed";
    return false;
  }
  for (uint64_t i = 0; i < inputCount && r.ok; ++i) {
    TxIn in;
    std::vector<uint8_t> prev = r.Bytes(32);
    std::reverse(prev.begin(), prev.end());
    in.prevTxid = Hex(prev);
    in.prevVout = static_cast<uint32_t>(r.Le(4));
    in.scriptSig = r.Bytes(r.CompactSize());
    in.sequence = static_cast<uint32_t>(r.Le(4));
    tx.inputs.push_back(std::move(in));
  }
  const uint64_t outputCount = r.CompactSize();
  if (!r.ok || outputCount > raw.size() / 9) {
    why = "TX decode failed";
    return false;
  }
  for (uint64_t i = 0; i < outputCount && r.ok; ++i) {
    TxOut out;
    out.value = static_cast<int64_t>(r.Le(8));
    out.script = r.Bytes(r.CompactSize());
    out.address = AddressOfScript(out.script);
    ReadDataOutput(out);
    tx.outputs.push_back(std::move(out));
  }
  tx.lockTime = static_cast<uint32_t>(r.Le(4));
  // The loops stop as soon as the reader's flag falls, so this test catches that case together
  // with bytes left over at the end.
  if (!r.ok || r.at != raw.size()) {
    why = "TX decode failed";
    return false;
  }
  tx.raw = raw;
  tx.txid = TxidOf(raw);
  return true;
}

std::vector<uint8_t> ScriptForAddress(const std::string& address) {
  std::vector<uint8_t> payload;
  // The payload is one version byte and the 20-byte hash. An address with another version gives an
  // empty script even when its checksum is right.
  if (!Base58CheckDecode(address, payload) || payload.size() != 21 || payload[0] != 0x00) return {};
  std::vector<uint8_t> script(25);
  script[0] = 0x76;
  script[1] = 0xA9;
  script[2] = 0x14;
  std::copy(payload.begin() + 1, payload.end(), script.begin() + 3);
  script[23] = 0x88;
  script[24] = 0xAC;
  return script;
}

std::string AddressOfScript(const std::vector<uint8_t>& script) {
  if (!IsP2pkh(script)) return "";
  std::vector<uint8_t> payload = {0x00};
  payload.insert(payload.end(), script.begin() + 3, script.begin() + 23);
  return Base58CheckEncode(payload);
}

// None of these hashes depends on which input is being checked, so computing them once avoids
// hashing the whole transaction again per input. Signature scripts are left out, since a signature
// cannot cover itself.
Bip143Hashes ComputeBip143Hashes(const Tx& tx) {
  Bip143Hashes hashes{};
  std::vector<uint8_t> prevouts, sequences, outputs;
  for (const TxIn& in : tx.inputs) {
    PutTxidInternal(prevouts, in.prevTxid);
    PutLe(prevouts, in.prevVout, 4);
    PutLe(sequences, in.sequence, 4);
  }
  for (const TxOut& out : tx.outputs) {
    PutLe(outputs, static_cast<uint64_t>(out.value), 8);
    PutCompactSize(outputs, out.script.size());
    outputs.insert(outputs.end(), out.script.begin(), out.script.end());
  }
  Sha256d(prevouts, hashes.hashPrevouts);
  Sha256d(sequences, hashes.hashSequence);
  Sha256d(outputs, hashes.hashOutputs);
  return hashes;
}

// index must be below the number of inputs, and hashes must come from this same tx. The checks run
// in a fixed order and the first failure sets why, so reordering them changes the reason reported
// for a spend with several faults.
bool VerifyP2pkhSpend(const Tx& tx, size_t index, const Bip143Hashes& hashes, const std::vector<uint8_t>& prevScript,
                      int64_t prevValue, std::string& why) {
  if (!IsP2pkh(prevScript)) {
    why = ScriptFailure("the stand-in checks P2PKH spends only");
    return false;
  }
  const TxIn& in = tx.inputs[index];
  std::vector<std::vector<uint8_t>> pushes;
  if (!ReadPushes(in.scriptSig, 0, pushes)) {
    why = ScriptFailure("Only push operators allowed in signatures");
    return false;
  }
  if (pushes.size() != 2) {
    why = ScriptFailure(pushes.size() < 2 ? "Operation not valid with the current stack size"
                                          : "Script did not clean its stack");
    return false;
  }
  const std::vector<uint8_t>& sigPush = pushes[0];
  const std::vector<uint8_t>& pub = pushes[1];
  uint8_t keyHash[20];
  Hash160(pub.data(), pub.size(), keyHash);
  // The key is compared before the signature is looked at, as the script itself does: a wrong key
  // with a bad signature reports the key.
  if (!std::equal(keyHash, keyHash + 20, prevScript.begin() + 3)) {
    why = ScriptFailure("Script failed an OP_EQUALVERIFY operation");
    return false;
  }
  if (sigPush.empty()) {
    why = ScriptFailure("Script evaluated without error but finished with a false/empty top stack element");
    return false;
  }
  // The bit is tested apart from the exact value to give the fitting reason: 0x01 fails here,
  // while 0xC1 passes here and fails the next test.
  if ((sigPush.back() & 0x40) == 0) {
    why = ScriptFailure("Signature must use SIGHASH_FORKID");
    return false;
  }
  if (sigPush.back() != kSighashAllForkId) {
    why = ScriptFailure("the stand-in checks SIGHASH_ALL|SIGHASH_FORKID only");
    return false;
  }
  const std::vector<uint8_t> der(sigPush.begin(), sigPush.end() - 1);
  // Strict DER: the signature must re-encode to the same bytes.
  const unsigned char* p = der.data();
  // Parsing moves p forward, so p must end exactly at the end of der, which rules out trailing
  // bytes. Encoding again then exposes looser encodings that the parser accepts.
  ECDSA_SIG* parsed = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
  bool strict = parsed != nullptr && p == der.data() + der.size();
  if (strict) {
    unsigned char* again = nullptr;
    const int n = i2d_ECDSA_SIG(parsed, &again);
    strict = n == static_cast<int>(der.size()) && std::memcmp(again, der.data(), der.size()) == 0;
    OPENSSL_free(again);
  }
  ECDSA_SIG_free(parsed);
  if (!strict) {
    why = ScriptFailure("Non-canonical DER signature");
    return false;
  }
  // For a valid S the curve order minus S verifies too. Accepting just the low one stops a third
  // party from changing the txid by swapping them.
  if (!DerHasLowS(der)) {
    why = ScriptFailure("Non-canonical signature: S value is unnecessarily high");
    return false;
  }
  if (pub.size() != 33 || (pub[0] != 0x02 && pub[0] != 0x03)) {
    if (pub.size() != 65 || pub[0] != 0x04) {
      why = ScriptFailure("Public key is neither compressed or uncompressed");
      return false;
    }
  }

  // The BIP143 field order and widths are fixed, and a change in any of them alters the digest.
  // With a 25-byte script the preimage is 182 bytes long.
  std::vector<uint8_t> preimage;
  PutLe(preimage, tx.version, 4);
  preimage.insert(preimage.end(), hashes.hashPrevouts, hashes.hashPrevouts + 32);
  preimage.insert(preimage.end(), hashes.hashSequence, hashes.hashSequence + 32);
  PutTxidInternal(preimage, in.prevTxid);
  PutLe(preimage, in.prevVout, 4);
  PutCompactSize(preimage, prevScript.size());
  preimage.insert(preimage.end(), prevScript.begin(), prevScript.end());
  // The spent amount is not part of the spending transaction, so it comes from the caller; a wrong
  // value makes a good signature fail.
  PutLe(preimage, static_cast<uint64_t>(prevValue), 8);
  PutLe(preimage, in.sequence, 4);
  preimage.insert(preimage.end(), hashes.hashOutputs, hashes.hashOutputs + 32);
  PutLe(preimage, tx.lockTime, 4);
  PutLe(preimage, kSighashAllForkId, 4);
  uint8_t digest[32];
  Sha256d(preimage, digest);
  if (!OpensslVerifyDer(pub, digest, der)) {
    why = ScriptFailure("Signature must be zero for failed CHECK(MULTI)SIG operation");
    return false;
  }
  return true;
}

std::vector<uint8_t> MakeFundingTx(const std::vector<TxOut>& outputs, uint64_t nonce) {
  std::vector<uint8_t> raw;
  PutLe(raw, 1, 4);
  PutCompactSize(raw, 1);
  // An all-zero txid with index 0xFFFFFFFF is the form of a coinbase input, which refers to no
  // earlier output.
  raw.insert(raw.end(), 32, 0x00);
  PutLe(raw, 0xFFFFFFFFu, 4);
  // The nonce is written as one 8-byte push, so the script is 9 bytes long and a different nonce
  // changes the hashed bytes.
  std::vector<uint8_t> scriptSig = {0x08};
  PutLe(scriptSig, nonce, 8);
  PutCompactSize(raw, scriptSig.size());
  raw.insert(raw.end(), scriptSig.begin(), scriptSig.end());
  PutLe(raw, 0xFFFFFFFFu, 4);
  PutCompactSize(raw, outputs.size());
  for (const TxOut& out : outputs) {
    PutLe(raw, static_cast<uint64_t>(out.value), 8);
    PutCompactSize(raw, out.script.size());
    raw.insert(raw.end(), out.script.begin(), out.script.end());
  }
  PutLe(raw, 0, 4);
  return raw;
}

}  // namespace stand_in::chain
