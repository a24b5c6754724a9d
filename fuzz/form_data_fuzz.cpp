// libFuzzer target: a form posted to the account page. The bytes up to the
// first line feed are the Content-Type header, the rest is the body. Every
// value read from a multipart body must be a piece of that body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_prefix.h"
#include "service/form_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes = fuzzsupport::bytesOf(data, size);
  const std::size_t newline = bytes.find('\n');
  const std::string contentType = bytes.substr(0, newline);
  const std::string body = newline == std::string::npos ? "" : bytes.substr(newline + 1);
  service::Params fields;
  if (!service::parseFormBody(contentType, body, fields)) return 0;
  if (contentType.find("multipart/form-data") != std::string::npos) {
    for (const auto& [name, value] : fields) {
      if (body.find(value) == std::string::npos) std::abort();
    }
  }
  return 0;
}
