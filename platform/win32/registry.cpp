/*
 * Registry access through the ANSI Win32 calls. A RegKey owns one open HKEY through its Impl; open
 * and create validate the path and ask the fault hook about the hive before calling the system.
 * Every read or write on an open key repeats that fault check, and values are handled as raw bytes
 * plus a type code. Deleting trees and keys works by root and path, with no open RegKey.
 */
#include "platform/registry.h"

#include <cstring>

#include "platform/win32/win32_support.h"

namespace platform {
namespace {

HKEY rootHandle(RegRoot root) {
  switch (root) {
    case RegRoot::CurrentUser: return HKEY_CURRENT_USER;
    case RegRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
    case RegRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
  }
  // Only reached for a value outside the enum, which falls back to the current user.
  return HKEY_CURRENT_USER;
}

// The stand-in's path rules, which the system shares: a leading backslash
// or an empty component is a bad path, one trailing backslash is ignored.
Status checkPath(const std::string& path, std::string* cleaned) {
  // "Software\App\" becomes "Software\App", while "\Software" and "A\\B" are refused; only one
  // trailing backslash is dropped.
  std::string p = path;
  if (!p.empty() && p.front() == '\\') return kBadPathname;
  if (!p.empty() && p.back() == '\\') p.pop_back();
  if (p.find("\\\\") != std::string::npos) return kBadPathname;
  *cleaned = std::move(p);
  return kOk;
}

// Injected faults name the hive, as the stand-in's do.
Status injected(FaultSite site, RegRoot root) {
  // Every root other than CurrentUser, ClassesRoot included, is tagged "HKLM".
  return injectedFault(site, root == RegRoot::CurrentUser ? "HKCU" : "HKLM");
}

}  // namespace

// Impl's destructor closes the key, so close(), the default move and destruction all release it
// through the unique_ptr.
struct RegKey::Impl {
  RegRoot root;
  std::string path;
  HKEY key = nullptr;
  ~Impl() {
    if (key) ::RegCloseKey(key);
  }
};

RegKey::RegKey() = default;
RegKey::~RegKey() = default;
RegKey::RegKey(RegKey&&) noexcept = default;
RegKey& RegKey::operator=(RegKey&&) noexcept = default;

Status RegKey::open(RegRoot root, const std::string& path, RegKey* key) {
  std::string cleaned;
  if (Status s = checkPath(path, &cleaned); s != kOk) return s;
  if (Status s = injected(FaultSite::RegistryRead, root); s != kOk) return s;
  HKEY handle = nullptr;
  const LSTATUS status =
      ::RegOpenKeyExA(rootHandle(root), cleaned.c_str(), 0, KEY_READ | KEY_WRITE, &handle);
  // When read-write access is denied, the key is opened read-only so it can still be read; later
  // writes then fail with the system's error.
  if (status == ERROR_ACCESS_DENIED) {
    const LSTATUS readOnly = ::RegOpenKeyExA(rootHandle(root), cleaned.c_str(), 0, KEY_READ, &handle);
    if (readOnly != ERROR_SUCCESS) return static_cast<Status>(readOnly);
  } else if (status != ERROR_SUCCESS) {
    return static_cast<Status>(status);
  }
  key->impl_ = std::make_unique<Impl>();
  key->impl_->root = root;
  // The path is stored as the caller wrote it, not in its cleaned form.
  key->impl_->path = path;
  key->impl_->key = handle;
  return kOk;
}

// Opens the key if it exists and otherwise creates it along with any missing keys above it; there
// is no read-only fallback here.
Status RegKey::create(RegRoot root, const std::string& path, RegKey* key) {
  std::string cleaned;
  if (Status s = checkPath(path, &cleaned); s != kOk) return s;
  if (Status s = injected(FaultSite::RegistryWrite, root); s != kOk) return s;
  HKEY handle = nullptr;
  const LSTATUS status = ::RegCreateKeyExA(rootHandle(root), cleaned.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           KEY_READ | KEY_WRITE, nullptr, &handle, nullptr);
  if (status != ERROR_SUCCESS) return static_cast<Status>(status);
  key->impl_ = std::make_unique<Impl>();
  key->impl_->root = root;
  key->impl_->path = path;
  key->impl_->key = handle;
  return kOk;
}

bool RegKey::isOpen() const { return impl_ != nullptr; }

void RegKey::close() { impl_.reset(); }

const std::string& RegKey::path() const {
  static const std::string empty;
  return impl_ ? impl_->path : empty;
}

RegRoot RegKey::root() const { return impl_ ? impl_->root : RegRoot::CurrentUser; }

Status RegKey::readValue(const std::string& name, RegValue* value) const {
  if (!impl_) return kInvalidHandle;
  if (Status s = injected(FaultSite::RegistryRead, impl_->root); s != kOk) return s;
  for (;;) {
    DWORD type = 0;
    DWORD size = 0;
    // The first query only sizes the data; if the value grows before the second query,
    // ERROR_MORE_DATA sends the loop round again.
    LSTATUS status = ::RegQueryValueExA(impl_->key, name.c_str(), nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS) return static_cast<Status>(status);
    std::string data(size, '\0');
    status = ::RegQueryValueExA(impl_->key, name.c_str(), nullptr, &type,
                                reinterpret_cast<BYTE*>(data.data()), &size);
    if (status == ERROR_MORE_DATA) continue;  // it grew meanwhile
    if (status != ERROR_SUCCESS) return static_cast<Status>(status);
    data.resize(size);
    // The name as it was created: the query matches without case.
    std::vector<RegValue> all;
    value->name = name;
    if (values(&all) == kOk) {
      for (const RegValue& v : all) {
        if (v.name.size() == name.size() && ::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, v.name.data(),
                                                             static_cast<int>(v.name.size()), name.data(),
                                                             static_cast<int>(name.size())) == CSTR_EQUAL) {
          value->name = v.name;
          break;
        }
      }
    }
    value->type = type;
    value->data = std::move(data);
    return kOk;
  }
}

// With data null and size given, only the needed size is returned; with a buffer that is too
// small, ERROR_MORE_DATA comes back as the result along with the needed size.
Status RegKey::queryValue(const std::string& name, uint32_t* type, void* data, uint32_t* size) const {
  if (!impl_) return kInvalidHandle;
  if (data && !size) return kInvalidParameter;
  if (Status s = injected(FaultSite::RegistryRead, impl_->root); s != kOk) return s;
  DWORD t = 0;
  DWORD n = size ? *size : 0;
  const LSTATUS status = ::RegQueryValueExA(impl_->key, name.c_str(), nullptr, &t, static_cast<BYTE*>(data),
                                            size ? &n : nullptr);
  if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) return static_cast<Status>(status);
  if (type) *type = t;
  if (size) *size = n;
  return static_cast<Status>(status);
}

Status RegKey::setValue(const std::string& name, uint32_t type, const void* data, uint32_t size) {
  if (!impl_) return kInvalidHandle;
  // Null data is accepted only with size 0, which writes an empty value.
  if (!data && size > 0) return kInvalidParameter;
  if (name.size() > 16383) return kInvalidParameter;
  if (Status s = injected(FaultSite::RegistryWrite, impl_->root); s != kOk) return s;
  return static_cast<Status>(
      ::RegSetValueExA(impl_->key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size));
}

// The system has no transaction over several values: they are set one after
// another, and a failure leaves the earlier ones set.
Status RegKey::setValues(const std::vector<RegValue>& values) {
  if (!impl_) return kInvalidHandle;
  // Every name is checked before anything is written, so an over-long name fails with no value
  // set.
  for (const RegValue& value : values) {
    if (value.name.size() > 16383) return kInvalidParameter;
  }
  for (const RegValue& value : values) {
    if (Status s = setValue(value.name, value.type, value.data.data(), static_cast<uint32_t>(value.data.size()));
        s != kOk) {
      return s;
    }
  }
  return kOk;
}

Status RegKey::setDword(const std::string& name, uint32_t value) {
  // Stored little-endian: 0x12345678 becomes the bytes 78 56 34 12.
  unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                            static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  return setValue(name, kRegDword, bytes, sizeof bytes);
}

Status RegKey::setString(const std::string& name, const std::string& value) {
  std::string bytes = value;
  // The terminator is counted, so "abc" is stored as 4 bytes.
  bytes.push_back('\0');
  return setValue(name, kRegSz, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

Status RegKey::deleteValue(const std::string& name) {
  if (!impl_) return kInvalidHandle;
  if (Status s = injected(FaultSite::RegistryWrite, impl_->root); s != kOk) return s;
  return static_cast<Status>(::RegDeleteValueA(impl_->key, name.c_str()));
}

Status RegKey::subKeys(std::vector<std::string>* names) const {
  if (!impl_) return kInvalidHandle;
  if (Status s = injected(FaultSite::RegistryRead, impl_->root); s != kOk) return s;
  std::vector<std::string> found;
  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD length = sizeof name;
    // A subkey name that does not fit the 256-byte buffer ends the listing with the system's
    // error.
    const LSTATUS status = ::RegEnumKeyExA(impl_->key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) return static_cast<Status>(status);
    found.emplace_back(name, length);
  }
  *names = std::move(found);
  return kOk;
}

Status RegKey::values(std::vector<RegValue>* values) const {
  if (!impl_) return kInvalidHandle;
  if (Status s = injected(FaultSite::RegistryRead, impl_->root); s != kOk) return s;
  std::vector<RegValue> found;
  for (DWORD index = 0;; ++index) {
    DWORD nameLength = 0;
    DWORD dataSize = 0;
    // Asked anew on each pass, so the buffers fit the longest name and the largest data; the name
    // gets one extra byte for its terminator, which the returned length leaves out.
    LSTATUS status = ::RegQueryInfoKeyA(impl_->key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        &nameLength, &dataSize, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return static_cast<Status>(status);
    std::string name(nameLength + 1, '\0');
    std::string data(dataSize, '\0');
    DWORD n = static_cast<DWORD>(name.size());
    DWORD size = dataSize;
    DWORD type = 0;
    status = ::RegEnumValueA(impl_->key, index, name.data(), &n, nullptr, &type,
                             reinterpret_cast<BYTE*>(data.data()), &size);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) return static_cast<Status>(status);
    name.resize(n);
    data.resize(size);
    found.push_back(RegValue{std::move(name), type, std::move(data)});
  }
  *values = std::move(found);
  return kOk;
}

Status deleteRegistryTree(RegRoot root, const std::string& path) {
  std::string cleaned;
  if (Status s = checkPath(path, &cleaned); s != kOk) return s;
  // An empty path would name the root itself, so it is refused.
  if (cleaned.empty()) return kAccessDenied;
  if (Status s = injected(FaultSite::RegistryWrite, root); s != kOk) return s;
  LSTATUS status = ::RegDeleteTreeA(rootHandle(root), cleaned.c_str());
  if (status != ERROR_SUCCESS) return static_cast<Status>(status);
  // RegDeleteTree empties the key; the key itself goes with RegDeleteKey.
  status = ::RegDeleteKeyA(rootHandle(root), cleaned.c_str());
  // A key already gone after emptying counts as success.
  return status == ERROR_FILE_NOT_FOUND ? kOk : static_cast<Status>(status);
}

Status deleteRegistryKey(RegRoot root, const std::string& path) {
  std::string cleaned;
  if (Status s = checkPath(path, &cleaned); s != kOk) return s;
  if (cleaned.empty()) return kAccessDenied;
  if (Status s = injected(FaultSite::RegistryWrite, root); s != kOk) return s;
  // RegDeleteKeyA fails when the key still has subkeys, unlike deleteRegistryTree.
  return static_cast<Status>(::RegDeleteKeyA(rootHandle(root), cleaned.c_str()));
}

}  // namespace platform
