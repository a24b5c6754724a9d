/*
 * Turns a posted body into name/value fields. A multipart/form-data Content-Type sends the body
 * through the boundary-driven part splitter, and any other type is decoded by parseParams.
 * headerParameter serves two lookups: the boundary in the Content-Type, and each part's name in
 * its Content-Disposition line.
 */
#include "service/form_data.h"

#include <cctype>

#include "platform/text.h"

namespace service {
namespace {

// Header and parameter values are cut at spaces and tabs (RFC 7230 OWS).
std::string_view trim(std::string_view text) { return platform::trimmedView(text, " \t"); }

// The media type of a Content-Type value, without its parameters.
std::string_view mediaType(std::string_view contentType) {
  // With no ';', find gives npos and substr keeps the whole value, e.g. "text/plain" stays
  // "text/plain".
  return trim(contentType.substr(0, contentType.find(';')));
}

// Body layout (RFC 7578): "--B\r\n" headers "\r\n\r\n" content, then
// "\r\n--B\r\n" and the next part, and "\r\n--B--" after the last one.
// Whatever comes before the first delimiter or after the last is ignored.
bool parseMultipart(std::string_view boundary, std::string_view body, Params& fields) {
  const std::string delimiter = "--" + std::string(boundary);
  std::size_t at;
  // A body may open with the delimiter itself; otherwise a preamble must end in CRLF just before
  // it.
  if (body.substr(0, delimiter.size()) == delimiter) {
    at = delimiter.size();
  } else {
    at = body.find("\r\n" + delimiter);
    if (at == std::string_view::npos) return false;
    at += 2 + delimiter.size();
  }
  const std::string next = "\r\n" + delimiter;
  for (;;) {
    // "--" right after a delimiter closes the body, so a body with no parts still succeeds.
    if (body.substr(at, 2) == "--") return true;
    if (body.substr(at, 2) != "\r\n") return false;
    at += 2;
    std::size_t headersEnd = body.find("\r\n\r\n", at);
    if (headersEnd == std::string_view::npos) return false;
    std::string_view headers = body.substr(at, headersEnd - at);
    std::size_t contentStart = headersEnd + 4;
    // The content ends only at CRLF plus the delimiter, so a CRLF inside a file's bytes is kept.
    std::size_t contentEnd = body.find(next, contentStart);
    if (contentEnd == std::string_view::npos) return false;
    std::optional<std::string> name;
    while (!headers.empty()) {
      std::size_t lineEnd = headers.find("\r\n");
      std::string_view line = headers.substr(0, lineEnd);
      // headersEnd cut off the last line's CRLF, so the last line has none and empties the
      // headers.
      headers = lineEnd == std::string_view::npos ? std::string_view() : headers.substr(lineEnd + 2);
      std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      if (platform::equalsNoCase(trim(line.substr(0, colon)), "Content-Disposition")) {
        name = headerParameter(line.substr(colon + 1), "name");
      }
    }
    // A part without a name fails the whole body, but the fields already added stay in the output.
    if (!name) return false;
    fields.emplace_back(*name, std::string(body.substr(contentStart, contentEnd - contentStart)));
    at = contentEnd + next.size();
  }
}

}  // namespace

std::optional<std::string> headerParameter(std::string_view value, std::string_view name) {
  std::size_t at = value.find(';');
  while (at != std::string_view::npos) {
    std::string_view rest = value.substr(at + 1);
    std::size_t equals = rest.find('=');
    // A parameter without '=' ends the search with no result.
    if (equals == std::string_view::npos) return std::nullopt;
    std::string_view key = trim(rest.substr(0, equals));
    std::string_view raw = trim(rest.substr(equals + 1));
    std::string parsed;
    std::size_t used;
    if (!raw.empty() && raw.front() == '"') {
      // A quoted string: a backslash takes the next character as it is.
      std::size_t i = 1;
      for (; i < raw.size() && raw[i] != '"'; ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
        parsed += raw[i];
      }
      // An unclosed quote takes the rest of raw.
      used = i + 1;
    } else {
      used = raw.find(';');
      parsed = std::string(trim(raw.substr(0, used)));
    }
    if (platform::equalsNoCase(key, name)) return parsed;
    // Resuming after the parsed value keeps a ';' inside quotes from splitting it: 'form-data;
    // name="a;b"' gives "a;b".
    std::size_t skipped = static_cast<std::size_t>(raw.data() - value.data());
    at = used >= raw.size() ? std::string_view::npos : value.find(';', skipped + used);
  }
  return std::nullopt;
}

bool parseFormBody(std::string_view contentType, std::string_view body, Params& fields) {
  // Cleared first, so no fields from an earlier call survive.
  fields.clear();
  if (platform::equalsNoCase(mediaType(contentType), "multipart/form-data")) {
    std::optional<std::string> boundary = headerParameter(contentType, "boundary");
    if (!boundary || boundary->empty() || boundary->size() > 200) return false;
    return parseMultipart(*boundary, body, fields);
  }
  // An empty or unknown Content-Type is read as URL-encoded, which cannot fail here.
  fields = parseParams(body, true);
  return true;
}

}  // namespace service
