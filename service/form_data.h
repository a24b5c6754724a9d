// Reading posted forms: "application/x-www-form-urlencoded" and
// "multipart/form-data" (the form that uploads a file).
#pragma once

#include <string>
#include <string_view>

#include "service/query.h"

namespace service {

// The fields of a posted body by its Content-Type; a file field's value is
// the file's bytes. False when a multipart body is malformed or has no
// boundary.
bool parseFormBody(std::string_view contentType, std::string_view body, Params& fields);

// A header parameter such as the boundary of "multipart/form-data;
// boundary=xyz" or the name of 'form-data; name="file"' (quotes removed),
// its name compared without regard to case; none when absent.
std::optional<std::string> headerParameter(std::string_view value, std::string_view name);

}  // namespace service
