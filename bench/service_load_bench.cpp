// Load test of quorvane-service: in-process services on ephemeral loopback
// ports, driven by 16 client threads, each with its own keep-alive libcurl
// handle. Three set-ups in one run: one instance on SQLite (a database in a
// temporary folder), one instance on PostgreSQL, and two instances on one
// PostgreSQL database with the clients shared between them (a private
// server made in a temporary folder, as the storage tests make it). Every
// benchmark runs a fixed number of requests per client, so the run is
// bounded in count; the reported items_per_second is requests per second
// over all clients.
//
//   service_load_bench [Google Benchmark options]
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "service/admin.h"
#include "service/http_server.h"
#include "service/sqlite_storage.h"
#include "service/testing/postgres_server.h"

namespace {

constexpr int kClients = 16;
constexpr int kBookmarks = 1000;

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Curl = std::unique_ptr<CURL, CurlDeleter>;

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

struct Upload {
  const std::string* body;
  size_t offset;
};

size_t supply(char* buffer, size_t size, size_t count, void* in) {
  auto* upload = static_cast<Upload*>(in);
  size_t n = std::min(size * count, upload->body->size() - upload->offset);
  upload->body->copy(buffer, n, upload->offset);
  upload->offset += n;
  return n;
}

// One request on a reused handle; the HTTP status (0 on transport failure).
long perform(CURL* c, const std::string& url, const std::string* putBody, std::string& response) {
  response.clear();
  Upload upload{putBody, 0};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &response);
  if (putBody) {
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, supply);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(putBody->size()));
  } else {
    curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  if (curl_easy_perform(c) != CURLE_OK) return 0;
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::string thousandBookmarks() {
  std::string text =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE bookmarks PUBLIC \"-//Veltrane Corp.//Lark-Fen "
      "Exchange//EN\" \"exchange.dtd\">\n<bookmarks timestamp=\"2005-03-07-09-05-00\" "
      "type=\"full\">\n";
  int order = 0;
  for (int f = 0; f < 20; ++f) {
    text += "  <folder order=\"" + std::to_string(order++) + "\"><name>Folder " +
            std::to_string(f) + "</name><children>\n";
    for (int b = 0; b < kBookmarks / 20; ++b) {
      std::string n = std::to_string(f * 100 + b);
      text += "    <bookmark order=\"" + std::to_string(order++) + "\"><name>Bookmark " + n +
              " &amp; more</name><link>http://www.example.org/section/" + n +
              "/index.html?q=1</link><description>Saved page " + n +
              "</description><icon_index>0</icon_index></bookmark>\n";
    }
    text += "  </children></folder>\n";
  }
  return text + "</bookmarks>\n";
}

using service::testing::Backend;

// Running services on one database with one account holding the list.
// `instances` services share the database, each with its own storage (its
// own connections) and password memory, as separate processes would.
struct Fixture {
  Fixture(Backend backend, int instances, bool rememberPasswords) : database(backend) {
    if (!database.unavailable().empty()) {
      std::fprintf(stderr, "service_load_bench: %s\n", database.unavailable().c_str());
      std::exit(1);
    }
    for (int i = 0; i < instances; ++i) {
      Instance& in = *this->instances.emplace_back(std::make_unique<Instance>(rememberPasswords));
      if (!database.open(in.storage).empty()) std::abort();
      if (i == 0 && !service::addUser(*in.storage, "bench", "bench-password", std::time(nullptr)).empty()) {
        std::abort();
      }
      service::ServerOptions options;
      options.port = 0;
      options.threads = 32;
      // Every client thread comes from one loopback address.
      options.maxConnectionsPerAddress = 64;
      in.server = std::make_unique<service::Server>(*in.storage, in.passwords, options);
      if (!in.server->start().empty()) std::abort();
      bases.push_back("http://127.0.0.1:" + std::to_string(in.server->port()) +
                      "/data?user=bench&pass=bench-password&function=");
    }
    list = thousandBookmarks();
    Curl c(curl_easy_init());
    std::string response;
    if (perform(c.get(), bases[0] + "put", &list, response) != 200) std::abort();
    perform(c.get(), bases[0] + "get", nullptr, response);
    std::size_t at = response.find("timestamp=\"");
    timestamp = response.substr(at + 11, 19);
    fullBytes = response.size();
  }
  ~Fixture() {
    for (auto& in : instances) in->server->stop();
  }
  // The address a client thread talks to: the instances take turns.
  const std::string& base(int thread) const { return bases[thread % bases.size()]; }

  struct Instance {
    explicit Instance(bool remember) : passwords(remember) {}
    std::unique_ptr<service::Storage> storage;
    service::PasswordChecker passwords;
    std::unique_ptr<service::Server> server;
  };
  service::testing::TestDatabase database;
  std::vector<std::unique_ptr<Instance>> instances;
  std::vector<std::string> bases;
  std::string list, timestamp;
  std::size_t fullBytes = 0;
};

enum Setup { kSqlite, kPostgres, kTwoOnPostgres, kSqliteCold, kSetups };
Fixture* gFixtures[kSetups] = {};

enum class Request { GetFull, GetUnchanged, Put };

// state.range(0) is the set-up.
void run(benchmark::State& state, Request kind) {
  Fixture& f = *gFixtures[state.range(0)];
  const std::string& base = f.base(state.thread_index());
  const std::string url = kind == Request::Put            ? base + "put"
                          : kind == Request::GetUnchanged ? base + "get&timestamp=" + f.timestamp
                                                          : base + "get";
  const std::string* body = kind == Request::Put ? &f.list : nullptr;
  Curl c(curl_easy_init());
  std::string response;
  long failures = 0;
  for (auto _ : state) {
    if (perform(c.get(), url, body, response) != 200) ++failures;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["failures"] =
      benchmark::Counter(static_cast<double>(failures), benchmark::Counter::kDefaults);
  if (state.thread_index() == 0) state.counters["list_bytes"] = static_cast<double>(f.fullBytes);
}

void BM_GetFullList(benchmark::State& state) { run(state, Request::GetFull); }
void BM_GetUnchanged(benchmark::State& state) { run(state, Request::GetUnchanged); }
void BM_PutList(benchmark::State& state) { run(state, Request::Put); }
void BM_GetFullListColdPasswordCheck(benchmark::State& state) { run(state, Request::GetFull); }

void setups(benchmark::internal::Benchmark* b) {
  b->ArgNames({"setup"});
  for (int setup : {kSqlite, kPostgres, kTwoOnPostgres}) b->Arg(setup);
}

}  // namespace

// setup: 0 one instance on SQLite, 1 one on PostgreSQL, 2 two on one
// PostgreSQL database.
BENCHMARK(BM_GetFullList)->Apply(setups)->Threads(kClients)->Iterations(200)->UseRealTime();
BENCHMARK(BM_GetUnchanged)->Apply(setups)->Threads(kClients)->Iterations(200)->UseRealTime();
BENCHMARK(BM_PutList)->Apply(setups)->Threads(kClients)->Iterations(50)->UseRealTime();
BENCHMARK(BM_GetFullListColdPasswordCheck)
    ->Arg(kSqliteCold)
    ->ArgNames({"setup"})
    ->Threads(kClients)
    ->Iterations(4)
    ->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  {
    Fixture sqlite(Backend::Sqlite, 1, true);
    Fixture postgres(Backend::Postgres, 1, true);
    Fixture twoOnPostgres(Backend::Postgres, 2, true);
    Fixture cold(Backend::Sqlite, 1, false);
    gFixtures[kSqlite] = &sqlite;
    gFixtures[kPostgres] = &postgres;
    gFixtures[kTwoOnPostgres] = &twoOnPostgres;
    gFixtures[kSqliteCold] = &cold;
    benchmark::RunSpecifiedBenchmarks();
    for (Fixture*& f : gFixtures) f = nullptr;
  }
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
