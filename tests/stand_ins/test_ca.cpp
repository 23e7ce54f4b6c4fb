// Certificates for the stand-ins, made with OpenSSL in memory.
#include "tests/stand_ins/test_ca.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace stand_in {
namespace {

// Makes P-256 keys and X.509 certificates through OpenSSL and turns them into PEM text and files.
// Both makers clear their output, take an unsigned certificate from NewCertificate, set the
// issuer, add extensions and sign last, moving the results out only on success. A CA has to be
// made first, because its subject name, key identifier and private key go into each server
// certificate.
PkeyPtr NewP256Key() { return PkeyPtr(EVP_EC_gen("P-256")); }

bool AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  // The context lets extension text refer to certificates: "hash" digests the public key of cert,
  // and "keyid:always" copies the issuer's key identifier. Both must already be in place when this
  // runs.
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return false;
  // X509_add_ext appends a copy, so ext is freed whether or not it succeeds.
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A version-3 certificate with a random serial, the given subject name and key, valid from an hour ago.
X509Ptr NewCertificate(const std::string& commonName, EVP_PKEY* key) {
  X509Ptr cert(X509_new());
  if (!cert) return nullptr;
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  // With the top bit clear the DER integer needs no leading zero byte: a first byte of 0xFF
  // becomes 0x7F.
  serial[0] &= 0x7F;  // positive
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  const bool serialSet = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr;
  BN_free(bn);
  // The version field counts from zero, so 2 means version 3, which extensions require.
  if (!serialSet || X509_set_version(cert.get(), 2) != 1) return nullptr;
  if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600))
    return nullptr;
  // This points into the certificate, so the entry is added in place. OpenSSL refuses a common
  // name longer than 64 characters.
  X509_NAME* name = X509_get_subject_name(cert.get());
  if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0) != 1)
    return nullptr;
  if (X509_set_pubkey(cert.get(), key) != 1) return nullptr;
  return cert;
}

}  // namespace

bool MakeTestCa(const std::string& commonName, TestCertificate& out) {
  out = TestCertificate{};
  PkeyPtr key = NewP256Key();
  if (!key) return false;
  X509Ptr cert = NewCertificate(commonName, key.get());
  if (!cert || X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) != 1) return false;
  if (!AddExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !AddExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !AddExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash"))
    return false;
  // The signature covers the name, key and extensions, so nothing may change after it. X509_sign
  // returns the signature's length, hence the test for a positive result.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) return false;
  out.cert = std::move(cert);
  out.key = std::move(key);
  return true;
}

bool IssueServerCertificate(const TestCertificate& ca, const std::vector<std::string>& dnsNames,
                            TestCertificate& out) {
  // The output must not be the same object as ca, since clearing it would empty the CA and make
  // the next check fail.
  out = TestCertificate{};
  if (dnsNames.empty() || !ca.cert || !ca.key) return false;
  PkeyPtr key = NewP256Key();
  if (!key) return false;
  X509Ptr cert = NewCertificate(dnsNames.front(), key.get());
  if (!cert || X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.cert.get())) != 1) return false;
  std::string san;
  // Names a.test and b.test give "DNS:a.test,DNS:b.test".
  for (const std::string& n : dnsNames) san += (san.empty() ? "DNS:" : ",DNS:") + n;
  if (!AddExtension(cert.get(), ca.cert.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !AddExtension(cert.get(), ca.cert.get(), NID_key_usage, "critical,digitalSignature") ||
      !AddExtension(cert.get(), ca.cert.get(), NID_ext_key_usage, "serverAuth") ||
      !AddExtension(cert.get(), ca.cert.get(), NID_authority_key_identifier, "keyid:always") ||
      !AddExtension(cert.get(), ca.cert.get(), NID_subject_alt_name, san))
    return false;
  if (X509_sign(cert.get(), ca.key.get(), EVP_sha256()) <= 0) return false;
  out.cert = std::move(cert);
  out.key = std::move(key);
  return true;
}

std::string CertificatePem(X509* cert) {
  if (!cert) return "";
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio) return "";
  std::string pem;
  if (PEM_write_bio_X509(bio, cert) == 1) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    // The data belongs to the BIO, so it is copied before BIO_free.
    if (n > 0 && data) pem.assign(data, static_cast<size_t>(n));
  }
  BIO_free(bio);
  return pem;
}

bool WriteTextFile(const std::string& path, const std::string& text) {
  // Staying in the target's folder keeps the rename on one filesystem, and the process id
  // separates concurrent programs.
  const std::string tmp = path + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!f.flush()) return false;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace stand_in
