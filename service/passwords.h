// Password hashes and their checking.
//
// Passwords are stored only as libsodium crypto_pwhash_str texts (Argon2id
// with the interactive limits: about 64 MiB and tens of milliseconds per
// check). Every request of the engine carries the password, so a checker
// remembers, per account, a keyed fast hash of the last password that
// matched, together with the stored hash it matched: a request with the
// same password against the same stored hash skips the slow check. The key
// is random per process, so the remembered values are worthless outside it.
// Failed checks are never remembered: guessing costs the full price.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <semaphore>
#include <string>

namespace service {

// Returns an error text, empty on success (out of memory is the only
// expected failure). Unbounded: the service hashes through
// PasswordChecker::hash, which shares the bound of the checks.
std::string hashPassword(const std::string& password, std::string& hash);

// The password as it is hashed and checked: UTF-8. The sign-up page's
// browser posts UTF-8, while the engine sends the bytes of its ANSI code
// page; bytes that are not valid UTF-8 are read as Windows-1252 (the
// engine's default code page), so both spellings match one account.
std::string passwordText(const std::string& bytes);

// The number of characters of a UTF-8 text (bytes that start no character
// are not counted).
std::size_t characterCount(const std::string& utf8);

class PasswordChecker {
 public:
  // remember=false checks every request the slow way (for measurements).
  // `decoyHash` is what unknown accounts are checked against; empty: a hash
  // of a random text made with the limits of real ones when first needed.
  explicit PasswordChecker(bool remember = true, std::string decoyHash = {});

  // True when `password` matches `storedHash` of the account `name`. With
  // no stored hash (an unknown account) the password is checked against a
  // hash of a random text, so that an unknown name takes as long as a wrong
  // password and names cannot be told from the time of the answer.
  bool check(const std::string& name, const std::string& password, const std::string* storedHash);

  // Hashes a new password under the same bound as the checks (sign-up).
  std::string hash(const std::string& password, std::string& out);

  // Slow checks and hashes that may run at once: 2 per core, at most 64.
  // Each holds about 64 MiB.
  static std::ptrdiff_t slowSlots();

 private:
  struct Remembered {
    std::string storedHash;
    std::string passwordDigest;
  };
  std::string digest(const std::string& name, const std::string& password) const;
  const std::string& decoyHash();

  bool remember_;
  unsigned char key_[32];
  std::mutex mutex_;
  std::map<std::string, Remembered> remembered_;
  // Each slow check holds 64 MiB: only a few run at once.
  std::counting_semaphore<64> slowChecks_;
  std::once_flag decoyOnce_;
  std::string decoy_;
};

}  // namespace service
