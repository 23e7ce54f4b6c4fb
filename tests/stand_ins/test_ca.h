// A throwaway certificate authority and server certificates, made in memory at test time.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace stand_in {

struct X509Free { void operator()(X509* x) const { X509_free(x); } };
struct PkeyFree { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A certificate with its private key (P-256).
struct TestCertificate {
  X509Ptr cert;
  PkeyPtr key;
};

// Makes a self-signed CA certificate named commonName, valid from an hour ago for seven days. False on an
// OpenSSL failure (out is then empty).
bool MakeTestCa(const std::string& commonName, TestCertificate& out);

// Issues a TLS server certificate signed by ca whose subject alternative names are dnsNames (the first is also
// the common name). False on an OpenSSL failure or an empty list.
bool IssueServerCertificate(const TestCertificate& ca, const std::vector<std::string>& dnsNames,
                            TestCertificate& out);

// The certificate in PEM form; empty on failure.
std::string CertificatePem(X509* cert);

// Writes text to path, replacing it atomically (temporary file and rename). False on an I/O failure.
bool WriteTextFile(const std::string& path, const std::string& text);

}  // namespace stand_in
