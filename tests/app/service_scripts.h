// The stand-in service's answers that a player's road needs: the frozen query about the fixture
// wallet's identity key and the identity key published for a name; the program's caches of the keys
// it looked up there, forgotten between tests.
#pragma once

#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "identity/encryption_keys.h"
#include "identity/identity_keys.h"
#include "tests/stand_ins/https_stand_in.h"
#include "tests/support/fixture_wallet_keys.h"
#include "wallet/wallet_settings.h"

namespace service_scripts {

inline std::string FrozenUrl() {
  return "https://" + stand_in::ServiceHost() + "/api/paymail/identity/" + fixture::kIdentity.pub;
}
inline void ScriptFrozen(const stand_in::Reply& reply) { stand_in::Script("GET", FrozenUrl(), reply); }
// The service publishes key as the identity key of alias@SERVICE_DOMAIN.
inline void PublishIdentity(const std::string& alias, const std::string& key = fixture::kIdentity.pub) {
  stand_in::Script("GET", "https://" + stand_in::ServiceHost() + "/api/bsvalias/id/" + alias + "@" + SERVICE_DOMAIN,
                   stand_in::Json(200, nlohmann::json{{"pubkey", key}}.dump()));
}

inline void ForgetKeyCaches() {
  {
    std::lock_guard<std::mutex> lock(g_identityKeyCacheMutex);
    g_identityKeyCache.clear();
  }
  std::lock_guard<std::mutex> lock(g_encryptionKeyCacheMutex);
  g_encryptionKeyCache.clear();
}

}  // namespace service_scripts
