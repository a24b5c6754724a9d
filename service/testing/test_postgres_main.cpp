// test_postgres start|stop FOLDER: the PostgreSQL server that CTest starts
// once for the service's tests and stops after them. Starting never fails
// the run: without a server the tests start one of their own or are skipped
// with the reason.
#include <cstdio>
#include <string>

#include "service/testing/postgres_server.h"

int main(int argc, char** argv) {
  const std::string command = argc == 3 ? argv[1] : "";
  if (command == "start") {
    std::string error = service::testing::PostgresServer::startIn(argv[2]);
    std::printf("%s\n", error.empty() ? "PostgreSQL server started" : error.c_str());
    return 0;
  }
  if (command == "stop") {
    service::testing::PostgresServer::stopIn(argv[2]);
    return 0;
  }
  std::fprintf(stderr, "usage: test_postgres start|stop FOLDER\n");
  return 2;
}
