// The HTTPS stand-in as a program, so that a test-build game can be played against scripted services by hand.
//
//   stand_in_server SCRIPT.json
//
// SCRIPT.json:
//   {
//     "ca_file": "where the CA certificate goes (default: the build's CA bundle path)",
//     "ports": [48443, 48447],          // default: the service port and the ports of the endpoint URLs
//     "routes": [
//       {"method": "GET", "url": "https://woc.localhost:48443/v1/bsv/main/address/*",
//        "replies": [{"status": 429}, {"status": 200, "json": [], "headers": {"X-A": "b"},
//                     "delay_ms": 0, "drop": false, "chunked": false}]}
//     ]
//   }
// A reply's body is "body" (text) or "json" (any value, sent compact); "content_type" defaults to
// application/json. The answers of a route are served in order and the last repeats. Every request is printed.
//
// With "chain" (or "identities"), the operator's service and the stand-in chain answer every request no route
// takes. The service: its paymail names (claimed by the game with a signed claim, or listed in "identities" as
// name: identity key), their identity keys and profiles, the quota and the frozen query
// (tests/stand_ins/operator_service.h). The chain: WhatsOnChain, the relay, ARC, the indexer and the operator's
// transactions and oracle list; it judges broadcasts as the network would:
//     "chain": {
//       "coins": [{"address": "1...", "value": 20000, "confirmed": true,
//                  "inscription": "image/png", "token": {"tick": "BRIK", "amt": "100"}}],
//       "transactions": [{"hex": "0100...", "confirmed": true}],   // ready-made, taken as they are
//       "index_lag_ms": 0
//     },
//     "identities": {"carol": "02..."}
// ("confirmed" defaults to true; "inscription" and "token" are optional.) Every broadcast is printed with its
// verdict, every claim with its answer; SIGUSR1 mines the unmined transactions into a block.
// The service host's own port is SERVICE_HOST_PORT of the build (48447 in the test build, which needs no
// root; 443 in a release build). Ctrl-C stops the server.
#include "app/app_settings.h"
#include "tests/stand_ins/https_stand_in.h"
#include "tests/stand_ins/operator_service.h"
#include "tests/stand_ins/stand_in_chain.h"
#include "wallet/wallet_settings.h"

#include <nlohmann/json.hpp>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

int PortOf(const std::string& url) {
  std::string rest = url.substr(url.find("://") == std::string::npos ? 0 : url.find("://") + 3);
  rest = rest.substr(0, rest.find_first_of("/?"));
  const size_t colon = rest.rfind(':');
  return colon == std::string::npos ? 443 : std::atoi(rest.c_str() + colon + 1);
}

bool ReadReply(const nlohmann::json& j, stand_in::Reply& r, std::string& error) {
  if (!j.is_object()) {
    error = "a reply is not an object";
    return false;
  }
  r.status = j.value("status", 200);
  if (j.contains("json"))
    r.body = j["json"].dump();
  else
    r.body = j.value("body", std::string());
  r.contentType = j.value("content_type", std::string("application/json"));
  r.delayMs = j.value("delay_ms", 0);
  r.dropConnection = j.value("drop", false);
  r.chunked = j.value("chunked", false);
  if (j.contains("headers")) {
    if (!j["headers"].is_object()) {
      error = "\"headers\" is not an object";
      return false;
    }
    for (const auto& h : j["headers"].items()) r.headers.emplace_back(h.key(), h.value().get<std::string>());
  }
  return true;
}

bool LoadScript(const nlohmann::json& doc, std::string& error) {
  if (!doc.contains("routes")) return true;
  if (!doc["routes"].is_array()) {
    error = "\"routes\" is not an array";
    return false;
  }
  for (const auto& route : doc["routes"]) {
    if (!route.is_object() || !route.contains("url") || !route["url"].is_string()) {
      error = "a route has no \"url\"";
      return false;
    }
    std::vector<stand_in::Reply> replies;
    const nlohmann::json list = route.value("replies", nlohmann::json::array());
    for (const auto& j : list) {
      stand_in::Reply r;
      if (!ReadReply(j, r, error)) return false;
      replies.push_back(r);
    }
    stand_in::Script(route.value("method", std::string("GET")), route["url"].get<std::string>(), replies);
  }
  return true;
}

// Seeds and installs the chain of the script's "chain" member.
bool LoadChain(const nlohmann::json& doc, std::string& error) {
  namespace chain = stand_in::chain;
  if (!doc.is_object()) {
    error = "\"chain\" is not an object";
    return false;
  }
  for (const auto& coin : doc.value("coins", nlohmann::json::array())) {
    const std::string address = coin.at("address").get<std::string>();
    const chain::Outpoint out = chain::Fund(address, coin.at("value").get<int64_t>(), coin.value("confirmed", true));
    if (out.txid.empty()) {
      error = "the coin address " + address + " does not decode";
      return false;
    }
    if (coin.contains("inscription")) chain::Inscribe(out, coin["inscription"].get<std::string>());
    if (coin.contains("token"))
      chain::PutToken(out, coin["token"].at("tick").get<std::string>(), coin["token"].at("amt").get<std::string>());
    std::printf("coin %s:%u of %lld sats on %s\n", out.txid.c_str(), out.vout,
                static_cast<long long>(coin.at("value").get<int64_t>()), address.c_str());
  }
  for (const auto& tx : doc.value("transactions", nlohmann::json::array())) {
    const std::string txid = chain::SeedTransaction(tx.at("hex").get<std::string>(), tx.value("confirmed", true));
    if (txid.empty()) {
      error = "a ready-made transaction does not parse";
      return false;
    }
    std::printf("transaction %s\n", txid.c_str());
  }
  chain::SetIndexingLag(doc.value("index_lag_ms", 0));
  return true;
}

// Makes the names of the script's "identities" member known to the service.
bool LoadIdentities(const nlohmann::json& doc, std::string& error) {
  if (!doc.is_object()) {
    error = "\"identities\" is not an object";
    return false;
  }
  for (const auto& item : doc.items()) {
    if (!item.value().is_string() || !stand_in::service::KnowName(item.key(), item.value().get<std::string>())) {
      error = "the identity of " + item.key() + " is not a settled name with a compressed public key";
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SCRIPT.json\n", argv[0]);
    return 2;
  }
  nlohmann::json doc;
  try {
    std::ifstream in(argv[1]);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", argv[1]);
      return 1;
    }
    doc = nlohmann::json::parse(in);
    if (!doc.is_object()) throw std::runtime_error("the script is not a JSON object");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }

  std::vector<int> ports;
  std::string caFile = HTTP_CA_BUNDLE;
  std::string error;
  try {
    if (doc.contains("ports")) {
      ports = doc["ports"].get<std::vector<int>>();
    } else {
      std::set<int> unique = {std::atoi(SERVICE_HOST_PORT)};
      for (const char* url : {WOC_API_BASE, ARC_TX_URL, ORDINALS_API_BASE, RELEASE_PAGE_URL}) unique.insert(PortOf(url));
      ports.assign(unique.begin(), unique.end());
    }
    caFile = doc.value("ca_file", caFile);
    if (!LoadScript(doc, error) || (doc.contains("chain") && !LoadChain(doc["chain"], error)) ||
        (doc.contains("identities") && !LoadIdentities(doc["identities"], error))) {
      std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }
  if (caFile.empty()) {
    std::fprintf(stderr, "no CA file: set \"ca_file\" (this build trusts the system's store)\n");
    return 1;
  }

  // Signals are taken by this thread alone, before the server threads start.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  if (doc.contains("chain") || doc.contains("identities")) stand_in::service::Install();
  if (!stand_in::StartFixed(ports, &error)) {
    std::fprintf(stderr, "stand-in did not start: %s\n", error.c_str());
    return 1;
  }
  const size_t slash = caFile.rfind('/');
  if (slash != std::string::npos && slash > 0) ::mkdir(caFile.substr(0, slash).c_str(), 0755);
  if (!stand_in::WriteCaFile(caFile)) {
    std::fprintf(stderr, "cannot write the CA certificate to %s\n", caFile.c_str());
    stand_in::Stop();
    return 1;
  }
  std::printf("stand-in serving on 127.0.0.1 ports");
  for (int p : ports) std::printf(" %d", p);
  std::printf("; CA certificate in %s\n", caFile.c_str());
  std::fflush(stdout);

  size_t printed = 0, judged = 0, claimed = 0;
  for (;;) {
    const timespec wait{0, 200 * 1000 * 1000};
    const int signal = sigtimedwait(&stopSignals, nullptr, &wait);
    if (signal == SIGUSR1) {
      stand_in::chain::Mine();
      std::printf("mined a block\n");
    } else if (signal > 0) {
      break;
    }
    const auto seen = stand_in::Requests();
    for (; printed < seen.size(); ++printed) {
      const auto& r = seen[printed];
      std::printf("%s %s%s (%zu bytes)\n", r.method.c_str(), r.host.c_str(), r.target.c_str(), r.body.size());
    }
    const auto broadcasts = stand_in::chain::Broadcasts();
    for (; judged < broadcasts.size(); ++judged) {
      const auto& b = broadcasts[judged];
      std::printf("  %s broadcast %s: %s\n", b.endpoint.c_str(), b.txid.c_str(),
                  b.accepted ? "taken" : b.reason.c_str());
    }
    const auto claims = stand_in::service::Claims();
    for (; claimed < claims.size(); ++claimed) {
      const auto& c = claims[claimed];
      std::printf("  claim of %s@%s by %s: %s\n", c.alias.c_str(), SERVICE_DOMAIN, c.pubkey.c_str(),
                  c.accepted ? "taken" : c.reason.c_str());
    }
    std::fflush(stdout);
  }
  stand_in::Stop();
  return 0;
}
