/*
 * Converts text between UTF-16 and byte encodings on Windows with the two-pass MultiByteToWideChar
 * and WideCharToMultiByte calls. UTF-8 and the process ANSI code page get shorthands, and code
 * page 1200 is packed and unpacked by hand as little-endian byte pairs. Paths convert natively
 * from UTF-16, and the UTF-8 and ANSI path helpers go through that form.
 */
#include "platform/codepage.h"

#include "platform/win32/win32_support.h"

namespace platform {
namespace {

std::u16string toUtf16(unsigned codePage, const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // The first call with no buffer only measures, and the second fills a buffer of exactly that
  // size.
  const int n = ::MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  // A conversion failure returns an empty string, just like empty input.
  if (n <= 0) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), n);
  return win32::u16Of(wide);
}

std::string fromUtf16(unsigned codePage, const std::u16string& text) {
  if (text.empty()) return {};
  const std::wstring wide = win32::wideOf(text);
  const int size = static_cast<int>(wide.size());
  const int n = ::WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string bytes(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(codePage, 0, wide.data(), size, bytes.data(), n, nullptr, nullptr);
  return bytes;
}

}  // namespace

unsigned ansiCodePage() { return ::GetACP(); }

std::u16string utf8ToUtf16(const std::string& text) { return toUtf16(CP_UTF8, text); }
std::string utf16ToUtf8(const std::u16string& text) { return fromUtf16(CP_UTF8, text); }
std::u16string ansiToUtf16(const std::string& text) { return toUtf16(CP_ACP, text); }
std::string utf16ToAnsi(const std::u16string& text) { return fromUtf16(CP_ACP, text); }

std::u16string multiByteToUtf16(unsigned codePage, const std::string& text) {
  if (codePage == 1200) {
    std::u16string out;
    // Each pair is low byte then high byte, so 41 00 gives u'A'; an odd trailing byte is dropped.
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
      out.push_back(static_cast<char16_t>(static_cast<unsigned char>(text[i]) |
                                          (static_cast<unsigned char>(text[i + 1]) << 8)));
    }
    return out;
  }
  return toUtf16(codePage, text);
}

std::string utf16ToMultiByte(unsigned codePage, const std::u16string& text) {
  if (codePage == 1200) {
    std::string out;
    for (char16_t c : text) {
      // Written low byte first, which mirrors multiByteToUtf16.
      out.push_back(static_cast<char>(c & 0xFF));
      out.push_back(static_cast<char>(c >> 8));
    }
    return out;
  }
  return fromUtf16(codePage, text);
}

// Windows paths are UTF-16 already, with backslashes as separators.
std::filesystem::path pathFromUtf16(const std::u16string& text) { return std::filesystem::path(win32::wideOf(text)); }
// On Windows path.native() is already a wide string, so no code page is involved.
std::u16string pathToUtf16(const std::filesystem::path& path) { return win32::u16Of(path.native()); }

std::filesystem::path pathFromUtf8(const std::string& text) { return pathFromUtf16(utf8ToUtf16(text)); }
std::string pathToUtf8(const std::filesystem::path& path) { return utf16ToUtf8(pathToUtf16(path)); }
std::filesystem::path pathFromAnsi(const std::string& text) { return pathFromUtf16(ansiToUtf16(text)); }
std::string pathToAnsi(const std::filesystem::path& path) { return utf16ToAnsi(pathToUtf16(path)); }

// A name is text unless it holds an unpaired surrogate, which UTF-8 cannot
// carry.
bool nameIsText(const std::filesystem::path& name) {
  const std::u16string text = pathToUtf16(name);
  // An unpaired surrogate does not survive the trip through UTF-8, so the round trip differs from
  // the input.
  return utf8ToUtf16(utf16ToUtf8(text)) == text;
}

}  // namespace platform
