// The secp256k1 operations of the wallet in the two libraries side by side, each written directly against its
// library: a receive key's derivation (one BIP32 normal child: HMAC-SHA512, the tweak, the child's public key),
// an ECDSA signature with a low S in DER, and a verification of it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <secp256k1.h>

#include "wallet/crypto/hashes.h"
#include "wallet/crypto/hex.h"

namespace {

// Builds one parent key from fixed hex, then runs matching derive, sign and verify functions of
// OpenSSL and libsecp256k1 under the same loops. Both sides keep process-wide state made on first
// use: the curve group with its order and half order, and the library context. The parent is built
// before each timing loop, so decoding the hex is not measured. The verify loops also prepare
// their signature beforehand, and a final single pass compares the child keys of the two sides.
const char kParentKey[] = "619c335025c7f4012e556c2a58b2506e30b8511b53ade95ea316fd8c3286feb9";
const char kChainCode[] = "0c5ba2b7c2c5ab8ac0ae1d6fd5a3e2d8e6a0f4a3a9b2c1d0e9f8a7b6c5d4e3f2";

// The pub field must be the compressed public key of key: derivation hashes pub but adds the tweak
// to key, so a mismatched pair would give a child that does not belong to this parent.
struct Parent {
  uint8_t key[32];
  uint8_t chainCode[32];
  uint8_t pub[33];
};

// ---- OpenSSL, as the engine used it: BIGNUM arithmetic, EC_POINT_mul, EVP_PKEY sign and verify.
struct OsslCurve {
  // Member initialisers run before the constructor body, so the group and both numbers exist when
  // the body fills them.
  EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_secp256k1);
  BIGNUM* order = BN_new();
  BIGNUM* half = BN_new();
  OsslCurve() {
    EC_GROUP_get_order(group, order, nullptr);
    // The order n is odd, so the shift gives (n - 1) / 2, the largest S that counts as low.
    BN_rshift1(half, order);
  }
};
const OsslCurve& Ossl() {
  static const OsslCurve curve;
  return curve;
}

bool OsslPub(const uint8_t priv[32], uint8_t pub[33]) {
  BIGNUM* d = BN_secure_new();
  EC_POINT* point = EC_POINT_new(Ossl().group);
  BN_CTX* ctx = BN_CTX_new();
  BN_set_flags(d, BN_FLG_CONSTTIME);
  // With the other point and scalar null, EC_POINT_mul computes d times the generator. Requiring
  // exactly 33 bytes also rejects a zero key, because the point at infinity encodes as a single
  // byte.
  bool ok = BN_bin2bn(priv, 32, d) != nullptr && EC_POINT_mul(Ossl().group, point, d, nullptr, nullptr, ctx) == 1 &&
            EC_POINT_point2oct(Ossl().group, point, POINT_CONVERSION_COMPRESSED, pub, 33, ctx) == 33;
  BN_CTX_free(ctx);
  EC_POINT_clear_free(point);
  BN_clear_free(d);
  return ok;
}

bool OsslChild(const Parent& parent, uint32_t index, uint8_t childPub[33]) {
  uint8_t data[37], i[64], child[32];
  std::memcpy(data, parent.pub, 33);
  // The index goes in big-endian after the 33 key bytes, so index 7 appends 00 00 00 07. Hashing
  // the public key is right for normal children only, those with an index below 0x80000000.
  for (int b = 0; b < 4; ++b) data[33 + b] = static_cast<uint8_t>(index >> (24 - 8 * b));
  if (!HmacSha512(parent.chainCode, 32, data, sizeof data, i)) return false;
  BN_CTX* ctx = BN_CTX_secure_new();
  BIGNUM* tweak = BN_secure_new();
  BIGNUM* key = BN_secure_new();
  BIGNUM* sum = BN_secure_new();
  // The child key is (tweak + parent key) mod n, where the tweak is the first half of the HMAC. A
  // tweak of n or more, or a zero sum, is refused as BIP32 demands. BN_bn2binpad keeps leading
  // zeros, so a small sum still fills 32 bytes.
  bool ok = BN_bin2bn(i, 32, tweak) != nullptr && BN_cmp(tweak, Ossl().order) < 0 &&
            BN_bin2bn(parent.key, 32, key) != nullptr && BN_mod_add(sum, tweak, key, Ossl().order, ctx) == 1 &&
            !BN_is_zero(sum) && BN_bn2binpad(sum, child, 32) == 32;
  BN_clear_free(tweak);
  BN_clear_free(key);
  BN_clear_free(sum);
  BN_CTX_free(ctx);
  return ok && OsslPub(child, childPub);
}

// Makes an EVP key from raw bytes: a key pair when priv is given, a public key alone when it is
// null. The caller frees the result.
EVP_PKEY* OsslKey(const uint8_t* priv, const uint8_t* pub, size_t pubLength) {
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  BIGNUM* d = priv != nullptr ? BN_bin2bn(priv, 32, BN_secure_new()) : nullptr;
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "secp256k1", 0);
  if (d != nullptr) OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, d);
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, pub, pubLength);
  // The builder only refers to the pushed number and bytes until this call copies them, so d and
  // pub must stay alive up to here.
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* pkey = nullptr;
  EVP_PKEY_fromdata_init(ctx);
  EVP_PKEY_fromdata(ctx, &pkey, d != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_clear_free(d);
  return pkey;
}

bool OsslSign(const uint8_t priv[32], const uint8_t pub[33], const uint8_t digest[32], std::vector<uint8_t>& der) {
  EVP_PKEY* pkey = OsslKey(priv, pub, 33);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr);
  // A DER signature on this curve takes at most 72 bytes, so 80 is enough. The length goes in as
  // capacity and comes back as the size written.
  std::vector<uint8_t> raw(80);
  size_t length = raw.size();
  bool ok = EVP_PKEY_sign_init(ctx) == 1 && EVP_PKEY_sign(ctx, raw.data(), &length, digest, 32) == 1;
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  if (!ok) return false;
  const unsigned char* p = raw.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(length));
  if (sig == nullptr) return false;
  // A signature (r, s) is equally valid as (r, n - s), so a high s is swapped for its low twin.
  // With n = 13 and half = 6, an s of 9 would become 4.
  if (BN_cmp(ECDSA_SIG_get0_s(sig), Ossl().half) > 0) {
    BIGNUM* lowS = BN_new();
    BN_sub(lowS, Ossl().order, ECDSA_SIG_get0_s(sig));
    // ECDSA_SIG_set0 frees the old r and s and takes ownership of the new ones. That is why r is
    // duplicated and lowS is not freed here.
    ECDSA_SIG_set0(sig, BN_dup(ECDSA_SIG_get0_r(sig)), lowS);
  }
  // The first call only measures. The second advances the pointer it is given, hence the separate
  // out.
  der.resize(static_cast<size_t>(i2d_ECDSA_SIG(sig, nullptr)));
  unsigned char* out = der.data();
  i2d_ECDSA_SIG(sig, &out);
  ECDSA_SIG_free(sig);
  return true;
}

bool OsslVerify(const uint8_t pub[33], const uint8_t digest[32], const std::vector<uint8_t>& der) {
  EVP_PKEY* pkey = OsslKey(nullptr, pub, 33);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr);
  bool ok = EVP_PKEY_verify_init(ctx) == 1 && EVP_PKEY_verify(ctx, der.data(), der.size(), digest, 32) == 1;
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  return ok;
}

// ---- libsecp256k1: one randomised context for the process.
secp256k1_context* Secp() {
  // The lambda runs on the first call only. The random seed blinds the context's secret-key
  // arithmetic without changing its results.
  static secp256k1_context* ctx = [] {
    secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    uint8_t seed[32];
    RAND_bytes(seed, sizeof seed);
    if (secp256k1_context_randomize(c, seed) != 1) return static_cast<secp256k1_context*>(nullptr);
    return c;
  }();
  return ctx;
}

bool SecpPub(const uint8_t priv[32], uint8_t pub[33]) {
  secp256k1_pubkey point;
  size_t length = 33;
  return secp256k1_ec_pubkey_create(Secp(), &point, priv) == 1 &&
         secp256k1_ec_pubkey_serialize(Secp(), pub, &length, &point, SECP256K1_EC_COMPRESSED) == 1;
}

bool SecpChild(const Parent& parent, uint32_t index, uint8_t childPub[33]) {
  uint8_t data[37], i[64], child[32];
  std::memcpy(data, parent.pub, 33);
  for (int b = 0; b < 4; ++b) data[33 + b] = static_cast<uint8_t>(index >> (24 - 8 * b));
  if (!HmacSha512(parent.chainCode, 32, data, sizeof data, i)) return false;
  // The tweak is added in place, so it works on a copy and leaves the parent intact for the next
  // index.
  std::memcpy(child, parent.key, 32);
  // Reads just the first 32 bytes of i, and fails on a tweak of n or more or a zero sum, the same
  // cases OsslChild refuses.
  return secp256k1_ec_seckey_tweak_add(Secp(), child, i) == 1 && SecpPub(child, childPub);
}

// Fresh random bytes feed the RFC 6979 nonce, so signing one digest twice gives different
// signatures. The library already returns a low S, so no swap as in OsslSign is needed.
bool SecpSign(const uint8_t priv[32], const uint8_t digest[32], std::vector<uint8_t>& der) {
  uint8_t extra[32];
  if (RAND_bytes(extra, sizeof extra) != 1) return false;
  secp256k1_ecdsa_signature sig;
  if (secp256k1_ecdsa_sign(Secp(), &sig, digest, priv, secp256k1_nonce_function_rfc6979, extra) != 1) return false;
  der.resize(72);
  size_t length = der.size();
  if (secp256k1_ecdsa_signature_serialize_der(Secp(), der.data(), &length, &sig) != 1) return false;
  der.resize(length);
  return true;
}

bool SecpVerify(const uint8_t pub[33], const uint8_t digest[32], const std::vector<uint8_t>& der) {
  secp256k1_pubkey point;
  secp256k1_ecdsa_signature sig;
  // secp256k1_ecdsa_verify accepts only a low S, so signatures from OsslSign pass here because of
  // its swap.
  return secp256k1_ec_pubkey_parse(Secp(), &point, pub, 33) == 1 &&
         secp256k1_ecdsa_signature_parse_der(Secp(), &sig, der.data(), der.size()) == 1 &&
         secp256k1_ecdsa_verify(Secp(), &sig, digest, &point) == 1;
}

Parent MakeParent() {
  Parent p;
  // Both constants hold 64 hex digits, which gives the 32 bytes each copy below reads.
  std::vector<uint8_t> key = HexToBytes(kParentKey), chain = HexToBytes(kChainCode);
  std::memcpy(p.key, key.data(), 32);
  std::memcpy(p.chainCode, chain.data(), 32);
  SecpPub(p.key, p.pub);
  return p;
}

const uint8_t kDigest[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                             17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// The derivation is a template argument, so both libraries run through one identical loop. Their
// uint8_t[33] parameter decays to the pointer type named here.
template <bool (*Child)(const Parent&, uint32_t, uint8_t*)>
void ReceiveKey(benchmark::State& state) {
  const Parent parent = MakeParent();
  uint8_t pub[33];
  uint32_t index = 0;
  // The index advances on each pass, so successive keys differ, and the mask wraps it to 0 after
  // 0x7fffffff, inside the range of normal children.
  for (auto _ : state)
    if (!Child(parent, index++ & 0x7fffffff, pub)) state.SkipWithError("derivation failed");
}

void BM_ReceiveKeyOpenSsl(benchmark::State& state) { ReceiveKey<OsslChild>(state); }
void BM_ReceiveKeySecp256k1(benchmark::State& state) { ReceiveKey<SecpChild>(state); }
BENCHMARK(BM_ReceiveKeyOpenSsl)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReceiveKeySecp256k1)->Unit(benchmark::kMicrosecond);

void BM_SignOpenSsl(benchmark::State& state) {
  const Parent parent = MakeParent();
  std::vector<uint8_t> der;
  for (auto _ : state)
    if (!OsslSign(parent.key, parent.pub, kDigest, der)) state.SkipWithError("signing failed");
}
void BM_SignSecp256k1(benchmark::State& state) {
  const Parent parent = MakeParent();
  std::vector<uint8_t> der;
  for (auto _ : state)
    if (!SecpSign(parent.key, kDigest, der)) state.SkipWithError("signing failed");
}
BENCHMARK(BM_SignOpenSsl)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SignSecp256k1)->Unit(benchmark::kMicrosecond);

// Each library checks a signature of the other, so the two verify the same bytes.
void BM_VerifyOpenSsl(benchmark::State& state) {
  const Parent parent = MakeParent();
  std::vector<uint8_t> der;
  SecpSign(parent.key, kDigest, der);
  for (auto _ : state)
    if (!OsslVerify(parent.pub, kDigest, der)) state.SkipWithError("verification failed");
}
void BM_VerifySecp256k1(benchmark::State& state) {
  const Parent parent = MakeParent();
  std::vector<uint8_t> der;
  OsslSign(parent.key, parent.pub, kDigest, der);
  for (auto _ : state)
    if (!SecpVerify(parent.pub, kDigest, der)) state.SkipWithError("verification failed");
}
BENCHMARK(BM_VerifyOpenSsl)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifySecp256k1)->Unit(benchmark::kMicrosecond);

// Both libraries give the same child key, so the two derivations above do the same work.
void BM_SameChildInBoth(benchmark::State& state) {
  const Parent parent = MakeParent();
  for (auto _ : state) {
    uint8_t a[33], b[33];
    if (!OsslChild(parent, 7, a) || !SecpChild(parent, 7, b) || std::memcmp(a, b, 33) != 0)
      state.SkipWithError("the libraries disagree");
  }
}
// One pass is enough, since this checks agreement on child 7 and its time means nothing.
BENCHMARK(BM_SameChildInBoth)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
