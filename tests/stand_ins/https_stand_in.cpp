// The HTTPS stand-in: scripted answers per route, every request recorded.
#include "tests/stand_ins/https_stand_in.h"

#include "app/app_settings.h"
#include "tests/stand_ins/test_ca.h"
#include "wallet/chain/http_client.h"
#include "wallet/wallet_settings.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace stand_in {
namespace {

// Runs TLS servers inside the test process and directs the program's HTTP client to them, so that
// requests for the configured hosts get scripted answers. Listeners share one handler, Handle,
// which records a request, then answers from the newest matching route, the fallback or a 404.
// Connect overrides change only where the client connects; the host name still arrives in the Host
// header and selects the route. Handlers take g_mutex, so Stop and Reset move listeners out of the
// globals under the lock and join their threads after releasing it. Start must come before
// ServeHostWithCertificate and ServePinnedServiceHost, which need the main listener.
const char* const kLoopback = "127.0.0.1";
// Held while a process serves the fixed service port, so that parallel test processes take it in turn.
const char* const kPinnedLockPath = "/tmp/brikfall-stand-in-service-port.lock";
constexpr int kPinnedLockWaitSeconds = 240;

std::string Lower(std::string s) {
  // The cast matters: std::tolower is undefined for a negative char, which a byte above 0x7F can
  // be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A URL split for comparison with recorded requests. hasQuery keeps "/a?" (an empty query) apart
// from "/a" (none), which the query text alone could not do.
struct UrlParts {
  std::string host;
  int port = 443;
  std::string path = "/";
  std::string query;
  bool hasQuery = false;
};

// Takes full URLs as well as bare request targets: "/a?x=1" has no scheme and starts with the
// slash, so its host stays empty and its port 443. "HOST:8443?x=1" gives host "host", port 8443,
// path "/" and query "x=1". The path keeps its case; only the host is lower-cased.
UrlParts ParseUrl(const std::string& url) {
  UrlParts u;
  std::string rest = url;
  const size_t scheme = rest.find("://");
  if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
  const size_t slash = rest.find_first_of("/?");
  std::string authority = rest.substr(0, slash);
  std::string target = slash == std::string::npos ? "/" : rest.substr(slash);
  // A query directly after the host still needs a path: "?x=1" becomes "/?x=1".
  if (target.empty() || target[0] == '?') target = "/" + target;
  const size_t colon = authority.rfind(':');
  if (colon != std::string::npos) {
    u.port = std::atoi(authority.c_str() + colon + 1);
    authority.resize(colon);
  }
  u.host = Lower(authority);
  const size_t q = target.find('?');
  if (q != std::string::npos) {
    u.hasQuery = true;
    u.query = target.substr(q + 1);
    target.resize(q);
  }
  u.path = target;
  return u;
}

// One scripted answer sequence. For a prefix route, path may itself contain a '?' and the start of
// a query, while hasQuery and query stay unset.
struct Route {
  std::string method;
  std::string host;
  std::string path;  // without the trailing '*' when prefix
  bool prefix = false;
  bool hasQuery = false;
  std::string query;
  std::vector<Reply> replies;
  // Index of the reply to give next. It stops at replies.size(), and Handle clamps it, so the last
  // reply repeats.
  size_t next = 0;
};

// A server with the thread that runs it. The thread uses a raw pointer to the server, so
// StopListener must join it before the Listener is destroyed.
struct Listener {
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;
  int sock = -1;  // the listening socket, once bound
};

// Pending connections a listener holds: the library listens with 5, so a burst of clients (the refresh's
// threads, one per address) lost SYNs and waited a second for their retransmission.
constexpr int kListenBacklog = 128;

std::mutex g_mutex;  // guards everything below
std::condition_variable g_wake;
// Ends delayed replies early. Stop sets it; Start and StartFixed clear it again before new
// listeners run.
bool g_stopping = false;
// Set once Start or StartFixed has succeeded; until then Stop returns without doing anything.
bool g_started = false;
std::vector<Route> g_routes;
FallbackHandler g_fallback;
std::vector<RecordedRequest> g_requests;
// Made once and kept through Stop and Reset, so a later Start in this process reuses the same CA
// and server certificate.
TestCertificate g_ca;
TestCertificate g_serverCert;
std::string g_caPem;
std::string g_caPath;
std::unique_ptr<Listener> g_main;
std::vector<std::unique_ptr<Listener>> g_fixed;
std::vector<std::unique_ptr<Listener>> g_extra;
std::vector<std::string> g_extraOverrides;  // host redirects to extra listeners, matched first
std::vector<std::string> g_appliedOverrides;  // what the client was last given
// Besides owning the listener, a non-null value makes ApplyOverridesLocked leave the service
// domain unredirected.
std::unique_ptr<Listener> g_pinned;
// Open descriptor that carries the service port lock, -1 when not held. It is closed only after
// g_pinned has stopped, so that the next process to get the lock finds the port free.
int g_pinnedLockFd = -1;

void SetWhy(std::string* why, const std::string& text) {
  if (why) *why = text;
}

// The configured hosts with the ports their URLs name (and 443, for URLs built from the bare host).
std::vector<std::pair<std::string, int>> OtherHosts() {
  std::vector<std::pair<std::string, int>> hosts;
  for (const char* url : {WOC_API_BASE, ARC_TX_URL, ORDINALS_API_BASE, RELEASE_PAGE_URL}) {
    const UrlParts u = ParseUrl(url);
    hosts.emplace_back(u.host, u.port);
    // A URL naming port 8443 yields two entries, 8443 and 443, and both get a connect override.
    if (u.port != 443) hosts.emplace_back(u.host, 443);
  }
  return hosts;
}

// The names the shared server certificate covers. A host that ApplyOverridesLocked redirects to
// the main listener has to be here, or the client's host name check would reject the connection.
std::vector<std::string> CertificateNames() {
  std::vector<std::string> names = {Lower(SERVICE_DOMAIN), "www." + Lower(SERVICE_DOMAIN)};
  for (const auto& h : OtherHosts())
    if (std::find(names.begin(), names.end(), h.first) == names.end()) names.push_back(h.first);
  return names;
}

std::string ConnectEntry(const std::string& host, int port, int livePort) {
  return host + ":" + std::to_string(port) + ":" + kLoopback + ":" + std::to_string(livePort);
}

// Rebuilds the client's connect overrides from the running listeners. Caller holds g_mutex.
void ApplyOverridesLocked() {
  std::vector<std::string> entries = g_extraOverrides;
  if (g_main) {
    // While the pinned listener runs, the client must reach the service domain at its real address
    // and port, so no redirect may hide that path.
    if (!g_pinned) {
      entries.push_back(ConnectEntry(Lower(SERVICE_DOMAIN), 443, g_main->port));
      entries.push_back(ConnectEntry("www." + Lower(SERVICE_DOMAIN), 443, g_main->port));
    }
    for (const auto& h : OtherHosts()) entries.push_back(ConnectEntry(h.first, h.second, g_main->port));
  }
  g_appliedOverrides = entries;
  SetHttpConnectOverrides(entries);
}

bool RouteMatches(const Route& r, const RecordedRequest& req, const std::string& query, bool hasQuery) {
  if (r.method != req.method || r.host != req.host) return false;
  if (r.prefix) {
    const std::string full = hasQuery ? req.path + "?" + query : req.path;
    return full.compare(0, r.path.size(), r.path) == 0;
  }
  if (r.path != req.path) return false;
  // A route scripted without a query accepts whatever query arrives; one scripted with a query
  // needs exactly that text, parameter order included.
  return !r.hasQuery || (hasQuery && r.query == query);
}

// Waits ms unless the stand-in is stopping.
void InterruptibleWait(int ms) {
  // wait_for releases g_mutex while it sleeps, so a delayed reply does not block other handlers.
  std::unique_lock<std::mutex> lock(g_mutex);
  g_wake.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_stopping; });
}

// Runs on the server's pool threads, several at once. g_mutex is held only to record the request
// and choose the reply; the fallback, the delay and the sending happen without it.
void Handle(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest r;
  r.method = req.method;
  const UrlParts target = ParseUrl(req.target);
  r.target = req.target;
  r.path = target.path;
  // The scheme is added so that ParseUrl strips a port and lower-cases the name, which makes the
  // result comparable with a route's host.
  r.host = ParseUrl("https://" + req.get_header_value("Host")).host;
  for (const auto& h : req.headers) r.headers.emplace(Lower(h.first), h.second);
  r.body = req.body;
  r.remoteAddr = req.remote_addr;
  r.localPort = req.local_port;
  if (req.ssl) {
    const char* sni = SSL_get_servername(req.ssl, TLSEXT_NAMETYPE_host_name);
    if (sni) r.sni = sni;
  }

  Reply reply;
  bool found = false;
  FallbackHandler fallback;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Recorded before a reply is chosen, so requests that end in a delay, a dropped connection or
    // a 404 are listed too.
    g_requests.push_back(r);
    // Newest first: a specific route scripted after a broad prefix overrides it. A route with an
    // empty reply list is passed over and the search goes on to older ones.
    for (auto it = g_routes.rbegin(); it != g_routes.rend(); ++it) {
      if (!RouteMatches(*it, r, target.query, target.hasQuery) || it->replies.empty()) continue;
      // With replies A and B the index runs 0, 1, 1: the client gets A, then B, then B for each
      // further request.
      reply = it->replies[std::min(it->next, it->replies.size() - 1)];
      if (it->next < it->replies.size()) ++it->next;
      found = true;
      break;
    }
    if (!found) fallback = g_fallback;
  }
  // Called without g_mutex, so a fallback may itself call functions such as Requests or Script. It
  // can run on several threads at once and has to guard its own state.
  if (!found && fallback) found = fallback(r, reply);
  if (!found) {
    res.status = 404;
    res.set_content("no stand-in script for " + r.method + " " + r.host + r.target, "text/plain");
    return;
  }
  if (reply.delayMs > 0) InterruptibleWait(reply.delayMs);
  if (reply.dropConnection) {
    // Shutting the socket down under the TLS layer makes the client see a broken connection. The
    // 500 set next cannot reach it any more.
    if (req.ssl) ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
    res.status = 500;
    return;
  }
  res.status = reply.status;
  for (const auto& h : reply.headers) res.set_header(h.first.c_str(), h.second);
  if (reply.chunked) {
    // The library calls the provider after Handle has returned and reply is gone, so the lambda
    // shares ownership of a copy of the body.
    auto body = std::make_shared<std::string>(reply.body);
    res.set_chunked_content_provider(reply.contentType, [body](size_t offset, httplib::DataSink& sink) {
      constexpr size_t kPiece = 64 * 1024;
      if (offset < body->size()) {
        // A body of 150000 bytes goes out as 65536, 65536 and 18928 bytes; the call at offset
        // 150000 then ends the stream. An empty body ends at the first call.
        const size_t n = std::min(kPiece, body->size() - offset);
        return sink.write(body->data() + offset, n);
      }
      sink.done();
      return true;
    });
  } else {
    res.set_content(reply.body, reply.contentType.c_str());
  }
}

// Read when a listener starts, so a change does not affect those already running.
int g_requestsPerConnection = 1;

// A listener with cert on address:port (0: a port the system chooses), serving the shared handler.
std::unique_ptr<Listener> StartListener(const std::string& address, int port, const TestCertificate& cert,
                                        std::string* why) {
  auto l = std::make_unique<Listener>();
  l->server = std::make_unique<httplib::SSLServer>(cert.cert.get(), cert.key.get());
  if (!l->server->is_valid()) {
    SetWhy(why, "the TLS server could not be set up");
    return nullptr;
  }
  // SO_REUSEADDR only: without SO_REUSEPORT a second server on a taken port fails instead of sharing it.
  int* listenSock = &l->sock;
  // The callback runs while the socket is being bound. It writes through a pointer into the
  // heap-allocated Listener, which stays valid when the unique_ptr is moved.
  l->server->set_socket_options([listenSock](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    *listenSock = sock;
  });
  l->server->set_keep_alive_max_count(size_t(g_requestsPerConnection));
  // An answer's header and body go out as separate writes: without this, a connection that carries further
  // requests waits out the client's delayed acknowledgement between them.
  l->server->set_tcp_nodelay(true);
  l->server->set_read_timeout(5, 0);
  l->server->set_write_timeout(5, 0);
  // A reply that waits (a slow or hanging host) holds a thread: enough of them that hanging hosts do not
  // hold up the others.
  l->server->new_task_queue = [] { return new httplib::ThreadPool(96); };
  // One catch-all per method leaves routing to Handle, so unscripted requests are recorded as
  // well.
  l->server->Get(".*", Handle);
  l->server->Post(".*", Handle);
  l->server->Put(".*", Handle);
  l->server->Patch(".*", Handle);
  l->server->Delete(".*", Handle);
  l->server->Options(".*", Handle);
  if (port == 0) {
    l->port = l->server->bind_to_any_port(address);
    if (l->port <= 0) {
      SetWhy(why, "no loopback port could be bound");
      return nullptr;
    }
  } else {
    if (!l->server->bind_to_port(address, port)) {
      SetWhy(why, "port " + std::to_string(port) + " of " + address + " could not be bound");
      return nullptr;
    }
    l->port = port;
  }
  // Listening again on a listening socket only changes its backlog.
  if (l->sock >= 0) ::listen(l->sock, kListenBacklog);
  // The thread captures this plain pointer because l is moved to the caller while the thread runs.
  httplib::SSLServer* server = l->server.get();
  l->thread = std::thread([server] { server->listen_after_bind(); });
  // stop() only acts on a running server: wait until it runs, so that a quick Stop cannot miss it.
  while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return l;
}

// Accepts null. stop() makes listen_after_bind return, and the join also waits for handlers still
// running, so callers must not hold g_mutex when a request may be in progress.
void StopListener(std::unique_ptr<Listener>& l) {
  if (!l) return;
  l->server->stop();
  if (l->thread.joinable()) l->thread.join();
  l.reset();
}

bool MakeCertificatesLocked(std::string* why) {
  if (g_ca.cert) return true;
  if (!MakeTestCa("Brikfall stand-in CA", g_ca) || !IssueServerCertificate(g_ca, CertificateNames(), g_serverCert)) {
    SetWhy(why, "the stand-in certificates could not be made");
    // Cleared because a CA left behind without a server certificate would make the next call
    // return true at once.
    g_ca = TestCertificate{};
    return false;
  }
  g_caPem = CertificatePem(g_ca.cert.get());
  return true;
}

}  // namespace

Reply Json(int status, const std::string& body) {
  Reply r;
  r.status = status;
  r.body = body;
  return r;
}

Reply Text(int status, const std::string& body) {
  Reply r = Json(status, body);
  r.contentType = "text/plain";
  return r;
}

std::string RecordedRequest::Header(const std::string& name) const {
  // Handle stores header names in lower case, so the lookup ignores the case of name; an absent
  // header gives "".
  const auto it = headers.find(Lower(name));
  return it == headers.end() ? std::string() : it->second;
}

std::string ServiceHost() { return Lower(SERVICE_DOMAIN); }
std::string WocHost() { return ParseUrl(WOC_API_BASE).host; }
std::string ArcHost() { return ParseUrl(ARC_TX_URL).host; }
std::string OrdinalsHost() { return ParseUrl(ORDINALS_API_BASE).host; }
std::string ReleaseHost() { return ParseUrl(RELEASE_PAGE_URL).host; }

// Returns true at once when the main listener already runs. The client gets the CA file and
// overrides only after the listener is up, and a failure on the way removes the temporary file.
bool Start(std::string* why) {
  // The program does this at start-up; tests may make requests from several threads at once.
  static std::once_flag curlInit;
  std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_main) return true;
  g_stopping = false;
  if (!MakeCertificatesLocked(why)) return false;
  // One CA file per process: parallel test processes each have their own CA.
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/brikfall-stand-in-ca-XXXXXX";
  // mkstemp replaces the XXXXXX in place, so it needs a writable, null-terminated buffer.
  std::vector<char> buf(path.begin(), path.end());
  buf.push_back('\0');
  const int fd = ::mkstemp(buf.data());
  if (fd < 0) {
    SetWhy(why, "no temporary CA file could be made");
    return false;
  }
  ::close(fd);
  g_caPath = buf.data();
  if (!WriteTextFile(g_caPath, g_caPem)) {
    std::remove(g_caPath.c_str());
    g_caPath.clear();
    SetWhy(why, "the CA file could not be written");
    return false;
  }
  g_main = StartListener(kLoopback, 0, g_serverCert, why);
  if (!g_main) {
    std::remove(g_caPath.c_str());
    g_caPath.clear();
    return false;
  }
  g_started = true;
  SetHttpCaBundleOverride(g_caPath);
  ApplyOverridesLocked();
  return true;
}

// Serves given loopback ports for clients that connect there themselves: neither the client's
// overrides nor its CA bundle is touched, and Start is not required. If one port fails, the fixed
// listeners are all stopped.
bool StartFixed(const std::vector<int>& ports, std::string* why) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_stopping = false;
  if (!MakeCertificatesLocked(why)) return false;
  for (int port : ports) {
    auto l = StartListener(kLoopback, port, g_serverCert, why);
    if (!l) {
      for (auto& f : g_fixed) StopListener(f);
      g_fixed.clear();
      return false;
    }
    g_fixed.push_back(std::move(l));
  }
  g_started = true;
  return true;
}

void SetRequestsPerConnection(int n) { g_requestsPerConnection = n < 1 ? 1 : n; }

void Stop() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_started) return;
    // Set under g_mutex so that a handler about to wait cannot miss it: it either sees the flag or
    // is already waiting when notify_all comes.
    g_stopping = true;
  }
  g_wake.notify_all();
  // Listeners are stopped without g_mutex: their handlers take it.
  std::unique_ptr<Listener> main;
  std::vector<std::unique_ptr<Listener>> fixed, extra;
  std::unique_ptr<Listener> pinned;
  int lockFd = -1;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    main = std::move(g_main);
    fixed = std::move(g_fixed);
    extra = std::move(g_extra);
    pinned = std::move(g_pinned);
    lockFd = g_pinnedLockFd;
    g_pinnedLockFd = -1;
    g_fixed.clear();
    g_extra.clear();
    g_extraOverrides.clear();
  }
  StopListener(main);
  StopListener(pinned);
  for (auto& l : fixed) StopListener(l);
  for (auto& l : extra) StopListener(l);
  // The lock goes only after the pinned listener has stopped and freed its port.
  if (lockFd >= 0) ::close(lockFd);
  std::lock_guard<std::mutex> lock(g_mutex);
  SetHttpConnectOverrides({});
  SetHttpCaBundleOverride("");
  if (!g_caPath.empty()) std::remove(g_caPath.c_str());
  g_caPath.clear();
  g_routes.clear();
  g_fallback = nullptr;
  g_requests.clear();
  g_started = false;
}

int Port() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_main ? g_main->port : 0;
}

std::vector<std::string> ClientConnectOverrides() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_appliedOverrides;
}

// Adds a route, replacing one with the same method, host, path and query, which also restarts its
// reply sequence. A trailing '*' makes a prefix route, and it is looked for after the query, so
// "/a?x=*" counts as a prefix.
void Script(const std::string& method, const std::string& url, const std::vector<Reply>& replies) {
  const UrlParts u = ParseUrl(url);
  Route r;
  r.method = method;
  r.host = u.host;
  r.path = u.hasQuery ? u.path + "?" + u.query : u.path;
  if (!r.path.empty() && r.path.back() == '*') {
    r.prefix = true;
    r.path.pop_back();
  } else {
    r.path = u.path;
    r.hasQuery = u.hasQuery;
    r.query = u.query;
  }
  r.replies = replies;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_routes.erase(std::remove_if(g_routes.begin(), g_routes.end(),
                                [&](const Route& o) {
                                  return o.method == r.method && o.host == r.host && o.path == r.path &&
                                         o.prefix == r.prefix && o.hasQuery == r.hasQuery && o.query == r.query;
                                }),
                 g_routes.end());
  // Appended last, so it takes precedence over older routes that match the same request.
  g_routes.push_back(std::move(r));
}

void Script(const std::string& method, const std::string& url, const Reply& reply) {
  Script(method, url, std::vector<Reply>{reply});
}

void SetFallbackHandler(FallbackHandler handler) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_fallback = std::move(handler);
}

std::vector<RecordedRequest> Requests() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_requests;
}

// A url without a query selects requests with any query; with one, the text must be equal. Unlike
// in Script, a trailing '*' is not a wildcard here.
std::vector<RecordedRequest> RequestsTo(const std::string& method, const std::string& url) {
  const UrlParts u = ParseUrl(url);
  std::vector<RecordedRequest> out;
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const RecordedRequest& r : g_requests) {
    if (r.method != method || r.host != u.host || r.path != u.path) continue;
    if (u.hasQuery && ParseUrl(r.target).query != u.query) continue;
    out.push_back(r);
  }
  return out;
}

// Returns to the state after Start between tests: main and fixed listeners, port and CA stay,
// while scripts, records, extra hosts and the pinned listener go. g_stopping stays false, so a
// delayed reply on a listener being stopped runs its full delay first.
void Reset() {
  std::vector<std::unique_ptr<Listener>> extra;
  std::unique_ptr<Listener> pinned;
  int lockFd = -1;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_routes.clear();
    g_fallback = nullptr;
    g_requests.clear();
    extra = std::move(g_extra);
    g_extra.clear();
    g_extraOverrides.clear();
    pinned = std::move(g_pinned);
    lockFd = g_pinnedLockFd;
    g_pinnedLockFd = -1;
    // Done once g_pinned and g_extra are empty and before their listeners stop, so new connections
    // go to the main listener again and not to a closing port.
    ApplyOverridesLocked();
  }
  for (auto& l : extra) StopListener(l);
  StopListener(pinned);
  if (lockFd >= 0) ::close(lockFd);  // closing releases the lock
}

// Gives one host its own listener and certificate, to test the client's checks: certNames may omit
// the host, and strangerCa signs with a CA that is not in the client's bundle. It lasts until
// Reset or Stop.
bool ServeHostWithCertificate(const std::string& host, const std::vector<std::string>& certNames, bool strangerCa,
                              std::string* why) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_main) {
    SetWhy(why, "the stand-in is not running");
    return false;
  }
  TestCertificate stranger;
  if (strangerCa && !MakeTestCa("Stranger CA", stranger)) {
    SetWhy(why, "the stranger CA could not be made");
    return false;
  }
  TestCertificate cert;
  if (!IssueServerCertificate(strangerCa ? stranger : g_ca, certNames, cert)) {
    SetWhy(why, "the certificate could not be issued");
    return false;
  }
  auto l = StartListener(kLoopback, 0, cert, why);
  if (!l) return false;
  const std::string h = Lower(host);
  // A configured host may be addressed on a port other than 443, and each of its ports must lead
  // to the new listener.
  for (const auto& other : OtherHosts())
    if (other.first == h) g_extraOverrides.push_back(ConnectEntry(h, other.second, l->port));
  g_extraOverrides.push_back(ConnectEntry(h, 443, l->port));
  g_extra.push_back(std::move(l));
  ApplyOverridesLocked();
  return true;
}

// Returns a descriptor holding an exclusive lock, which the caller releases by closing it, or -1.
// O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and prolonging the
// lock.
int LockServicePort(std::string* why) {
  int fd = ::open(kPinnedLockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::fchmod(fd, 0666);  // whoever made it, every user's tests may lock it
  } else if (errno == EACCES) {
    fd = ::open(kPinnedLockPath, O_RDONLY | O_CLOEXEC);  // flock needs no write access
  }
  if (fd < 0) {
    SetWhy(why, std::string("the lock file ") + kPinnedLockPath + " could not be opened: " + std::strerror(errno));
    return -1;
  }
  // Another test process may hold the port for a while: wait for it, but not for ever.
  for (int i = 0; i < kPinnedLockWaitSeconds * 20; ++i) {
    // LOCK_NB lets the loop give up: 240 * 20 = 4800 tries, 50 ms apart, make about 240 seconds.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::close(fd);
  SetWhy(why, std::string("another process held ") + kPinnedLockPath + " too long");
  return -1;
}

// Serves the service host at its real address and port. kUnavailable means this build or machine
// does not allow it (no pinned address, no privilege, port taken); kFailed covers the other
// errors.
PinnedHost ServePinnedServiceHost(std::string* why) {
  if (SERVICE_HOST_ADDRESS[0] == '\0') {
    SetWhy(why, "this build pins the service host to no address");
    return PinnedHost::kUnavailable;
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Must precede the locking: flock treats a second open of the file as a rival even within one
    // process, so a repeated call would wait out the whole time limit.
    if (g_pinned) return PinnedHost::kServing;
    if (!g_main) {
      SetWhy(why, "the stand-in is not running");
      return PinnedHost::kFailed;
    }
  }
  // Taken without g_mutex, since the wait can last minutes and handlers need the mutex to answer.
  const int fd = LockServicePort(why);
  if (fd < 0) return PinnedHost::kFailed;

  // A probe tells "no privilege" and "taken by another program" apart from real failures.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  const int port = std::atoi(SERVICE_HOST_PORT);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, SERVICE_HOST_ADDRESS, &addr.sin_addr);
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  const int bound = ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // Saved at once, because the close that follows may overwrite errno.
  const int bindErrno = errno;
  ::close(probe);
  if (bound != 0) {
    ::close(fd);
    if (bindErrno == EACCES || bindErrno == EPERM) {
      SetWhy(why, "binding port " + std::to_string(port) + " needs root; the pinned service host cannot be served");
      return PinnedHost::kUnavailable;
    }
    if (bindErrno == EADDRINUSE) {
      SetWhy(why, "port " + std::to_string(port) + " of " + SERVICE_HOST_ADDRESS + " is taken by another program");
      return PinnedHost::kUnavailable;
    }
    SetWhy(why, "port " + std::to_string(port) + " could not be bound: " + std::strerror(bindErrno));
    return PinnedHost::kFailed;
  }

  std::lock_guard<std::mutex> lock(g_mutex);
  auto l = StartListener(SERVICE_HOST_ADDRESS, port, g_serverCert, why);
  if (!l) {
    ::close(fd);
    return PinnedHost::kFailed;
  }
  // g_pinned is set before the overrides are rebuilt, since its presence is what drops the service
  // domain's redirect.
  g_pinned = std::move(l);
  g_pinnedLockFd = fd;
  ApplyOverridesLocked();
  return PinnedHost::kServing;
}

std::string CaPem() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_caPem;
}

bool WriteCaFile(const std::string& path) {
  // CaPem takes g_mutex, which is not recursive, so this must not be called with it held. The text
  // is empty until Start or StartFixed has made the certificates, and the result is then false.
  const std::string pem = CaPem();
  return !pem.empty() && WriteTextFile(path, pem);
}

}  // namespace stand_in
