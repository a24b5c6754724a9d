#include "tests/support/relay.h"

#include <httplib.h>

#include <cctype>

#include "platform/text.h"

namespace testsupport {
namespace {

// The value of the query's "function" ("get", "put", ...), or "".
std::string requestFunction(const std::string& target) {
  // The name=value pairs after "?" are split on "&", and the value is returned undecoded.
  // "/data?x=1&function=get" gives "get"; the first function= pair wins.
  const size_t query = target.find('?');
  if (query == std::string::npos) return "";
  for (size_t at = query + 1; at < target.size();) {
    size_t end = target.find('&', at);
    if (end == std::string::npos) end = target.size();
    const std::string pair = target.substr(at, end - at);
    if (pair.rfind("function=", 0) == 0) return pair.substr(9);
    at = end + 1;
  }
  return "";
}

// The "type" attribute of a bookmarks root, or "".
std::string rootType(const std::string& body) {
  // Only the first "<bookmarks" tag is examined, and its type must come before the tag's ">". For
  // example, <bookmarks type="list"> gives "list".
  const size_t root = body.find("<bookmarks");
  if (root == std::string::npos) return "";
  const size_t end = body.find('>', root);
  const size_t at = body.find(" type=\"", root);
  if (at == std::string::npos || at > end) return "";
  const size_t value = at + 7;
  return body.substr(value, body.find('"', value) - value);
}

// These headers are not copied from the service's answer, because set_content in the handler sets
// the length and type itself.
bool hopByHop(const std::string& name) {
  const std::string lower = platform::asciiLowered(name);
  return lower == "content-length" || lower == "transfer-encoding" || lower == "connection" ||
         lower == "keep-alive" || lower == "content-type";
}

}  // namespace

struct Relay::Answer {
  // These defaults are the answer when the service cannot be reached: 502 with an empty text body.
  int status = 502;
  std::string body;
  std::string contentType = "text/plain";
  httplib::Headers headers;
};

Relay::Relay(unsigned short servicePort) : servicePort_(servicePort) { listen(); }

// closing_ is set and waiters are woken before the server stops, so a request held in the handler
// returns and the server thread can be joined.
Relay::~Relay() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  stopListening();
}

Relay::Answer Relay::forward(const std::string& method, const std::string& target,
                             const std::string& body, const std::string& contentType) const {
  // A new client per request means no connection to the service is shared between requests.
  httplib::Client client("127.0.0.1", servicePort_);
  client.set_url_encode(false);  // the target goes on exactly as the computer sent it
  client.set_connection_timeout(5, 0);
  client.set_read_timeout(120, 0);
  client.set_write_timeout(120, 0);
  // Any method other than PUT or POST is sent as a GET.
  httplib::Result result = method == "PUT" ? client.Put(target.c_str(), body, contentType.c_str())
                           : method == "POST"
                               ? client.Post(target.c_str(), body, contentType.c_str())
                               : client.Get(target.c_str());
  Answer answer;
  if (!result) return answer;  // 502: the service did not answer
  answer.status = result->status;
  answer.body = result->body;
  if (result->has_header("Content-Type"))
    answer.contentType = result->get_header_value("Content-Type");
  for (const auto& [name, value] : result->headers) {
    if (!hopByHop(name)) answer.headers.emplace(name, value);
  }
  return answer;
}

bool Relay::listen() {
  auto server = std::make_unique<httplib::Server>();
  // One request per connection: nothing of a computer's stays connected
  // across a refusal.
  server->set_keep_alive_max_count(1);
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    const std::string function = requestFunction(req.target);
    // The hold is claimed and disarmed in one locked step, so only the first download after
    // holdNextDownload is held.
    bool hold = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (req.method == "GET" && function == "get" && holdArmed_) {
        holdArmed_ = false;
        hold = true;
      }
    }
    // The service is asked before the hold, so a held request already has its answer; only its
    // delivery to the computer is delayed.
    const Answer answer =
        forward(req.method, req.target, req.body, req.get_header_value("Content-Type"));
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (hold) {
        holding_ = true;
        changed_.notify_all();
        // This blocks this request's server thread until release() or the destructor. released_ is
        // reset so that the next hold needs its own release.
        changed_.wait(lock, [this] { return released_ || closing_; });
        holding_ = false;
        released_ = false;
      }
      // Entries are logged after any hold, in the order requests finish, e.g. "GET get 200".
      events_.push_back(req.method + " " + function + " " + std::to_string(answer.status));
      answers_.push_back({events_.back(), rootType(answer.body), answer.body.size()});
    }
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) res.set_header(name, value);
    res.set_content(answer.body, answer.contentType);
  };
  server->Get(".*", handle);
  server->Put(".*", handle);
  server->Post(".*", handle);
  // The first listen takes a free port, and later calls rebind that same port, so the port stays
  // the same after refusing ends.
  if (port_ == 0) {
    const int bound = server->bind_to_any_port("127.0.0.1");
    if (bound <= 0) return false;
    port_ = static_cast<unsigned short>(bound);
  } else if (!server->bind_to_port("127.0.0.1", port_)) {
    return false;
  }
  server_ = std::move(server);
  // The thread gets the raw pointer. stopListening stops and joins it before server_ is reset, so
  // the thread never outlives the server.
  thread_ = std::thread([server = server_.get()] { server->listen_after_bind(); });
  return true;
}

void Relay::stopListening() {
  if (!server_) return;
  server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

void Relay::holdNextDownload() {
  std::lock_guard<std::mutex> lock(mutex_);
  holdArmed_ = true;
  // Arming also clears any leftover release, so that release cannot free the new hold early.
  released_ = false;
}

bool Relay::waitUntilHeld(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // True only when a request is actually held; closing_ ends the wait early with false.
  return changed_.wait_for(lock, timeout, [this] { return holding_ || closing_; }) && holding_;
}

void Relay::release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    holdArmed_ = false;
    // A release with nothing held only disarms, so it does not carry over to a later hold.
    if (holding_) released_ = true;
  }
  changed_.notify_all();
}

bool Relay::setRefusing(bool refusing) {
  if (refusing) {
    // Stopping the listener closes the port, so new connections are refused until
    // setRefusing(false) listens again.
    stopListening();
    return true;
  }
  // A relay that is already listening counts as success. listen returns false when the port cannot
  // be bound again.
  return server_ || listen();
}

std::vector<RelayEvent> Relay::takeEvents() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<RelayEvent> taken;
  // Swapping empties the log, so each take returns only what has happened since the previous one.
  taken.swap(events_);
  return taken;
}

std::vector<RelayAnswer> Relay::takeAnswers() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<RelayAnswer> taken;
  taken.swap(answers_);
  return taken;
}

}  // namespace testsupport
