#include "platform/shell_delete.h"

#include "platform/directory.h"
#include "platform/errors.h"
#include "platform/win32/win32_support.h"
// After <windows.h>, which it needs.
#include <shellapi.h>

namespace platform {

ShellDeleteResult shellDeleteObjects(const std::filesystem::path& path, ShellDeleteTarget target) {
  ShellDeleteResult result;
  const std::wstring last = path.filename().native();
  const bool pattern = target == ShellDeleteTarget::Pattern && last.find_first_of(L"*?") != std::wstring::npos;
  // SHFileOperation answers a missing object with its own DE_ codes, which
  // are no system errors: the search or the attributes tell first.
  if (pattern) {
    if (!findMatches(path)) {
      result.error = lastError();
      return result;
    }
  } else if (path.empty() || ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    result.error = path.empty() ? kFileNotFound : static_cast<Status>(::GetLastError());
    setLastError(result.error);
    return result;
  }
  // A list of names ending in two zeros; no undo (the recycle bin) and no
  // window of any kind.
  std::wstring from = path.native();
  from.push_back(L'\0');
  from.push_back(L'\0');
  SHFILEOPSTRUCTW operation{};
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();
  operation.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT | (pattern ? 0 : FOF_NO_CONNECTED_ELEMENTS);
  if (::SHFileOperationW(&operation) != 0 || operation.fAnyOperationsAborted) {
    // Its DE_ codes are no system errors: what stopped it is reported as
    // access denied, as a file in use or a read-only one would be.
    result.error = kAccessDenied;
    result.aborted = true;
    setLastError(result.error);
  }
  return result;
}

}  // namespace platform
