/*
 * Implements an HTTP client on libcurl in three layers. A session holds the user agent, proxy
 * settings and limits. A connection names a host and port and owns a curl share that caches
 * connections and DNS. A request gathers method, object path, headers and body, and sends it in
 * the order beginSend, writeBody any number of times, endSend; perform then builds a fresh easy
 * handle, runs it synchronously and keeps the status, reason phrase and whole response for read.
 * TransferWatch enforces the deadline and low-speed limits from libcurl's progress callback. Every
 * failure sets the thread's last error and returns its text; an empty string means success.
 */
#include "platform/http_client.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <vector>

#include "platform/last_error.h"
#include "platform/prefix.h"
#include "platform/proxy.h"
#include "platform/text.h"

namespace platform {
namespace {

// Deleters that let unique_ptr release libcurl handles and header lists.
struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlShareDeleter {
  void operator()(CURLSH* handle) const { curl_share_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// The function-local static runs curl_global_init once, in a thread-safe way. Its result is not
// checked; if initialization failed, a later curl_easy_init returns null and is reported there.
void ensureCurlInitialized() {
  static const bool initialized = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)initialized;
}

// QUORVANE_NET_TIMEOUT_MS, or 0 when unset or not a positive number.
unsigned timeoutOverride() {
  // Example: "5000" gives 5000. "5s" stops strtoul at 's' and gives 0. "-1" wraps to a huge value
  // above the one-day cap and also gives 0.
  const char* value = std::getenv("QUORVANE_NET_TIMEOUT_MS");
  if (!value || !*value) return 0;
  char* end = nullptr;
  const unsigned long ms = std::strtoul(value, &end, 10);
  if (*end || ms == 0 || ms > 86400000UL) return 0;
  return static_cast<unsigned>(ms);
}

// Example: an override of 2000 sets connect to 2000 ms, the low-speed window to 2000 ms and the
// deadline to 20000 ms. lowSpeedBytes keeps its value.
HttpLimits effectiveLimits(HttpLimits limits) {
  if (const unsigned forced = timeoutOverride()) {
    limits.connectMs = forced;
    limits.lowSpeedWindowMs = forced;
    limits.deadlineMs = 10 * forced;
  }
  return limits;
}

// Watches one transfer from libcurl's progress callback, which runs at least
// once a second and after every block moved. libcurl's own low-speed option
// cannot serve: it measures bytes per second averaged over a few seconds, in
// whole seconds, so "1024 bytes in 60 s" and a window under a second have no
// form in it. The deadline is kept here too, so that the cause is known:
// libcurl's own time-out keeps its own clock and was seen to end a transfer
// a few milliseconds before steady_clock reached the deadline, so it is set
// a second later, only in case no callback comes.
class TransferWatch {
 public:
  // The first sample, at the start with 0 bytes, lets the first window be measured from the moment
  // the watch was made.
  explicit TransferWatch(const HttpLimits& limits)
      : limits_(limits), started_(std::chrono::steady_clock::now()) {
    samples_.push_back({started_, 0});
  }

  // False once a limit is passed; cause() then names it.
  bool proceed(uint64_t moved) {
    // The deadline is checked first, so it applies even while no bytes move.
    const auto now = std::chrono::steady_clock::now();
    if (limits_.deadlineMs && now - started_ >= std::chrono::milliseconds(limits_.deadlineMs)) {
      hit_ = HttpLimit::Deadline;
      return false;
    }
    if (!limits_.lowSpeedBytes || !limits_.lowSpeedWindowMs) return true;
    // Samples at least an eighth of the window apart (a handful at any
    // time); the oldest is the last one taken a whole window ago or earlier,
    // so the bytes counted span at least the window.
    const std::chrono::milliseconds window(limits_.lowSpeedWindowMs);
    // Trace with an 8000 ms window, samples taken about every 1000 ms: at 9500 ms the sample from
    // 0 ms is dropped because the one at 1000 ms is already a window old. The front is then 1000
    // ms, 8500 ms back, and the bytes moved since then are compared with lowSpeedBytes.
    if (moved < samples_.back().moved) samples_.clear();  // the body is sent again from its start
    if (samples_.empty() || now - samples_.back().at >= window / 8) samples_.push_back({now, moved});
    while (samples_.size() > 1 && now - samples_[1].at >= window) samples_.pop_front();
    // No low-speed failure is possible before a whole window has passed since the oldest sample.
    if (now - samples_.front().at >= window && moved - samples_.front().moved < limits_.lowSpeedBytes) {
      hit_ = HttpLimit::LowSpeed;
      return false;
    }
    return true;
  }

  // Why libcurl ended the transfer with the result, as far as a limit did.
  HttpLimit cause(CURLcode result) const {
    if (hit_ != HttpLimit::None) return hit_;
    // Apart from the deadline backstop, the only libcurl time-out set is the connect time-out. So
    // a time-out with the deadline not yet reached is counted as Connect.
    if (result != CURLE_OPERATION_TIMEDOUT) return HttpLimit::None;
    const auto elapsed = std::chrono::steady_clock::now() - started_;
    if (limits_.deadlineMs && elapsed >= std::chrono::milliseconds(limits_.deadlineMs)) {
      return HttpLimit::Deadline;
    }
    return HttpLimit::Connect;
  }

  // The text of a failure that a limit caused.
  std::string text(HttpLimit limit) const {
    switch (limit) {
      case HttpLimit::LowSpeed:
        return "The operation timed out: fewer than " + std::to_string(limits_.lowSpeedBytes) +
               " bytes moved in " + std::to_string(limits_.lowSpeedWindowMs) + " ms.";
      case HttpLimit::Deadline:
        return "The operation timed out: the transfer did not end within " +
               std::to_string(limits_.deadlineMs) + " ms.";
      default:
        return "";
    }
  }

  // Download and upload counts are summed, so either direction keeps the transfer alive. A nonzero
  // return makes libcurl abort the transfer.
  static int onProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* watch = static_cast<TransferWatch*>(self);
    return watch->proceed(static_cast<uint64_t>(downloaded + uploaded)) ? 0 : 1;
  }

  // Sets the limits on the handle; the watch must outlive the transfer.
  void install(CURL* h) {
    // A connectMs of 0 leaves libcurl's own connect time-out.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connectMs));
    // Example: a deadline of 30000 ms gives a libcurl time-out of 31000 ms; a deadline of 0 turns
    // libcurl's time-out off.
    const long backstop = limits_.deadlineMs ? static_cast<long>(limits_.deadlineMs) + 1000 : 0;
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, backstop);
    // Without this setting, libcurl never calls the progress function.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TransferWatch::onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
  }

 private:
  struct Sample {
    std::chrono::steady_clock::time_point at;
    uint64_t moved;
  };
  HttpLimits limits_;
  std::chrono::steady_clock::time_point started_;
  std::deque<Sample> samples_;
  HttpLimit hit_ = HttpLimit::None;
};

// Fails with the text, cut to the longest error text there is, and sets the
// thread's last error to the code.
std::string failure(Status code, std::string text) {
  // The limit keeps the returned text within kInternetErrorTextMax, the longest error text the
  // callers expect.
  if (text.size() > kInternetErrorTextMax) text.resize(kInternetErrorTextMax);
  setLastError(code);
  return text;
}

// Adds the certificates of the prefix's folder to the store libcurl has
// filled from the system's bundle. libcurl calls it for every new TLS
// context (OpenSSL backend), with `ctx` an SSL_CTX.
CURLcode addTrustedCertificates(CURL*, void* ctx, void*) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ctx));
  std::error_code ec;
  std::filesystem::directory_iterator entries(trustedCertificatesFolder(), ec);
  if (ec) return CURLE_OK;  // no folder: the system's store alone
  for (const auto& entry : entries) {
    const std::string extension = asciiLowered(entry.path().extension().string());
    if (extension != ".pem" && extension != ".crt") continue;
    // BIO_free closes the file when the loop moves on.
    std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(entry.path().c_str(), "r"), BIO_free);
    if (!file) continue;
    // A file holding several PEM certificates adds all of them; reading stops at the first one
    // that does not parse.
    while (X509* certificate = PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr)) {
      X509_STORE_add_cert(store, certificate);  // a duplicate is refused harmlessly
      X509_free(certificate);
    }
  }
  return CURLE_OK;
}

// Codes not listed here fall back to kInternetExtendedError.
Status codeForCurl(CURLcode code) {
  switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
      return kInternetInvalidCa;
    case CURLE_SSL_CONNECT_ERROR:
      return kInternetSecurityChannelError;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return kInternetNameNotResolved;
    case CURLE_COULDNT_CONNECT:
      return kInternetCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return kInternetTimeout;
    case CURLE_URL_MALFORMAT:
      return kInternetInvalidUrl;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
      return kInternetConnectionReset;
    case CURLE_SEND_ERROR:
      return kInternetConnectionAborted;
    default:
      return kInternetExtendedError;
  }
}

}  // namespace

bool parseUrl(const std::string& url, UrlParts* parts) {
  const size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos || schemeEnd == 0) return false;
  UrlParts result;
  result.scheme = asciiLowered(url.substr(0, schemeEnd));
  for (char c : result.scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  const size_t authorityStart = schemeEnd + 3;
  size_t authorityEnd = url.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string::npos) authorityEnd = url.size();
  std::string authority = url.substr(authorityStart, authorityEnd - authorityStart);
  // User information before the last '@' is dropped.
  if (const size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  std::string portText;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    result.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return false;
      portText = authority.substr(close + 2);
    }
  } else if (const size_t colon = authority.rfind(':'); colon != std::string::npos) {
    result.host = authority.substr(0, colon);
    portText = authority.substr(colon + 1);
  } else {
    result.host = authority;
  }
  if (result.host.empty()) return false;
  result.isHttp = result.scheme == "http";
  result.isHttps = result.scheme == "https";
  // Default ports: 443 for https, 21 for ftp, and 80 for any other scheme.
  if (portText.empty()) {
    result.port = result.scheme == "https" ? 443 : result.scheme == "ftp" ? 21 : 80;
  } else {
    // Capping the text at five digits keeps stoul in range. "0" and values above 65535 are
    // refused.
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long port = std::stoul(portText);
    if (port == 0 || port > 65535) return false;
    result.port = static_cast<uint16_t>(port);
  }
  std::string object = url.substr(authorityEnd);
  if (const size_t hash = object.find('#'); hash != std::string::npos) object.resize(hash);
  if (object.empty() || object.front() != '/') object.insert(0, "/");
  result.object = object;
  *parts = result;
  return true;
}

std::filesystem::path trustedCertificatesFolder() { return prefixRoot() / "certificates"; }

// ---------------------------------------------------------------- session

HttpSession::HttpSession(const std::string& userAgent, InternetAccess access,
                         const std::string& proxyServer, const std::string& proxyBypass)
    : userAgent_(userAgent),
      access_(access),
      proxyServer_(proxyServerHostPort(proxyServer)),
      proxyBypass_(proxyBypass) {
  ensureCurlInitialized();
}

HttpSession::~HttpSession() = default;

void HttpSession::setLimits(const HttpLimits& limits) { limits_ = limits; }

HttpLimits HttpSession::limits() const { return effectiveLimits(limits_); }

// Proxy access uses the session's own settings. Preconfigured access takes the system options only
// when their proxy type flag is set; any other access uses no proxy. An empty result disables
// proxying for the request.
std::string HttpSession::proxyFor(const std::string& host) const {
  std::string server;
  std::string bypass;
  if (access_ == InternetAccess::Proxy) {
    server = proxyServer_;
    bypass = proxyBypass_;
  } else if (access_ == InternetAccess::Preconfigured) {
    ProxyOptions options;
    if (queryProxyOptions("", &options) && (options.flags & kProxyTypeProxy)) {
      server = proxyServerHostPort(options.proxyServer);
      bypass = options.bypassList;
    }
  }
  if (server.empty() || proxyBypassed(bypass, host)) return "";
  return "http://" + server;
}

// ------------------------------------------------------------- connection

struct HttpConnection::Shared {
  std::unique_ptr<CURLSH, CurlShareDeleter> share;
};

// Each request keeps a shared_ptr to Shared, so the cache outlives the connection. If
// curl_share_init fails, requests fall back to fresh connections.
HttpConnection::HttpConnection(HttpSession& session, const std::string& host, uint16_t port)
    : session_(session), host_(host), port_(port), shared_(std::make_shared<Shared>()) {
  shared_->share.reset(curl_share_init());
  if (shared_->share) {
    curl_share_setopt(shared_->share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(shared_->share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
}

HttpConnection::~HttpConnection() = default;

// ---------------------------------------------------------------- request

struct HttpRequest::Impl {
  HttpConnection* connection = nullptr;
  std::shared_ptr<HttpConnection::Shared> shared;  // keeps the cache alive
  std::string method;
  std::string object;
  uint32_t flags = 0;
  std::vector<std::string> headers;  // "Name: value"

  // UINT64_MAX means no size limit on the response.
  uint64_t maxResponse = UINT64_MAX;
  bool sending = false;
  uint64_t announced = 0;
  std::string body;
  size_t bodySent = 0;

  unsigned status = 0;
  std::string statusText;
  unsigned proxyStatus = 0;
  std::string proxyUsed;
  std::string response;
  size_t readPos = 0;
  bool tooLarge = false;
  HttpLimit limitHit = HttpLimit::None;

  std::string perform();

  // Example: with a maximum of 1000, 900 bytes held and a 200-byte chunk arriving, 1100 > 1000, so
  // everything received is discarded.
  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    const size_t bytes = size * count;
    if (impl->response.size() + bytes > impl->maxResponse) {
      impl->tooLarge = true;
      impl->response.clear();
      impl->response.shrink_to_fit();
      return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
    }
    impl->response.append(data, bytes);
    return bytes;
  }

  // Keeps the reason phrase of every status line ("HTTP/1.1 404 Not
  // Found"); the last one received wins. Other header lines are not kept.
  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    const size_t bytes = size * count;
    const std::string line(data, bytes);
    // For "HTTP/1.1 404 Not Found" the reason starts after the second space and gives "Not Found".
    // A status line with no reason, such as "HTTP/2 200", leaves the text empty.
    if (line.compare(0, 5, "HTTP/") == 0) {
      const size_t code = line.find(' ');
      const size_t reason =
          code == std::string::npos ? std::string::npos : line.find(' ', code + 1);
      impl->statusText = reason == std::string::npos ? "" : trimmed(line.substr(reason + 1));
    }
    return bytes;
  }

  static size_t onUpload(char* buffer, size_t size, size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    // Copies at most what the buffer holds from bodySent onward; returning 0 tells libcurl the
    // body has ended.
    const size_t bytes = std::min(size * count, impl->body.size() - impl->bodySent);
    std::memcpy(buffer, impl->body.data() + impl->bodySent, bytes);
    impl->bodySent += bytes;
    return bytes;
  }

  // libcurl rewinds the body when it sends the request again, on a fresh
  // connection after a reused one turned out to be closed.
  static int onSeek(void* self, curl_off_t offset, int origin) {
    auto* impl = static_cast<Impl*>(self);
    // Only absolute seeks inside the body are accepted.
    if (origin != SEEK_SET || offset < 0 || static_cast<uint64_t>(offset) > impl->body.size()) {
      return CURL_SEEKFUNC_CANTSEEK;
    }
    impl->bodySent = static_cast<size_t>(offset);
    return CURL_SEEKFUNC_OK;
  }

};

HttpRequest::HttpRequest(HttpConnection& connection, const std::string& method,
                         const std::string& object, uint32_t flags)
    : impl_(std::make_unique<Impl>()) {
  impl_->connection = &connection;
  impl_->shared = connection.shared_;
  impl_->method = method.empty() ? "GET" : method;
  impl_->object = object.empty() ? "/" : object;
  // "index.html" becomes "/index.html".
  if (impl_->object.front() != '/') impl_->object.insert(0, "/");
  impl_->flags = flags;
}

HttpRequest::~HttpRequest() = default;

bool HttpRequest::valid() const { return impl_ != nullptr; }

void HttpRequest::close() { impl_.reset(); }

// Splits the text on '\n' and trims each line. Lines that are empty, have no colon or have an
// empty name are skipped without error. Names are compared case-insensitively. Replace overwrites
// the whole stored line; AddIfNew refuses a duplicate, sets the error and carries on. With neither
// flag a duplicate is appended. Returns false when any line was refused.
bool HttpRequest::addHeaders(const std::string& headers, uint32_t flags) {
  if (!impl_) {
    setLastError(kInternetIncorrectHandleState);
    return false;
  }
  bool allAdded = true;
  size_t start = 0;
  while (start < headers.size()) {
    size_t end = headers.find('\n', start);
    if (end == std::string::npos) end = headers.size();
    const std::string line = trimmed(headers.substr(start, end - start));
    start = end + 1;
    const size_t colon = line.find(':');
    if (line.empty() || colon == std::string::npos || colon == 0) continue;
    const std::string name = asciiLowered(trimmed(line.substr(0, colon)));
    auto existing =
        std::find_if(impl_->headers.begin(), impl_->headers.end(), [&](const std::string& h) {
          return asciiLowered(trimmed(h.substr(0, h.find(':')))) == name;
        });
    if (existing != impl_->headers.end()) {
      if (flags & kHttpAddReqFlagReplace) {
        *existing = line;
        continue;
      }
      if (flags & kHttpAddReqFlagAddIfNew) {
        setLastError(kHttpHeaderAlreadyExists);
        allAdded = false;
        continue;
      }
    }
    impl_->headers.push_back(line);
  }
  return allAdded;
}

void HttpRequest::setMaxResponseBytes(uint64_t bytes) {
  if (impl_) impl_->maxResponse = bytes;
}

// Each step runs only if the one before it returned no error.
std::string HttpRequest::send(const std::string& body) {
  std::string error = beginSend(body.size());
  if (error.empty()) error = writeBody(body);
  if (error.empty()) error = endSend();
  return error;
}

std::string HttpRequest::beginSend(uint64_t bodyLength) {
  // The sending flag stops a second beginSend while a body is still open.
  if (!impl_ || impl_->sending) return failure(kInternetIncorrectHandleState, "The request is not open for sending.");
  impl_->sending = true;
  impl_->announced = bodyLength;
  impl_->body.clear();
  return "";
}

std::string HttpRequest::writeBody(const std::string& data) {
  if (!impl_ || !impl_->sending) return failure(kInternetIncorrectHandleState, "The request is not being sent.");
  // Example: with 10 bytes announced and 8 written, writing 3 more fails and leaves the body at 8
  // bytes.
  if (impl_->body.size() + data.size() > impl_->announced) {
    return failure(kInternetExtendedError, "More data written than the announced body length.");
  }
  impl_->body += data;
  return "";
}

std::string HttpRequest::endSend() {
  if (!impl_ || !impl_->sending) return failure(kInternetIncorrectHandleState, "The request is not being sent.");
  // The flag is cleared before the length check, so a short body ends the send and a new beginSend
  // is needed.
  impl_->sending = false;
  if (impl_->body.size() != impl_->announced) {
    return failure(kInternetExtendedError, "Less data written than the announced body length.");
  }
  return impl_->perform();
}

std::string HttpRequest::Impl::perform() {
  CurlPtr curl(curl_easy_init());
  if (!curl) return failure(kNotEnoughMemory, "Out of memory.");
  CURL* h = curl.get();
  HttpSession& session = connection->session();

  std::string host = connection->host();
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  const bool secure = (flags & kInternetFlagSecure) != 0;
  const std::string url = (secure ? "https://" : "http://") + host + ":" +
                          std::to_string(connection->port()) + object;
  // The bypass list is matched against the host without brackets.
  const std::string proxy = session.proxyFor(connection->host());

  SlistPtr list;
  auto appendHeader = [&list](const std::string& line) {
    // curl_slist_append returns the list head, which is the same pointer after the first append.
    // Releasing before reset keeps the deleter from freeing the list that was just returned. On
    // null the old list stays owned and the line is dropped.
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown) {
      (void)list.release();
      list.reset(grown);
    }
  };
  for (const std::string& header : headers) appendHeader(header);
  // Only the headers the caller gives: libcurl's own Accept and Expect go.
  appendHeader("Accept:");
  appendHeader("Expect:");

  // The buffer must live until curl_easy_perform returns; it is declared in the same scope.
  char errorBuffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Only the scheme chosen by the secure flag is allowed.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, secure ? "https" : "http");
  if (secure) {
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &addTrustedCertificates);
  }
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(h, CURLOPT_USERAGENT, session.userAgent().c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  // Keeps libcurl from using signals, which matters in a program with several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  if (flags & kInternetFlagNoAutoRedirect) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  } else {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  }
  // A shared cache is used only with the ExistingConnect flag and a working share. Otherwise each
  // request opens its own connection and closes it afterwards.
  if ((flags & kInternetFlagExistingConnect) && shared->share) {
    curl_easy_setopt(h, CURLOPT_SHARE, shared->share.get());
  } else {
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  }

  const std::string verb = asciiLowered(method);
  // Resetting bodySent lets a repeated perform send the body from its start.
  bodySent = 0;
  if (verb == "head") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (verb == "get" && body.empty()) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    // Any request with a body, and PUT and POST even without one, sends a
    // Content-Length.
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &Impl::onUpload);
    curl_easy_setopt(h, CURLOPT_READDATA, this);
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &Impl::onSeek);
    curl_easy_setopt(h, CURLOPT_SEEKDATA, this);
    // CURLOPT_UPLOAD makes a PUT; for POST or any other verb, the custom request replaces the
    // method name, spelled as the caller gave it.
    if (verb != "put") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  // Results are cleared so that nothing from an earlier send survives this one.
  status = 0;
  statusText.clear();
  proxyStatus = 0;
  proxyUsed = proxy.compare(0, 7, "http://") == 0 ? proxy.substr(7) : proxy;
  response.clear();
  readPos = 0;
  tooLarge = false;
  limitHit = HttpLimit::None;
  // install hands libcurl a pointer to the watch, which stays on this stack frame until perform
  // returns.
  TransferWatch watch(session.limits());
  watch.install(h);
  const CURLcode result = curl_easy_perform(h);
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  long connectCode = 0;
  // The proxy's reply to CONNECT is kept even when the transfer fails.
  curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectCode);
  proxyStatus = static_cast<unsigned>(connectCode);
  if (result != CURLE_OK) {
    response.clear();
    // tooLarge is checked first, because the 0 returned by onBody shows up in libcurl only as a
    // write error.
    if (tooLarge) {
      limitHit = HttpLimit::ResponseSize;
      return failure(kInternetExtendedError,
                     "The response is larger than " + std::to_string(maxResponse) + " bytes.");
    }
    limitHit = watch.cause(result);
    if (limitHit == HttpLimit::LowSpeed || limitHit == HttpLimit::Deadline) {
      return failure(kInternetTimeout, watch.text(limitHit));
    }
    // libcurl's error buffer is more specific than the generic text for the code.
    std::string text = errorBuffer[0] ? errorBuffer : curl_easy_strerror(result);
    return failure(codeForCurl(result), text);
  }
  // An HTTP error status such as 404 still counts as success here; the caller reads it from
  // statusCode.
  status = static_cast<unsigned>(code);
  return "";
}

unsigned HttpRequest::statusCode() const { return impl_ ? impl_->status : 0; }

std::string HttpRequest::statusText() const { return impl_ ? impl_->statusText : std::string(); }

unsigned HttpRequest::proxyStatusCode() const { return impl_ ? impl_->proxyStatus : 0; }

std::string HttpRequest::proxyUsed() const { return impl_ ? impl_->proxyUsed : std::string(); }

HttpLimit HttpRequest::limitHit() const { return impl_ ? impl_->limitHit : HttpLimit::None; }

size_t HttpRequest::read(char* buffer, size_t size) {
  if (!impl_) return 0;
  // Returns 0 at the end of the response or on a closed request.
  const size_t bytes = std::min(size, impl_->response.size() - impl_->readPos);
  std::memcpy(buffer, impl_->response.data() + impl_->readPos, bytes);
  impl_->readPos += bytes;
  return bytes;
}

// ------------------------------------------------------------- download

std::string downloadUrlToFile(const std::string& url, const std::filesystem::path& path) {
  // The file is created or truncated before the transfer starts; a failed transfer leaves whatever
  // was written to it.
  ensureCurlInitialized();
  CurlPtr curl(curl_easy_init());
  if (!curl) return failure(kNotEnoughMemory, "Out of memory.");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return failure(kAccessDenied, "Can't create " + path.string() + ".");
  char errorBuffer[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  // The unary + turns the captureless lambda into a plain function pointer, the type libcurl's
  // variadic setopt expects. Returning 0 after a failed stream write makes libcurl end the
  // transfer.
  auto write = +[](char* data, size_t size, size_t count, void* stream) -> size_t {
    auto* file = static_cast<std::ofstream*>(stream);
    file->write(data, static_cast<std::streamsize>(size * count));
    return *file ? size * count : 0;
  };
  // Default limits, with the QUORVANE_NET_TIMEOUT_MS override applied.
  TransferWatch watch(effectiveLimits(HttpLimits{}));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https,file");
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // A status of 400 or more ends the transfer as an error instead of saving the error page as the
  // download.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  watch.install(h);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &out);
  const CURLcode result = curl_easy_perform(h);
  // Closing flushes the stream, so the state check after it also catches a failed flush.
  out.close();
  if (result != CURLE_OK) {
    const HttpLimit limit = watch.cause(result);
    if (limit == HttpLimit::LowSpeed || limit == HttpLimit::Deadline) {
      return failure(kInternetTimeout, watch.text(limit));
    }
    return failure(codeForCurl(result), errorBuffer[0] ? errorBuffer : curl_easy_strerror(result));
  }
  if (!out) return failure(kWriteFault, "Can't write " + path.string() + ".");
  return "";
}

}  // namespace platform
