// The hash functions of the wallet engine, on OpenSSL's EVP interfaces (fetched once per process).
#pragma once

#include <cstddef>
#include <cstdint>

// SHA-256 of the bytes into out; false only when the library fails.
bool Sha256(const uint8_t* data, size_t length, uint8_t out[32]);
// SHA-256 of SHA-256 of the bytes into out; false only when the library fails.
bool DoubleSha256(const uint8_t* data, size_t length, uint8_t out[32]);
// RIPEMD-160 of SHA-256 of the bytes into out; false only when the library fails.
bool Hash160(const uint8_t* data, size_t length, uint8_t out[20]);
// SHA-512 of the bytes into out; false only when the library fails.
bool Sha512(const uint8_t* data, size_t length, uint8_t out[64]);
// HMAC-SHA256 of data under key into out; false when the library fails.
bool HmacSha256(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t dataLength, uint8_t out[32]);
// HMAC-SHA512 of data under key into out; false when the library fails.
bool HmacSha512(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t dataLength, uint8_t out[64]);
