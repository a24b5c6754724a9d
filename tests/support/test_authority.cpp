/*
 * Builds a throwaway certificate authority by running openssl commands one after another as
 * silenced child processes, and returns the first failing command as text. The order matters:
 * signing the server request needs the authority key and certificate from the first step and the
 * request from the second. The last step makes an unrelated self-signed pair. trustInPrefix copies
 * the authority certificate into the platform's trusted folder.
 */
#include "tests/support/test_authority.h"

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "platform/http_client.h"
#include "tests/support/child_process.h"

namespace testsupport {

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
  // This file is written before the signing step reads it through -extfile, so the server
  // certificate carries the loopback IP and localhost names and may serve but not sign.
  std::ofstream(extensions) << "subjectAltName = IP:127.0.0.1, DNS:localhost\n"
                               "basicConstraints = CA:FALSE\n"
                               "extendedKeyUsage = serverAuth\n";
  using Step = std::vector<std::string>;
  const std::string openssl = "/usr/bin/openssl";
  const Step steps[] = {
      {openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
       "-days", "2", "-subj", "/CN=Quorvane test authority", "-keyout", authorityKey.string(),
       "-out", a.authority.string()},
      {openssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj",
       "/CN=127.0.0.1", "-keyout", a.key.string(), "-out", request.string()},
      {openssl, "x509", "-req", "-in", request.string(), "-CA", a.authority.string(), "-CAkey",
       authorityKey.string(), "-CAcreateserial", "-days", "2", "-extfile", extensions.string(),
       "-out", a.certificate.string()},
      {openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
       "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
       "subjectAltName = IP:127.0.0.1, DNS:localhost", "-keyout", a.untrustedKey.string(), "-out",
       a.untrusted.string()},
  };
  ChildSetup quiet;
  quiet.discardOutput = true;
  quiet.errorFile = "/dev/null";
  for (const Step& step : steps) {
    ChildProcess child;
    // There is no time limit on each step, and a failed start or a nonzero exit skips the
    // remaining steps.
    if (!child.start(step, quiet) || child.wait(std::chrono::milliseconds::max()) != 0) {
      std::string line;
      // Joins the arguments with single spaces; for example, {openssl, req} gives "openssl req".
      for (const std::string& word : step) line += (line.empty() ? "" : " ") + word;
      return "failed: " + line;
    }
  }
  // out is assigned only after every step succeeded, so on failure the caller's value is
  // untouched.
  out = a;
  return {};
}

void trustInPrefix(const TestAuthority& authority) {
  const auto folder = platform::trustedCertificatesFolder();
  std::filesystem::create_directories(folder);
  // overwrite_existing lets repeated runs replace an earlier copy.
  std::filesystem::copy_file(authority.authority, folder / "test-authority.pem",
                             std::filesystem::copy_options::overwrite_existing);
}

}  // namespace testsupport
