// A certificate authority of the test's own, made with the openssl command
// in a folder: a server certificate for 127.0.0.1 and localhost signed by
// it, and a self-signed one for the same names that nothing trusts.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

struct TestAuthority {
  std::filesystem::path authority;      // authority.pem: the authority's certificate
  std::filesystem::path certificate;    // server.pem: the server's, signed by the authority
  std::filesystem::path key;            // server.key
  std::filesystem::path untrusted;      // self-signed.pem: signed by nobody known
  std::filesystem::path untrustedKey;   // self-signed.key
};

// Makes the files in the folder (which must exist). Returns an error text,
// empty on success.
std::string makeTestAuthority(const std::filesystem::path& folder, TestAuthority& out);

// Trusts the authority in the prefix as the platform's HTTP client reads it
// (its certificates/ folder).
void trustInPrefix(const TestAuthority& authority);

}  // namespace testsupport
