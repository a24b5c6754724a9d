/*
 * Computes SHA-256 through the Windows BCrypt API. A single algorithm provider is opened lazily
 * for the process, and each Sha256 owns one hash object in its State. update feeds raw bytes,
 * updateNumber and updateField add length-prefixed framing, and hexDigest finishes the hash and
 * renders 64 lowercase hex characters.
 */
#include "platform/digest.h"

#include <new>

#include "platform/win32/win32_support.h"
// After <windows.h>, which it needs.
#include <bcrypt.h>

namespace platform {

// A hash object of BCrypt's SHA-256 provider; the provider is opened once
// per process and never closed (it may be used until the process ends).
struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash) ::BCryptDestroyHash(hash);
  }
};

namespace {

BCRYPT_ALG_HANDLE provider() {
  // A function-local static is initialised once even across threads, and a failed open is kept as
  // null, so every later construction throws.
  static BCRYPT_ALG_HANDLE algorithm = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return BCRYPT_ALG_HANDLE{};
    return handle;
  }();
  return algorithm;
}

}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
  BCRYPT_ALG_HANDLE algorithm = provider();
  // A missing provider or a failed hash creation is reported as bad_alloc.
  if (!algorithm || ::BCryptCreateHash(algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0) < 0) {
    throw std::bad_alloc();
  }
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  while (!bytes.empty()) {
    // BCryptHashData takes a ULONG length, so input is fed in pieces of at most 2^30 bytes.
    const ULONG chunk = static_cast<ULONG>(std::min<size_t>(bytes.size(), 1u << 30));
    ::BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), chunk, 0);
    bytes.remove_prefix(chunk);
  }
}

void Sha256::updateNumber(uint64_t value) {
  char bytes[8];
  // Little-endian order: the value 1 gives 01 followed by seven zero bytes.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  update(std::string_view(bytes, sizeof bytes));
}

void Sha256::updateField(std::string_view text) {
  // The length prefix keeps field boundaries apart, so "ab" then "c" hashes differently from "a"
  // then "bc".
  updateNumber(text.size());
  update(text);
}

std::string Sha256::hexDigest() {
  unsigned char digest[32];
  ::BCryptFinishHash(state_->hash, digest, sizeof digest, 0);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (unsigned char byte : digest) {
    // High nibble first, so the byte 0x3a becomes "3a".
    text += kHex[byte >> 4];
    text += kHex[byte & 0xF];
  }
  return text;
}

std::string sha256Hex(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.hexDigest();
}

}  // namespace platform
