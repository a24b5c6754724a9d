// The only translation unit that includes httplib.h (it is slow to compile).
#include "service/http_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "service/account_page.h"
#include "service/documents.h"
#include "service/signup_page.h"

namespace service {
namespace {

using Clock = std::chrono::steady_clock;

// Poll in short slices so that a stopping server is noticed quickly.
constexpr auto kSlice = std::chrono::milliseconds(100);
// Bytes of chunk framing allowed on top of the largest body.
constexpr std::size_t kBodySlack = 1u << 20;
constexpr std::size_t kMaxRequestsPerConnection = 100;

struct SslCtxFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
  void operator()(SSL* s) const { SSL_free(s); }
};
using SslCtx = std::shared_ptr<SSL_CTX>;

// The last OpenSSL error as text ("no error" when there is none).
std::string sslError() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "no error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// A server context with the certificate chain and key of the files.
std::string loadTls(const std::string& certificate, const std::string& key, SslCtx& out) {
  ERR_clear_error();
  SslCtx ctx(SSL_CTX_new(TLS_server_method()), SslCtxFree());
  if (!ctx) return "cannot make a TLS context: " + sslError();
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  SSL_CTX_set_options(ctx.get(), SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (SSL_CTX_use_certificate_chain_file(ctx.get(), certificate.c_str()) != 1) {
    return "cannot load the TLS certificate " + certificate + ": " + sslError();
  }
  if (SSL_CTX_use_PrivateKey_file(ctx.get(), key.c_str(), SSL_FILETYPE_PEM) != 1) {
    return "cannot load the TLS key " + key + ": " + sslError();
  }
  if (SSL_CTX_check_private_key(ctx.get()) != 1) {
    return "the TLS key " + key + " does not belong to the certificate " + certificate;
  }
  out = std::move(ctx);
  return {};
}

// A connection's stream with the service's limits, over TCP or TLS. One per
// connection; the limits restart with every request (beginRequest).
//
// Bytes are read into buffer_ first: readHead() gathers a whole request
// head before the HTTP parser sees any of it. The header budget counts the
// bytes handed to the parser from the start of a request up to the blank
// line that ends its headers; the body budget counts the bytes after it.
// Either overrun, a time-out or a stopping server ends the connection:
// every later read fails.
class BoundedStream final : public httplib::Stream {
 public:
  BoundedStream(int fd, const ServerOptions& options, const std::atomic<bool>& stopping)
      : fd_(fd),
        ioTimeout_(options.ioTimeout),
        headTimeout_(options.headTimeout),
        maxBodyBytes_(options.maxBodyBytes),
        stopping_(stopping) {}

  // Makes the connection a TLS one: the handshake must end within the head
  // time-out of its first byte.
  bool startTls(SSL_CTX* ctx, std::chrono::seconds firstByteWait) {
    ssl_.reset(SSL_new(ctx));
    if (!ssl_) return false;
    int flags = ::fcntl(fd_, F_GETFL, 0);
    ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    SSL_set_fd(ssl_.get(), fd_);
    deadline_ = Clock::now() + firstByteWait;
    if (!waitFor(POLLIN)) return false;
    deadline_ = Clock::now() + headTimeout_;
    headDeadline_ = deadline_;
    firstHeadTimed_ = true;
    for (;;) {
      ERR_clear_error();
      int rc = SSL_accept(ssl_.get());
      if (rc == 1) return true;
      int error = SSL_get_error(ssl_.get(), rc);
      if (error == SSL_ERROR_WANT_READ) {
        if (!waitFor(POLLIN)) return false;
      } else if (error == SSL_ERROR_WANT_WRITE) {
        if (!waitFor(POLLOUT)) return false;
      } else {
        tlsFailure_ = sslError();
        return false;
      }
    }
  }
  const std::string& tlsFailure() const { return tlsFailure_; }

  void beginRequest(Clock::time_point deadline) {
    deadline_ = deadline;
    started_ = Clock::now();
    // The head time-out counts from the request's first byte (for the first
    // request of a TLS connection, from the handshake's), unless the head
    // deadline was set when that byte came.
    if (!firstHeadTimed_) headDeadline_ = started_ + headTimeout_;
    firstHeadTimed_ = false;
    inHeaders_ = true;
    headerBytes_ = 0;
    bodyBytes_ = 0;
    last_ = prev_ = 0;
    closeAfter_ = false;
    handled_ = false;
  }

  // Waits up to `timeout` for the first byte of another request.
  bool waitForRequest(std::chrono::seconds timeout) {
    if (broken_) return false;
    if (begin_ < end_ || (ssl_ && SSL_pending(ssl_.get()) > 0)) return true;
    deadline_ = Clock::now() + timeout;
    if (!waitFor(POLLIN)) return false;
    if (!ssl_) return true;
    // A TLS record may carry no application data (an alert, a ticket), so
    // the request's first byte is only known after reading: its head time
    // starts with the record.
    if (!firstHeadTimed_) headDeadline_ = Clock::now() + headTimeout_;
    firstHeadTimed_ = true;
    return fill(true) > 0;
  }

  // Reads until the buffered bytes hold a whole request head. False when
  // the head does not arrive in time, is too long or the client closes.
  bool readHead() {
    // Counted from begin_: fill() may move the unread bytes to the front.
    std::size_t searched = 0;
    for (;;) {
      std::string_view data(buffer_.data() + begin_, end_ - begin_);
      std::size_t from = searched > 3 ? searched - 3 : 0;
      std::size_t blank = data.find("\r\n\r\n", from);
      std::size_t bare = data.find("\n\n", from);
      if (blank != std::string_view::npos || bare != std::string_view::npos) {
        escapeExtraQuestionMarks();
        return true;
      }
      if (end_ - begin_ > kMaxHeaderBytes) return false;
      searched = data.size();
      if (fill(true) <= 0) return false;
    }
  }

  bool broken() const { return broken_; }
  bool closeRequested() const { return closeAfter_; }
  void closeAfterResponse() { closeAfter_ = true; }
  // The service answered the request (not the HTTP parser by itself).
  void markHandled() { handled_ = true; }
  bool handled() const { return handled_; }
  Clock::time_point started() const { return started_; }

  bool is_readable() const override {
    return begin_ < end_ || const_cast<BoundedStream*>(this)->waitFor(POLLIN);
  }
  bool is_writable() const override { return const_cast<BoundedStream*>(this)->waitFor(POLLOUT); }

  ssize_t read(char* ptr, size_t size) override {
    if (broken_) return -1;
    if (begin_ == end_) {
      ssize_t n = fill(inHeaders_);
      if (n <= 0) return n;
    }
    std::size_t n = std::min(size, end_ - begin_);
    if (inHeaders_) {
      // Hand out bytes up to the end of the headers at most, so that the
      // body is counted against its own budget.
      std::size_t i = 0;
      while (i < n && inHeaders_) {
        char c = buffer_[begin_ + i++];
        if (++headerBytes_ > kMaxHeaderBytes) return fail();
        if (c == '\n' && (last_ == '\n' || (last_ == '\r' && prev_ == '\n'))) inHeaders_ = false;
        prev_ = last_;
        last_ = c;
      }
      n = i;
    } else if ((bodyBytes_ += n) > maxBodyBytes_ + kBodySlack) {
      return fail();
    }
    std::memcpy(ptr, buffer_.data() + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!ssl_) {
      if (!waitFor(POLLOUT)) return -1;
      ssize_t n;
      do {
        n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
      } while (n < 0 && errno == EINTR);
      return n;
    }
    if (size == 0) return 0;
    for (;;) {
      ERR_clear_error();
      int n = SSL_write(ssl_.get(), ptr, static_cast<int>(std::min<size_t>(size, INT_MAX)));
      if (n > 0) return n;
      int error = SSL_get_error(ssl_.get(), n);
      if (error == SSL_ERROR_WANT_WRITE) {
        if (!waitFor(POLLOUT)) return -1;
      } else if (error == SSL_ERROR_WANT_READ) {
        if (!waitFor(POLLIN)) return -1;
      } else {
        return -1;
      }
    }
  }

  // Ends TLS politely (best effort, no waiting).
  void endTls() {
    if (ssl_ && !broken_) SSL_shutdown(ssl_.get());
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      describe(address, ip, port);
    }
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      describe(address, ip, port);
    }
  }
  socket_t socket() const override { return fd_; }

  static void describe(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
      const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
      inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
      port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
      const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
      inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
      port = ntohs(v6.sin6_port);
    }
    ip = text;
  }

 private:
  ssize_t fail() {
    broken_ = true;
    return -1;
  }

  // Reads more bytes into the buffer (after what it holds); the number
  // read, 0 when the client closed, -1 on failure or time-out. While the
  // head is read, the head deadline holds too.
  ssize_t fill(bool head) {
    if (begin_ == end_) begin_ = end_ = 0;
    if (buffer_.size() - end_ < kReadSize) {
      if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
      }
      if (buffer_.size() - end_ < kReadSize) buffer_.resize(end_ + kReadSize);
    }
    Clock::time_point saved = deadline_;
    if (head) deadline_ = std::min(deadline_, headDeadline_);
    ssize_t n = receive(buffer_.data() + end_, buffer_.size() - end_);
    deadline_ = saved;
    if (n < 0) return fail();
    end_ += static_cast<std::size_t>(n);
    return n;
  }

  ssize_t receive(char* into, std::size_t size) {
    if (!ssl_) {
      if (!waitFor(POLLIN)) return -1;
      ssize_t n;
      do {
        n = ::recv(fd_, into, size, 0);
      } while (n < 0 && errno == EINTR);
      return n;
    }
    for (;;) {
      ERR_clear_error();
      int n = SSL_read(ssl_.get(), into, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
      if (n > 0) return n;
      int error = SSL_get_error(ssl_.get(), n);
      if (error == SSL_ERROR_ZERO_RETURN) return 0;
      if (error == SSL_ERROR_WANT_READ) {
        if (!waitFor(POLLIN)) return -1;
      } else if (error == SSL_ERROR_WANT_WRITE) {
        if (!waitFor(POLLOUT)) return -1;
      } else {
        return -1;
      }
    }
  }

  // The engine writes a password into its query as it is, "?" included;
  // the HTTP parser refuses a target with a second "?". A "?" after the
  // first one in the request line becomes "%3F", which the service decodes
  // back (a "%" of the client's own always arrives as "%25").
  void escapeExtraQuestionMarks() {
    std::string_view data(buffer_.data() + begin_, end_ - begin_);
    std::size_t lineEnd = data.find('\n');
    std::size_t first = data.find('?');
    if (first == std::string_view::npos || first > lineEnd) return;
    std::size_t extra = 0;
    for (std::size_t i = first + 1; i < lineEnd; ++i) extra += data[i] == '?';
    if (extra == 0) return;
    std::string line;
    line.reserve(lineEnd + 2 * extra);
    for (std::size_t i = 0; i < lineEnd; ++i) {
      if (i > first && data[i] == '?') {
        line += "%3F";
      } else {
        line += data[i];
      }
    }
    std::string rest(data.substr(lineEnd));
    std::string whole = line + rest;
    buffer_.assign(whole.begin(), whole.end());
    begin_ = 0;
    end_ = whole.size();
  }

  // Waits until the socket is ready for `events`, at most the I/O time-out
  // and never past the request's deadline.
  bool waitFor(short events) {
    Clock::time_point limit = std::min(deadline_, Clock::now() + ioTimeout_);
    for (;;) {
      if (stopping_.load(std::memory_order_relaxed)) return false;
      auto left = limit - Clock::now();
      if (left <= Clock::duration::zero()) return false;
      auto wait = std::min<Clock::duration>(left, kSlice);
      pollfd p{fd_, events, 0};
      int rc = ::poll(&p, 1,
                      static_cast<int>(
                          std::chrono::duration_cast<std::chrono::milliseconds>(wait).count() + 1));
      if (rc > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
      if (rc < 0 && errno != EINTR) return false;
    }
  }

  static constexpr std::size_t kReadSize = 16384;

  int fd_;
  std::chrono::seconds ioTimeout_;
  std::chrono::seconds headTimeout_;
  std::size_t maxBodyBytes_;
  const std::atomic<bool>& stopping_;
  std::unique_ptr<SSL, SslFree> ssl_;
  std::string tlsFailure_;
  Clock::time_point deadline_ = Clock::now();
  Clock::time_point headDeadline_ = Clock::now();
  bool firstHeadTimed_ = false;
  Clock::time_point started_ = Clock::now();
  bool inHeaders_ = true;
  std::size_t headerBytes_ = 0;
  std::size_t bodyBytes_ = 0;
  char last_ = 0;
  char prev_ = 0;
  bool broken_ = false;
  bool closeAfter_ = false;
  bool handled_ = false;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// The connection being served on this thread (each connection is served
// start to end by one thread).
thread_local BoundedStream* tConnection = nullptr;

// One thread per open connection, made when needed and kept while jobs
// come (up to `most`; beyond, connections wait in line). A connection
// waiting for its head only sleeps in poll(), so threads are cheap here;
// the request slots bound the real work.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(std::size_t most) : most_(most) {}
  ~ConnectionThreads() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(fn));
    // Every waiting job needs an idle thread of its own: a thread counted
    // idle may not have taken the previous job yet, and a job left in line
    // behind connections that drip their heads would wait for their
    // time-out.
    if (jobs_.size() > idle_ && threads_.size() < most_) {
      threads_.emplace_back([this] { work(); });
    } else {
      ready_.notify_one();
    }
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::size_t most_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// Open connections per client address. A connection over the limit waits a
// moment for one to end: a client that closes a connection and opens the
// next at once is often seen here before its old one has been noticed
// closing.
class AddressCounts {
 public:
  bool enter(const std::string& address, int most) {
    std::unique_lock lock(mutex_);
    bool room = left_.wait_for(lock, std::chrono::milliseconds(250),
                               [&] { return counts_[address] < most; });
    if (!room) return false;
    ++counts_[address];
    return true;
  }
  void leave(const std::string& address) {
    {
      std::lock_guard lock(mutex_);
      auto it = counts_.find(address);
      if (it != counts_.end() && --it->second <= 0) counts_.erase(it);
    }
    left_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable left_;
  std::map<std::string, int> counts_;
};

class BoundedHttpServer final : public httplib::Server {
 public:
  BoundedHttpServer(const ServerOptions& options, const std::atomic<bool>& stopping)
      : options_(options), stopping_(stopping), slots_(std::max(1, options.threads)) {}

  void setTls(SslCtx ctx) {
    std::lock_guard lock(tlsMutex_);
    tls_ = std::move(ctx);
  }
  bool tls() {
    std::lock_guard lock(tlsMutex_);
    return tls_ != nullptr;
  }

  // httplib listens with a backlog of 5: a burst of clients connecting at
  // once overflows it, and the kernel then drops or resets some of their
  // connections before the service ever sees them. Listening again on the
  // bound socket widens the line to the system's limit.
  void widenBacklog() {
    if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, SOMAXCONN);
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    // Answers are written as headers and body apart; with Nagle's algorithm a
    // short body would wait for the client's delayed acknowledgement.
    int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::string address;
    {
      sockaddr_storage peer{};
      socklen_t length = sizeof peer;
      int port = 0;
      if (getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
        BoundedStream::describe(peer, address, port);
      }
    }
    SslCtx tls;
    {
      std::lock_guard lock(tlsMutex_);
      tls = tls_;
    }
    if (!addresses_.enter(address, options_.maxConnectionsPerAddress)) {
      if (!tls) {
        static const char kRefusal[] =
            "HTTP/1.1 429 Too Many Requests\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 47\r\nConnection: close\r\n\r\n"
            "Too many connections from this address at once.";
        (void)!::send(sock, kRefusal, sizeof kRefusal - 1, MSG_NOSIGNAL);
      }
      if (options_.log) options_.log(address + " connection refused: too many from this address");
      lingeringClose(sock);
      return false;
    }
    bool ok = false;
    {
      BoundedStream stream(sock, options_, stopping_);
      tConnection = &stream;
      bool ready = true;
      if (tls && !stream.startTls(tls.get(), options_.keepAliveTimeout)) {
        ready = false;
        if (options_.log && !stream.tlsFailure().empty()) {
          options_.log(address + " TLS handshake failed: " + stream.tlsFailure());
        }
      }
      for (std::size_t count = 1; ready && count <= kMaxRequestsPerConnection; ++count) {
        if (svr_sock_ == INVALID_SOCKET || !stream.waitForRequest(options_.keepAliveTimeout)) break;
        stream.beginRequest(Clock::now() + options_.requestTimeout);
        if (!stream.readHead()) break;
        slots_.acquire();
        bool closed = false;
        ok = process_request(stream, count == kMaxRequestsPerConnection, closed, nullptr);
        slots_.release();
        // A request the HTTP parser refused by itself (a malformed request
        // line or header) got its 400: nothing after it can be trusted.
        if (!ok || closed || stream.broken() || stream.closeRequested() || !stream.handled()) break;
      }
      stream.endTls();
      tConnection = nullptr;
    }
    addresses_.leave(address);
    lingeringClose(sock);
    return ok;
  }

  // Closing a socket with unread input makes the kernel send a reset, which
  // can destroy the answer before the client reads it (a 413 for a body
  // still on its way): stop sending, drain briefly, then close.
  static void lingeringClose(int fd) {
    ::shutdown(fd, SHUT_WR);
    auto until = Clock::now() + std::chrono::seconds(1);
    std::size_t drained = 0;
    char sink[16384];
    while (drained < (4u << 20) && Clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) break;
      ssize_t n = ::recv(fd, sink, sizeof sink, 0);
      if (n <= 0) break;
      drained += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }

  const ServerOptions& options_;
  const std::atomic<bool>& stopping_;
  std::counting_semaphore<1024> slots_;
  AddressCounts addresses_;
  std::mutex tlsMutex_;
  SslCtx tls_;
};

std::string regexEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c))) out += '\\';
    out += c;
  }
  return out;
}

// Content-Length as a number, or none when absent or unreadable.
std::optional<std::uint64_t> contentLength(const httplib::Request& req) {
  if (!req.has_header("Content-Length")) return std::nullopt;
  std::string text = req.get_header_value("Content-Length");
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool hasBody(const httplib::Request& req) {
  auto length = contentLength(req);
  return (length && *length > 0) || req.has_header("Transfer-Encoding") ||
         (req.has_header("Content-Length") && !length);
}

// A text for the log, with bytes that could disturb a log line written as
// \xNN, and cut at 200 bytes.
std::string printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f || c == '\\') {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out.size() > 200 ? out.substr(0, 200) + "..." : out;
}

// The path for the log: never the query, which holds the password.
std::string loggedPath(const std::string& target) {
  return printable(target.substr(0, target.find('?')));
}

// Why binding failed: httplib keeps no error, so the bind is tried again
// here to learn it ("address already in use" for a port that another
// program holds).
std::string bindProblem(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    return gai_strerror(rc);
  }
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> owner(found, ::freeaddrinfo);
  int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  if (fd < 0) return std::strerror(errno);
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  std::string why = "cannot bind";
  if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0) {
    why = std::strerror(errno);
    if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
  }
  ::close(fd);
  return why;
}

}  // namespace

std::string clientAddress(const std::string& peer, const std::string& trustedProxy,
                          const std::string& forwardedFor) {
  if (trustedProxy.empty() || peer != trustedProxy) return peer;
  std::size_t comma = forwardedFor.rfind(',');
  std::string last = forwardedFor.substr(comma == std::string::npos ? 0 : comma + 1);
  const char* blanks = " \t";
  std::size_t first = last.find_first_not_of(blanks);
  if (first == std::string::npos) return peer;
  last = last.substr(first, last.find_last_not_of(blanks) - first + 1);
  unsigned char bytes[sizeof(in6_addr)];
  if (inet_pton(AF_INET, last.c_str(), bytes) != 1 &&
      inet_pton(AF_INET6, last.c_str(), bytes) != 1) {
    return peer;
  }
  return last;
}

struct Server::Impl {
  Impl(Storage& storage, PasswordChecker& passwords, ServerOptions opts)
      : options(std::move(opts)),
        context{storage,
                passwords,
                options.dataPath,
                options.now,
                options.maxBodyBytes,
                options.maxListItems,
                options.throttle ? &throttle : nullptr,
                options.throttle ? &signupLimit : nullptr,
                options.signup,
                !options.tlsCertificate.empty()},
        http(options, stopping) {}

  void answer(const httplib::Request& req, httplib::Response& res, std::string body) {
    if (tConnection) tConnection->markHandled();
    HttpResponse out = handleRequest(
        context, HttpRequest{req.method, req.target, std::move(body), client(req),
                             req.get_header_value("Cookie"), req.get_header_value("Content-Type")});
    res.status = out.status;
    for (const auto& [name, value] : out.headers) res.set_header(name, value);
    if (out.retryAfter > 0) res.set_header("Retry-After", std::to_string(out.retryAfter));
    // A request the service could not read tells nothing about where the
    // next one on its connection would begin.
    if (out.status == 400) {
      res.set_header("Connection", "close");
      if (tConnection) tConnection->closeAfterResponse();
    }
    note = std::move(out.logNote);
    res.set_content(std::move(out.body), out.contentType.c_str());
  }

  void answerWithBody(const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& reader) {
    if (tConnection) tConnection->markHandled();
    auto length = contentLength(req);
    if (length && *length > options.maxBodyBytes) {
      tooLarge(res);
      return;
    }
    std::string body;
    // Without Content-Length and Transfer-Encoding an HTTP/1.1 request has
    // no body (httplib would read until the client closes).
    if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
      answer(req, res, std::move(body));
      return;
    }
    // httplib reads a multipart body only through its own part parser (the
    // plain reader then fails); the service parses forms itself
    // (form_data.h), so httplib is not told that type while it reads. The
    // request object is httplib's own, not a constant. Other types are
    // left alone.
    std::string contentType = req.get_header_value("Content-Type");
    auto& headers = const_cast<httplib::Headers&>(req.headers);
    bool multipart = req.is_multipart_form_data();
    if (multipart) headers.erase("Content-Type");
    bool over = false;
    bool complete = reader([&](const char* data, size_t size) {
      if (body.size() + size > options.maxBodyBytes) {
        over = true;
        return false;
      }
      body.append(data, size);
      return true;
    });
    if (over) {
      tooLarge(res);
      return;
    }
    if (!complete) {
      res.status = 400;
      res.set_content("The body did not arrive complete.\n", "text/plain; charset=utf-8");
      if (tConnection) tConnection->closeAfterResponse();
      return;
    }
    if (multipart) headers.emplace("Content-Type", contentType);
    answer(req, res, std::move(body));
  }

  void tooLarge(httplib::Response& res) const {
    HttpResponse out = bodyTooLarge(options.maxBodyBytes);
    res.status = out.status;
    res.set_content(std::move(out.body), out.contentType.c_str());
    if (tConnection) tConnection->closeAfterResponse();
  }

  std::string client(const httplib::Request& req) const {
    if (options.trustedProxy.empty()) return req.remote_addr;
    const std::size_t count = req.get_header_value_count("X-Forwarded-For");
    return clientAddress(
        req.remote_addr, options.trustedProxy,
        count == 0 ? std::string() : req.get_header_value("X-Forwarded-For", count - 1));
  }

  void logRequest(const httplib::Request& req, const httplib::Response& res) {
    std::string why = std::move(note);
    note.clear();
    if (!options.log) return;
    double ms = 0;
    std::string remote = client(req);
    if (tConnection) {
      // A request refused while its headers were read has no address yet.
      int remotePort = 0;
      if (remote.empty()) tConnection->get_remote_ip_and_port(remote, remotePort);
      ms = std::chrono::duration<double, std::milli>(Clock::now() - tConnection->started()).count();
    }
    char tail[96];
    std::snprintf(tail, sizeof tail, " %d %zu %.1fms", res.status, res.body.size(), ms);
    std::string line = remote + " " + printable(req.method) + " " + loggedPath(req.target) + tail;
    if (!why.empty()) line += " (" + printable(why) + ")";
    options.log(line);
  }

  ServerOptions options;
  LoginThrottle throttle;
  SignupLimit signupLimit;
  ServiceContext context;
  std::atomic<bool> stopping{false};
  BoundedHttpServer http;
  std::thread listener;
  std::atomic<bool> listenerDone{false};
  int port = 0;
  bool started = false;
  // The log note of the request being answered on this thread.
  static thread_local std::string note;
};

thread_local std::string Server::Impl::note;

Server::Server(Storage& storage, PasswordChecker& passwords, ServerOptions options)
    : impl_(std::make_unique<Impl>(storage, passwords, std::move(options))) {}

Server::~Server() { stop(); }

std::string Server::start() {
  Impl& s = *impl_;
  if (s.started) return "the server is already running";
  initXml();
  if (!s.options.tlsCertificate.empty() || !s.options.tlsKey.empty()) {
    SslCtx ctx;
    if (std::string error = loadTls(s.options.tlsCertificate, s.options.tlsKey, ctx);
        !error.empty()) {
      return error;
    }
    s.http.setTls(std::move(ctx));
  }
  std::size_t most = static_cast<std::size_t>(std::max(1, s.options.maxConnections));
  s.http.new_task_queue = [most] { return new ConnectionThreads(most); };
  // SO_REUSEADDR only: httplib's default adds SO_REUSEPORT, with which a
  // second service on the same port starts and takes half the connections.
  s.http.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  s.http.set_payload_max_length(s.options.maxBodyBytes);
  s.http.set_read_timeout(s.options.ioTimeout.count());
  s.http.set_write_timeout(s.options.ioTimeout.count());
  s.http.set_keep_alive_timeout(s.options.keepAliveTimeout.count());

  // Requests without a body are answered before routing; this way no path
  // goes through a regular expression (std::regex recurses per character).
  s.http.set_pre_routing_handler([&s](const httplib::Request& req, httplib::Response& res) {
    bool bodyMethod = req.method == "PUT" || req.method == "POST";
    bool bodyPath =
        req.path == s.options.dataPath || req.path == kSignupPath || req.path == kAccountPath;
    if (bodyMethod && bodyPath) return httplib::Server::HandlerResponse::Unhandled;
    if (tConnection) tConnection->markHandled();
    // The body of such a request is never read: the connection cannot carry
    // another request after it.
    if (hasBody(req) && tConnection) tConnection->closeAfterResponse();
    s.answer(req, res, {});
    return httplib::Server::HandlerResponse::Handled;
  });
  auto withBody = [&s](const httplib::Request& req, httplib::Response& res,
                       const httplib::ContentReader& reader) {
    s.answerWithBody(req, res, reader);
  };
  for (const std::string& path :
       {s.options.dataPath, std::string(kSignupPath), std::string(kAccountPath)}) {
    s.http.Put(regexEscape(path), withBody);
    s.http.Post(regexEscape(path), withBody);
  }
  s.http.set_expect_100_continue_handler([&s](const httplib::Request& req, httplib::Response& res) {
    auto length = contentLength(req);
    if (length && *length > s.options.maxBodyBytes) {
      s.tooLarge(res);
      return 413;
    }
    return 100;
  });
  s.http.set_logger(
      [&s](const httplib::Request& req, const httplib::Response& res) { s.logRequest(req, res); });

  if (s.options.port == 0) {
    s.port = s.http.bind_to_any_port(s.options.host);
    if (s.port <= 0) return "cannot listen on " + s.options.host + ": " + bindProblem(s.options.host, 0);
  } else {
    if (!s.http.bind_to_port(s.options.host, s.options.port)) {
      return "cannot listen on " + s.options.host + ":" + std::to_string(s.options.port) + ": " +
             bindProblem(s.options.host, s.options.port);
    }
    s.port = s.options.port;
  }
  s.http.widenBacklog();
  s.listener = std::thread([&s] {
    s.http.listen_after_bind();
    s.listenerDone = true;
  });
  s.started = true;
  // httplib's stop() does nothing until the accept loop runs.
  while (!s.http.is_running() && !s.listenerDone)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return {};
}

int Server::port() const { return impl_->port; }

std::string Server::reload() {
  Impl& s = *impl_;
  if (s.options.tlsCertificate.empty()) return "plain HTTP: nothing to read again";
  SslCtx ctx;
  if (std::string error = loadTls(s.options.tlsCertificate, s.options.tlsKey, ctx); !error.empty()) {
    return error + "; the certificate loaded before stays in use";
  }
  s.http.setTls(std::move(ctx));
  return "read the TLS certificate " + s.options.tlsCertificate + " and key " + s.options.tlsKey +
         " again; new connections use them";
}

void Server::stop() {
  Impl& s = *impl_;
  if (!s.started) return;
  s.stopping = true;
  s.http.stop();
  if (s.listener.joinable()) s.listener.join();
  s.started = false;
}

}  // namespace service
