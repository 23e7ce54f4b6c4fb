// An HTTPS server on loopback that plays every host the game calls (the operator's service, WhatsOnChain, ARC,
// the ordinals indexer, the release page) with scripted answers, and records every request it receives.
//
// Tests reach it without /etc/hosts: Start() points every configured host at its own port through the HTTP
// client's connect overrides and makes the client trust only the stand-in's throwaway CA. Ports are chosen by
// the system, so parallel test processes never clash. The pinned service host on 127.0.0.1 and the build's
// service port (SERVICE_HOST_PORT) is served only on request (ServePinnedServiceHost), one process at a time.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace stand_in {

// One scripted answer.
struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  int delayMs = 0;              // wait before answering
  bool dropConnection = false;  // close the connection without any answer
  bool chunked = false;         // send the body chunked, without a Content-Length
};

// A reply of status and body (content type application/json).
Reply Json(int status, const std::string& body);
// A reply of status and body with content type text/plain.
Reply Text(int status, const std::string& body);

// One request as received.
struct RecordedRequest {
  std::string method;
  std::string host;    // from the Host header, lower case, without the port
  std::string path;    // without the query
  std::string target;  // the path with its query, as sent
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string sni;         // the TLS server name the client asked for
  std::string remoteAddr;  // the client's address as the server saw it
  int localPort = 0;       // the server port the request came in on

  // The first value of header name (any case); empty when absent.
  std::string Header(const std::string& name) const;
};

// The hosts of the build settings, without ports.
std::string ServiceHost();
std::string WocHost();
std::string ArcHost();
std::string OrdinalsHost();
std::string ReleaseHost();

// Starts the server (once per process; later calls do nothing), makes the CA and certificates, and points the
// HTTP client at it. False with why filled when it could not start.
bool Start(std::string* why = nullptr);

// Stops every listener, joins their threads, clears the client's overrides and removes the CA file.
void Stop();

// Before Start: how many requests one connection may carry. 1 by default, so that every request comes on a
// connection of its own, as the tests' dropped-connection faults expect; a benchmark lets connections live as
// the real hosts do.
void SetRequestsPerConnection(int n);

// The port of the main listener (0 when not running).
int Port();

// The connect overrides the client was last given (for a client in another process: SetHttpConnectOverrides).
std::vector<std::string> ClientConnectOverrides();

// Scripts the answers of method on url ("https://host[:port]/path[?query]"; a path ending in '*' matches every
// path with that prefix; with a query, the query must match too). The answers are served in order and the last
// repeats. A later script for the same route replaces the earlier one, and later scripts win over earlier ones.
void Script(const std::string& method, const std::string& url, const std::vector<Reply>& replies);
void Script(const std::string& method, const std::string& url, const Reply& reply);

// Every request received since the last Reset, in order of arrival.
std::vector<RecordedRequest> Requests();
// Those whose method and url (as for Script, without wildcards) match.
std::vector<RecordedRequest> RequestsTo(const std::string& method, const std::string& url);

// Answers a request that no script matched: fills reply and returns true, or returns false to leave it
// unanswered (404). Runs on the server's threads, without the stand-in's lock held. Scripts win over it, so a
// test can still script one route of a host the handler plays (the stand-in chain plugs in here).
using FallbackHandler = std::function<bool(const RecordedRequest& request, Reply& reply)>;
// Sets the handler (an empty one removes it) until the next Reset.
void SetFallbackHandler(FallbackHandler handler);

// Forgets scripts, recorded requests and the fallback handler, stops extra listeners and the pinned service
// host, and restores the client's overrides. Call between tests.
void Reset();

// Serves host from a separate listener whose certificate names only certNames, issued by the stand-in's CA or,
// with strangerCa, by a CA the client does not trust. Until Reset. False with why filled on failure.
bool ServeHostWithCertificate(const std::string& host, const std::vector<std::string>& certNames, bool strangerCa,
                              std::string* why = nullptr);

// Outcome of asking for the pinned service host.
enum class PinnedHost { kServing, kUnavailable, kFailed };

// Serves the service host on SERVICE_HOST_ADDRESS:SERVICE_HOST_PORT, as the pin sends it, instead of through an
// override. Holds a machine-wide lock file while serving, so test processes take the port one at a time
// (waiting for each other). kUnavailable (with why) when the port cannot be bound here (no privilege, or
// another program holds it, or the build pins no address): such tests skip. Until Reset.
PinnedHost ServePinnedServiceHost(std::string* why = nullptr);

// Takes the machine-wide lock that ServePinnedServiceHost holds while it serves, waiting a few minutes at most
// for another process; for a test that runs a server on the build's fixed ports. The descriptor whose close
// gives the lock back, or -1 with why filled.
int LockServicePort(std::string* why = nullptr);

// The CA certificate in PEM form (empty before Start).
std::string CaPem();

// Writes the CA certificate to path (for a client outside this process). False on failure.
bool WriteCaFile(const std::string& path);

// For the hand-run program: makes the CA and certificates and serves every host on each of ports of
// 127.0.0.1 (443 included when listed) until Stop. The client's overrides are not set. False with why filled.
bool StartFixed(const std::vector<int>& ports, std::string* why = nullptr);

}  // namespace stand_in
