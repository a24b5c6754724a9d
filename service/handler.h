// The service's answer to one request, as a function of the request and the
// storage: no sockets, no clock of its own. The HTTP server and the fuzzing
// targets call it with whatever bytes arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "service/passwords.h"
#include "service/storage.h"
#include "service/throttle.h"

namespace service {

// The largest request body accepted by default (larger ones get 413).
inline constexpr std::size_t kDefaultMaxBodyBytes = 64u << 20;
// The most items (folders, bookmarks and separators at every depth) a
// stored list may have (more get 413).
inline constexpr std::int64_t kDefaultMaxListItems = 300000;

struct HttpRequest {
  std::string method;  // "GET", "PUT", "POST", ...
  std::string target;  // path and query exactly as sent, e.g. "/data?user=a&pass=b&function=get"
  std::string body;
  std::string clientAddress = {};  // for throttling; empty: unknown
  std::string cookie = {};         // the Cookie header (the account page's session)
  std::string contentType = {};    // the Content-Type header of the body
};

struct HttpResponse {
  int status = 200;
  std::string contentType;
  std::string body;
  std::int64_t retryAfter = 0;  // seconds; a Retry-After header when not 0
  // Why the request failed, for the request log only (never sent).
  std::string logNote = {};
  // Further header lines (Set-Cookie, Location, Content-Disposition, ...).
  std::vector<std::pair<std::string, std::string>> headers = {};
};

struct ServiceContext {
  Storage& storage;
  PasswordChecker& passwords;
  std::string dataPath = "/data";     // the path of the bookmark protocol
  std::function<std::int64_t()> now;  // seconds since the epoch; null: the system clock
  std::size_t maxBodyBytes = kDefaultMaxBodyBytes;
  std::int64_t maxListItems = kDefaultMaxListItems;
  LoginThrottle* throttle = nullptr;  // null: failed checks are not counted
  SignupLimit* signupLimit = nullptr;  // null: sign-ups are not limited
  bool signup = true;                  // false: the sign-up page answers 404
  bool secure = false;                 // served over HTTPS: cookies get Secure
};

HttpResponse handleRequest(ServiceContext& context, const HttpRequest& request);

// The 413 answer to a body over `limit` bytes.
HttpResponse bodyTooLarge(std::size_t limit);

}  // namespace service
