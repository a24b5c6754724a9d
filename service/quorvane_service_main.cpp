// quorvane-service: the reference bookmark service, and its administration.
#include <arpa/inet.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "quorvane_version.h"
#include "service/admin.h"
#include "service/http_server.h"
#include "service/postgres_storage.h"
#include "service/sqlite_storage.h"

namespace {

// Printed by --help and -h; it also describes the configuration file that readConfigFile accepts.
const char kUsage[] =
    "Usage:\n"
    "  quorvane-service [--config FILE] [--listen ADDRESS:PORT] [--database FILE] [--path PATH]\n"
    "                   [--threads N] [--history N] [--max-list-mib N]\n"
    "                   [--tls-cert FILE --tls-key FILE] [--trusted-proxy ADDRESS]\n"
    "                   [--no-signup] [--quiet]\n"
    "  quorvane-service adduser NAME [--database FILE]   (password from standard input)\n"
    "  quorvane-service passwd NAME [--database FILE]    (new password from standard input)\n"
    "  quorvane-service deluser NAME [--database FILE]   (the list and its versions too)\n"
    "  quorvane-service users [--database FILE]          (name, items, last change)\n"
    "  quorvane-service export NAME [--database FILE]    (prints the stored list)\n"
    "  quorvane-service history NAME [--database FILE]   (the list and its earlier versions)\n"
    "  quorvane-service restore NAME NUMBER [--database FILE]\n"
    "                         makes version NUMBER of history the current list, under a new\n"
    "                         time stamp; every computer receives it at its next run\n"
    "\n"
    "Serves the bookmark protocol on PATH, the sign-up page /registration.jsp and the\n"
    "account page /account (sign in, history, restore, bookmarks HTML export and\n"
    "import, password change). Every upload, removal and restore keeps the list it\n"
    "replaces as a version. An upload that names the version it was built from\n"
    "(\"timestamp\") is refused with 409 when the stored list has changed since.\n"
    "\n"
    "  --config FILE          read options from FILE, one \"NAME = VALUE\" per line with\n"
    "                         the names of the options below (\"listen = 0.0.0.0:8080\",\n"
    "                         \"no-signup = true\"); # starts a comment. Options on the\n"
    "                         command line win over the file. Also for the commands.\n"
    "  --listen ADDRESS:PORT  where to listen (default 127.0.0.1:8080); port 0 takes a\n"
    "                         free port. The first line on standard output is always\n"
    "                         \"listening on ADDRESS:PORT\" with the bound port.\n"
    "  --database FILE        the SQLite database (default quorvane-service.db); serving\n"
    "                         and adduser create it (mode 0600) when missing, the other\n"
    "                         commands refuse a missing file\n"
    "  --database postgresql://...  a PostgreSQL database instead (a libpq connection\n"
    "                         URI, also postgres://); several instances may share it.\n"
    "                         Serving and adduser create the tables when it has none\n"
    "  --path PATH            the path of the protocol requests (default /data)\n"
    "  --threads N            requests served at once (default 32)\n"
    "  --history N            earlier versions kept per account (default 50; 0 keeps\n"
    "                         none); an upload deletes the oldest beyond N, a restore\n"
    "                         deletes none\n"
    "  --max-list-mib N       the largest list accepted, in MiB (default 64); larger\n"
    "                         uploads get 413, and so do lists of more than 300000 items\n"
    "  --tls-cert FILE        serve HTTPS with this certificate (PEM, the chain after it)\n"
    "  --tls-key FILE         and this private key (PEM); SIGHUP reads both again\n"
    "  --trusted-proxy ADDRESS\n"
    "                         the IP address of a load balancer in front: its requests\n"
    "                         count (failed passwords, sign-ups) and are logged under\n"
    "                         the client address it adds last to X-Forwarded-For\n"
    "  --no-signup            no sign-up page: accounts are made with adduser only\n"
    "  --quiet                no request log on standard error\n"
    "  --help                 this text\n"
    "  --version              the version\n"
    "\n"
    "SIGINT or SIGTERM stops the service after the running requests. SIGHUP does not\n"
    "stop it: it reads the certificate and key again (HTTPS) and logs what it did.\n";

// Accepts only text that is wholly a decimal number within low..high inclusive: "50" passes for
// 0..100000, while "50x" and "" fail, and "-1" fails by the range check, since from_chars takes a
// leading minus.
bool parseCount(const std::string& text, long long low, long long high, long long& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= low && out <= high;
}

// Returns 2, the exit status main uses for every mistake in the arguments; failures while running
// return 1.
int usageError(const std::string& message) {
  std::cerr << "quorvane-service: " << message << "\n(see quorvane-service --help)\n";
  return 2;
}

bool parseListen(const std::string& text, std::string& host, int& port) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  std::string digits = text.substr(colon + 1);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  return ec == std::errc() && end == digits.data() + digits.size() && !digits.empty() &&
         port >= 0 && port <= 65535;
}

// The options a configuration file may set: the options of the command line
// without their "--". A flag takes true or false.
struct FileOption {
  // The name as written in the file; readConfigFile turns it into the option "--" + name.
  const char* name;
  // True for options that take no value on the command line; in the file they take true or false.
  bool flag;
};
// readConfigFile rejects any name not listed here, reporting its line.
constexpr FileOption kFileOptions[] = {
    {"listen", false},        {"database", false},     {"path", false},     {"threads", false},
    {"history", false},       {"max-list-mib", false}, {"tls-cert", false}, {"tls-key", false},
    {"trusted-proxy", false}, {"no-signup", true},     {"quiet", true}};

// Strips spaces, tabs and carriage returns at both ends, so files with CRLF line endings read like
// others; an all-blank text gives "".
std::string trimmed(const std::string& text) {
  const char* space = " \t\r";
  std::size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Reads a configuration file into command-line arguments ("--listen",
// "0.0.0.0:8080"), appending to `args` and, for each, its line number to
// `lines`. Returns an error message naming the file and line, or "".
std::string readConfigFile(const std::string& path, std::vector<std::string>& args,
                           std::vector<int>& lines) {
  // Binary mode keeps a "\r" before each newline in the line; trimmed then removes it.
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read the configuration file " + path + ": " + std::strerror(errno);
  // Each name already read, with its line, so that a second setting of the same name is refused
  // and the first line is named.
  std::vector<std::pair<std::string, int>> seen;
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    const std::string where = path + ":" + std::to_string(number) + ": ";
    // A comment starts at a # that begins the line or follows a blank, so
    // that a value may hold one ("path = /a#b").
    for (std::size_t hash = text.find('#'); hash != std::string::npos;
         hash = text.find('#', hash + 1)) {
      if (hash == 0 || text[hash - 1] == ' ' || text[hash - 1] == '\t') {
        text.erase(hash);
        break;
      }
    }
    const std::string line = trimmed(text);
    if (line.empty()) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return where + "expected NAME = VALUE, not \"" + line + "\"";
    const std::string name = trimmed(line.substr(0, equals));
    const std::string value = trimmed(line.substr(equals + 1));
    const FileOption* option = std::find_if(std::begin(kFileOptions), std::end(kFileOptions),
                                            [&](const FileOption& o) { return name == o.name; });
    if (option == std::end(kFileOptions)) return where + "unknown option \"" + name + "\"";
    for (const auto& [earlier, earlierLine] : seen) {
      if (earlier == name) {
        return where + name + " is set already on line " + std::to_string(earlierLine);
      }
    }
    seen.emplace_back(name, number);
    if (value.empty()) return where + name + " needs a value";
    if (option->flag) {
      if (value != "true" && value != "false") {
        return where + name + " needs true or false, not \"" + value + "\"";
      }
      // "false" adds nothing and leaves the default; "true" adds the bare flag.
      if (value == "true") {
        args.push_back("--" + name);
        lines.push_back(number);
      }
      continue;
    }
    args.push_back("--" + name);
    args.push_back(value);
    // Both the option and its value get this line number, which keeps lines parallel to args for
    // the error messages in main.
    lines.insert(lines.end(), 2, number);
  }
  // bad() reports only a read failure; reaching the end of the file sets eof and fail, which is
  // the normal way out of the loop.
  if (in.bad()) return "cannot read the configuration file " + path + ": " + std::strerror(errno);
  return {};
}

// Serialises the writes of logLine, which is called from serve and, through options.log, wherever
// the server logs.
std::mutex gLogMutex;

// The whole line, time stamp included, is built before the lock is taken. It then goes out in one
// fwrite followed by a flush, so lines from concurrent callers don't interleave. localtime_r is
// the thread-safe form of localtime.
void logLine(const std::string& line) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string text = std::string(stamp) + " " + line + "\n";
  std::lock_guard lock(gLogMutex);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

int serve(service::Storage& storage, service::ServerOptions options) {
  // Blocked before any thread starts, so that every thread inherits the
  // mask and the signals are taken only by sigwait below.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Ignored so that writing to a connection the peer has closed fails with an error instead of
  // ending the process.
  signal(SIGPIPE, SIG_IGN);

  service::PasswordChecker passwords;
  service::Server server(storage, passwords, options);
  // A failed start exits with 1 before the listening line is printed, so that line appears only
  // for a started server.
  if (std::string error = server.start(); !error.empty()) {
    std::cerr << "quorvane-service: " << error << "\n";
    return 1;
  }
  // A host holding a colon is an IPv6 address and is printed in brackets, "[::1]:8080", the form
  // parseListen reads back. The port comes from the server, because a requested port 0 is replaced
  // by the one bound.
  bool v6 = options.host.find(':') != std::string::npos;
  std::printf("listening on %s%s%s:%d\n", v6 ? "[" : "", options.host.c_str(), v6 ? "]" : "",
              server.port());
  std::fflush(stdout);
  for (;;) {
    int received = 0;
    // Waits for one of the three blocked signals; only SIGHUP keeps the loop going.
    sigwait(&signals, &received);
    if (received == SIGHUP) {
      // Logged even with --quiet: it is an answer to the administrator.
      logLine("SIGHUP: " + server.reload());
      continue;
    }
    // options.log is null under --quiet, so the stopping line is left out then.
    if (options.log)
      logLine(std::string("stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
    break;
  }
  // Reached only after SIGINT or SIGTERM; the exit status is then 0.
  server.stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The options of the configuration file come first, so that those of the
  // command line, read later, win. lines[i] is the file's line of args[i],
  // 0 for the command line.
  std::vector<std::string> args;
  std::vector<int> lines;
  std::string configPath;
  std::vector<std::string> commandLine;
  // A first pass removes --config and its file, so the file is read before any other option
  // wherever it stands; the other arguments keep their order.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--config") != 0) {
      commandLine.push_back(argv[i]);
      continue;
    }
    if (i + 1 >= argc) return usageError("--config needs a file");
    if (!configPath.empty()) return usageError("--config can be given once");
    configPath = argv[++i];
  }
  if (!configPath.empty()) {
    if (std::string error = readConfigFile(configPath, args, lines); !error.empty()) {
      std::cerr << "quorvane-service: " << error << "\n";
      return 2;
    }
  }
  // The command-line arguments follow those of the file, so for an option with a value given in
  // both, the later one wins: "threads = 8" in the file with "--threads 4" leaves 4.
  args.insert(args.end(), commandLine.begin(), commandLine.end());
  lines.resize(args.size(), 0);

  std::string database = "quorvane-service.db";
  service::ServerOptions options;
  service::SqliteOptions storageOptions;
  options.log = logLine;
  std::vector<std::string> words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A bad value from the file is reported at its line, under the name the
    // file uses.
    auto fail = [&, start = i](const std::string& message) {
      if (lines[start] == 0) return usageError(message);
      std::cerr << "quorvane-service: " << configPath << ":" << lines[start] << ": "
                << message.substr(message.rfind("--", 0) == 0 ? 2 : 0) << "\n";
      return 2;
    };
    // Takes the next argument as the value and moves i past it; false when the option is the last
    // argument.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--version") {
      std::cout << "quorvane-service " QUORVANE_VERSION "\n";
      return 0;
    } else if (a == "--listen") {
      if (!value(v) || !parseListen(v, options.host, options.port)) {
        return fail("--listen needs ADDRESS:PORT");
      }
    } else if (a == "--database") {
      if (!value(database)) return fail("--database needs a file or a postgresql:// URI");
    } else if (a == "--path") {
      if (!value(v) || v.empty() || v[0] != '/') return fail("--path needs a path starting with /");
      options.dataPath = v;
    } else if (a == "--threads") {
      int n = 0;
      if (!value(v) || std::from_chars(v.data(), v.data() + v.size(), n).ec != std::errc() ||
          n < 1 || n > 1024) {
        return fail("--threads needs a number from 1 to 1024");
      }
      options.threads = n;
    } else if (a == "--history") {
      long long n = 0;
      if (!value(v) || !parseCount(v, 0, 100000, n)) {
        return fail("--history needs a number from 0 to 100000");
      }
      storageOptions.historyLimit = n;
    } else if (a == "--max-list-mib") {
      long long n = 0;
      if (!value(v) || !parseCount(v, 1, 1024, n)) {
        return fail("--max-list-mib needs a number from 1 to 1024");
      }
      // MiB to bytes: 64 << 20 is 67108864.
      options.maxBodyBytes = static_cast<std::size_t>(n) << 20;
    } else if (a == "--tls-cert") {
      if (!value(options.tlsCertificate)) return fail("--tls-cert needs a file");
    } else if (a == "--tls-key") {
      if (!value(options.tlsKey)) return fail("--tls-key needs a file");
    } else if (a == "--trusted-proxy") {
      // 16 bytes hold an IPv6 address, the larger of the two forms inet_pton writes; the address
      // is only checked here and kept as text.
      unsigned char address[16];
      if (!value(v) || (inet_pton(AF_INET, v.c_str(), address) != 1 &&
                        inet_pton(AF_INET6, v.c_str(), address) != 1)) {
        return fail("--trusted-proxy needs an IP address");
      }
      options.trustedProxy = v;
    } else if (a == "--no-signup") {
      options.signup = false;
    } else if (a == "--quiet") {
      // A null log turns off the request log and the stopping line.
      options.log = nullptr;
    } else if (!a.empty() && a[0] == '-') {
      return fail("unknown option " + a);
    } else {
      words.push_back(a);
    }
  }

  if (options.tlsCertificate.empty() != options.tlsKey.empty()) {
    return usageError("--tls-cert and --tls-key go together");
  }
  const std::vector<std::string> commands = {"adduser", "passwd",  "deluser", "users",
                                             "export",  "history", "restore"};
  // Words are checked only after every option is read, so options may stand before or after the
  // command: "users --database x.db" and "--database x.db users" are the same.
  if (!words.empty() && std::find(commands.begin(), commands.end(), words[0]) == commands.end()) {
    return usageError("unknown command " + words[0]);
  }
  // restore takes NAME and NUMBER, users takes nothing, and every other command takes exactly one
  // NAME.
  if (!words.empty() && words[0] == "restore") {
    if (words.size() != 3) return usageError("restore needs NAME and NUMBER");
  } else if (!words.empty() && words[0] == "users") {
    if (words.size() != 1) return usageError("users takes no NAME");
  } else if (!words.empty() && words.size() != 2) {
    return usageError(words[0] + " needs one NAME");
  }

  // Only serving and adduser may start a new database: for the others a
  // missing file is a mistyped path.
  storageOptions.create = words.empty() || words[0] == "adduser";
  // A service that cannot store uploads must not start as if it could.
  storageOptions.mustWrite = words.empty();
  std::unique_ptr<service::Storage> storage;
  // Any error in opening, such as a missing SQLite file when create is false, exits with 1.
  if (std::string error = service::openStorage(database, storage, storageOptions.create,
                                               storageOptions.mustWrite, storageOptions.historyLimit);
      !error.empty()) {
    std::cerr << "quorvane-service: " << error << "\n";
    return 1;
  }
  // No command means serving.
  if (words.empty()) return serve(*storage, options);

  const std::string& command = words[0];
  const std::string name = words.size() > 1 ? words[1] : std::string();
  // Reads one line of standard input as the password and drops a trailing carriage return, so
  // input with CRLF endings gives no "\r"; empty input gives an empty password.
  auto readPassword = [] {
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
  };
  std::string error;
  if (command == "adduser") {
    // addUser receives the current time in seconds since the epoch.
    error = service::addUser(*storage, name, readPassword(),
                             static_cast<std::int64_t>(std::time(nullptr)));
    if (error.empty()) std::cout << "Created the account " << name << ".\n";
  } else if (command == "passwd") {
    error = service::changePassword(*storage, name, readPassword());
    if (error.empty()) {
      std::cout << "Changed the password of " << name
                << ". Computers synchronising with the old one get \"wrong password\" until it is "
                   "entered in their options.\n";
    }
  } else if (command == "deluser") {
    error = service::deleteUser(*storage, name);
    if (error.empty()) std::cout << "Deleted the account " << name << " with its list and its versions.\n";
  } else if (command == "users") {
    std::string table;
    error = service::listUsers(*storage, table);
    if (error.empty()) std::cout << table;
  } else if (command == "history") {
    std::string table;
    error = service::showHistory(*storage, name, table);
    if (error.empty()) std::cout << table;
  } else if (command == "restore") {
    std::string message;
    error = service::restoreList(*storage, name, words[2],
                                 static_cast<std::int64_t>(std::time(nullptr)), message);
    if (error.empty()) std::cout << message;
  } else {
    std::string document;
    error = service::exportList(*storage, name, document);
    if (error.empty()) std::cout << document;
  }
  // Any command's error goes to standard error with exit status 1.
  if (!error.empty()) {
    std::cerr << "quorvane-service: " << error << "\n";
    return 1;
  }
  return 0;
}
