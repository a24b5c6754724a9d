// The HTTP front of the service: cpp-httplib with bounded connections in
// front of handleRequest, over plain TCP or TLS (OpenSSL).
//
// Limits per connection and request: the request head (request line and
// headers, at most kMaxHeaderBytes) must arrive within the head time-out of
// its first byte (for the first request of a TLS connection, the handshake
// too); one client address holds at most maxConnectionsPerAddress
// connections at once (more are closed at once); the body is at most
// ServerOptions::maxBodyBytes (413 beyond); every read and write waits at
// most the I/O time-out, and the whole request (head and body) must arrive
// within the request time-out. A connection serves several requests
// (keep-alive) while it stays busy.
//
// A connection waiting for its head holds a thread of its own but no
// request slot: `threads` requests are served at once, counted from the
// moment a whole head has arrived, so slow clients never hold back others.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "service/handler.h"

namespace service {

inline constexpr std::size_t kMaxHeaderBytes = 64u << 10;

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 8080;  // 0: any free port (see Server::port())
  std::string dataPath = "/data";
  int threads = 32;  // requests served at once
  std::chrono::seconds headTimeout{10};
  std::chrono::seconds ioTimeout{10};
  std::chrono::seconds requestTimeout{60};
  std::chrono::seconds keepAliveTimeout{5};
  // One line per request (method, path without the query, status, bytes,
  // duration); null: no request log.
  std::function<void(const std::string& line)> log;
  std::function<std::int64_t()> now;                 // null: the system clock
  std::size_t maxBodyBytes = kDefaultMaxBodyBytes;   // larger bodies get 413
  std::int64_t maxListItems = kDefaultMaxListItems;  // longer lists get 413
  int maxConnectionsPerAddress = 8;
  // Connections open at once over all addresses; more wait to be served.
  int maxConnections = 1024;
  // PEM files; both empty: plain HTTP.
  std::string tlsCertificate;
  std::string tlsKey;
  bool signup = true;  // false: no sign-up page
  // The address of a load balancer or proxy in front of the service, as the
  // request log shows it; empty: none. Its requests are counted (failed
  // passwords, sign-ups) and logged under the client address it names in
  // X-Forwarded-For (see clientAddress). Connections are still counted per
  // peer: they are accepted before any header is read.
  std::string trustedProxy;
  // Failed password checks and sign-ups slowed down per account and address
  // (service/throttle.h); false only for load tests from one address.
  bool throttle = true;
};

// The address a request is counted and logged under: `peer`, or, when the
// peer is `trustedProxy`, the last address in `forwardedFor` (the value of
// the last X-Forwarded-For header): the one the proxy added, while whatever
// comes before it is the client's own word. A value whose last entry is not
// an IP address leaves the peer's.
std::string clientAddress(const std::string& peer, const std::string& trustedProxy,
                          const std::string& forwardedFor);

class Server {
 public:
  Server(Storage& storage, PasswordChecker& passwords, ServerOptions options);
  ~Server();  // stops
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and starts serving on a thread of its own. Returns an error text,
  // empty on success.
  std::string start();
  // The bound port (after a successful start).
  int port() const;
  // Stops accepting, lets running requests end, joins the threads.
  void stop();
  // Reads the TLS certificate and key again (new connections use them; on
  // failure the old ones stay). Returns what was done, for the log.
  std::string reload();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace service
