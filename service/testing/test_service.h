// Test helpers: a running service in a temporary folder and an HTTP client
// (libcurl) that talks to it over loopback.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "service/http_server.h"
#include "service/passwords.h"
#include "service/sqlite_storage.h"
#include "tests/support/temp_prefix.h"

namespace service::testing {

struct Reply {
  long status = 0;  // 0: no HTTP answer (the transfer failed)
  std::string body;
  std::string error;  // libcurl's text when the transfer failed
  // The answer's header lines as they came ("Name: value"), without the
  // status line; redirects are never followed.
  std::vector<std::string> headers = {};
  // The values of every header of that name (compared without regard to case).
  std::vector<std::string> header(const std::string& name) const;
};

// One request; `headers` are extra header lines ("Name: value").
Reply fetch(const std::string& method, const std::string& url, const std::string& body = {},
            const std::vector<std::string>& headers = {}, bool chunked = false);
// The same from another loopback address (e.g. "127.0.0.7"), so that a test
// can be several clients as the service counts them.
Reply fetchFrom(const std::string& source, const std::string& method, const std::string& url,
                const std::string& body = {}, const std::vector<std::string>& headers = {});
// Verifies "https://" answers against this authority certificate (PEM);
// until set, against the system's store.
void trustAuthority(const std::string& pemFile);
// A TCP connection to the port from the source address; -1 on failure.
int connectFrom(const std::string& source, int port);

// A service on an ephemeral loopback port with its database in a temporary
// folder, stopped and removed at the end of the test.
class RunningService {
 public:
  // Options other than host and port are taken from `options`.
  explicit RunningService(ServerOptions options = {}, SqliteOptions storageOptions = {});
  // On a storage of the caller's (e.g. one of several instances sharing a
  // PostgreSQL database), with a password memory of its own.
  explicit RunningService(std::unique_ptr<Storage> storage, ServerOptions options = {});
  ~RunningService();
  int port() const;

  // "http://127.0.0.1:PORT" (https:// when serving TLS) followed by the target.
  std::string url(const std::string& target) const;
  // The protocol URL for an account and function, the query unescaped.
  std::string dataUrl(const std::string& user, const std::string& pass, const std::string& function,
                      const std::string& extra = {}) const;
  void addAccount(const std::string& name, const std::string& password);
  Storage& storage() { return *storage_; }
  // The SQLite file of the first constructor.
  std::filesystem::path database() const { return dir_.path() / "service.db"; }

 private:
  void serve(ServerOptions options);

  testsupport::TempDir dir_;
  std::unique_ptr<Storage> storage_;
  PasswordChecker passwords_;
  std::unique_ptr<Server> server_;
  bool tls_ = false;
};

}  // namespace service::testing
