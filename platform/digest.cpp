/*
 * Computes SHA-256 through OpenSSL's EVP interface, with the context kept in a State that the
 * header does not show. Pieces go in through update. updateNumber and updateField add fixed-width
 * numbers and length-prefixed texts, and hexDigest finalises the context and returns lower-case
 * hex.
 */
#include "platform/digest.h"

#include <openssl/evp.h>

#include <new>

#include "platform/text.h"

namespace platform {

struct Sha256::State {
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context{EVP_MD_CTX_new()};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // A null context or a failed initialisation is thrown as bad_alloc, so a constructed Sha256
  // always has a ready context.
  if (!state_->context || EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr) != 1) {
    throw std::bad_alloc();
  }
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size());
}

void Sha256::updateNumber(uint64_t value) {
  char bytes[8];
  // Little-endian: 258 gives the bytes 02 01 00 00 00 00 00 00.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  update(std::string_view(bytes, sizeof bytes));
}

void Sha256::updateField(std::string_view text) {
  // "ab" then "c" hashes 2,"ab",1,"c", which differs from 1,"a",2,"bc".
  updateNumber(text.size());
  update(text);
}

std::string Sha256::hexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context.get(), digest, &length);
  return hexText(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string sha256Hex(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.hexDigest();
}

}  // namespace platform
