#include "service/postgres_storage.h"

#include <endian.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cstring>

#include "service/list_time.h"
#include "service/sqlite_storage.h"

namespace service {
namespace {

// Schema, version 1. Names are bytea: they are the bytes the clients sent,
// compared and ordered byte for byte as SQLite compares them, and a name
// that is not UTF-8 is still looked up (and not found) rather than refused
// by the server's encoding. `folded` is the name with ASCII letters in lower
// case, the key that keeps "Alice" from being made beside "alice"; it is
// computed by the service, so no server locale decides what a letter is.
// The other columns are those of the SQLite schema.
constexpr const char* kSchema =
    "CREATE TABLE accounts ("
    "  name bytea PRIMARY KEY,"
    "  folded bytea NOT NULL UNIQUE,"
    "  password_hash text NOT NULL,"
    "  created bigint NOT NULL,"
    "  list_time bigint NOT NULL,"
    "  document bytea,"
    "  list_items bigint NOT NULL DEFAULT 0,"
    "  next_version bigint NOT NULL DEFAULT 1"
    ");"
    "CREATE TABLE versions ("
    "  account bytea NOT NULL,"
    "  number bigint NOT NULL,"
    "  list_time bigint NOT NULL,"
    "  items bigint NOT NULL,"
    "  bytes bigint NOT NULL,"
    "  document bytea,"
    "  PRIMARY KEY (account, number)"
    ");"
    "CREATE TABLE sessions ("
    "  id_hash text PRIMARY KEY,"
    "  account bytea NOT NULL,"
    "  csrf text NOT NULL,"
    "  expires bigint NOT NULL"
    ");"
    "CREATE INDEX sessions_account ON sessions (account);";

// Taken for the creation of the schema, so that instances starting at once
// on a new database create it once: pg_advisory_xact_lock's key, "QVSC".
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(1364612931)";

std::string foldedName(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

struct Clear {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, Clear>;

// Statement parameters: texts and numbers in text form, bytea in binary
// form (its bytes as they are), none as NULL.
class Params {
 public:
  Params& text(const std::string& value) { return add(value, 0); }
  Params& bytes(const std::string& value) { return add(value, 1); }
  Params& number(std::int64_t value) { return add(std::to_string(value), 0); }
  Params& null() {
    values_.emplace_back();
    formats_.push_back(0);
    nulls_.push_back(true);
    return *this;
  }
  int size() const { return static_cast<int>(values_.size()); }
  // Valid while this object is neither changed nor destroyed.
  void pointers(std::vector<const char*>& values, std::vector<int>& lengths) const {
    for (std::size_t i = 0; i < values_.size(); ++i) {
      values.push_back(nulls_[i] ? nullptr : values_[i].data());
      lengths.push_back(static_cast<int>(values_[i].size()));
    }
  }
  const int* formats() const { return formats_.data(); }

 private:
  Params& add(std::string value, int format) {
    values_.push_back(std::move(value));
    formats_.push_back(format);
    nulls_.push_back(false);
    return *this;
  }
  std::vector<std::string> values_;
  std::vector<int> formats_;
  std::vector<bool> nulls_;
};

// Results come in binary form: bigint as 8 bytes in network order, text
// and bytea as their bytes.
std::int64_t numberAt(const PGresult* r, int row, int column) {
  std::uint64_t big = 0;
  if (PQgetlength(r, row, column) != 8) return 0;
  std::memcpy(&big, PQgetvalue(r, row, column), 8);
  return static_cast<std::int64_t>(be64toh(big));
}

std::string bytesAt(const PGresult* r, int row, int column) {
  return std::string(PQgetvalue(r, row, column),
                     static_cast<std::size_t>(PQgetlength(r, row, column)));
}

std::optional<std::string> optionalAt(const PGresult* r, int row, int column) {
  if (PQgetisnull(r, row, column)) return std::nullopt;
  return bytesAt(r, row, column);
}

// The server's message without its DETAIL, which may quote a row.
std::string serverMessage(PGconn* connection, const PGresult* r) {
  const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string text = primary ? primary : PQerrorMessage(connection);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text.empty() ? "no answer from the database server" : text;
}

std::string lostWhileCommitting(const std::string& what) {
  return what +
         ": the connection to the database was lost while committing; the change may or may not "
         "be stored";
}

}  // namespace

bool isPostgresUri(const std::string& database) {
  return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
}

// A connection lent to one operation. `commitSent` tells whether a change
// may have reached the database: up to the COMMIT of a transaction nothing
// it did outlives a lost connection, because the server rolls back the
// transaction of a connection that ends. Writes outside a transaction are
// only those that may run twice (a second delete deletes nothing more).
class PostgresStorage::Link {
 public:
  explicit Link(PGconn* connection) : connection_(connection) {}
  PGconn* get() const { return connection_; }
  bool commitSent() const { return commitSent_; }

  // One statement; `what` names it in the error text.
  std::string exec(const char* what, const char* sql, const Params& params, Result& out) {
    std::vector<const char*> values;
    std::vector<int> lengths;
    params.pointers(values, lengths);
    out.reset(PQexecParams(connection_, sql, params.size(), nullptr, values.data(), lengths.data(),
                           params.formats(), 1));
    return check(what, out.get());
  }
  // Several statements without parameters (the schema).
  std::string script(const char* what, const char* sql) {
    Result r(PQexec(connection_, sql));
    return check(what, r.get());
  }
  std::string exec(const char* what, const char* sql, const Params& params = {}) {
    Result ignored;
    return exec(what, sql, params, ignored);
  }

  // BEGIN, then COMMIT or (on every early return) ROLLBACK.
  std::string begin(const char* sql = "BEGIN") {
    std::string error = exec("begin", sql);
    open_ = error.empty();
    return error;
  }
  std::string commit() {
    commitSent_ = true;
    Result r(PQexec(connection_, "COMMIT"));
    open_ = false;
    if (r && PQresultStatus(r.get()) == PGRES_COMMAND_OK) return {};
    if (PQstatus(connection_) == CONNECTION_BAD) return lostWhileCommitting("commit");
    return "commit: " + serverMessage(connection_, r.get());
  }
  ~Link() {
    if (open_ && PQstatus(connection_) == CONNECTION_OK) PQclear(PQexec(connection_, "ROLLBACK"));
  }

 private:
  std::string check(const char* what, const PGresult* r) const {
    ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return {};
    return std::string(what) + ": " + serverMessage(connection_, r);
  }

  PGconn* connection_;
  bool commitSent_ = false;
  bool open_ = false;
};

PostgresStorage::PostgresStorage(std::string uri, PostgresOptions options)
    : uri_(std::move(uri)), options_(options) {
  if (options_.connections < 1) options_.connections = 1;
}

PostgresStorage::~PostgresStorage() {
  for (PGconn* c : idle_) PQfinish(c);
}

std::string PostgresStorage::connect(PGconn*& out) const {
  PGconn* c = PQconnectdb(uri_.c_str());
  if (!c) return "cannot connect to the database: out of memory";
  if (PQstatus(c) != CONNECTION_OK) {
    // libpq's text names the server and the user, never the password.
    std::string error = "cannot connect to the database: " + serverMessage(c, nullptr);
    PQfinish(c);
    return error;
  }
  out = c;
  return {};
}

std::string PostgresStorage::borrow(PGconn*& out) {
  {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [this] { return !idle_.empty() || open_ < options_.connections; });
    if (!idle_.empty()) {
      out = idle_.back();
      idle_.pop_back();
      return {};
    }
    ++open_;
  }
  std::string error = connect(out);
  if (!error.empty()) {
    std::lock_guard lock(mutex_);
    --open_;
    freed_.notify_one();
  }
  return error;
}

void PostgresStorage::giveBack(PGconn* connection, bool keep) {
  // Only a sound connection outside any transaction goes back to the pool.
  keep = keep && PQstatus(connection) == CONNECTION_OK &&
         PQtransactionStatus(connection) == PQTRANS_IDLE;
  if (!keep) PQfinish(connection);
  std::lock_guard lock(mutex_);
  if (keep) {
    idle_.push_back(connection);
  } else {
    --open_;
  }
  freed_.notify_one();
}

std::string PostgresStorage::run(const std::function<std::string(Link&)>& body) {
  // A pooled connection may have been closed by the server (a restart, an
  // administrator's pg_terminate_backend) since it was last used: that shows
  // only when it is used. The operation then runs again, once, on a new
  // connection, unless a change of it may have been committed.
  for (int attempt = 0;; ++attempt) {
    PGconn* connection = nullptr;
    if (std::string error = borrow(connection); !error.empty()) return error;
    std::string error;
    bool lost = false, committing = false;
    {
      Link link(connection);
      error = body(link);
      lost = !error.empty() && PQstatus(connection) == CONNECTION_BAD;
      committing = link.commitSent();
    }
    giveBack(connection, !lost);
    if (!lost || committing || attempt > 0) return error;
  }
}

std::string PostgresStorage::open(const std::string& uri, std::unique_ptr<PostgresStorage>& out,
                                  PostgresOptions options) {
  std::unique_ptr<PostgresStorage> storage(new PostgresStorage(uri, options));
  // One transaction under an advisory lock: of instances starting together
  // on a new database, one creates the schema and the others find it made.
  // The tables are made with plain CREATE TABLE: without the version table
  // the schema is not ours, and a table of that name from something else
  // must fail the start rather than be used.
  std::string error = storage->run([&options](Link& link) -> std::string {
    if (std::string e = link.begin(); !e.empty()) return e;
    if (std::string e = link.exec("lock the schema", kSchemaLock); !e.empty()) return e;
    Result r;
    if (std::string e = link.exec("read the schema version",
                                  "SELECT to_regclass('quorvane_schema') IS NOT NULL", {}, r);
        !e.empty()) {
      return e;
    }
    const bool made = PQntuples(r.get()) == 1 && PQgetvalue(r.get(), 0, 0)[0] == 1;
    if (made) {
      if (std::string e = link.exec("read the schema version",
                                    "SELECT max(version)::bigint FROM quorvane_schema", {}, r);
          !e.empty()) {
        return e;
      }
      const std::int64_t version = numberAt(r.get(), 0, 0);
      if (version > kPostgresSchemaVersion) {
        return "the database has schema version " + std::to_string(version) +
               ", written by a newer quorvane-service (this one knows " +
               std::to_string(kPostgresSchemaVersion) + ")";
      }
      // Versions below the current one are upgraded here once there are any.
    } else {
      if (!options.create) return "the database holds no quorvane-service tables";
      if (std::string e = link.script("create the schema", kSchema); !e.empty()) return e;
      if (std::string e = link.exec("create the schema",
                                    "CREATE TABLE quorvane_schema (version integer NOT NULL)");
          !e.empty()) {
        return e;
      }
      if (std::string e =
              link.exec("create the schema", "INSERT INTO quorvane_schema (version) VALUES ($1)",
                        Params().number(kPostgresSchemaVersion));
          !e.empty()) {
        return e;
      }
    }
    if (options.mustWrite) {
      if (std::string e =
              link.exec("check writing", "SELECT current_setting('transaction_read_only')", {}, r);
          !e.empty()) {
        return e;
      }
      if (bytesAt(r.get(), 0, 0) == "on") return "the database cannot be written (read-only)";
    }
    return link.commit();
  });
  if (!error.empty()) return "open the PostgreSQL database: " + error;
  out = std::move(storage);
  return {};
}

std::string PostgresStorage::addAccount(const std::string& name, const std::string& passwordHash,
                                        std::int64_t now, bool& created) {
  created = false;
  return run([&](Link& link) {
    // In a transaction so that a connection found lost before the insert
    // is retried, and one lost at COMMIT is reported, not retried (a second
    // insert would report the name taken by the first).
    if (std::string error = link.begin(); !error.empty()) return error;
    Result r;
    // Both keys are unique: a taken name or folded name inserts nothing.
    if (std::string error = link.exec(
            "add account",
            "INSERT INTO accounts (name, folded, password_hash, created, list_time)"
            " VALUES ($1, $2, $3, $4, $4) ON CONFLICT DO NOTHING",
            Params().bytes(name).bytes(foldedName(name)).text(passwordHash).number(now), r);
        !error.empty()) {
      return error;
    }
    const bool inserted = std::strcmp(PQcmdTuples(r.get()), "1") == 0;
    if (std::string error = link.commit(); !error.empty()) return error;
    created = inserted;
    return std::string();
  });
}

std::string PostgresStorage::setPassword(const std::string& name, const std::string& passwordHash,
                                         bool& changed) {
  changed = false;
  // Setting one hash twice changes nothing more: safe to run again.
  return run([&](Link& link) {
    Result r;
    std::string error =
        link.exec("set password", "UPDATE accounts SET password_hash = $2 WHERE name = $1",
                  Params().bytes(name).text(passwordHash), r);
    if (error.empty()) changed = std::strcmp(PQcmdTuples(r.get()), "1") == 0;
    return error;
  });
}

std::string PostgresStorage::listAccounts(std::vector<AccountSummary>& accounts) {
  accounts.clear();
  return run([&](Link& link) {
    Result r;
    if (std::string error = link.exec("list accounts",
                                      "SELECT name, list_items, list_time FROM accounts"
                                      " ORDER BY name",
                                      {}, r);
        !error.empty()) {
      return error;
    }
    std::vector<AccountSummary> found;
    for (int row = 0; row < PQntuples(r.get()); ++row) {
      found.push_back(
          {bytesAt(r.get(), row, 0), numberAt(r.get(), row, 1), numberAt(r.get(), row, 2)});
    }
    accounts = std::move(found);
    return std::string();
  });
}

std::string PostgresStorage::removeAccount(const std::string& name, bool& removed) {
  removed = false;
  return run([&](Link& link) {
    if (std::string error = link.begin(); !error.empty()) return error;
    Result r;
    // The account's row first, as every write takes it: deleting its
    // versions before would meet a writer that holds the row and prunes
    // them, each waiting for the other.
    if (std::string error =
            link.exec("remove account", "SELECT 1 FROM accounts WHERE name = $1 FOR UPDATE",
                      Params().bytes(name), r);
        !error.empty()) {
      return error;
    }
    for (const char* sql :
         {"DELETE FROM versions WHERE account = $1", "DELETE FROM sessions WHERE account = $1",
          "DELETE FROM accounts WHERE name = $1"}) {
      if (std::string error = link.exec("remove account", sql, Params().bytes(name), r);
          !error.empty()) {
        return error;
      }
    }
    const bool any = std::strcmp(PQcmdTuples(r.get()), "1") == 0;
    if (std::string error = link.commit(); !error.empty()) return error;
    removed = any;
    return std::string();
  });
}

std::string PostgresStorage::findAccount(const std::string& name, std::optional<Account>& out) {
  out.reset();
  return run([&](Link& link) {
    Result r;
    if (std::string error = link.exec("find account",
                                      "SELECT password_hash, list_time, document FROM accounts"
                                      " WHERE name = $1",
                                      Params().bytes(name), r);
        !error.empty()) {
      return error;
    }
    if (PQntuples(r.get()) == 1) {
      out =
          Account{name, bytesAt(r.get(), 0, 0), numberAt(r.get(), 0, 1), optionalAt(r.get(), 0, 2)};
    }
    return std::string();
  });
}

std::string PostgresStorage::putList(const std::string& name, const std::string& passwordHash,
                                     std::int64_t now, std::optional<std::int64_t> expected,
                                     std::int64_t items, const RenderList& render,
                                     WriteResult& result, std::int64_t& listTime) {
  return writeList(name, passwordHash, now, expected, items, &render, result, listTime);
}

std::string PostgresStorage::clearList(const std::string& name, const std::string& passwordHash,
                                       std::int64_t now, std::optional<std::int64_t> expected,
                                       WriteResult& result, std::int64_t& listTime) {
  return writeList(name, passwordHash, now, expected, 0, nullptr, result, listTime);
}

namespace {

// Inside a transaction that holds the account's row: keeps the current list
// as the newest version, then replaces it in the one statement that checks
// the row is still the one read (`previous`, under `passwordHash` when
// given). Sets `replaced` to whether it was.
std::string replaceList(PostgresStorage::Link& link, const std::string& name,
                        const std::string* passwordHash, std::int64_t previous, std::int64_t time,
                        const std::optional<std::string>& document, std::int64_t items,
                        bool& replaced) {
  replaced = false;
  if (std::string error = link.exec(
          "keep version",
          "INSERT INTO versions (account, number, list_time, items, bytes, document)"
          " SELECT name, next_version, list_time, list_items, coalesce(length(document), 0),"
          " document FROM accounts WHERE name = $1",
          Params().bytes(name));
      !error.empty()) {
    return error;
  }
  Params params;
  params.bytes(name).number(previous).number(time);
  if (document) {
    params.bytes(*document);
  } else {
    params.null();
  }
  params.number(items);
  if (passwordHash) params.text(*passwordHash);
  Result r;
  if (std::string error = link.exec(
          "write list",
          passwordHash ? "UPDATE accounts SET list_time = $3, document = $4, list_items = $5,"
                         " next_version = next_version + 1"
                         " WHERE name = $1 AND password_hash = $6 AND list_time = $2"
                       : "UPDATE accounts SET list_time = $3, document = $4, list_items = $5,"
                         " next_version = next_version + 1"
                         " WHERE name = $1 AND list_time = $2",
          params, r);
      !error.empty()) {
    return error;
  }
  replaced = std::strcmp(PQcmdTuples(r.get()), "1") == 0;
  return {};
}

}  // namespace

std::string PostgresStorage::writeList(const std::string& name, const std::string& passwordHash,
                                       std::int64_t now, std::optional<std::int64_t> expected,
                                       std::int64_t items, const RenderList* render,
                                       WriteResult& result, std::int64_t& listTime) {
  return run([&](Link& link) {
    result = WriteResult::NoAccount;
    if (std::string error = link.begin(); !error.empty()) return error;
    // FOR UPDATE holds the row to the end of the transaction: a writer of
    // another instance waits here and then reads the time this one stored,
    // so the new time grows past it and no two versions share one. A
    // password changed meanwhile no longer matches and reads no row.
    Result r;
    if (std::string error = link.exec("read list time",
                                      "SELECT list_time FROM accounts"
                                      " WHERE name = $1 AND password_hash = $2 FOR UPDATE",
                                      Params().bytes(name).text(passwordHash), r);
        !error.empty()) {
      return error;
    }
    if (PQntuples(r.get()) != 1) return std::string();
    const std::int64_t previous = numberAt(r.get(), 0, 0);
    if (expected && *expected != previous) {
      result = WriteResult::Conflict;
      listTime = previous;
      return std::string();
    }
    const std::int64_t time = nextListTime(previous, now);
    std::optional<std::string> document;
    if (render) document = (*render)(time);
    bool replaced = false;
    if (std::string error =
            replaceList(link, name, &passwordHash, previous, time, document, items, replaced);
        !error.empty()) {
      return error;
    }
    // The row is held, so the condition cannot fail here; were it to, the
    // version kept above is rolled back with everything else.
    if (!replaced) return std::string("write list: the account changed while it was held");
    if (std::string error = link.exec(
            "prune versions",
            "DELETE FROM versions WHERE account = $1 AND number <="
            " (SELECT number FROM versions WHERE account = $1"
            "  ORDER BY number DESC LIMIT 1 OFFSET $2)",
            Params().bytes(name).number(std::max<std::int64_t>(options_.historyLimit, 0)));
        !error.empty()) {
      return error;
    }
    if (std::string error = link.commit(); !error.empty()) return error;
    result = WriteResult::Done;
    listTime = time;
    return std::string();
  });
}

std::string PostgresStorage::listHistory(const std::string& name,
                                         std::optional<ListVersion>& current,
                                         std::vector<ListVersion>& versions) {
  current.reset();
  versions.clear();
  return run([&](Link& link) {
    // One statement, one snapshot: the current list first (number 0), then
    // the versions newest first.
    Result r;
    if (std::string error = link.exec(
            "read history",
            "SELECT * FROM (SELECT 0::bigint AS number, list_time, list_items,"
            " coalesce(length(document), 0)::bigint FROM accounts WHERE name = $1"
            " UNION ALL SELECT number, list_time, items, bytes FROM versions WHERE account = $1)"
            " AS history ORDER BY number = 0 DESC, number DESC",
            Params().bytes(name), r);
        !error.empty()) {
      return error;
    }
    const int rows = PQntuples(r.get());
    auto at = [&r](int row) {
      return ListVersion{numberAt(r.get(), row, 0), numberAt(r.get(), row, 1),
                         numberAt(r.get(), row, 2), numberAt(r.get(), row, 3)};
    };
    if (rows == 0 || numberAt(r.get(), 0, 0) != 0) return std::string();
    std::vector<ListVersion> found;
    for (int row = 1; row < rows; ++row) found.push_back(at(row));
    current = at(0);
    versions = std::move(found);
    return std::string();
  });
}

std::string PostgresStorage::restoreVersion(const std::string& name, std::int64_t number,
                                            std::int64_t now, const RerenderList& rerender,
                                            WriteResult& result, std::int64_t& listTime) {
  return run([&](Link& link) {
    result = WriteResult::NoAccount;
    if (std::string error = link.begin(); !error.empty()) return error;
    Result r;
    if (std::string error =
            link.exec("read list time", "SELECT list_time FROM accounts WHERE name = $1 FOR UPDATE",
                      Params().bytes(name), r);
        !error.empty()) {
      return error;
    }
    if (PQntuples(r.get()) != 1) return std::string();
    const std::int64_t previous = numberAt(r.get(), 0, 0);
    const std::int64_t time = nextListTime(previous, now);
    if (std::string error = link.exec("read version",
                                      "SELECT items, document FROM versions"
                                      " WHERE account = $1 AND number = $2",
                                      Params().bytes(name).number(number), r);
        !error.empty()) {
      return error;
    }
    if (PQntuples(r.get()) != 1) {
      result = WriteResult::NoVersion;
      return std::string();
    }
    const std::int64_t items = numberAt(r.get(), 0, 0);
    std::optional<std::string> document;
    if (!PQgetisnull(r.get(), 0, 1)) {
      document = rerender(bytesAt(r.get(), 0, 1), time);
      if (document->empty()) return "version " + std::to_string(number) + " cannot be read";
    }
    bool replaced = false;
    if (std::string error =
            replaceList(link, name, nullptr, previous, time, document, items, replaced);
        !error.empty()) {
      return error;
    }
    if (!replaced) return std::string("restore: the account changed while it was held");
    if (std::string error = link.commit(); !error.empty()) return error;
    result = WriteResult::Done;
    listTime = time;
    return std::string();
  });
}

std::string PostgresStorage::readVersion(const std::string& name, std::int64_t number, bool& found,
                                         std::optional<std::string>& document) {
  found = false;
  document.reset();
  return run([&](Link& link) {
    Result r;
    std::string error =
        number == 0 ? link.exec("read version", "SELECT document FROM accounts WHERE name = $1",
                                Params().bytes(name), r)
                    : link.exec("read version",
                                "SELECT document FROM versions WHERE account = $1 AND number = $2",
                                Params().bytes(name).number(number), r);
    if (!error.empty() || PQntuples(r.get()) != 1) return error;
    document = optionalAt(r.get(), 0, 0);
    found = true;
    return std::string();
  });
}

std::string PostgresStorage::addSession(const WebSession& session, std::int64_t now) {
  return run([&](Link& link) {
    if (std::string error = link.begin(); !error.empty()) return error;
    if (std::string error =
            link.exec("drop expired sessions", "DELETE FROM sessions WHERE expires <= $1",
                      Params().number(now));
        !error.empty()) {
      return error;
    }
    if (std::string error = link.exec("add session",
                                      "INSERT INTO sessions (id_hash, account, csrf, expires)"
                                      " VALUES ($1, $2, $3, $4)",
                                      Params()
                                          .text(session.idHash)
                                          .bytes(session.account)
                                          .text(session.csrfToken)
                                          .number(session.expires));
        !error.empty()) {
      return error;
    }
    return link.commit();
  });
}

std::string PostgresStorage::findSession(const std::string& idHash, std::int64_t now,
                                         std::optional<WebSession>& out) {
  out.reset();
  return run([&](Link& link) {
    Result r;
    if (std::string error = link.exec("find session",
                                      "SELECT account, csrf, expires FROM sessions"
                                      " WHERE id_hash = $1 AND expires > $2",
                                      Params().text(idHash).number(now), r);
        !error.empty()) {
      return error;
    }
    if (PQntuples(r.get()) == 1) {
      out = WebSession{idHash, bytesAt(r.get(), 0, 0), bytesAt(r.get(), 0, 1),
                       numberAt(r.get(), 0, 2)};
    }
    return std::string();
  });
}

std::string PostgresStorage::removeSession(const std::string& idHash) {
  // Deleting twice deletes nothing more: safe to run again.
  return run([&](Link& link) {
    return link.exec("remove session", "DELETE FROM sessions WHERE id_hash = $1",
                     Params().text(idHash));
  });
}

std::string PostgresStorage::removeOtherSessions(const std::string& account,
                                                 const std::string& keptIdHash) {
  return run([&](Link& link) {
    return link.exec("remove sessions", "DELETE FROM sessions WHERE account = $1 AND id_hash <> $2",
                     Params().bytes(account).text(keptIdHash));
  });
}

std::string openStorage(const std::string& database, std::unique_ptr<Storage>& out, bool create,
                        bool mustWrite, std::int64_t historyLimit) {
  if (isPostgresUri(database)) {
    std::unique_ptr<PostgresStorage> storage;
    PostgresOptions options;
    options.create = create;
    options.mustWrite = mustWrite;
    options.historyLimit = historyLimit;
    if (std::string error = PostgresStorage::open(database, storage, options); !error.empty()) {
      return error;
    }
    out = std::move(storage);
    return {};
  }
  std::unique_ptr<SqliteStorage> storage;
  SqliteOptions options;
  options.create = create;
  options.mustWrite = mustWrite;
  options.historyLimit = historyLimit;
  if (std::string error = SqliteStorage::open(database, storage, options); !error.empty()) {
    return error;
  }
  out = std::move(storage);
  return {};
}

}  // namespace service
