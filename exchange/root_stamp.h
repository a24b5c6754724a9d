// The root element's "timestamp" value in a document text, found by reading
// the prolog and the root's start tag only: a run that has nothing to do can
// tell two texts that differ only in that value apart from others, and
// re-stamp a kept text, without parsing the list.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace exchange {

struct TextSpan {
  size_t begin = 0;
  size_t length = 0;
};

// The span of the value (between its quotes) of the "timestamp" attribute of
// a root element "bookmarks". None when the text does not start as an
// exchange document the scanner is sure of: a prolog of an XML declaration,
// processing instructions, comments and a document type declaration without
// an internal subset, then the root's start tag.
std::optional<TextSpan> rootTimestampSpan(std::string_view text);

// The digest of a document text with the root's time stamp value left out:
// equal for two texts exactly when they differ at most in that value.
std::string digestWithoutRootTimestamp(std::string_view text);

}  // namespace exchange
