/*
 * Decodes request targets, form bodies and protocol queries. percentDecode turns "%XX" escapes
 * into bytes. parseParams splits text at each "&" and each piece at its first "=", decoding both
 * halves with percentDecode. parseTarget builds on both. parseProtocolQuery instead cuts the query
 * by its fixed parameter order, so that an unescaped password survives.
 */
#include "service/query.h"

#include "platform/text.h"

namespace service {

std::string percentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Two characters must follow the "%": in "a%4" the "%" is copied as it is, while a "%41" that
    // ends the text still decodes, since i + 2 is then its last index.
    if (c == '%' && i + 2 < text.size()) {
      int high = platform::hexDigitValue(text[i + 1]);
      int low = platform::hexDigitValue(text[i + 2]);
      // A negative value means the character is not a hexadecimal digit, so "%zz" falls through
      // and keeps its "%".
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(plusIsSpace && c == '+' ? ' ' : c);
  }
  return out;
}

Params parseParams(std::string_view text, bool plusIsSpace) {
  Params params;
  while (!text.empty()) {
    std::size_t amp = text.find('&');
    std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (piece.empty()) continue;
    std::size_t eq = piece.find('=');
    std::string_view key = piece.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    params.emplace_back(percentDecode(key, plusIsSpace), percentDecode(value, plusIsSpace));
  }
  return params;
}

std::optional<std::string> firstParam(const Params& params, std::string_view key) {
  for (const auto& [k, v] : params) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::optional<ProtocolQuery> parseProtocolQuery(std::string_view query, std::string& why) {
  constexpr std::string_view kUser = "user=", kPass = "&pass=", kFunction = "&function=";
  why = "The query must be user=NAME&pass=PASSWORD&function=FUNCTION, in this order.";
  if (query.substr(0, kUser.size()) != kUser) return std::nullopt;
  std::size_t nameEnd = query.find('&');
  if (nameEnd == std::string_view::npos || query.substr(nameEnd, kPass.size()) != kPass) {
    return std::nullopt;
  }
  std::size_t passStart = nameEnd + kPass.size();
  // The last "&function=" is taken: in "user=a&pass=x&function=y&function=f" the password is
  // "x&function=y".
  std::size_t function = query.rfind(kFunction);
  if (function == std::string_view::npos || function < passStart) {
    why = "Missing parameter \"function\".";
    return std::nullopt;
  }
  ProtocolQuery out;
  out.user = percentDecode(query.substr(kUser.size(), nameEnd - kUser.size()), false);
  out.pass = percentDecode(query.substr(passStart, function - passStart), false);
  // The remainder starts at "function=", so its first pair holds the function, and only later
  // pairs are searched for the first "timestamp".
  Params rest = parseParams(query.substr(function + 1), false);
  out.function = rest.empty() ? "" : rest.front().second;
  for (std::size_t i = 1; i < rest.size(); ++i) {
    if (rest[i].first == "timestamp") {
      out.timestamp = rest[i].second;
      break;
    }
  }
  return out;
}

Target parseTarget(std::string_view target) {
  Target result;
  std::size_t q = target.find('?');
  // Only the first "?" splits. The query is kept raw as well as split into decoded pairs.
  result.path = percentDecode(target.substr(0, q), false);
  if (q != std::string_view::npos) {
    result.query = std::string(target.substr(q + 1));
    result.params = parseParams(target.substr(q + 1), false);
  }
  return result;
}

}  // namespace service
