#include "tests/support/temp_prefix.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <system_error>

#include "platform/codepage.h"
#include "platform/environment.h"

namespace testsupport {
namespace {

std::filesystem::path makeTempDir() {
  static std::mt19937_64 random{std::random_device{}()};
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "quorvane-test-%06llx", static_cast<unsigned long long>(random() & 0xFFFFFF));
    std::error_code ec;
    if (std::filesystem::create_directory(base / name, ec)) return base / name;
  }
  throw std::runtime_error("no temporary folder could be made");
}

}  // namespace

TempPrefix::TempPrefix() : path_(makeTempDir()) {
  if (const char* old = std::getenv("QUORVANE_PREFIX")) {
    previous_ = old;
    hadPrevious_ = true;
  }
  platform::setEnvironmentVariable("QUORVANE_PREFIX", platform::pathToUtf8(path_).c_str());
}

TempPrefix::~TempPrefix() {
  if (hadPrevious_) {
    platform::setEnvironmentVariable("QUORVANE_PREFIX", previous_.c_str());
  } else {
    platform::setEnvironmentVariable("QUORVANE_PREFIX", nullptr);
  }
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

TempDir::TempDir() : path_(makeTempDir()) {}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace testsupport
