// Base64 with the standard alphabet (A-Z, a-z, 0-9, "+", "/") and no line
// breaks. Icons travel inside the exchange document without the "="
// padding; proxy credentials need it, for proxies that compare the encoded
// text refuse the unpadded form whenever the length is not a multiple of 3.
#pragma once

#include <string>
#include <string_view>

#include "platform/export.h"

namespace platform {

enum class Base64Padding { With, Without };

PLATFORM_API std::string base64Encode(std::string_view bytes, Base64Padding padding);

// Characters outside the alphabet (padding, line breaks, spaces) are
// skipped; every four alphabet characters give three bytes and a final group
// of two or three characters one or two bytes. False for a final group of a
// single character, which no encoder produces.
PLATFORM_API bool base64Decode(std::string_view text, std::string* bytes);

}  // namespace platform
