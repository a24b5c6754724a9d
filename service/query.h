// Splitting and decoding of request targets and form bodies.
//
// The engine writes its query without escaping the parameters itself; its URI
// library only percent-encodes bytes outside the URI character sets and leaves
// "&", "=", "+" and "/" as they are. So a query is split at every "&", each
// pair at its first "=", and only percent escapes are decoded: a "+" stays a
// plus sign (a password may hold one). Form bodies posted by browsers are
// different: there "+" stands for a space.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace service {

// Parameters in the order they were written; keys may repeat.
using Params = std::vector<std::pair<std::string, std::string>>;

// Decodes "%XX" escapes (either case). A "%" not followed by two hexadecimal
// digits is kept literally. With plusIsSpace, "+" becomes a space.
std::string percentDecode(std::string_view text, bool plusIsSpace);

// Splits "a=1&b=2" into pairs. Empty pieces ("a=1&&b=2") are skipped; a piece
// without "=" is a key with an empty value.
Params parseParams(std::string_view text, bool plusIsSpace);

// The value of the first parameter called key, or none.
std::optional<std::string> firstParam(const Params& params, std::string_view key);

// The query of a protocol request, read by the fixed order in which the
// engine writes it: "user=NAME&pass=PASSWORD&function=FUNCTION", then
// optionally "&timestamp=TIME". The engine does not escape the values, so a
// password may hold "&", "=", "?" and "+" as they are: the name ends at the
// first "&" (names never hold one), the password runs up to the last
// "&function=" (the function and the time stamp never hold that text), and
// after the function only "timestamp" is read. Each value is then
// percent-decoded ("%25" is a percent sign, "+" stays a plus sign).
struct ProtocolQuery {
  std::string user;
  std::string pass;
  std::string function;
  std::optional<std::string> timestamp;
};
// None when the query does not have that shape (`why` then says what is
// missing).
std::optional<ProtocolQuery> parseProtocolQuery(std::string_view query, std::string& why);

// A request target "/path?query" split into its decoded path and its query
// parameters (decoded with percentDecode, "+" kept).
struct Target {
  std::string path;
  Params params;
  std::string query;  // the raw text after the first "?"
};
Target parseTarget(std::string_view target);

}  // namespace service
