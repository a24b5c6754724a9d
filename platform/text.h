// Small text helpers that every layer uses. They look at ASCII only,
// whatever the locale: protocol words, header names, URL schemes and
// settings keys are ASCII, and bytes above 0x7F pass through unchanged.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The characters std::isspace accepts in the "C" locale.
inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

inline bool isAsciiSpace(char c) { return kAsciiSpace.find(c) != std::string_view::npos; }

// The text without the given characters at either end.
inline std::string_view trimmedView(std::string_view text, std::string_view spaces = kAsciiSpace) {
  const size_t first = text.find_first_not_of(spaces);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}
inline std::string trimmed(std::string_view text, std::string_view spaces = kAsciiSpace) {
  return std::string(trimmedView(text, spaces));
}

inline char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string asciiLowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

inline bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

inline bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

// The digit for a value from 0 to 15.
inline char hexDigit(unsigned value, bool upperCase = false) {
  return (upperCase ? "0123456789ABCDEF" : "0123456789abcdef")[value & 15];
}

// The bytes as hexadecimal digits, two a byte, the high half first.
inline std::string hexText(std::string_view bytes, bool upperCase = false) {
  std::string text;
  text.reserve(2 * bytes.size());
  for (unsigned char c : bytes) {
    text += hexDigit(c >> 4, upperCase);
    text += hexDigit(c & 15, upperCase);
  }
  return text;
}

// The value of a hexadecimal digit (either case), or -1.
inline int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace platform
