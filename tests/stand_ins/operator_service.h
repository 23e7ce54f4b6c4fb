// The operator's paymail service behind the HTTPS stand-in, for a hand-run server and the tests that play the
// whole service: names claimed with a signed claim (or made known by the script) and their identity keys,
// the quota, the public profiles and the frozen query. Every other request goes on to the stand-in chain
// (the relay, the oracle list and the transactions), and scripts still win over both.
//
//   POST /api/paymail/claim {"alias","pubkey","address","avatar"[,"ordAddress"],"sig","ts"}
//        200 {"ok":true}; 400 {"error"} for a bad claim or signature; 409 {"error"} for a name another key holds
//   GET  /api/bsvalias/id/NAME@SERVICE_DOMAIN              200 {"pubkey"} of a known name, else 404
//   GET  /api/bsvalias/public-profile/NAME@SERVICE_DOMAIN  200 {"name"[,"avatar"]} of a known name, else 404
//   GET  /api/paymail/quota/KEY                            200 {"role":"player"}
//   GET  /api/paymail/identity/KEY                         200 {"frozen":false}
#pragma once

#include <string>
#include <vector>

namespace stand_in::service {

// Routes the HTTPS stand-in's unscripted requests to the service, then to the chain (in place of
// chain::Install; stand_in::Reset removes the route, so call it after each Reset).
void Install();
// Forgets every name and claim.
void Reset();

// Makes alias (as the game settles it) known as the name of the identity key pubkeyHex (66 hex digits of a
// compressed key). False when either does not qualify.
bool KnowName(const std::string& alias, const std::string& pubkeyHex);

// One claim as received.
struct Claim {
  std::string alias;
  std::string pubkey;
  bool accepted = false;
  std::string reason;  // the refusal, empty when accepted
};
std::vector<Claim> Claims();

}  // namespace stand_in::service
