// SHA-256 digests, for telling whether bytes are the ones seen before (not
// for secrets). The system's cryptographic library computes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace platform {

// A digest computed over pieces: update() any number of times, then
// hexDigest() once.
class PLATFORM_API Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // A number as 8 little-endian bytes, so that fields of a record cannot run
  // into each other.
  void updateNumber(uint64_t value);
  // A text preceded by its length, for the same reason.
  void updateField(std::string_view text);
  // The 64 lower-case hexadecimal digits of the digest.
  std::string hexDigest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

PLATFORM_API std::string sha256Hex(std::string_view bytes);

}  // namespace platform
