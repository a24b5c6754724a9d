/*
 * Finds the root timestamp value by scanning the prolog and the root's start tag by hand, giving
 * up whenever the text strays from the simple shapes it handles. The digest then hashes the text
 * with that value cut out, feeding the cut position first.
 */
#include "exchange/root_stamp.h"

#include "exchange/document.h"
#include "platform/digest.h"

namespace exchange {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool startsWith(std::string_view text, size_t at, std::string_view prefix) {
  return text.compare(at, prefix.size(), prefix) == 0;
}

size_t skipSpaces(std::string_view text, size_t at) {
  while (at < text.size() && isSpace(text[at])) ++at;
  return at;
}

// Past the prolog: the position of the root's "<", or npos when something in
// the prolog is not plain (an internal subset, an unterminated part).
size_t rootStart(std::string_view text) {
  size_t at = 0;
  for (;;) {
    // Only white space may come between prolog parts; anything but "<" after it means no span.
    at = skipSpaces(text, at);
    if (at >= text.size() || text[at] != '<') return std::string_view::npos;
    size_t end;
    if (startsWith(text, at, "<?")) {
      end = text.find("?>", at + 2);
      if (end != std::string_view::npos) end += 2;
    } else if (startsWith(text, at, "<!--")) {
      end = text.find("-->", at + 4);
      if (end != std::string_view::npos) end += 3;
    } else if (startsWith(text, at, "<!DOCTYPE")) {
      end = text.find('>', at);
      // A "[" before the doctype's ">" marks an internal subset, which is refused. When there is
      // no "[", find returns npos, which compares greater than end, so the doctype passes.
      if (end != std::string_view::npos && text.find('[', at) < end) return std::string_view::npos;
      if (end != std::string_view::npos) end += 1;
    } else if (startsWith(text, at, "<!")) {
      // Any other "<!" markup in the prolog is refused.
      return std::string_view::npos;
    } else {
      return at;
    }
    if (end == std::string_view::npos) return std::string_view::npos;
    at = end;
  }
}

}  // namespace

std::optional<TextSpan> rootTimestampSpan(std::string_view text) {
  size_t at = rootStart(text);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view root = kBookmarksElement;
  at += 1;
  // This is only a prefix check: "bookmarksX" passes it and is refused below because no space
  // follows the name.
  if (!startsWith(text, at, root)) return std::nullopt;
  at += root.size();
  for (;;) {
    const size_t before = at;
    at = skipSpaces(text, at);
    if (at >= text.size() || text[at] == '>' || text[at] == '/') return std::nullopt;
    if (at == before) return std::nullopt;  // a longer element name, or no space between attributes
    // The attribute name runs up to white space, "=", ">" or "/".
    const size_t nameBegin = at;
    while (at < text.size() && !isSpace(text[at]) && text[at] != '=' && text[at] != '>' && text[at] != '/') ++at;
    const std::string_view name = text.substr(nameBegin, at - nameBegin);
    at = skipSpaces(text, at);
    if (at >= text.size() || text[at] != '=') return std::nullopt;
    at = skipSpaces(text, at + 1);
    if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return std::nullopt;
    const char quote = text[at];
    const size_t valueBegin = at + 1;
    // There is no escaping in values: the value ends at the next matching quote.
    const size_t valueEnd = text.find(quote, valueBegin);
    if (valueEnd == std::string_view::npos) return std::nullopt;
    // The first "timestamp" attribute wins; the span excludes the quotes.
    if (name == kTimestampAttribute) return TextSpan{valueBegin, valueEnd - valueBegin};
    at = valueEnd + 1;
  }
}

std::string digestWithoutRootTimestamp(std::string_view text) {
  platform::Sha256 digest;
  if (const std::optional<TextSpan> stamp = rootTimestampSpan(text)) {
    // The position keeps "a" + stamp + "b" apart from "ab" + stamp.
    digest.updateNumber(stamp->begin);
    digest.update(text.substr(0, stamp->begin));
    digest.update(text.substr(stamp->begin + stamp->length));
  } else {
    // An all-ones number stands where a real stamp position would go, keeping unstamped texts
    // apart from stamped ones.
    digest.updateNumber(~uint64_t{0});
    digest.update(text);
  }
  return digest.hexDigest();
}

}  // namespace exchange
