#include "tests/support/test_authority.h"

#include <cstdlib>
#include <fstream>

#include "platform/http_client.h"

namespace testsupport {
namespace {

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

std::string makeTestAuthority(const std::filesystem::path& folder, TestAuthority& out) {
  TestAuthority a;
  a.authority = folder / "authority.pem";
  a.certificate = folder / "server.pem";
  a.key = folder / "server.key";
  a.untrusted = folder / "self-signed.pem";
  a.untrustedKey = folder / "self-signed.key";
  const auto authorityKey = folder / "authority.key";
  const auto request = folder / "server.csr";
  const auto extensions = folder / "server.ext";
  std::ofstream(extensions) << "subjectAltName = IP:127.0.0.1, DNS:localhost\n"
                               "basicConstraints = CA:FALSE\n"
                               "extendedKeyUsage = serverAuth\n";
  const std::string quiet = " >/dev/null 2>&1";
  const std::string steps[] = {
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "
      "'/CN=Quorvane test authority' -keyout " +
          quoted(authorityKey) + " -out " + quoted(a.authority),
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj '/CN=127.0.0.1' -keyout " +
          quoted(a.key) + " -out " + quoted(request),
      "openssl x509 -req -in " + quoted(request) + " -CA " + quoted(a.authority) + " -CAkey " +
          quoted(authorityKey) + " -CAcreateserial -days 2 -extfile " + quoted(extensions) +
          " -out " + quoted(a.certificate),
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "
      "'/CN=127.0.0.1' -addext 'subjectAltName = IP:127.0.0.1, DNS:localhost' -keyout " +
          quoted(a.untrustedKey) + " -out " + quoted(a.untrusted),
  };
  for (const std::string& step : steps) {
    if (std::system((step + quiet).c_str()) != 0) return "failed: " + step;
  }
  out = a;
  return {};
}

void trustInPrefix(const TestAuthority& authority) {
  const auto folder = platform::trustedCertificatesFolder();
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(authority.authority, folder / "test-authority.pem",
                             std::filesystem::copy_options::overwrite_existing);
}

}  // namespace testsupport
