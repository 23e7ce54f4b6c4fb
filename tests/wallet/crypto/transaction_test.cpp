/*
 * Tests how transactions are turned into bytes, measured and signed. The low-level writers come
 * first, then SerializeTransaction in its two modes, real and estimate, and then the digest that a
 * signature covers. Signing computes hashes shared by the whole transaction, builds a preimage for
 * one input, and stores signature and public key in that input's scriptSig. The size tests tie
 * these together: an estimate made before signing has to match the longest signed result, because
 * it is made before any signature exists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/openssl_check.h"
#include "wallet/crypto/base58.h"
#include "wallet/crypto/hashes.h"
#include "wallet/crypto/hex.h"
#include "wallet/crypto/keys.h"
#include "wallet/crypto/transaction.h"

namespace {

std::string Hex(const std::vector<uint8_t>& bytes) { return BytesToHex(bytes.data(), bytes.size()); }

TEST(Writers, CompactSizeBoundaries) {
  struct Case {
    uint64_t n;
    const char* bytes;
  };
  // Each pair sits on both sides of a change of form. Up to 252 the number is its own byte; then
  // fd, fe and ff announce 2, 4 and 8 little-endian bytes, so 65536 is fe 00 00 01 00.
  const Case cases[] = {{0, "00"},
                        {252, "fc"},
                        {253, "fdfd00"},
                        {65535, "fdffff"},
                        {65536, "fe00000100"},
                        {0xFFFFFFFFull, "feffffffff"},
                        {0x100000000ull, "ff0000000001000000"}};
  for (const Case& c : cases) {
    // The byte already present has to survive, which shows that the writer appends.
    std::vector<uint8_t> out = {0xEE};
    WriteCompactSize(out, c.n);
    EXPECT_EQ(Hex(out), std::string("ee") + c.bytes) << c.n;
  }
}

TEST(Writers, PushDataPrefixes) {
  struct Case {
    size_t length;
    const char* prefix;
  };
  // Up to 75 the length itself is the opcode. From 76 on, 4c, 4d and 4e announce a length of 1, 2
  // or 4 little-endian bytes: 76 becomes 4c 4c, and 256 becomes 4d 00 01.
  const Case cases[] = {{0, "00"},       {1, "01"},         {75, "4b"},         {76, "4c4c"},
                        {255, "4cff"},   {256, "4d0001"},   {65535, "4dffff"},  {65536, "4e00000100"}};
  for (const Case& c : cases) {
    std::vector<uint8_t> data(c.length, 0x5A);
    std::vector<uint8_t> out;
    WritePushData(out, data.data(), data.size());
    const size_t prefixLength = std::string(c.prefix).size() / 2;
    ASSERT_EQ(out.size(), prefixLength + c.length);
    EXPECT_EQ(BytesToHex(out.data(), prefixLength), c.prefix) << c.length;
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + prefixLength, out.end()), data);
  }
}

TEST(Writers, LittleEndianIntegers) {
  std::vector<uint8_t> out;
  WriteU32Le(out, 0x01020304u);
  WriteU64Le(out, 0x1122334455667788ull);
  // Four bytes and then eight, each least significant first, with no padding between them.
  EXPECT_EQ(Hex(out), "040302018877665544332211");
}

// Sets only what identifies and values the spent output. The scripts keep their defaults until a
// test or SignInput fills them.
InputRecord Input(const std::string& txid, uint32_t vout, int64_t value) {
  InputRecord input;
  input.txid = txid;
  input.vout = vout;
  input.value = value;
  return input;
}

const char kTxid[] = "9f96ade4b41d5433f4eda31e1738ec2b36f6e7d1420d94a6af99801a88f7f7ff";

TEST(Serialize, WireLayoutOfOneInputAndOneOutput) {
  // The value 1000 does not appear in the expected bytes: the wire format has no field for the
  // amount of an input. It matters only for the signature digest.
  InputRecord input = Input(kTxid, 2, 1000);
  input.scriptSig = {0xAB, 0xCD, 0xEF};
  TxOutput output{0x0102030405LL, {0x51, 0x52}};
  // Of the size checked below, 10 is version 4, two counts of 1 each and lock time 4. The 40 is an
  // outpoint of 36 and a sequence of 4, and the 1 after it is the length byte of the unlocking
  // script.
  std::vector<uint8_t> tx = SerializeTransaction({input}, {output}, false);
  EXPECT_EQ(Hex(tx),
            "01000000"
            "01"
            "fff7f7881a8099afa6940d42d1e7f6362bec38171ea3edf433541db4e4ad969f"  // txid reversed
            "02000000"
            "03abcdef"
            "ffffffff"
            "01"
            "0504030201000000"
            "025152"
            "00000000");
  // 10 + 40 + 1 + L + B, with L = 3 and B = 8 + 1 + 2.
  EXPECT_EQ(tx.size(), 10u + 40 + 1 + 3 + 11);
}

TEST(Serialize, EstimateWritesA107ByteUnlockingScriptPerInput) {
  std::vector<InputRecord> inputs;
  for (uint32_t i = 0; i < 3; ++i) inputs.push_back(Input(kTxid, i, 5000));
  inputs[1].scriptSig.assign(300, 0x01);  // what a record holds does not matter
  std::vector<TxOutput> outputs = {{4000, std::vector<uint8_t>(25, 0x76)}};
  std::vector<InputRecord> bare = inputs;
  // The real mode writes the scripts it finds, so they are emptied here to give a base size that
  // the estimate can be compared with.
  for (InputRecord& input : bare) input.scriptSig.clear();
  std::vector<uint8_t> estimate = SerializeTransaction(inputs, outputs, true);
  std::vector<uint8_t> empty = SerializeTransaction(bare, outputs, false);
  ASSERT_FALSE(empty.empty());
  // The difference is exactly 107 per input because a length of 107 and a length of 0 both fit in
  // a single byte.
  EXPECT_EQ(estimate.size(), empty.size() + 107 * 3);
}

TEST(Serialize, CountedEstimateSizeEqualsTheWrittenEstimate) {
  // Input and output counts on both sides of the CompactSize step at 253, and a script that needs a
  // three-byte length.
  const std::vector<uint8_t> p2pkh(25, 0x76), data(300, 0x41);
  // From 252 to 253 entries the count itself grows from one byte to three, an error of two bytes
  // if it were overlooked.
  for (size_t inputs : {0u, 1u, 2u, 252u, 253u, 254u, 700u}) {
    for (size_t outputs : {0u, 1u, 3u, 252u, 253u}) {
      std::vector<InputRecord> in;
      for (size_t i = 0; i < inputs; ++i) in.push_back(Input(kTxid, static_cast<uint32_t>(i), 1));
      std::vector<TxOutput> out;
      // Only the second output carries the long script, so it occurs in the runs with three or
      // more outputs. It takes 8 + 3 + 300 = 311 bytes, a normal one 8 + 1 + 25 = 34.
      for (size_t i = 0; i < outputs; ++i) out.push_back({1, i == 1 ? data : p2pkh});
      EXPECT_EQ(EstimatedTransactionSize(inputs, out), SerializeTransaction(in, out, true).size())
          << inputs << " inputs, " << outputs << " outputs";
    }
  }
}

TEST(Serialize, MalformedTxidGivesEmptyInBothModes) {
  const std::string good = kTxid;
  for (const std::string& txid : {good.substr(1), good + "0", good.substr(2), "zz" + good.substr(2), std::string()}) {
    // The bad txid comes second, after a valid input. What was already written for the first must
    // not come back as a truncated transaction.
    std::vector<InputRecord> inputs = {Input(kTxid, 0, 1), Input(txid, 1, 1)};
    std::vector<TxOutput> outputs = {{1, {0x51}}};
    EXPECT_TRUE(SerializeTransaction(inputs, outputs, false).empty()) << txid;
    EXPECT_TRUE(SerializeTransaction(inputs, outputs, true).empty()) << txid;
    SighashHashes hashes;
    // The hash computation has to refuse the same txids, or an input could be signed for a
    // transaction that cannot be serialised.
    EXPECT_FALSE(ComputeSighashHashes(inputs, outputs, hashes));
  }
}

// The native P2WPKH example of BIP143: its two prevouts and two outputs, and the key of its second input.
const char kExampleTxid0[] = "9f96ade4b41d5433f4eda31e1738ec2b36f6e7d1420d94a6af99801a88f7f7ff";
const char kExampleTxid1[] = "8ac60eb9575db5b2d987e29f301b5b819ea83a5c6579d282d189cc04b8e151ef";
const char kExamplePriv[] = "619c335025c7f4012e556c2a58b2506e30b8511b53ade95ea316fd8c3286feb9";
const char kExamplePub[] = "025476c2e83188368da1ff3e292e7acafcdb3566bb0ad253f62fc70f07aeee6357";

struct Example {
  std::vector<InputRecord> inputs;
  std::vector<TxOutput> outputs;
  std::vector<uint8_t> hash160;
};

// Returns a new copy each time, so a test may change scripts in it without affecting the others.
Example BuildExample() {
  Example e;
  e.inputs = {Input(kExampleTxid0, 0, 625000000), Input(kExampleTxid1, 1, 600000000)};
  e.outputs = {{112340000, HexToBytes("76a9148280b37df378db99f66f85c95a783a76ac7a6d5988ac")},
               {223450000, HexToBytes("76a9143bde42dbee7e4dbe6a21b2d50ce2f0167faa815988ac")}};
  e.hash160 = HexToBytes("1d0f172a0ecb48aee1be1f2687d2963ae33f71a1");
  return e;
}

TEST(Sighash, Bip143ExampleHashesAndForkIdPreimage) {
  Example e = BuildExample();
  SighashHashes hashes;
  // These three hashes cover all inputs and outputs, so they are computed once per transaction and
  // reused for each input.
  ASSERT_TRUE(ComputeSighashHashes(e.inputs, e.outputs, hashes));
  // hashPrevouts and hashOutputs as the BIP publishes them.
  EXPECT_EQ(BytesToHex(hashes.hashPrevouts, 32), "96b827c8483d4e9b96712b6713a7b68d6e8003a781feba36c31143470b4efd37");
  EXPECT_EQ(BytesToHex(hashes.hashOutputs, 32), "863ef3e1a92afbfdb97f31ad0fc7683ee943e9abcf2501590ff8f6551f47e5e5");
  // Every sequence here is final: double SHA-256 of two FF FF FF FF.
  EXPECT_EQ(BytesToHex(hashes.hashSequence, 32), "752adad0a7b9ceca853768aebb6965eca126a62965f698a0c1bc43d83db632ad");

  // The published preimage of the second input, with final sequences, lock time 0 and type 0x41.
  std::vector<uint8_t> preimage = SighashPreimage(hashes, e.inputs[1], e.hash160.data());
  // The amount being spent is part of what is signed: 600000000 is 0x23C34600, which gives
  // 0046c32300000000. The script code carries its length 0x19 (25) in front, and the type 0x41 is
  // widened to four bytes. In all 182 bytes.
  EXPECT_EQ(Hex(preimage),
            "01000000"
            "96b827c8483d4e9b96712b6713a7b68d6e8003a781feba36c31143470b4efd37"
            "752adad0a7b9ceca853768aebb6965eca126a62965f698a0c1bc43d83db632ad"
            "ef51e1b804cc89d182d279655c3aa89e815b1b309fe287d9b2b55d57b90ec68a01000000"
            "1976a9141d0f172a0ecb48aee1be1f2687d2963ae33f71a188ac"
            "0046c32300000000"
            "ffffffff"
            "863ef3e1a92afbfdb97f31ad0fc7683ee943e9abcf2501590ff8f6551f47e5e5"
            "00000000"
            "41000000");
}

TEST(Sighash, LockingScriptOfTheInputIsTheScriptCode) {
  Example e = BuildExample();
  SighashHashes hashes;
  ASSERT_TRUE(ComputeSighashHashes(e.inputs, e.outputs, hashes));
  const std::vector<uint8_t> otherHash = HexToBytes("8280b37df378db99f66f85c95a783a76ac7a6d59");
  // This script pays to a different hash from the one passed below, so the digest shows which of
  // the two was used.
  e.inputs[0].lockingScript = P2pkhScript(otherHash.data());
  std::vector<uint8_t> preimage = SighashPreimage(hashes, e.inputs[0], e.hash160.data());
  uint8_t digest[32];
  ASSERT_TRUE(DoubleSha256(preimage.data(), preimage.size(), digest));
  // Computed by an independent implementation of the digest.
  EXPECT_EQ(BytesToHex(digest, 32), "53b91e2c8d2be9e0814d01210e7bfc2d9fc7642346f37ab0401ecc84f5d40661");
}

// Splits a P2PKH scriptSig into its two pushes; false unless it is exactly two direct pushes.
bool SplitScriptSig(const std::vector<uint8_t>& script, std::vector<uint8_t>& sig, std::vector<uint8_t>& pub) {
  // The size check guarantees that the length byte of the second push exists before it is read
  // below. Values from 0x4C on are not direct pushes.
  if (script.empty() || script[0] >= 0x4C || script.size() < 1u + script[0] + 1) return false;
  sig.assign(script.begin() + 1, script.begin() + 1 + script[0]);
  // Position of the second length byte. With a signature of 72 bytes, type byte included, it is
  // 73, and the whole script has 73 + 1 + 33 = 107 bytes.
  size_t at = 1 + script[0];
  // Equality and not "at least", so that trailing bytes after the public key are refused.
  if (script[at] >= 0x4C || script.size() != at + 1 + script[at]) return false;
  pub.assign(script.begin() + at + 1, script.end());
  return true;
}

TEST(SignInput, SignsTheForkIdDigestAndReplacesTheScriptSig) {
  Example e = BuildExample();
  // The digest of the second input, computed by an independent implementation.
  const std::vector<uint8_t> digest = HexToBytes("03ef6cf6c58c8b2f736e2f0834902707b7a3365c0394499643b20c6add4988f0");
  e.inputs[1].scriptSig = {0x01, 0x02};
  std::vector<uint8_t> first;
  // The second round signs an input that already carries a signature. The digest does not cover
  // any scriptSig, so the same expected digest holds for both rounds.
  for (int round = 0; round < 2; ++round) {
    // The input being signed is also an element of the vector passed beside it, so its scriptSig
    // changes inside that vector too.
    ASSERT_TRUE(SignInput(e.inputs[1], e.inputs, e.outputs, e.hash160.data(), kExamplePriv, kExamplePub));
    std::vector<uint8_t> sig, pub;
    ASSERT_TRUE(SplitScriptSig(e.inputs[1].scriptSig, sig, pub)) << Hex(e.inputs[1].scriptSig);
    EXPECT_EQ(Hex(pub), kExamplePub);
    ASSERT_EQ(sig.back(), 0x41);
    // The type byte follows the DER signature and is not part of it, so it is removed before the
    // verifier sees the rest.
    sig.pop_back();
    EXPECT_TRUE(DerHasLowS(sig));
    EXPECT_TRUE(OpensslVerifyDer(pub, digest.data(), sig));
    if (round == 0) first = e.inputs[1].scriptSig;
  }
  EXPECT_NE(e.inputs[1].scriptSig, first) << "a fresh signature, not the old one kept or appended to";
}

TEST(SignInput, FailedSigningLeavesTheScriptSig) {
  Example e = BuildExample();
  e.inputs[1].scriptSig = {0x01, 0x02};
  // "abcd" is valid hex but only two bytes, so the signing itself fails after the inputs and
  // outputs have been accepted.
  EXPECT_FALSE(SignInput(e.inputs[1], e.inputs, e.outputs, e.hash160.data(), "abcd", kExamplePub));
  EXPECT_EQ(e.inputs[1].scriptSig, (std::vector<uint8_t>{0x01, 0x02}));
}

// Signs every input; an unlocking script is 107 bytes when the DER r needs its sign byte, so
// inputs are signed again (a fresh nonce each time) until each takes 107 bytes.
void SignAllAt107(std::vector<InputRecord>& inputs, const std::vector<TxOutput>& outputs, const uint8_t* hash160) {
  SighashHashes hashes;
  // One set of hashes serves every input and every retry, because storing a scriptSig does not
  // change what they cover. A failed ASSERT here leaves only this helper, and the calling test
  // goes on.
  ASSERT_TRUE(ComputeSighashHashes(inputs, outputs, hashes));
  for (InputRecord& input : inputs) {
    // About half of all signatures have an r that needs the sign byte, so 64 misses in a row are
    // practically impossible.
    for (int tries = 0; tries < 64; ++tries) {
      ASSERT_TRUE(SignInputWithHashes(input, hashes, hash160, kExamplePriv, kExamplePub));
      ASSERT_LE(input.scriptSig.size(), 107u) << "an estimate must never undercount";
      if (input.scriptSig.size() == 107) break;
    }
    // Catches the case where the loop ran out of tries without reaching the full length.
    ASSERT_EQ(input.scriptSig.size(), 107u);
  }
}

TEST(Serialize, EstimateLengthEqualsTheSignedLength) {
  Example e = BuildExample();
  for (size_t count : {1u, 2u, 50u}) {
    std::vector<InputRecord> inputs;
    // The txids alternate and the output index grows, so no two inputs spend the same output.
    for (size_t i = 0; i < count; ++i) inputs.push_back(Input(i % 2 ? kExampleTxid1 : kExampleTxid0, i, 1000 + i));
    // Taken while the inputs are still unsigned, as it would be when a fee has to be set before
    // signing.
    std::vector<uint8_t> estimate = SerializeTransaction(inputs, e.outputs, true);
    SignAllAt107(inputs, e.outputs, e.hash160.data());
    std::vector<uint8_t> signedTx = SerializeTransaction(inputs, e.outputs, false);
    ASSERT_FALSE(estimate.empty());
    EXPECT_EQ(estimate.size(), signedTx.size()) << count << " inputs";
  }
}

}  // namespace
