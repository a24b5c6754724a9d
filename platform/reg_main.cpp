// reg: the registry console tool, after the Windows command of that name.
//   reg query KEY [/v NAME | /ve] [/s]
//   reg add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]
//   reg delete KEY [/v NAME | /ve | /va] [/f]
//   reg export KEY FILE [/y]
// Registry strings are bytes in the ANSI code page; the tool shows them, and
// takes its arguments, in UTF-8.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "quorvane_version.h"

namespace {

using platform::RegKey;
using platform::RegRoot;
using platform::RegValue;
using platform::Status;

// Printed to stderr with status 1 when no operation is given, and to stdout with status 0 when a
// help switch is given.
constexpr const char* kUsage =
    "Usage: reg OPERATION KEY [options] | reg --version\n"
    "Reads and changes the registry of the prefix ($QUORVANE_PREFIX, default ~/.quorvane).\n"
    "\n"
    "  reg query KEY [/v NAME | /ve] [/s]\n"
    "      Shows the values and sub-keys of KEY; /v one value, /ve the default value,\n"
    "      /s every key below KEY as well.\n"
    "  reg add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n"
    "      Creates KEY; with /v or /ve also sets a value. TYPE is REG_SZ (default),\n"
    "      REG_EXPAND_SZ, REG_MULTI_SZ (items split at SEPARATOR, default \\0),\n"
    "      REG_DWORD (decimal or 0x hex), REG_QWORD, REG_BINARY or REG_NONE (hex\n"
    "      digits). /f overwrites an existing value without asking.\n"
    "  reg delete KEY [/v NAME | /ve | /va] [/f]\n"
    "      Deletes KEY with everything below it, or one value, the default value,\n"
    "      or all values of KEY (/va). /f deletes without asking.\n"
    "  reg export KEY FILE [/y]\n"
    "      Writes KEY and everything below it to FILE as a .reg text (UTF-8, CR LF).\n"
    "      /y overwrites an existing FILE without asking.\n"
    "\n"
    "KEY is ROOT\\PATH with ROOT one of HKCU, HKLM, HKCR or HKEY_CURRENT_USER,\n"
    "HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT. Options may start with / or -.\n"
    "Exit status: 0 on success, 1 on failure.\n";

// Printed for every lookup failure, including a failed enumeration or a failed deletion, not only
// for a missing key.
constexpr const char* kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.";
constexpr const char* kDone = "The operation completed successfully.";

// Registry type number of a 64-bit value, kept in this tool next to the platform's kReg constants.
constexpr uint32_t kRegQword = 11;

// Arguments and output are UTF-8 while the registry holds ANSI bytes; both conversions go through
// UTF-16.
std::string toAnsi(const std::string& utf8) { return platform::utf16ToAnsi(platform::utf8ToUtf16(utf8)); }
std::string fromAnsi(const std::string& ansi) { return platform::utf16ToUtf8(platform::ansiToUtf16(ansi)); }

// The parsed command line. Each run function rejects the switches that do not belong to its
// operation.
struct Arguments {
  std::string operation;
  std::vector<std::string> positional;
  std::optional<std::string> valueName;  // /v NAME; "" for /ve
  bool allValues = false;                // /va
  std::string type = "REG_SZ";
  std::optional<std::string> data;
  // The default REG_MULTI_SZ separator is the two characters backslash and zero, not a NUL byte.
  std::string separator = "\\0";
  bool force = false;
  bool recurse = false;
  bool yes = false;
};

// Always returns 1, so callers can return it as the exit status.
int syntaxError(const std::string& operation, const char* what = "Invalid syntax.") {
  std::cerr << "ERROR: " << what << "\nType \"reg " << operation << " --help\" for usage.\n";
  return 1;
}

// Declared ahead because isOption lowers the switch name before lower is defined.
std::string lower(std::string text);

// Only the known switches are options, so that a file path such as
// /tmp/x.reg stays an argument.
bool isOption(const std::string& arg) {
  // A lone "/" or "-" is an argument. Switch names are compared case-insensitively.
  if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return false;
  std::string name = lower(arg.substr(1));
  for (const char* known : {"v", "ve", "va", "t", "d", "s", "f", "y"}) {
    if (name == known) return true;
  }
  return false;
}

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// false with a message already printed when the arguments do not parse.
bool parseArguments(int argc, char** argv, Arguments* args) {
  // argv[1] is taken as the operation whatever it says; main has already made sure argc is at
  // least 2.
  args->operation = lower(argv[1]);
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (!isOption(arg)) {
      args->positional.push_back(arg);
      continue;
    }
    std::string option = lower(arg.substr(1));
    // Takes the following argument as the switch's parameter. At the end of argv it fails, and a
    // switch that needs a parameter then falls through to the final branch, which rejects the
    // line.
    auto next = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string text;
    if (option == "v" && next(&text)) {
      // A second /v or /ve is rejected, so a value can be named only once.
      if (args->valueName) return false;
      args->valueName = text;
    } else if (option == "ve") {
      if (args->valueName) return false;
      args->valueName = "";
    } else if (option == "va") {
      args->allValues = true;
    } else if (option == "t" && next(&text)) {
      args->type = text;
      // The type is upper-cased, so "/t reg_dword" is accepted.
      for (char& c : args->type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else if (option == "d" && next(&text)) {
      args->data = text;
    } else if (option == "s" && args->operation == "add" && next(&text)) {
      args->separator = text;
    } else if (option == "s") {
      args->recurse = true;
    } else if (option == "f") {
      args->force = true;
    } else if (option == "y") {
      args->yes = true;
    } else {
      return false;
    }
  }
  return true;
}

// Unknown numbers show as REG_UNKNOWN, which typeFromName never maps back.
const char* typeName(uint32_t type) {
  switch (type) {
    case platform::kRegNone: return "REG_NONE";
    case platform::kRegSz: return "REG_SZ";
    case platform::kRegExpandSz: return "REG_EXPAND_SZ";
    case platform::kRegBinary: return "REG_BINARY";
    case platform::kRegDword: return "REG_DWORD";
    case platform::kRegMultiSz: return "REG_MULTI_SZ";
    case kRegQword: return "REG_QWORD";
    default: return "REG_UNKNOWN";
  }
}

// Compares the upper-cased /t text with the names typeName produces, so the two stay in step.
std::optional<uint32_t> typeFromName(const std::string& name) {
  for (uint32_t type : std::initializer_list<uint32_t>{platform::kRegNone, platform::kRegSz, platform::kRegExpandSz,
                        platform::kRegBinary, platform::kRegDword, platform::kRegMultiSz,
                        kRegQword}) {
    if (name == typeName(type)) return type;
  }
  return std::nullopt;
}

// Reads bytes least significant first: 01 00 00 00 gives 1. The walk runs from the last byte down,
// shifting each earlier byte in below the ones already read.
uint64_t littleEndian(const std::string& data) {
  uint64_t value = 0;
  for (size_t i = data.size(); i-- > 0;) value = (value << 8) | static_cast<unsigned char>(data[i]);
  return value;
}

std::string hexDigits(const std::string& data) { return platform::hexText(data, true); }

// The data column of "reg query", as the Windows tool writes it.
std::string displayData(uint32_t type, const std::string& data) {
  switch (type) {
    case platform::kRegSz:
    // Only the text before the first NUL is shown, which hides the stored terminator and anything
    // after it.
    case platform::kRegExpandSz: return fromAnsi(data.substr(0, data.find('\0')));
    case platform::kRegMultiSz: {
      std::string out;
      size_t start = 0;
      while (start < data.size()) {
        size_t end = data.find('\0', start);
        if (end == std::string::npos) end = data.size();
        // The list ends at the first empty string. Items are joined with the literal two
        // characters \0, so stored a NUL b NUL NUL shows as a\0b.
        if (end == start) break;  // the closing empty string
        if (!out.empty()) out += "\\0";
        out += fromAnsi(data.substr(start, end - start));
        start = end + 1;
      }
      return out;
    }
    case platform::kRegDword:
    case kRegQword:
      // A DWORD or QWORD of the wrong length is shown as hex digits instead of a number; 2A 00 00
      // 00 as a DWORD shows 0x2a.
      if (data.size() == (type == platform::kRegDword ? 4u : 8u)) {
        char text[24];
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(littleEndian(data)));
        return text;
      }
      return hexDigits(data);
    default: return hexDigits(data);
  }
}

// The root's name, then the path converted to UTF-8; an empty path names the root itself.
std::string keyDisplayName(RegRoot root, const std::string& path) {
  std::string name = platform::registryRootName(root);
  if (!path.empty()) name += "\\" + fromAnsi(path);
  return name;
}

std::string valueDisplayName(const std::string& name) {
  return name.empty() ? "(Default)" : fromAnsi(name);
}

bool confirm(const std::string& question) {
  std::cout << question << " " << std::flush;
  std::string answer;
  // End of input, or any answer but y or yes in any case, counts as No.
  if (!std::getline(std::cin, answer)) return false;
  answer = lower(answer);
  return answer == "y" || answer == "yes";
}

// Opens the key named on the command line; prints the error itself.
bool openKey(const Arguments& args, bool create, RegRoot* root, std::string* path, RegKey* key) {
  // The key text is converted to ANSI before parsing, the form in which paths are stored.
  if (args.positional.empty() || !platform::parseRegistryPath(toAnsi(args.positional[0]), root, path)) {
    syntaxError(args.operation, "Invalid key name.");
    return false;
  }
  // Only add creates a missing key; query, delete and export need an existing one.
  Status status = create ? RegKey::create(*root, *path, key) : RegKey::open(*root, *path, key);
  if (status == platform::kOk) return true;
  // A missing key and a bad path each get their own message. Any other status is shown with the
  // system's text, or with its number when there is no text.
  if (status == platform::kFileNotFound) {
    std::cerr << kNotFound << "\n";
  } else if (status == platform::kBadPathname) {
    syntaxError(args.operation, "Invalid key name.");
  } else {
    std::string text;
    platform::systemErrorText(status, &text);
    std::cerr << "ERROR: " << (text.empty() ? "error " + std::to_string(status) : text);
  }
  return false;
}

void printValue(const RegValue& value) {
  std::cout << "    " << valueDisplayName(value.name) << "    " << typeName(value.type) << "    "
            << displayData(value.type, value.data) << "\n";
}

// Prints the key's header and its values. It then either recurses into each sub-key in full, or
// lists the sub-key names after one blank line. Any failure to open or enumerate stops the whole
// walk with false, which runQuery reports as not found.
bool queryKey(RegRoot root, const std::string& path, const RegKey& key, bool recurse) {
  std::vector<RegValue> values;
  std::vector<std::string> subKeys;
  if (key.values(&values) != platform::kOk || key.subKeys(&subKeys) != platform::kOk) return false;
  std::cout << "\n" << keyDisplayName(root, path) << "\n";
  for (const RegValue& value : values) printValue(value);
  for (const std::string& sub : subKeys) {
    // Sub-key paths are joined with backslashes; at the root no separator is put in front.
    std::string subPath = path.empty() ? sub : path + "\\" + sub;
    if (recurse) {
      RegKey child;
      if (RegKey::open(root, subPath, &child) != platform::kOk) return false;
      if (!queryKey(root, subPath, child, true)) return false;
    } else {
      // Compares addresses, so the blank line comes only before the first sub-key.
      if (&sub == &subKeys.front()) std::cout << "\n";
      std::cout << keyDisplayName(root, subPath) << "\n";
    }
  }
  return true;
}

int runQuery(const Arguments& args) {
  // /va and /f do not apply to query; /t, /d and /y are not checked here and have no effect.
  if (args.positional.size() != 1 || args.allValues || args.force) return syntaxError("query");
  RegRoot root;
  std::string path;
  RegKey key;
  if (!openKey(args, false, &root, &path, &key)) return 1;
  if (args.valueName) {
    RegValue value;
    // The value name goes through the same UTF-8 to ANSI conversion as the key.
    if (key.readValue(toAnsi(*args.valueName), &value) != platform::kOk) {
      std::cerr << kNotFound << "\n";
      return 1;
    }
    std::cout << "\n" << keyDisplayName(root, path) << "\n";
    printValue(value);
    std::cout << "\n";
    return 0;
  }
  if (!queryKey(root, path, key, args.recurse)) {
    std::cerr << kNotFound << "\n";
    return 1;
  }
  std::cout << "\n";
  return 0;
}

// Needs an even number of hex digits with no separators: "0aFF" gives the bytes 0A FF. It appends
// to *bytes, which callers start empty.
bool parseHex(const std::string& text, std::string* bytes) {
  if (text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    auto digit = [](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int high = digit(text[i]), low = digit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes->push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

// The bytes that "reg add" stores for DATA of the given type.
bool encodeData(uint32_t type, const std::string& text, const std::string& separator,
                std::string* bytes) {
  switch (type) {
    case platform::kRegSz:
    // Strings are stored with their terminating NUL.
    case platform::kRegExpandSz:
      *bytes = toAnsi(text) + std::string(1, '\0');
      return true;
    case platform::kRegMultiSz: {
      const std::string& sep = separator;
      if (sep.empty()) return false;
      size_t start = 0;
      // Each piece between separators becomes a NUL-terminated ANSI string, and one more NUL
      // closes the list. "a\0b" with the default separator stores a, NUL, b, NUL, NUL; empty DATA
      // stores only the closing NUL.
      while (!text.empty() && start <= text.size()) {
        size_t end = text.find(sep, start);
        if (end == std::string::npos) end = text.size();
        *bytes += toAnsi(text.substr(start, end - start)) + std::string(1, '\0');
        start = end + sep.size();
      }
      bytes->push_back('\0');
      return true;
    }
    case platform::kRegDword:
    case kRegQword: {
      // Without /d, zero is stored in the type's width.
      if (text.empty()) {
        if (type == platform::kRegDword) *bytes = std::string(4, '\0');
        if (type == kRegQword) *bytes = std::string(8, '\0');
        return true;
      }
      char* end = nullptr;
      errno = 0;
      // Base 0 lets strtoull take decimal, 0x hex and octal with a leading zero.
      unsigned long long value = std::strtoull(text.c_str(), &end, 0);
      // strtoull accepts a minus sign and negates the value, so a leading minus is refused here.
      // Trailing characters and overflow fail as well.
      if (errno != 0 || *end != '\0' || text[0] == '-') return false;
      // A DWORD must fit in 32 bits, so 4294967296 fails.
      if (type == platform::kRegDword && value > 0xFFFFFFFFull) return false;
      // Bytes are written least significant first, the order in which littleEndian reads them.
      for (size_t i = 0; i < (type == platform::kRegDword ? 4u : 8u); ++i) {
        bytes->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
      }
      return true;
    }
    // REG_BINARY and REG_NONE take hex digits; empty DATA gives no bytes.
    default: return parseHex(text, bytes);
  }
}

// The type and data are checked before openKey creates the key, so a bad /t or /d leaves the
// registry unchanged. Without /v or /ve only the key is created.
int runAdd(const Arguments& args) {
  if (args.positional.size() != 1 || args.allValues || args.recurse || args.yes) {
    return syntaxError("add");
  }
  std::optional<uint32_t> type = typeFromName(args.type);
  if (!type) return syntaxError("add", "Invalid type.");
  std::string bytes;
  if (args.valueName && !encodeData(*type, args.data.value_or(""), args.separator, &bytes)) {
    return syntaxError("add", "Invalid data.");
  }
  RegRoot root;
  std::string path;
  RegKey key;
  if (!openKey(args, true, &root, &path, &key)) return 1;
  if (args.valueName) {
    std::string name = toAnsi(*args.valueName);
    RegValue existing;
    // The question comes only when the value already exists and /f is absent.
    if (!args.force && key.readValue(name, &existing) == platform::kOk &&
        !confirm("Value " + valueDisplayName(name) + " exists, overwrite(Yes/No)?")) {
      std::cout << "The operation was cancelled by the user.\n";
      return 1;
    }
    if (key.setValue(name, *type, bytes.data(), static_cast<uint32_t>(bytes.size())) !=
        platform::kOk) {
      std::cerr << "ERROR: The value could not be written.\n";
      return 1;
    }
  }
  std::cout << kDone << "\n";
  return 0;
}

int runDelete(const Arguments& args) {
  // /v together with /va is refused, and /s and /y do not apply to delete.
  if (args.positional.size() != 1 || args.recurse || args.yes || (args.valueName && args.allValues)) {
    return syntaxError("delete");
  }
  RegRoot root;
  std::string path;
  RegKey key;
  if (!openKey(args, false, &root, &path, &key)) return 1;
  if (args.valueName) {
    std::string name = toAnsi(*args.valueName);
    RegValue existing;
    // A missing value is reported before any question, so no confirmation is asked for a value
    // that is not there.
    if (key.readValue(name, &existing) != platform::kOk) {
      std::cerr << kNotFound << "\n";
      return 1;
    }
    if (!args.force && !confirm("Delete the registry value " + valueDisplayName(name) + " (Yes/No)?")) {
      std::cout << "The operation was cancelled by the user.\n";
      return 1;
    }
    if (key.deleteValue(name) != platform::kOk) {
      std::cerr << kNotFound << "\n";
      return 1;
    }
  } else if (args.allValues) {
    if (!args.force &&
        !confirm("Delete all values under the registry key " + keyDisplayName(root, path) + " (Yes/No)?")) {
      std::cout << "The operation was cancelled by the user.\n";
      return 1;
    }
    std::vector<RegValue> values;
    if (key.values(&values) != platform::kOk) return 1;
    // Each deletion's status is ignored, and the operation reports success once all of them were
    // tried.
    for (const RegValue& value : values) key.deleteValue(value.name);
  } else {
    if (!args.force &&
        !confirm("Permanently delete the registry key " + keyDisplayName(root, path) + " (Yes/No)?")) {
      std::cout << "The operation was cancelled by the user.\n";
      return 1;
    }
    // The handle is closed before deleteRegistryTree removes the key and everything below it by
    // root and path.
    key.close();
    if (platform::deleteRegistryTree(root, path) != platform::kOk) {
      std::cerr << kNotFound << "\n";
      return 1;
    }
  }
  std::cout << kDone << "\n";
  return 0;
}

// Converts to UTF-8 and puts a backslash before each backslash and double quote, so a\b is written
// as "a\\b".
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : fromAnsi(text)) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// Each byte becomes two hexDigit characters, with commas between bytes; empty data gives an empty
// list.
std::string hexList(const std::string& data) {
  std::string out;
  for (unsigned char c : data) {
    if (!out.empty()) out.push_back(',');
    out += platform::hexDigit(c >> 4);
    out += platform::hexDigit(c & 15);
  }
  return out;
}

// One value line of a .reg file, as regedit writes it (without line wrapping).
std::string exportLine(const RegValue& value) {
  // The default value is written as @.
  std::string line = value.name.empty() ? "@" : quoted(value.name);
  line += "=";
  const std::string& data = value.data;
  // Only an empty REG_SZ, or one whose single NUL is its last byte, is written as a quoted string.
  // Any other REG_SZ goes out as hex bytes, keeping its embedded NULs.
  bool plainString = value.type == platform::kRegSz &&
                     (data.empty() || data.find('\0') == data.size() - 1);
  if (plainString) {
    line += quoted(data.empty() ? data : data.substr(0, data.size() - 1));
  } else if (value.type == platform::kRegDword && data.size() == 4) {
    char text[16];
    // A 4-byte DWORD becomes dword: and eight hex digits, so 2A 00 00 00 gives dword:0000002a. A
    // DWORD of any other size falls to the hex(...) form.
    std::snprintf(text, sizeof text, "dword:%08llx", static_cast<unsigned long long>(littleEndian(data)));
    line += text;
  } else if (value.type == platform::kRegBinary) {
    line += "hex:" + hexList(data);
  } else {
    char prefix[24];
    // Other types carry their number in hex, so a QWORD is written as hex(b): and its bytes.
    std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
    line += prefix + hexList(data);
  }
  return line + "\r\n";
}

// Writes the key's header, its values and a blank line, then each sub-key depth-first, so a parent
// always comes before its children. Any failure to open or enumerate stops with false, and
// runExport then writes nothing.
bool exportKey(RegRoot root, const std::string& path, std::string* out) {
  RegKey key;
  std::vector<RegValue> values;
  std::vector<std::string> subKeys;
  if (RegKey::open(root, path, &key) != platform::kOk || key.values(&values) != platform::kOk ||
      key.subKeys(&subKeys) != platform::kOk) {
    return false;
  }
  *out += "[" + keyDisplayName(root, path) + "]\r\n";
  for (const RegValue& value : values) *out += exportLine(value);
  *out += "\r\n";
  for (const std::string& sub : subKeys) {
    if (!exportKey(root, path.empty() ? sub : path + "\\" + sub, out)) return false;
  }
  return true;
}

int runExport(const Arguments& args) {
  if (args.positional.size() != 2 || args.valueName || args.allValues || args.force ||
      args.recurse) {
    return syntaxError("export");
  }
  RegRoot root;
  std::string path;
  RegKey key;
  if (!openKey(args, false, &root, &path, &key)) return 1;
  // The text starts with this header and a blank line, followed by the keys exportKey appends,
  // with CR LF line ends throughout.
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
  if (!exportKey(root, path, &text)) {
    std::cerr << kNotFound << "\n";
    return 1;
  }
  std::filesystem::path file = args.positional[1];
  // The whole text is built before FILE is looked at, so a missing key fails without touching
  // FILE. The overwrite question is asked only when FILE exists and /y is absent.
  if (!args.yes && platform::fileExists(file) &&
      !confirm("File " + file.string() + " already exists. Overwrite (Yes/No)?")) {
    std::cout << "The operation was cancelled by the user.\n";
    return 1;
  }
  if (!platform::writeWholeFile(file, text)) {
    std::string error;
    // Uses the last error left by the failed writeWholeFile.
    platform::systemErrorText(platform::lastError(), &error);
    std::cerr << "ERROR: " << (error.empty() ? "The file could not be written.\n" : error);
    return 1;
  }
  std::cout << kDone << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << kUsage;
    return 1;
  }
  // A help switch anywhere on the line wins over everything else, even an invalid operation.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h" || arg == "/?" || arg == "-?") {
      std::cout << kUsage;
      return 0;
    }
  }
  // --version counts only when it is the sole argument.
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::cout << "reg (quorvane) " QUORVANE_VERSION "\n";
    return 0;
  }
  Arguments args;
  // A parse failure is reported against the lowered operation name. An unknown operation is caught
  // only after parsing has succeeded.
  if (!parseArguments(argc, argv, &args)) return syntaxError(lower(argv[1]));
  if (args.operation == "query") return runQuery(args);
  if (args.operation == "add") return runAdd(args);
  if (args.operation == "delete") return runDelete(args);
  if (args.operation == "export") return runExport(args);
  std::cerr << "ERROR: Invalid syntax.\nType \"reg --help\" for usage.\n";
  return 1;
}
