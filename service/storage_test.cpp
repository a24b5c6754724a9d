// The storage contract (service/storage.h) on each backend: names, password
// binding, web sessions, and two storages on one database, as two instances
// of the service have them, writing at the same time. Then what only the
// PostgreSQL storage has: a lost connection, the schema's creation by
// instances starting at once, and its error texts.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <set>
#include <thread>

#include "service/documents.h"
#include "service/passwords.h"
#include "service/postgres_storage.h"
#include "service/testing/postgres_server.h"

namespace service {
namespace {

using testing::Backend;
using testing::TestDatabase;

constexpr std::int64_t kNow = 1765400000;

std::string listOf(const std::string& name) {
  return "<?xml version=\"1.0\"?>\n<bookmarks timestamp=\"2005-03-07-09-05-00\" type=\"full\">"
         "<bookmark><name>" +
         name + "</name><link>http://example.org/</link></bookmark></bookmarks>\n";
}

// Stores the list of one bookmark `name` under the condition `expected`.
WriteResult put(Storage& storage, const std::string& user, const std::string& hash,
                std::int64_t now, std::optional<std::int64_t> expected, const std::string& name,
                std::int64_t& time) {
  ListDocument list;
  EXPECT_EQ(ListDocument::parse(listOf(name), list), "");
  WriteResult result = WriteResult::NoAccount;
  EXPECT_EQ(storage.putList(
                user, hash, now, expected, list.items(),
                [&list](std::int64_t t) { return list.render(t); }, result, time),
            "");
  return result;
}

class StorageContract : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    QUORVANE_REQUIRE_DATABASE(db);
    ASSERT_EQ(db.open(storage), "");
  }
  std::unique_ptr<Storage> another() {
    std::unique_ptr<Storage> s;
    EXPECT_EQ(db.open(s), "");
    return s;
  }
  void add(const std::string& name, const std::string& hash = "hash-1") {
    bool created = false;
    ASSERT_EQ(storage->addAccount(name, hash, kNow, created), "");
    ASSERT_TRUE(created) << name;
  }

  TestDatabase db{GetParam()};
  std::unique_ptr<Storage> storage;
};

TEST_P(StorageContract, NamesAreUniqueWithoutRegardToAsciiCaseAndOtherwiseExact) {
  add("Alice");
  add("\xC3\x84rger");  // "Ärger": only ASCII letters are folded
  struct Case {
    const char* name;
    bool created;
  };
  const Case cases[] = {
      {"alice", false}, {"ALICE", false},       {"aLiCe", false},        {"Alice", false},
      {"Alice ", true}, {"\xC3\xA4rger", true}, {"\xC3\x84RGER", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool created = !c.created;
    ASSERT_EQ(storage->addAccount(c.name, "hash-2", kNow, created), "");
    EXPECT_EQ(created, c.created);
  }
  // Every other lookup is exact, byte for byte, whatever the bytes.
  for (const char* name : {"alice", "ALICE", "\xFF\xFE", ""}) {
    std::optional<Account> account;
    ASSERT_EQ(storage->findAccount(name, account), "") << name;
    EXPECT_FALSE(account) << name;
  }
  std::optional<Account> alice;
  ASSERT_EQ(storage->findAccount("Alice", alice), "");
  ASSERT_TRUE(alice);
  EXPECT_EQ(alice->passwordHash, "hash-1");
  EXPECT_EQ(alice->listTime, kNow);
  EXPECT_FALSE(alice->document);
  // Ordered by the bytes of the names, as the administrator's list shows them.
  std::vector<AccountSummary> accounts;
  ASSERT_EQ(storage->listAccounts(accounts), "");
  std::vector<std::string> names;
  for (const AccountSummary& a : accounts) names.push_back(a.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alice", "Alice ", "\xC3\x84rger", "\xC3\xA4rger"}));
  bool done = true;
  ASSERT_EQ(storage->setPassword("alice", "x", done), "");
  EXPECT_FALSE(done);
  ASSERT_EQ(storage->removeAccount("alice", done), "");
  EXPECT_FALSE(done);
  ASSERT_EQ(storage->removeAccount("Alice", done), "");
  EXPECT_TRUE(done);
  bool created = false;
  ASSERT_EQ(storage->addAccount("alice", "hash-3", kNow, created), "");
  EXPECT_TRUE(created);
}

TEST_P(StorageContract, WritesAreBoundToThePasswordHashReadWithTheList) {
  add("alice", "old-hash");
  std::int64_t time = 0;
  ASSERT_EQ(put(*storage, "alice", "old-hash", kNow + 1, kNow, "first", time), WriteResult::Done);
  const std::int64_t stored = time;
  // The password changes through another instance between a request's
  // read and its write: the write is refused and changes nothing.
  bool changed = false;
  ASSERT_EQ(another()->setPassword("alice", "new-hash", changed), "");
  ASSERT_TRUE(changed);
  EXPECT_EQ(put(*storage, "alice", "old-hash", kNow + 2, stored, "second", time),
            WriteResult::NoAccount);
  EXPECT_EQ(put(*storage, "alice", "old-hash", kNow + 2, std::nullopt, "second", time),
            WriteResult::NoAccount);
  WriteResult result = WriteResult::Done;
  ASSERT_EQ(storage->clearList("alice", "old-hash", kNow + 2, std::nullopt, result, time), "");
  EXPECT_EQ(result, WriteResult::NoAccount);
  std::optional<Account> account;
  ASSERT_EQ(storage->findAccount("alice", account), "");
  EXPECT_EQ(account->listTime, stored);
  EXPECT_NE(account->document->find("first"), std::string::npos);
  EXPECT_EQ(account->passwordHash, "new-hash");
  EXPECT_EQ(put(*storage, "nobody", "new-hash", kNow + 3, std::nullopt, "x", time),
            WriteResult::NoAccount);
}

TEST_P(StorageContract, SessionsAreSharedByEveryStorageOnTheDatabase) {
  add("alice");
  add("bob");
  std::unique_ptr<Storage> other = another();
  ASSERT_EQ(storage->addSession({"s1", "alice", "t1", kNow + 100}, kNow), "");
  ASSERT_EQ(storage->addSession({"s2", "alice", "t2", kNow + 100}, kNow), "");
  ASSERT_EQ(storage->addSession({"s3", "bob", "t3", kNow + 10}, kNow), "");
  std::optional<WebSession> found;
  ASSERT_EQ(other->findSession("s1", kNow + 1, found), "");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->account, "alice");
  EXPECT_EQ(found->csrfToken, "t1");
  EXPECT_EQ(found->expires, kNow + 100);
  // Expired at its time; a new session deletes the expired ones.
  ASSERT_EQ(other->findSession("s3", kNow + 10, found), "");
  EXPECT_FALSE(found);
  ASSERT_EQ(other->findSession("s3", kNow + 9, found), "");
  EXPECT_TRUE(found);
  ASSERT_EQ(other->addSession({"s4", "bob", "t4", kNow + 200}, kNow + 20), "");
  ASSERT_EQ(storage->findSession("s3", kNow + 9, found), "");
  EXPECT_FALSE(found);
  // A change of password ends the others' sessions; removing the account
  // ends all of its own.
  ASSERT_EQ(other->removeOtherSessions("alice", "s2"), "");
  ASSERT_EQ(storage->findSession("s1", kNow + 1, found), "");
  EXPECT_FALSE(found);
  ASSERT_EQ(storage->findSession("s2", kNow + 1, found), "");
  EXPECT_TRUE(found);
  ASSERT_EQ(storage->removeSession("s2"), "");
  ASSERT_EQ(other->findSession("s2", kNow + 1, found), "");
  EXPECT_FALSE(found);
  bool removed = false;
  ASSERT_EQ(other->removeAccount("bob", removed), "");
  ASSERT_EQ(storage->findSession("s4", kNow + 21, found), "");
  EXPECT_FALSE(found);
}

// Two instances, each with its own storage on the database, upload for one
// account at the same moment, over and over: of two uploads built on one
// version exactly one is stored, the other learns the stored time; and
// uploads without condition are all stored, each under a time of its own,
// every replaced list kept as a version.
TEST_P(StorageContract, TwoStoragesWritingAtOnceLoseNothingAndNeverShareATime) {
  add("alice");
  std::unique_ptr<Storage> storages[2] = {another(), another()};
  constexpr int kRounds = 15;
  std::barrier meet(2);
  struct Outcome {
    WriteResult result;
    std::int64_t time;
  };
  std::vector<Outcome> conditional[2];
  std::vector<std::int64_t> unconditional[2];
  auto instance = [&](int me) {
    for (int round = 0; round < kRounds; ++round) {
      std::optional<Account> snapshot;
      EXPECT_EQ(storages[me]->findAccount("alice", snapshot), "");
      meet.arrive_and_wait();  // both hold the same snapshot
      std::int64_t time = 0;
      WriteResult result = put(*storages[me], "alice", "hash-1", kNow, snapshot->listTime,
                               "c" + std::to_string(round) + "-" + std::to_string(me), time);
      conditional[me].push_back({result, time});
      meet.arrive_and_wait();
    }
    for (int i = 0; i < kRounds; ++i) {
      std::int64_t time = 0;
      // One clock second for all of them: only the held row keeps times apart.
      EXPECT_EQ(put(*storages[me], "alice", "hash-1", kNow, std::nullopt,
                    "u" + std::to_string(i) + "-" + std::to_string(me), time),
                WriteResult::Done);
      unconditional[me].push_back(time);
    }
  };
  std::thread a(instance, 0), b(instance, 1);
  a.join();
  b.join();

  std::set<std::int64_t> times;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const Outcome& x = conditional[0][round];
    const Outcome& y = conditional[1][round];
    ASSERT_TRUE((x.result == WriteResult::Done) != (y.result == WriteResult::Done))
        << static_cast<int>(x.result) << " " << static_cast<int>(y.result);
    const Outcome& loser = x.result == WriteResult::Done ? y : x;
    EXPECT_EQ(loser.result, WriteResult::Conflict);
    // The loser is told the time the winner stored.
    EXPECT_EQ(loser.time, (x.result == WriteResult::Done ? x : y).time);
    times.insert(loser.time);
  }
  for (const auto& mine : unconditional) {
    EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
    times.insert(mine.begin(), mine.end());
  }
  EXPECT_EQ(times.size(), static_cast<std::size_t>(3 * kRounds));

  // Every stored list is the current one or a version, in the order of its
  // time, each time given once.
  std::optional<ListVersion> current;
  std::vector<ListVersion> versions;
  ASSERT_EQ(storage->listHistory("alice", current, versions), "");
  ASSERT_EQ(versions.size(), static_cast<std::size_t>(3 * kRounds));
  std::vector<std::int64_t> stored = {current->listTime};
  for (const ListVersion& v : versions) stored.push_back(v.listTime);
  stored.pop_back();  // the account's first, empty list
  EXPECT_EQ(std::set<std::int64_t>(stored.begin(), stored.end()), times);
  EXPECT_TRUE(std::is_sorted(stored.rbegin(), stored.rend()));
  EXPECT_EQ(std::adjacent_find(stored.begin(), stored.end()), stored.end());
  std::set<std::string> names;
  auto nameIn = [&names](const std::optional<std::string>& document) {
    if (!document) return;
    const std::size_t at = document->find("<name>") + 6;
    names.insert(document->substr(at, document->find("</name>") - at));
  };
  for (const ListVersion& v : versions) {
    bool found = false;
    std::optional<std::string> document;
    ASSERT_EQ(storage->readVersion("alice", v.number, found, document), "");
    ASSERT_TRUE(found);
    nameIn(document);
  }
  std::optional<Account> account;
  ASSERT_EQ(storage->findAccount("alice", account), "");
  nameIn(account->document);
  for (int me = 0; me < 2; ++me) {
    for (int i = 0; i < kRounds; ++i) {
      const std::string suffix = std::to_string(i) + "-" + std::to_string(me);
      EXPECT_EQ(names.count("c" + suffix), conditional[me][i].result == WriteResult::Done ? 1u : 0u)
          << suffix;
      EXPECT_EQ(names.count("u" + suffix), 1u) << suffix;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, StorageContract,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return testing::backendName(info.param); });

class PostgresOnly : public ::testing::Test {
 protected:
  void SetUp() override { QUORVANE_REQUIRE_DATABASE(db); }
  TestDatabase db{Backend::Postgres};
};

TEST_F(PostgresOnly, ALostConnectionIsOpenedAgainAndNoWriteIsDoneTwice) {
  std::unique_ptr<Storage> storage;
  ASSERT_EQ(db.open(storage), "");
  bool created = false;
  ASSERT_EQ(storage->addAccount("alice", "hash", kNow, created), "");
  std::string why;
  testing::PostgresServer* server = testing::PostgresServer::shared(why);
  ASSERT_TRUE(server) << why;
  const std::string& database = db.serverDatabase();
  // As an administrator or a restarted server ends them.
  auto endConnections = [&] {
    ASSERT_EQ(server->execute("postgres",
                              "SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                              " WHERE datname = '" +
                                  database + "'"),
              "");
  };
  endConnections();
  std::optional<Account> account;
  ASSERT_EQ(storage->findAccount("alice", account), "");
  ASSERT_TRUE(account);
  endConnections();
  std::int64_t time = 0;
  EXPECT_EQ(put(*storage, "alice", "hash", kNow + 1, kNow, "after", time), WriteResult::Done);
  endConnections();
  bool changed = false;
  ASSERT_EQ(storage->setPassword("alice", "hash-2", changed), "");
  EXPECT_TRUE(changed);
  std::optional<ListVersion> current;
  std::vector<ListVersion> versions;
  ASSERT_EQ(storage->listHistory("alice", current, versions), "");
  EXPECT_EQ(current->listTime, time);
  EXPECT_EQ(versions.size(), 1u);
}

TEST_F(PostgresOnly, InstancesStartingTogetherCreateTheSchemaOnce) {
  constexpr int kInstances = 4;
  std::string errors[kInstances];
  std::unique_ptr<Storage> storages[kInstances];
  std::vector<std::thread> threads;
  for (int i = 0; i < kInstances; ++i) {
    threads.emplace_back([&, i] { errors[i] = db.open(storages[i]); });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kInstances; ++i) EXPECT_EQ(errors[i], "") << i;
  bool created = false;
  ASSERT_EQ(storages[0]->addAccount("alice", "h", kNow, created), "");
  std::optional<Account> account;
  ASSERT_EQ(storages[3]->findAccount("alice", account), "");
  EXPECT_TRUE(account);
}

TEST_F(PostgresOnly, OpeningRefusesWhatIsNotItsOwnAndNeverShowsThePassword) {
  std::unique_ptr<PostgresStorage> storage;
  // Administration commands do not make the tables in a database without them.
  PostgresOptions existing;
  existing.create = false;
  EXPECT_NE(
      PostgresStorage::open(db.name(), storage, existing).find("holds no quorvane-service tables"),
      std::string::npos);
  ASSERT_EQ(PostgresStorage::open(db.name(), storage), "");
  storage.reset();
  ASSERT_EQ(PostgresStorage::open(db.name(), storage, existing), "");
  storage.reset();
  // A database of a newer program is left alone.
  std::string why;
  testing::PostgresServer* server = testing::PostgresServer::shared(why);
  ASSERT_TRUE(server) << why;
  const std::string& database = db.serverDatabase();
  ASSERT_EQ(server->execute(database, "UPDATE quorvane_schema SET version = version + 1"), "");
  EXPECT_NE(PostgresStorage::open(db.name(), storage)
                .find("schema version " + std::to_string(kPostgresSchemaVersion + 1)),
            std::string::npos);
  // A server that is not there: the text says so, without the password.
  const std::string error = PostgresStorage::open(
      "postgresql://someone:Pa55-w0rd-in-uri@/quorvane?host=/nonexistent-folder", storage);
  EXPECT_NE(error.find("cannot connect to the database"), std::string::npos) << error;
  EXPECT_EQ(error.find("Pa55-w0rd-in-uri"), std::string::npos) << error;
  EXPECT_FALSE(storage);
}

}  // namespace
}  // namespace service
