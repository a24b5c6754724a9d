// The names of the registry's roots, the same on every system.
#include <cstring>
#include <string>

#include "platform/registry.h"

namespace platform {

namespace {

// Compares ASCII case-insensitively against a C string. Bytes outside a–z must match exactly.
bool equalsIgnoreCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// The root is the text before the first backslash, in long or short form and in any case. One
// trailing backslash is dropped: "HKCU\Software\" gives "Software", and "HKCU" alone gives an
// empty path. The outputs are written only on success.
bool parseRegistryPath(const std::string& full, RegRoot* root, std::string* path) {
  size_t slash = full.find('\\');
  std::string head = full.substr(0, slash);
  RegRoot found;
  if (equalsIgnoreCase(head, "HKEY_CURRENT_USER") || equalsIgnoreCase(head, "HKCU")) {
    found = RegRoot::CurrentUser;
  } else if (equalsIgnoreCase(head, "HKEY_LOCAL_MACHINE") || equalsIgnoreCase(head, "HKLM")) {
    found = RegRoot::LocalMachine;
  } else if (equalsIgnoreCase(head, "HKEY_CLASSES_ROOT") || equalsIgnoreCase(head, "HKCR")) {
    found = RegRoot::ClassesRoot;
  } else {
    return false;
  }
  std::string rest = slash == std::string::npos ? std::string() : full.substr(slash + 1);
  if (!rest.empty() && rest.back() == '\\') rest.pop_back();
  *root = found;
  *path = std::move(rest);
  return true;
}

const char* registryRootName(RegRoot root) {
  switch (root) {
    case RegRoot::CurrentUser: return "HKEY_CURRENT_USER";
    case RegRoot::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case RegRoot::ClassesRoot: return "HKEY_CLASSES_ROOT";
  }
  // Reached only for a value outside the enum's three roots.
  return "";
}

}  // namespace platform
