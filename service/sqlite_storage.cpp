/*
 * Keeps accounts, their current lists with a history of replaced versions, and web sessions in one
 * SQLite file. open() can create the file for its owner only, then connects and creates or
 * upgrades the schema in one transaction. It switches to WAL, can check that the file is writable,
 * and puts that first connection into a pool. Each operation borrows a connection through a Lease,
 * which gives it back on every path, and writes run in a Transaction that rolls back on any early
 * return. Methods return an error text, empty on success, and report Done, created or removed only
 * after the commit succeeds.
 */
#include "service/sqlite_storage.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "service/documents.h"
#include "service/list_time.h"

namespace service {
namespace {

// Schema, version 3. Names and documents are the bytes the clients sent;
// `document` is NULL for an empty list. `list_items` is the current list's
// item count, `next_version` the number its version gets when it is
// replaced. A version row is a replaced list as it was, `bytes` the size of
// its document (0 for an empty list).
constexpr const char* kAccountsTable =
    "CREATE TABLE accounts ("
    "  name TEXT PRIMARY KEY NOT NULL,"
    "  password_hash TEXT NOT NULL,"
    "  created INTEGER NOT NULL,"
    "  list_time INTEGER NOT NULL,"
    "  document BLOB,"
    "  list_items INTEGER NOT NULL DEFAULT 0,"
    "  next_version INTEGER NOT NULL DEFAULT 1"
    ");";
// A version row copies the accounts row's list columns as they were when the list was replaced.
// Its number comes from next_version, so (account, number) never repeats.
constexpr const char* kVersionsTable =
    "CREATE TABLE versions ("
    "  account TEXT NOT NULL,"
    "  number INTEGER NOT NULL,"
    "  list_time INTEGER NOT NULL,"
    "  items INTEGER NOT NULL,"
    "  bytes INTEGER NOT NULL,"
    "  document BLOB,"
    "  PRIMARY KEY (account, number)"
    ");";
// Web sessions of the account page (version 3 added the table).
constexpr const char* kSessionsTable =
    "CREATE TABLE sessions ("
    "  id_hash TEXT PRIMARY KEY NOT NULL,"
    "  account TEXT NOT NULL,"
    "  csrf TEXT NOT NULL,"
    "  expires INTEGER NOT NULL"
    ");";
// Version 1 had the accounts table without the last two columns.
constexpr const char* kUpgradeFrom1 =
    "ALTER TABLE accounts ADD COLUMN list_items INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE accounts ADD COLUMN next_version INTEGER NOT NULL DEFAULT 1;";

// Idle connections beyond this many are closed when given back, not pooled.
constexpr std::size_t kMaxIdleConnections = 64;
// Each connection waits up to ten seconds for another connection's lock before a statement fails
// as busy.
constexpr int kBusyTimeoutMs = 10000;

// Lets Statement finalize on every return path. prepare() hands the statement over even when
// preparation fails, and finalizing a null statement does nothing.
struct Finalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// A null handle is reported as out of memory, since sqlite3_open_v2 leaves the handle null only
// when it cannot allocate one.
std::string failure(sqlite3* db, const std::string& what) {
  return what + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
}

// Resetting out finalizes any statement it held before, so one Statement can be reused for a later
// query.
std::string prepare(sqlite3* db, const char* sql, Statement& out) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  out.reset(raw);
  if (rc != SQLITE_OK) return failure(db, "prepare");
  return {};
}

// The explicit size keeps text with embedded zero bytes whole. SQLITE_TRANSIENT makes SQLite copy
// the text, so the string may change or end before the step.
void bindText(sqlite3_stmt* s, int index, const std::string& text) {
  sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Runs one or more semicolon-separated statements. The error names the SQL that failed, so a
// failed schema step shows which statement broke.
std::string exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  std::string text = message ? message : "";
  sqlite3_free(message);
  if (rc != SQLITE_OK) return std::string(sql) + ": " + text;
  return {};
}

// Rolls back unless committed: every early return leaves no open transaction.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db) {}
  ~Transaction() {
    if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  // BEGIN IMMEDIATE takes the write lock at once, so two writers queue at begin rather than
  // failing later when a read lock must grow. open_ is set only if the begin succeeded.
  std::string begin() {
    std::string error = exec(db_, "BEGIN IMMEDIATE");
    open_ = error.empty();
    return error;
  }
  // A failed COMMIT leaves open_ set, so the destructor still rolls back.
  std::string commit() {
    std::string error = exec(db_, "COMMIT");
    if (error.empty()) open_ = false;
    return error;
  }

 private:
  sqlite3* db_;
  bool open_ = false;
};

}  // namespace

// sqlite3_close_v2 defers the close until the handle's statements are finalized, so the order of
// destruction does not matter.
void SqliteStorage::CloseDb::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

// Borrows a connection for one operation and returns it to the pool after.
class SqliteStorage::Lease {
 public:
  // If borrowing fails, db_ stays empty and the destructor gives nothing back. Callers check
  // error() before get().
  explicit Lease(SqliteStorage& owner) : owner_(owner) { error_ = owner_.borrow(db_); }
  ~Lease() {
    if (db_) owner_.giveBack(std::move(db_));
  }
  const std::string& error() const { return error_; }
  sqlite3* get() const { return db_.get(); }

 private:
  SqliteStorage& owner_;
  Db db_;
  std::string error_;
};

// Only stores the path and options. The first connection and the schema come from open().
SqliteStorage::SqliteStorage(std::filesystem::path file, SqliteOptions options)
    : file_(std::move(file)), options_(options) {}

SqliteStorage::~SqliteStorage() = default;

namespace {

// Reads the first column of the first row. A query that yields no row is an error.
std::string readInt(sqlite3* db, const char* sql, std::int64_t& out) {
  Statement s;
  if (std::string error = prepare(db, sql, s); !error.empty()) return error;
  if (sqlite3_step(s.get()) != SQLITE_ROW) return failure(db, sql);
  out = sqlite3_column_int64(s.get(), 0);
  return {};
}

// Counts the items of every stored list, for a database whose accounts
// table had no count yet. All counted first, then written: rows are not
// changed under a running SELECT.
std::string countStoredItems(sqlite3* db) {
  std::vector<std::pair<std::string, std::int64_t>> counts;
  {
    Statement read;
    if (std::string error =
            prepare(db, "SELECT name, document FROM accounts WHERE document IS NOT NULL", read);
        !error.empty()) {
      return error;
    }
    int rc;
    while ((rc = sqlite3_step(read.get())) == SQLITE_ROW) {
      const auto* name = sqlite3_column_text(read.get(), 0);
      // A zero-length blob can come back as a null pointer, hence the fallback to an empty view.
      const void* blob = sqlite3_column_blob(read.get(), 1);
      std::string_view document(blob ? static_cast<const char*>(blob) : "",
                                static_cast<std::size_t>(sqlite3_column_bytes(read.get(), 1)));
      std::int64_t items = 0;
      // A document that does not parse keeps the count 0; it is still
      // served and kept as it is.
      (void)countListItems(document, items);
      // The name is copied with its byte length, because the column's text pointer is invalid
      // after the next step.
      counts.emplace_back(
          std::string(name ? reinterpret_cast<const char*>(name) : "",
                      static_cast<std::size_t>(sqlite3_column_bytes(read.get(), 0))),
          items);
    }
    // Any result other than DONE ends the loop, so a busy or I/O error is not mistaken for the end
    // of the table.
    if (rc != SQLITE_DONE) return failure(db, "count items");
  }
  Statement write;
  if (std::string error = prepare(db, "UPDATE accounts SET list_items = ?2 WHERE name = ?1", write);
      !error.empty()) {
    return error;
  }
  for (const auto& [name, items] : counts) {
    // Reset before each row so the same prepared UPDATE runs once per counted account.
    sqlite3_reset(write.get());
    bindText(write.get(), 1, name);
    sqlite3_bind_int64(write.get(), 2, items);
    if (sqlite3_step(write.get()) != SQLITE_DONE) return failure(db, "count items");
  }
  return {};
}

// Creates the schema in a new database or brings an older one up to the
// current version; one transaction, so that two programs opening one file
// at once upgrade it once.
std::string prepareSchema(sqlite3* db, bool create) {
  Transaction transaction(db);
  if (std::string error = transaction.begin(); !error.empty()) return error;
  // A new file and a file written before user_version was set both read version 0. The count of
  // accounts tables tells them apart.
  std::int64_t version = 0, tables = 0;
  if (std::string error = readInt(db, "PRAGMA user_version", version); !error.empty()) return error;
  if (std::string error = readInt(db,
                                  "SELECT count(*) FROM sqlite_master"
                                  " WHERE type = 'table' AND name = 'accounts'",
                                  tables);
      !error.empty()) {
    return error;
  }
  // Refused before anything is changed, so an older program never alters a newer file.
  if (version > kSchemaVersion) {
    return "the database has schema version " + std::to_string(version) +
           ", written by a newer quorvane-service (this one knows " +
           std::to_string(kSchemaVersion) + ")";
  }
  // The usual case of a current file. The transaction is rolled back by its destructor, having
  // changed nothing.
  if (version == kSchemaVersion) return {};
  if (version < 2) {
    // No accounts table at a version below 2 means an empty new file, or some other SQLite file
    // when create is false.
    if (tables == 0) {
      if (!create) return "the file is not a quorvane-service database";
      if (std::string error = exec(db, kAccountsTable); !error.empty()) return error;
    } else {
      // An accounts table at version 0 or 1 has the version 1 layout. The two columns are added
      // first, then list_items is filled from the stored documents.
      if (std::string error = exec(db, kUpgradeFrom1); !error.empty()) return error;
      if (std::string error = countStoredItems(db); !error.empty()) return error;
    }
    if (std::string error = exec(db, kVersionsTable); !error.empty()) return error;
  }
  // Reached from every version below the current one, so a version 2 file gains only the sessions
  // table here.
  if (std::string error = exec(db, kSessionsTable); !error.empty()) return error;
  // The version is written last inside the transaction, so a failed step leaves the file at its
  // old version.
  std::string setVersion = "PRAGMA user_version = " + std::to_string(kSchemaVersion);
  if (std::string error = exec(db, setVersion.c_str()); !error.empty()) return error;
  return transaction.commit();
}

}  // namespace

std::string SqliteStorage::open(const std::filesystem::path& file,
                                std::unique_ptr<SqliteStorage>& out, SqliteOptions options) {
  std::error_code ec;
  // Without create, a missing file is reported with its path before SQLite is asked to open it.
  if (!options.create && !std::filesystem::exists(file, ec)) {
    return "there is no database " + file.string();
  }
  // A new database holds password hashes: only its owner may read it.
  // SQLite gives its -wal and -shm files the database's mode.
  if (options.create && !std::filesystem::exists(file, ec)) {
    // O_EXCL means this call only ever creates the file. If another process created it meanwhile,
    // EEXIST is accepted and that file is used with its own mode.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
      return "cannot create the database " + file.string() + ": " + std::strerror(errno);
    }
    if (fd >= 0) ::close(fd);
  }
  std::unique_ptr<SqliteStorage> storage(new SqliteStorage(file, options));
  Db db;
  if (std::string error = storage->connect(db, options.create); !error.empty()) return error;
  // The schema first: a file that is not a database of the service is
  // left as it was (journal_mode would write to it).
  if (std::string error = prepareSchema(db.get(), options.create); !error.empty()) {
    return "open " + file.string() + ": " + error;
  }
  // WAL mode is stored in the file itself, so the pool's later connections open in it without
  // setting it again.
  if (std::string error = exec(db.get(), "PRAGMA journal_mode=WAL"); !error.empty()) {
    return "open " + file.string() + ": " + error;
  }
  if (options.mustWrite) {
    // A write lock needs the file and, in WAL mode, its folder writable.
    std::string error;
    // A connection opened read-write on a write-protected file is quietly opened read-only, which
    // sqlite3_db_readonly reveals.
    if (sqlite3_db_readonly(db.get(), "main") == 1) {
      error = "the file is read-only";
    } else if (error = exec(db.get(), "BEGIN IMMEDIATE"); error.empty()) {
      exec(db.get(), "ROLLBACK");
    }
    if (!error.empty()) return "the database " + file.string() + " cannot be written: " + error;
  }
  // The connection used for setup becomes the pool's first idle one.
  storage->giveBack(std::move(db));
  out = std::move(storage);
  return {};
}

std::string SqliteStorage::connect(Db& out, bool create) const {
  sqlite3* raw = nullptr;
  // NOMUTEX drops SQLite's per-connection locking. The pool gives each connection to one Lease at
  // a time, so one thread uses it at a time.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(file_.c_str(), &raw, flags, nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) return failure(db.get(), "open " + file_.string());
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  // NORMAL is durable enough in WAL mode: a power cut may lose the last
  // commits but never corrupts the file.
  if (std::string error = exec(db.get(), "PRAGMA synchronous=NORMAL"); !error.empty()) {
    return "open " + file_.string() + ": " + error;
  }
  out = std::move(db);
  return {};
}

// Only the pool is guarded. A new connection is opened outside the lock, so a slow open does not
// hold up other borrowers.
std::string SqliteStorage::borrow(Db& out) {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      out = std::move(idle_.back());
      idle_.pop_back();
      return {};
    }
  }
  // The file exists from open() on; a pooled connection never creates one.
  return connect(out, false);
}

// A connection that does not fit in the pool is destroyed here, which closes it through CloseDb.
void SqliteStorage::giveBack(Db db) {
  std::lock_guard lock(mutex_);
  if (idle_.size() < kMaxIdleConnections) idle_.push_back(std::move(db));
}

// The insert adds a row only when no name equal to this one ignoring case exists. With Alice
// stored, a sign-up of alice inserts nothing: changes is 0, created stays false, and the empty
// transaction still commits. list_time starts at the creation time, as ?3 fills both columns.
std::string SqliteStorage::addAccount(const std::string& name, const std::string& passwordHash,
                                      std::int64_t now, bool& created) {
  created = false;
  Lease db(*this);
  if (!db.error().empty()) return db.error();
  // One write transaction: of two sign-ups of "Alice" and "alice" at once,
  // the second sees the first.
  Transaction transaction(db.get());
  if (std::string error = transaction.begin(); !error.empty()) return error;
  Statement s;
  if (std::string error = prepare(db.get(),
                                  "INSERT INTO accounts (name, password_hash, created, list_time)"
                                  " SELECT ?1, ?2, ?3, ?3 WHERE NOT EXISTS"
                                  " (SELECT 1 FROM accounts WHERE name = ?1 COLLATE NOCASE)",
                                  s);
      !error.empty()) {
    return error;
  }
  bindText(s.get(), 1, name);
  bindText(s.get(), 2, passwordHash);
  sqlite3_bind_int64(s.get(), 3, now);
  if (sqlite3_step(s.get()) != SQLITE_DONE) return failure(db.get(), "add account");
  bool added = sqlite3_changes(db.get()) == 1;
  s.reset();
  if (std::string error = transaction.commit(); !error.empty()) return error;
  created = added;
  return {};
}

// Matches the exact name with a single UPDATE. changed is false when no account has that name.
std::string SqliteStorage::setPassword(const std::string& name, const std::string& passwordHash,
                                       bool& changed) {
  changed = false;
  Lease db(*this);
  if (!db.error().empty()) return db.error();
  Statement s;
  if (std::string error =
          prepare(db.get(), "UPDATE accounts SET password_hash = ?2 WHERE name = ?1", s);
      !error.empty()) {
    return error;
  }
  bindText(s.get(), 1, name);
  bindText(s.get(), 2, passwordHash);
  if (sqlite3_step(s.get()) != SQLITE_DONE) return failure(db.get(), "set password");
  changed = sqlite3_changes(db.get()) == 1;
  return {};
}

// ORDER BY name uses the column's default binary collation, so upper-case names sort before
// lower-case ones.
std::string SqliteStorage::listAccounts(std::vector<AccountSummary>& accounts) {
  accounts.clear();
  Lease db(*this);
  if (!db.error().empty()) return db.error();
  Statement s;
  if (std::string error = prepare(db.get(),
                                  "SELECT name, list_items, list_time FROM accounts ORDER BY name",
                                  s);
      !error.empty()) {
    return error;
  }
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    const auto* name = sqlite3_column_text(s.get(), 0);
    accounts.push_back(AccountSummary{
        std::string(name ? reinterpret_cast<const char*>(name) : "",
                    static_cast<std::size_t>(sqlite3_column_bytes(s.get(), 0))),
        sqlite3_column_int64(s.get(), 1), sqlite3_column_int64(s.get(), 2)});
  }
  if (rc != SQLITE_DONE) return failure(db.get(), "list accounts");
  return {};
}

// The account's versions and sessions are deleted before its row, all in one transaction, so none
// of them outlives the account.
std::string SqliteStorage::removeAccount(const std::string& name, bool& removed) {
  removed = false;
  Lease db(*this);
  if (!db.error().empty()) return db.error();
  Transaction transaction(db.get());
  if (std::string error = transaction.begin(); !error.empty()) return error;
  for (const char* sql : {"DELETE FROM versions WHERE account = ?1",
                          "DELETE FROM sessions WHERE account = ?1",
                          "DELETE FROM accounts WHERE name = ?1"}) {
    Statement s;
    if (std::string error = prepare(db.get(), sql, s); !error.empty()) return error;
    bindText(s.get(), 1, name);
    if (sqlite3_step(s.get()) != SQLITE_DONE) return failure(db.get(), "remove account");
  }
  // sqlite3_changes counts only the last statement, so this tells whether an accounts row with
  // exactly this name existed.
  bool any = sqlite3_changes(db.get()) == 1;
  if (std::string error = transaction.commit(); !error.empty()) return error;
  removed = any;
  return {};
}

// name = ?1 is an exact, case-sensitive match, unlike the NOCASE check in addAccount. The returned
// account carries the name as it was asked for.
std::string SqliteStorage::findAccount(const std::string& name, std::optional<Account>& out) {
  out.reset();
  Lease db(*this);
  if (!db.error().empty()) return db.error();
  Statement s;
  if (std::string error = prepare(db.get(),
                                  "SELECT password_hash, list_time, document FROM accounts"
                                  " WHERE name = ?1",
                                  s);
      !error.empty()) {
    return error;
  }
  bindText(s.get(), 1, name);
  int rc = sqlite3_step(s.get());
  if (rc == SQLITE_DONE) return {};
  if (rc != SQLITE_ROW) return failure(db.get(), "find account");
  Account account;
  account.name = name;
  const auto* hash = sqlite3_column_text(s.get(), 0);
  account.passwordHash.assign(hash ? reinterpret_cast<const char*>(hash) : "",
                              static_cast<std::size_t>(sqlite3_column_bytes(s.get(), 0)));
  account.listTime = sqlite3_column_int64(s.get(), 1);
  // The type is checked first because an empty document and a NULL one can both give a null blob
  // pointer. Only NULL means there is no list.
  if (sqlite3_column_type(s.get(), 2) != SQLITE_NULL) {
    const void* blob = sqlite3_column_blob(s.get(), 2);
    int size = sqlite3_column_bytes(s.get(), 2);
    account.document.emplace(blob ? static_cast<const char*>(blob) : "",
                             static_cast<std::size_t>(size));
  }
  out = std::move(account);
  return {};
}

// putList stores a rendered document. clearList passes no renderer, which stores NULL with 0
// items.
std::string SqliteStorage::putList(const std::string& name, const std::string& passwordHash,
                                   std::int64_t now, std::optional<std::int64_t> expected,
                                   std::int64_t items, const RenderList& render,
                                   WriteResult& result, std::int64_t& listTime) {
  return writeList(name, passwordHash, now, expected, items, &render, result, listTime);
}

std::string SqliteStorage::clearList(const std::string& name, const std::string& passwordHash,
                                     std::int64_t now, std::optional<std::int64_t> expected,
                                     WriteResult& result, std::int64_t& listTime) {
  return writeList(name, passwordHash, now, expected, 0, nullptr, result, listTime);
}

namespace {

// Inside a write transaction: keeps the account's current list as its
// newest version and stores the new one (document none: an empty list).
std::string replaceList(sqlite3* db, const std::string& name, std::int64_t time,
                        const std::string* document, std::int64_t items) {
  // With next_version 5, the current list is copied as version 5 with its time, item count and
  // byte size. It is then replaced, and next_version becomes 6.
  Statement keep;
  if (std::string error =
          prepare(db,
                  "INSERT INTO versions (account, number, list_time, items, bytes, document)"
                  " SELECT name, next_version, list_time, list_items,"
                  " coalesce(length(document), 0), document FROM accounts WHERE name = ?1",
                  keep);
      !error.empty()) {
    return error;
  }
  bindText(keep.get(), 1, name);
  if (sqlite3_step(keep.get()) != SQLITE_DONE) return failure(db, "keep version");

  Statement write;
  if (std::string error = prepare(db,
                                  "UPDATE accounts SET list_time = ?2, document = ?3,"
                                  " list_items = ?4, next_version = next_version + 1"
                                  " WHERE name = ?1",
                                  write);
      !error.empty()) {
    return error;
  }
  bindText(write.get(), 1, name);
  sqlite3_bind_int64(write.get(), 2, time);
  if (document) {
    // SQLITE_STATIC is enough here because the caller's document outlives this step.
    sqlite3_bind_blob64(write.get(), 3, document->data(), document->size(), SQLITE_STATIC);
  } else {
    sqlite3_bind_null(write.get(), 3);
  }
  sqlite3_bind_int64(write.get(), 4, items);
  if (sqlite3_step(write.get()) != SQLITE_DONE) return failure(db, "write list");
  return {};
}

// Inside a write transaction: deletes the account's versions beyond the
// newest `keep`.
std::string prune(sqlite3* db, const std::string& name, std::int64_t keep) {
  // The subquery finds the number of the (keep+1)-th newest version, and that version and every
  // older one are deleted. With versions 1 to 10 and keep 3 it picks 7 (10, 9, 8, 7), which leaves
  // 8, 9 and 10. With keep or fewer versions the subquery is NULL, the comparison is never true
  // and nothing is deleted.
  Statement s;
  if (std::string error = prepare(db,
                                  "DELETE FROM versions WHERE account = ?1 AND number <="
                                  " (SELECT number FROM versions WHERE account = ?1"
                                  "  ORDER BY number DESC LIMIT 1 OFFSET ?2)",
                                  s);
      !error.empty()) {
    return error;
  }
  bindText(s.get(), 1, name);
  // A negative limit counts as 0, which removes every version.
  sqlite3_bind_int64(s.get(), 2, keep < 0 ? 0 : keep);
  if (sqlite3_step(s.get()) != SQLITE_DONE) return failure(db, "prune versions");
  return {};
}

}  // namespace

// The name and password hash must match one row inside the transaction, or result stays NoAccount
// with no error. When the caller passes the list time it last saw and that differs from the stored
// time, Conflict is returned with the stored time and nothing is written.
std::string SqliteStorage::writeList(const std::string& name, const std::string& passwordHash,
                                     std::int64_t now, std::optional<std::int64_t> expected,
                                     std::int64_t items, const RenderList* render,
                                     WriteResult& result, std::int64_t& listTime) {
  result = WriteResult::NoAccount;
  Lease db(*this);
  if (!db.error().empty()) return db.error();
  Transaction transaction(db.get());
  if (std::string error = transaction.begin(); !error.empty()) return error;

  Statement read;
  if (std::string error = prepare(db.get(),
                                  "SELECT list_time FROM accounts"
                                  " WHERE name = ?1 AND password_hash = ?2",
                                  read);
      !error.empty()) {
    return error;
  }
  bindText(read.get(), 1, name);
  bindText(read.get(), 2, passwordHash);
  int rc = sqlite3_step(read.get());
  if (rc == SQLITE_DONE) return {};
  if (rc != SQLITE_ROW) return failure(db.get(), "read list time");
  std::int64_t previous = sqlite3_column_int64(read.get(), 0);
  // Finalizes the SELECT before the writes that follow.
  read.reset();
  if (expected && *expected != previous) {
    result = WriteResult::Conflict;
    listTime = previous;
    return {};
  }
  // The new time is derived from the stored time and the clock before rendering, because the
  // renderer receives it.
  std::int64_t time = nextListTime(previous, now);

  std::string document;
  if (render) document = (*render)(time);
  if (std::string error = replaceList(db.get(), name, time, render ? &document : nullptr, items);
      !error.empty()) {
    return error;
  }
  // History is trimmed after each write, down to options_.historyLimit versions.
  if (std::string error = prune(db.get(), name, options_.historyLimit); !error.empty()) {
    return error;
  }
  if (std::string error = transaction.commit(); !error.empty()) return error;
  result = WriteResult::Done;
  listTime = time;
  return {};
}

// The current list is returned with number 0, the number readVersion also uses for it, and the
// versions come newest first. Both outputs stay empty when the name is unknown.
std::string SqliteStorage::listHistory(const std::string& name, std::optional<ListVersion>& current,
                                       std::vector<ListVersion>& versions) {
  current.reset();
  versions.clear();
  Lease db(*this);
  if (!db.error().empty()) return db.error();
  // A read transaction: both statements see one snapshot.
  if (std::string error = exec(db.get(), "BEGIN"); !error.empty()) return error;
  struct EndRead {
    sqlite3* db;
    // EndRead ends the read transaction on every return path.
    ~EndRead() { sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); }
  } end{db.get()};

  Statement s;
  if (std::string error =
          prepare(db.get(),
                  "SELECT 0, list_time, list_items, coalesce(length(document), 0) FROM accounts"
                  " WHERE name = ?1",
                  s);
      !error.empty()) {
    return error;
  }
  // Both queries give number, time, items and size in the same column order, so one lambda reads
  // either.
  auto row = [&s] {
    return ListVersion{sqlite3_column_int64(s.get(), 0), sqlite3_column_int64(s.get(), 1),
                       sqlite3_column_int64(s.get(), 2), sqlite3_column_int64(s.get(), 3)};
  };
  bindText(s.get(), 1, name);
  int rc = sqlite3_step(s.get());
  if (rc == SQLITE_DONE) return {};
  if (rc != SQLITE_ROW) return failure(db.get(), "read history");
  ListVersion now = row();

  // Preparing into s again finalizes the first query before the second one starts.
  if (std::string error = prepare(db.get(),
                                  "SELECT number, list_time, items, bytes FROM versions"
                                  " WHERE account = ?1 ORDER BY number DESC",
                                  s);
      !error.empty()) {
    return error;
  }
  bindText(s.get(), 1, name);
  std::vector<ListVersion> found;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) found.push_back(row());
  if (rc != SQLITE_DONE) return failure(db.get(), "read history");
  current = now;
  versions = std::move(found);
  return {};
}

// This checks only the name, with no password hash. The chosen version is re-rendered with the new
// list time and made current through replaceList, so the list it replaces is kept as a new
// version.
std::string SqliteStorage::restoreVersion(const std::string& name, std::int64_t number,
                                          std::int64_t now, const RerenderList& rerender,
                                          WriteResult& result, std::int64_t& listTime) {
  result = WriteResult::NoAccount;
  Lease db(*this);
  if (!db.error().empty()) return db.error();
  Transaction transaction(db.get());
  if (std::string error = transaction.begin(); !error.empty()) return error;

  Statement read;
  if (std::string error = prepare(db.get(), "SELECT list_time FROM accounts WHERE name = ?1", read);
      !error.empty()) {
    return error;
  }
  bindText(read.get(), 1, name);
  int rc = sqlite3_step(read.get());
  if (rc == SQLITE_DONE) return {};
  if (rc != SQLITE_ROW) return failure(db.get(), "read list time");
  std::int64_t time = nextListTime(sqlite3_column_int64(read.get(), 0), now);

  if (std::string error = prepare(db.get(),
                                  "SELECT items, document FROM versions"
                                  " WHERE account = ?1 AND number = ?2",
                                  read);
      !error.empty()) {
    return error;
  }
  bindText(read.get(), 1, name);
  sqlite3_bind_int64(read.get(), 2, number);
  rc = sqlite3_step(read.get());
  if (rc == SQLITE_DONE) {
    result = WriteResult::NoVersion;
    return {};
  }
  if (rc != SQLITE_ROW) return failure(db.get(), "read version");
  std::int64_t items = sqlite3_column_int64(read.get(), 0);
  // A version stored as NULL restores an empty list.
  std::optional<std::string> document;
  if (sqlite3_column_type(read.get(), 1) != SQLITE_NULL) {
    const void* blob = sqlite3_column_blob(read.get(), 1);
    std::string kept(blob ? static_cast<const char*>(blob) : "",
                     static_cast<std::size_t>(sqlite3_column_bytes(read.get(), 1)));
    document = rerender(kept, time);
    // An empty rerender result counts as unreadable. Returning here rolls the transaction back.
    if (document->empty()) return "version " + std::to_string(number) + " cannot be read";
  }
  read.reset();

  if (std::string error = replaceList(db.get(), name, time, document ? &*document : nullptr, items);
      !error.empty()) {
    return error;
  }
  if (std::string error = transaction.commit(); !error.empty()) return error;
  result = WriteResult::Done;
  listTime = time;
  return {};
}

// Number 0 reads the current list from accounts, and any other number reads a kept version. found
// is true for an existing row even when its document is NULL, which is an empty list.
std::string SqliteStorage::readVersion(const std::string& name, std::int64_t number, bool& found,
                                       std::optional<std::string>& document) {
  found = false;
  document.reset();
  Lease db(*this);
  if (!db.error().empty()) return db.error();
  Statement s;
  if (std::string error =
          prepare(db.get(),
                  number == 0 ? "SELECT document FROM accounts WHERE name = ?1"
                              : "SELECT document FROM versions WHERE account = ?1 AND number = ?2",
                  s);
      !error.empty()) {
    return error;
  }
  bindText(s.get(), 1, name);
  if (number != 0) sqlite3_bind_int64(s.get(), 2, number);
  int rc = sqlite3_step(s.get());
  if (rc == SQLITE_DONE) return {};
  if (rc != SQLITE_ROW) return failure(db.get(), "read version");
  if (sqlite3_column_type(s.get(), 0) != SQLITE_NULL) {
    const void* blob = sqlite3_column_blob(s.get(), 0);
    document.emplace(blob ? static_cast<const char*>(blob) : "",
                     static_cast<std::size_t>(sqlite3_column_bytes(s.get(), 0)));
  }
  found = true;
  return {};
}

// Expired sessions of every account are deleted before the new one is inserted, in the same
// transaction, so the table is pruned whenever a session is added.
std::string SqliteStorage::addSession(const WebSession& session, std::int64_t now) {
  Lease db(*this);
  if (!db.error().empty()) return db.error();
  Transaction transaction(db.get());
  if (std::string error = transaction.begin(); !error.empty()) return error;
  Statement s;
  if (std::string error = prepare(db.get(), "DELETE FROM sessions WHERE expires <= ?1", s);
      !error.empty()) {
    return error;
  }
  sqlite3_bind_int64(s.get(), 1, now);
  if (sqlite3_step(s.get()) != SQLITE_DONE) return failure(db.get(), "drop expired sessions");
  if (std::string error = prepare(db.get(),
                                  "INSERT INTO sessions (id_hash, account, csrf, expires)"
                                  " VALUES (?1, ?2, ?3, ?4)",
                                  s);
      !error.empty()) {
    return error;
  }
  bindText(s.get(), 1, session.idHash);
  bindText(s.get(), 2, session.account);
  bindText(s.get(), 3, session.csrfToken);
  sqlite3_bind_int64(s.get(), 4, session.expires);
  if (sqlite3_step(s.get()) != SQLITE_DONE) return failure(db.get(), "add session");
  s.reset();
  return transaction.commit();
}

// A session whose expires equals now is not found, which matches the <= cut in addSession.
std::string SqliteStorage::findSession(const std::string& idHash, std::int64_t now,
                                       std::optional<WebSession>& out) {
  out.reset();
  Lease db(*this);
  if (!db.error().empty()) return db.error();
  Statement s;
  if (std::string error = prepare(db.get(),
                                  "SELECT account, csrf, expires FROM sessions"
                                  " WHERE id_hash = ?1 AND expires > ?2",
                                  s);
      !error.empty()) {
    return error;
  }
  bindText(s.get(), 1, idHash);
  sqlite3_bind_int64(s.get(), 2, now);
  int rc = sqlite3_step(s.get());
  if (rc == SQLITE_DONE) return {};
  if (rc != SQLITE_ROW) return failure(db.get(), "find session");
  auto text = [&s](int column) {
    const auto* t = sqlite3_column_text(s.get(), column);
    return std::string(t ? reinterpret_cast<const char*>(t) : "",
                       static_cast<std::size_t>(sqlite3_column_bytes(s.get(), column)));
  };
  out = WebSession{idHash, text(0), text(1), sqlite3_column_int64(s.get(), 2)};
  return {};
}

// Removing an unknown id is not an error.
std::string SqliteStorage::removeSession(const std::string& idHash) {
  Lease db(*this);
  if (!db.error().empty()) return db.error();
  Statement s;
  if (std::string error = prepare(db.get(), "DELETE FROM sessions WHERE id_hash = ?1", s);
      !error.empty()) {
    return error;
  }
  bindText(s.get(), 1, idHash);
  if (sqlite3_step(s.get()) != SQLITE_DONE) return failure(db.get(), "remove session");
  return {};
}

// Deletes every session of the account except the one whose id hash is keptIdHash.
std::string SqliteStorage::removeOtherSessions(const std::string& account,
                                               const std::string& keptIdHash) {
  Lease db(*this);
  if (!db.error().empty()) return db.error();
  Statement s;
  if (std::string error =
          prepare(db.get(), "DELETE FROM sessions WHERE account = ?1 AND id_hash <> ?2", s);
      !error.empty()) {
    return error;
  }
  bindText(s.get(), 1, account);
  bindText(s.get(), 2, keptIdHash);
  if (sqlite3_step(s.get()) != SQLITE_DONE) return failure(db.get(), "remove sessions");
  return {};
}

}  // namespace service
