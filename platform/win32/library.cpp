#include "platform/library.h"

#include "platform/message_loop.h"
#include "platform/win32/win32_support.h"

namespace platform {

// The system's loader keeps the reference counts and calls each DLL's
// DllMain with "process attach" and "process detach" itself, dependencies
// first; a Library is one LoadLibrary reference.
struct Library::Module {
  HMODULE handle = nullptr;
};

namespace {

std::string loadFailure(const std::filesystem::path& path, Status code) {
  std::string text;
  if (!systemErrorText(code, &text)) text = "error " + std::to_string(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return "load library " + pathToUtf8(path) + ": " + text;
}

}  // namespace

Library::Library() = default;

Library::~Library() { close(); }

Library::Library(Library&& other) noexcept : module_(other.module_) { other.module_ = nullptr; }

Library& Library::operator=(Library&& other) noexcept {
  if (this != &other) {
    close();
    module_ = other.module_;
    other.module_ = nullptr;
  }
  return *this;
}

std::string Library::open(const std::filesystem::path& path, Library* library) {
  // LOAD_WITH_ALTERED_SEARCH_PATH: the DLL's own folder is searched for its
  // dependencies (the engine beside the plug-in), as for a COM server.
  HMODULE handle = ::LoadLibraryExW(path.c_str(), nullptr, path.is_absolute() ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
  if (!handle) {
    const Status code = static_cast<Status>(::GetLastError());
    setLastError(code);
    // A DllMain that refuses the attach makes the load fail with 1114.
    if (code == ERROR_DLL_INIT_FAILED) return "load library " + pathToUtf8(path) + ": process attach failed";
    return loadFailure(path, code);
  }
  Library opened;
  opened.module_ = new Module{handle};
  *library = std::move(opened);
  return {};
}

bool Library::isOpen() const { return module_ != nullptr; }

void* Library::symbol(const char* name) const {
  if (!module_) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(module_->handle, name));
}

void* Library::moduleHandle() const { return module_ ? module_->handle : nullptr; }

std::filesystem::path Library::path() const {
  return module_ ? moduleFileName(module_->handle) : std::filesystem::path();
}

void Library::close() {
  if (!module_) return;
  Module* module = module_;
  module_ = nullptr;
  ::FreeLibrary(module->handle);
  delete module;
  detail::killTimersOfUnmappedCallbacks();
}

bool libraryIsMapped(const std::filesystem::path& path) {
  HMODULE module = nullptr;
  return ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, path.c_str(), &module) != 0;
}

std::filesystem::path executablePath() { return moduleFileName(nullptr); }

std::filesystem::path moduleFileName(void* module) {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(static_cast<HMODULE>(module), name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return {};
    if (n < name.size()) {
      name.resize(n);
      return std::filesystem::path(name);
    }
    name.resize(name.size() * 2);
  }
}

}  // namespace platform
