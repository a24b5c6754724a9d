/*
 * Turns password bytes into the UTF-8 text that is hashed, and hashes and checks passwords with
 * libsodium. passwordText keeps valid UTF-8 as it is and otherwise reads each byte through the
 * Windows-1252 table. PasswordChecker runs every Argon2 hash or check while holding a slot of a
 * counting semaphore sized by slowSlots. Passwords that matched are kept per account as a keyed
 * digest in a mutex-guarded map, and unknown accounts are checked against a decoy hash made on
 * first need.
 */
#include "service/passwords.h"

#include <sodium.h>

#include <algorithm>
#include <thread>

namespace service {
namespace {

// When the map reaches this size it is emptied whole rather than trimmed by one, so every
// remembered account pays the slow check again.
constexpr std::size_t kMaxRemembered = 100000;

// sodium_init runs once, inside a function-local static whose initialisation the language makes
// thread-safe; later calls reuse its outcome.
bool sodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Windows-1252 0x80..0x9F; 0 where the code page has no character (those
// bytes become U+FFFD).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// The high bits of a lead byte give the number of continuation bytes. For C3 A9: C3>>5 is 6, so
// one extra byte; the code is 0x03<<6|0x29 = 0xE9, which is at least 0x80 and is accepted. C0 80
// gives 0, an overlong form.
bool validUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    if (c < 0x80) {
      extra = 0;
    } else if ((c >> 5) == 6) {
      extra = 1;
    } else if ((c >> 4) == 14) {
      extra = 2;
    } else if ((c >> 3) == 30) {
      extra = 3;
    } else {
      return false;
    }
    // The lead byte needs `extra` bytes after it; a lone C3 at the end leaves 1 <= 1 and is
    // refused.
    if (text.size() - i <= extra) return false;
    // 0x3F>>extra keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra
    // bytes.
    std::uint32_t code = extra == 0 ? c : c & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      code = code << 6 | (d & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
    static constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (code < kLeast[extra] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
    i += extra + 1;
  }
  return true;
}

// Callers pass single bytes, table entries (char16_t) or 0xFFFD, all below 0x10000, so there is no
// four-byte form.
void appendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

// Only wholly valid UTF-8 is kept. Otherwise every byte is converted on its own: a lone E9 becomes
// C3 A9.
std::string passwordText(const std::string& bytes) {
  if (validUtf8(bytes)) return bytes;
  std::string out;
  for (unsigned char c : bytes) {
    char32_t code = c;
    if (c >= 0x80 && c < 0xA0) code = kCp1252High[c - 0x80] ? kCp1252High[c - 0x80] : 0xFFFD;
    appendUtf8(out, code);
  }
  return out;
}

std::size_t characterCount(const std::string& utf8) {
  std::size_t count = 0;
  // Counts each byte that is not of the form 10xxxxxx.
  for (unsigned char c : utf8) count += (c & 0xC0) != 0x80;
  return count;
}

std::ptrdiff_t PasswordChecker::slowSlots() {
  // hardware_concurrency may return 0, which is counted as one core. For example, 8 cores give 16
  // slots and 40 cores are capped at 64, the semaphore's maximum.
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<std::ptrdiff_t>(std::min(64u, cores * 2));
}

std::string hashPassword(const std::string& password, std::string& hash) {
  if (!sodiumReady()) return "libsodium cannot be initialised";
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return "hashing the password failed (out of memory)";
  }
  hash = out;
  return {};
}

PasswordChecker::PasswordChecker(bool remember, std::string decoyHash)
    : remember_(remember), slowChecks_(slowSlots()), decoy_(std::move(decoyHash)) {
  if (sodiumReady()) {
    // With no libsodium, remembering is turned off, so the unset key is never used.
    randombytes_buf(key_, sizeof key_);
  } else {
    remember_ = false;
  }
}

std::string PasswordChecker::digest(const std::string& name, const std::string& password) const {
  // The name is part of the message so that one digest cannot serve two
  // accounts; its length comes first so that the split is unambiguous.
  unsigned char out[crypto_generichash_BYTES];
  crypto_generichash_state state;
  crypto_generichash_init(&state, key_, sizeof key_, sizeof out);
  std::uint64_t length = name.size();
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(&length), sizeof length);
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(name.data()),
                            name.size());
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(password.data()),
                            password.size());
  crypto_generichash_final(&state, out, sizeof out);
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

const std::string& PasswordChecker::decoyHash() {
  // The first caller makes the decoy while the others wait; a decoy given to the constructor skips
  // this.
  std::call_once(decoyOnce_, [this] {
    if (!decoy_.empty()) return;
    unsigned char random[32];
    randombytes_buf(random, sizeof random);
    std::string text(reinterpret_cast<const char*>(random), sizeof random);
    slowChecks_.acquire();
    (void)hashPassword(text, decoy_);
    slowChecks_.release();
  });
  return decoy_;
}

std::string PasswordChecker::hash(const std::string& password, std::string& out) {
  slowChecks_.acquire();
  std::string error = hashPassword(password, out);
  slowChecks_.release();
  return error;
}

bool PasswordChecker::check(const std::string& name, const std::string& password,
                            const std::string* storedHash) {
  if (!sodiumReady()) return false;
  if (!storedHash) {
    const std::string& decoy = decoyHash();
    slowChecks_.acquire();
    // Always a mismatch; only the time it takes matters.
    [[maybe_unused]] int mismatch =
        crypto_pwhash_str_verify(decoy.c_str(), password.data(), password.size());
    slowChecks_.release();
    return false;
  }
  std::string mine;
  // The digest is computed before the lock is taken. An entry counts only if it holds the same
  // stored hash, so a changed password makes it stale. sodium_memcmp compares in constant time.
  if (remember_) {
    mine = digest(name, password);
    std::lock_guard lock(mutex_);
    auto it = remembered_.find(name);
    if (it != remembered_.end() && it->second.storedHash == *storedHash &&
        sodium_memcmp(it->second.passwordDigest.data(), mine.data(), mine.size()) == 0) {
      return true;
    }
  }
  // crypto_pwhash_str_verify needs a terminated text of a bounded length.
  if (storedHash->size() >= crypto_pwhash_STRBYTES) return false;
  bool ok;
  {
    slowChecks_.acquire();
    ok = crypto_pwhash_str_verify(storedHash->c_str(), password.data(), password.size()) == 0;
    slowChecks_.release();
  }
  // `mine` is filled only when remember_ is set, which this condition also requires.
  if (ok && remember_) {
    std::lock_guard lock(mutex_);
    if (remembered_.size() >= kMaxRemembered) remembered_.clear();
    remembered_[name] = Remembered{*storedHash, std::move(mine)};
  }
  return ok;
}

}  // namespace service
