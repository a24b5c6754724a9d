#include "service/testing/test_service.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "platform/text.h"
#include "service/admin.h"

namespace service::testing {
namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Appends each chunk of the answer's body. Returning the full count tells libcurl the data was
// taken; any other value would abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

struct Upload {
  const std::string* body;
  size_t offset = 0;
};

// Hands out the body in pieces no larger than the buffer, each starting where the last one ended.
// A 10-byte body read with a 4-byte buffer gives 4, 4, 2 and then 0, and the 0 ends the upload.
size_t supply(char* buffer, size_t size, size_t count, void* in) {
  auto* upload = static_cast<Upload*>(in);
  size_t n = std::min(size * count, upload->body->size() - upload->offset);
  upload->body->copy(buffer, n, upload->offset);
  upload->offset += n;
  return n;
}

size_t collectHeader(char* data, size_t size, size_t count, void* out) {
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  auto* headers = static_cast<std::vector<std::string>*>(out);
  // A status line starts the headers of a (next) answer.
  if (line.rfind("HTTP/", 0) == 0) {
    // Interim answers such as 100 Continue are dropped this way, so only the final answer's
    // headers remain.
    headers->clear();
  } else if (!line.empty()) {
    // The blank line that ends the headers is skipped.
    headers->push_back(line);
  }
  return size * count;
}

}  // namespace

std::vector<std::string> Reply::header(const std::string& name) const {
  std::vector<std::string> values;
  for (const std::string& line : headers) {
    std::size_t colon = line.find(':');
    // The colon must sit exactly where the name ends. For "content-type", the line "Content-Type:
    // text/html" has its colon at 12 and matches, giving "text/html" once leading spaces are
    // skipped. A line with no value gives an empty string.
    if (colon != name.size()) continue;
    if (!platform::equalsNoCase(std::string_view(line).substr(0, colon), name)) continue;
    std::size_t start = line.find_first_not_of(' ', colon + 1);
    values.push_back(start == std::string::npos ? "" : line.substr(start));
  }
  return values;
}

namespace {
std::mutex gAuthorityMutex;
std::string gAuthority;
Reply perform(const std::string& source, const std::string& method, const std::string& url,
              const std::string& body, const std::vector<std::string>& headers, bool chunked);
}  // namespace

Reply fetch(const std::string& method, const std::string& url, const std::string& body,
            const std::vector<std::string>& headers, bool chunked) {
  return perform({}, method, url, body, headers, chunked);
}

Reply fetchFrom(const std::string& source, const std::string& method, const std::string& url,
                const std::string& body, const std::vector<std::string>& headers) {
  return perform(source, method, url, body, headers, false);
}

void trustAuthority(const std::string& pemFile) {
  std::lock_guard lock(gAuthorityMutex);
  gAuthority = pemFile;
}

int connectFrom(const std::string& source, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
  // Binding before connecting makes the connection come from source. The socket is closed if
  // either call fails, and on success the caller owns the descriptor.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

namespace {
Reply perform(const std::string& source, const std::string& method, const std::string& url,
              const std::string& body, const std::vector<std::string>& headers, bool chunked) {
  static std::once_flag once;
  // curl_global_init must run once before any handle is made, even when several threads fetch at
  // once.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  std::unique_ptr<curl_slist, SlistDeleter> list;
  // curl_slist_append takes the current list and returns its new head, which list then owns again.
  for (const std::string& h : headers) list.reset(curl_slist_append(list.release(), h.c_str()));
  if (chunked) list.reset(curl_slist_append(list.release(), "Transfer-Encoding: chunked"));
  // No "Expect: 100-continue" pause unless a test asks for it.
  list.reset(curl_slist_append(list.release(), "Expect:"));
  Reply reply;
  Upload upload{&body};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  // Proxy settings from the environment are ignored for every host, so loopback requests reach the
  // service directly.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  // The whole transfer is capped at 30 seconds, so a hung service fails the test rather than
  // stalling it.
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, collectHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &reply.headers);
  // Only PUT and POST send a body. In the chunked case no size is given, and the Transfer-Encoding
  // header added above applies.
  if (method == "PUT" || method == "POST") {
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, supply);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    if (!chunked) {
      // A known size is sent as Content-Length.
      curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  std::string authority;
  {
    // Copied under the lock so that a concurrent trustAuthority call cannot change the value
    // mid-request.
    std::lock_guard lock(gAuthorityMutex);
    authority = gAuthority;
  }
  if (!authority.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, authority.c_str());
  // The host! prefix makes libcurl read source as an address to bind to, not as the name of a
  // network interface.
  std::string interface = "host!" + source;
  if (!source.empty()) curl_easy_setopt(c, CURLOPT_INTERFACE, interface.c_str());
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    reply.error = curl_easy_strerror(rc);
  }
  // Read even after a failed transfer; status stays 0 when no answer came.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}
}  // namespace

RunningService::RunningService(ServerOptions options, SqliteOptions storageOptions) {
  std::unique_ptr<SqliteStorage> sqlite;
  // The SQLite file lives in dir_, which is declared first and so exists before this body runs.
  if (std::string error = SqliteStorage::open(database(), sqlite, storageOptions); !error.empty()) {
    throw std::runtime_error(error);
  }
  storage_ = std::move(sqlite);
  serve(std::move(options));
}

RunningService::RunningService(std::unique_ptr<Storage> storage, ServerOptions options)
    : storage_(std::move(storage)) {
  serve(std::move(options));
}

void RunningService::serve(ServerOptions options) {
  // Host and port are always overridden. Port 0 lets the system choose a free port, which port()
  // reads back from the server.
  options.host = "127.0.0.1";
  options.port = 0;
  tls_ = !options.tlsCertificate.empty();
  server_ = std::make_unique<Server>(*storage_, passwords_, options);
  if (std::string error = server_->start(); !error.empty()) throw std::runtime_error(error);
}

// A constructor that throws never reaches this destructor, so server_ is always set whenever it
// runs.
RunningService::~RunningService() { server_->stop(); }

int RunningService::port() const { return server_->port(); }

std::string RunningService::url(const std::string& target) const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(server_->port()) +
         target;
}

std::string RunningService::dataUrl(const std::string& user, const std::string& pass,
                                    const std::string& function, const std::string& extra) const {
  // Query values are inserted unescaped: user a, pass b and function list give
  // /data?user=a&pass=b&function=list, followed by extra.
  return url("/data?user=" + user + "&pass=" + pass + "&function=" + function + extra);
}

void RunningService::addAccount(const std::string& name, const std::string& password) {
  // Past the rules for new accounts (tests use short passwords freely).
  std::string hash;
  bool created = false;
  if (std::string error = hashPassword(passwordText(password), hash); !error.empty()) {
    throw std::runtime_error(error);
  }
  // If created is false with no error, this still throws, with an empty reason after the colon.
  if (std::string error = storage_->addAccount(name, hash, std::time(nullptr), created);
      !error.empty() || !created) {
    throw std::runtime_error("cannot add " + name + ": " + error);
  }
}

}  // namespace service::testing
