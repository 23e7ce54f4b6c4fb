// The key pair behind the test build's OPERATOR_ENCRYPTION_PUBKEY: tests read what the game encrypts to the
// operator with its private half. It exists only here; the release build sets no operator key.
#pragma once

namespace operator_test_key {

constexpr const char* kPriv = "8ff67910b596995d7285799c40700da07187cd2d62ee88ec8c12db0b04524af0";
constexpr const char* kPub = "03e184c859e9dfb1753254b489edc681be7d7b91fd6f150f49f40212b3fa14a861";

}  // namespace operator_test_key
