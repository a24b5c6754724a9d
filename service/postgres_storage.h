// Storage in a PostgreSQL database (libpq), which several instances of the
// service can share.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/storage.h"

typedef struct pg_conn PGconn;

namespace service {

struct PostgresOptions {
  // False: a database without the service's tables is an error rather than
  // made one (the administration commands, where a mistyped name must not
  // turn some other database into the service's).
  bool create = true;
  // Earlier versions kept per account; a write deletes those beyond.
  std::int64_t historyLimit = 50;
  // True: a database that cannot be written (a standby, a read-only
  // default) is an error at open rather than at the first write.
  bool mustWrite = false;
  // Connections held at most; an operation waits for a free one.
  int connections = 4;
};

// The schema version this program writes (the one row of quorvane_schema).
inline constexpr int kPostgresSchemaVersion = 1;

// True for a --database value that names a PostgreSQL database: a libpq
// connection URI (postgresql:// or postgres://).
bool isPostgresUri(const std::string& database);

class PostgresStorage final : public Storage {
 public:
  // Connects with the libpq connection URI and creates the schema when the
  // database has none (and `options.create`). Returns an error text, empty
  // on success; `out` is set on success only.
  static std::string open(const std::string& uri, std::unique_ptr<PostgresStorage>& out,
                          PostgresOptions options = {});

  ~PostgresStorage() override;

  std::string addAccount(const std::string& name, const std::string& passwordHash, std::int64_t now,
                         bool& created) override;
  std::string removeAccount(const std::string& name, bool& removed) override;
  std::string setPassword(const std::string& name, const std::string& passwordHash,
                          bool& changed) override;
  std::string listAccounts(std::vector<AccountSummary>& accounts) override;
  std::string findAccount(const std::string& name, std::optional<Account>& out) override;
  std::string putList(const std::string& name, const std::string& passwordHash, std::int64_t now,
                      std::optional<std::int64_t> expected, std::int64_t items,
                      const RenderList& render, WriteResult& result,
                      std::int64_t& listTime) override;
  std::string clearList(const std::string& name, const std::string& passwordHash, std::int64_t now,
                        std::optional<std::int64_t> expected, WriteResult& result,
                        std::int64_t& listTime) override;
  std::string listHistory(const std::string& name, std::optional<ListVersion>& current,
                          std::vector<ListVersion>& versions) override;
  std::string restoreVersion(const std::string& name, std::int64_t number, std::int64_t now,
                             const RerenderList& rerender, WriteResult& result,
                             std::int64_t& listTime) override;
  std::string readVersion(const std::string& name, std::int64_t number, bool& found,
                          std::optional<std::string>& document) override;
  std::string addSession(const WebSession& session, std::int64_t now) override;
  std::string findSession(const std::string& idHash, std::int64_t now,
                          std::optional<WebSession>& out) override;
  std::string removeSession(const std::string& idHash) override;
  std::string removeOtherSessions(const std::string& account,
                                  const std::string& keptIdHash) override;

  // One operation on a borrowed connection; defined in the .cpp file.
  class Link;

 private:
  PostgresStorage(std::string uri, PostgresOptions options);
  std::string connect(PGconn*& out) const;
  std::string borrow(PGconn*& out);
  void giveBack(PGconn* connection, bool keep);
  // Runs `body` on a pooled connection. When the connection turns out to
  // be lost, `body` runs once more on a new one if that cannot store
  // anything twice (see the .cpp file).
  std::string run(const std::function<std::string(Link&)>& body);
  std::string writeList(const std::string& name, const std::string& passwordHash, std::int64_t now,
                        std::optional<std::int64_t> expected, std::int64_t items,
                        const RenderList* render, WriteResult& result, std::int64_t& listTime);

  std::string uri_;
  PostgresOptions options_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<PGconn*> idle_;
  int open_ = 0;  // connections made and not finished, idle or lent
};

// Opens the storage that `database` names: PostgreSQL for a connection URI,
// else an SQLite file. `create` and `mustWrite` as in both options.
std::string openStorage(const std::string& database, std::unique_ptr<Storage>& out, bool create,
                        bool mustWrite, std::int64_t historyLimit);

}  // namespace service
