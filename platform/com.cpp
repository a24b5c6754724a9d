/*
 * Converts GUIDs to and from their braced text form, keeps wide strings in a length-prefixed BSTR
 * layout, and formats HRESULTs as hex. The GUID parser walks the text with one shared position
 * through readHex and expect, each of which advances it only on success. It builds the GUID in a
 * local that is copied out only once the whole text has matched. bstrAlloc, bstrLength and
 * bstrFree share one layout: a 32-bit byte count stored just before the characters the BSTR points
 * at.
 */
#include "platform/com.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/text.h"

namespace platform {
namespace {

// Reads `digits` hex digits at text[*pos] into *value.
bool readHex(std::string_view text, size_t* pos, int digits, uint64_t* value) {
  // Exactly `digits` characters are read. On a short or non-hex run it returns false and leaves
  // *value untouched.
  uint64_t v = 0;
  for (int i = 0; i < digits; ++i) {
    if (*pos >= text.size()) return false;
    int h = hexDigitValue(text[*pos]);
    if (h < 0) return false;
    v = (v << 4) | static_cast<uint64_t>(h);
    ++*pos;
  }
  *value = v;
  return true;
}

bool expect(std::string_view text, size_t* pos, char c) {
  if (*pos >= text.size() || text[*pos] != c) return false;
  ++*pos;
  return true;
}

}  // namespace

std::string guidToString(const GUID& g) {
  char buffer[40];
  // Upper-case hex. The 38 characters plus the terminator fit in the 40-byte buffer.
  std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buffer;
}

// {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}: 38 characters.
bool guidFromString(std::string_view text, GUID* guid) {
  // 1 + 8 + 1 + 4 + 1 + 4 + 1 + 4 + 1 + 12 + 1 = 38, so any other length cannot match.
  if (text.size() != 38) return false;
  GUID g{};
  size_t pos = 0;
  uint64_t v = 0;
  if (!expect(text, &pos, '{') || !readHex(text, &pos, 8, &v)) return false;
  g.Data1 = static_cast<uint32_t>(v);
  if (!expect(text, &pos, '-') || !readHex(text, &pos, 4, &v)) return false;
  g.Data2 = static_cast<uint16_t>(v);
  if (!expect(text, &pos, '-') || !readHex(text, &pos, 4, &v)) return false;
  g.Data3 = static_cast<uint16_t>(v);
  if (!expect(text, &pos, '-')) return false;
  for (int i = 0; i < 8; ++i) {
    // The fourth group holds Data4[0] and Data4[1], the fifth Data4[2] to Data4[7], so the dash
    // comes before the third byte.
    if (i == 2 && !expect(text, &pos, '-')) return false;
    if (!readHex(text, &pos, 2, &v)) return false;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  if (!expect(text, &pos, '}') || pos != text.size()) return false;
  *guid = g;
  return true;
}

BSTR bstrAlloc(std::u16string_view text) {
  const uint32_t bytes = static_cast<uint32_t>(text.size() * sizeof(OLECHAR));
  // For u"ab" the byte count is 4, the block is 4 + 4 + 2 = 10 bytes, and the returned pointer is
  // 4 bytes into it.
  auto* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  std::memcpy(block, &bytes, sizeof bytes);
  auto* chars = reinterpret_cast<OLECHAR*>(block + sizeof(uint32_t));
  if (bytes) std::memcpy(chars, text.data(), bytes);
  // The terminator follows the characters but is not counted in the prefix.
  chars[text.size()] = 0;
  return chars;
}

void bstrFree(BSTR text) {
  // Steps back over the prefix to the address malloc returned.
  if (text) std::free(reinterpret_cast<char*>(text) - sizeof(uint32_t));
}

uint32_t bstrLength(const OLECHAR* text) {
  if (!text) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<const char*>(text) - sizeof(uint32_t), sizeof bytes);
  return bytes / sizeof(OLECHAR);
}

std::u16string bstrToString(const OLECHAR* text) {
  if (!text) return {};
  // The length comes from the prefix, so zero characters inside the text are kept.
  return std::u16string(text, bstrLength(text));
}

std::string hresultToString(HRESULT hr) {
  char buffer[16];
  // The cast makes failure codes print as eight unsigned hex digits: -2147467259 gives 0x80004005.
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<uint32_t>(hr));
  return buffer;
}

}  // namespace platform
