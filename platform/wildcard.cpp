// The file search's wildcard match, the same on every system.
#include <string>

#include "platform/directory.h"

namespace platform {
namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool matchFrom(const std::string& pattern, size_t p, const std::string& name, size_t n) {
  // Iterative match with one backtrack point for the last "*" seen.
  size_t starP = std::string::npos;
  size_t starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || asciiLower(pattern[p]) == asciiLower(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool wildcardMatch(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*") return true;
  return matchFrom(pattern, 0, name, 0);
}

}  // namespace platform
