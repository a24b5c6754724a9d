/*
 * Talks HTTP to the synchronisation service using a ClientApp's settings. buildUrl turns the
 * server, port and credentials into a request URL with user, pass, function and timestamp
 * parameters. findSystemProxy and autoProxyLookup ask the system for a fixed proxy, or run a proxy
 * auto-configuration script to find one, and openHttpClient opens a session through that proxy
 * with the request limits. downloadList sends a GET and keeps an XML body. uploadList sends a PUT,
 * or a remove request followed by a PUT, and reads the version time the service names in its
 * answer. Failures are logged with where the request went and what answered it, and are returned
 * as error texts, empty on success.
 */
#include "engine/transport.h"

#include <libxml/uri.h>
#include <libxml/xmlmemory.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/client_app.h"
#include "engine/engine_log.h"
#include "engine/list_limit.h"
#include "exchange/document.h"
#include "exchange/timestamp.h"
#include "platform/base64.h"
#include "platform/files.h"
#include "platform/network.h"
#include "platform/proxy.h"
#include "platform/text.h"

namespace corvex {
namespace {

// Lets unique_ptr free a libxml URI with xmlFreeURI, so every early return from buildUrl releases
// it.
struct XmlUriDeleter {
  void operator()(xmlURI* uri) const { xmlFreeURI(uri); }
};
using UniqueXmlUri = std::unique_ptr<xmlURI, XmlUriDeleter>;

// Copies the text into libxml's allocator, so that the URI's fields can later be released by
// xmlFreeURI and xmlFree.
char* xmlCopy(const std::string& text) {
  return reinterpret_cast<char*>(xmlStrdup(reinterpret_cast<const xmlChar*>(text.c_str())));
}

// Frees the field's previous libxml string before replacing it, so reassigning scheme or query
// leaks nothing.
void replaceField(char** field, const std::string& text) {
  if (*field) xmlFree(*field);
  *field = xmlCopy(text);
}

const char* functionName(RequestKind kind) {
  switch (kind) {
    case RequestKind::Get:
      return "get";
    case RequestKind::Put:
      return "put";
    case RequestKind::Remove:
      return "remove";
  }
  // Reached only for a value outside the enum.
  return "get";
}

using Parameters = std::vector<std::pair<std::string, std::string>>;

// A query split at "&" into pairs and each pair at its first "=".
void appendQueryParameters(const std::string& query, Parameters* parameters) {
  // Empty pairs are skipped, so "a=1&&b" gives (a,"1") and (b,""). A pair splits at its first '=',
  // so "k=v=w" gives (k,"v=w").
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    if (!pair.empty()) {
      const size_t equals = pair.find('=');
      if (equals == std::string::npos) {
        parameters->emplace_back(pair, "");
      } else {
        parameters->emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
      }
    }
    start = end + 1;
  }
}

// Returns an empty string when libxml cannot allocate or save a URI, or when the setting yields
// neither a host nor a path.
std::string buildUrl(const ClientApp& app, RequestKind kind, const std::string& password,
                     const std::string& basedOn) {
  UniqueXmlUri uri;
  Parameters parameters;
  // "https://" before the host makes every request use TLS; "http://" is
  // the plain default written out. Either is taken off before the rest of
  // the setting is read as it always was.
  std::string server = app.server;
  std::string scheme = "http";
  if (platform::startsWithNoCase(server, "https://")) {
    scheme = "https";
    server.erase(0, 8);
  } else if (platform::startsWithNoCase(server, "http://")) {
    server.erase(0, 7);
  }
  const size_t slash = server.find('/');
  if (slash != std::string::npos) {
    uri.reset(xmlCreateURI());
    if (!uri) return "";
    if (slash > 0) uri->server = xmlCopy(server.substr(0, slash));
    uri->path = xmlCopy(server.substr(slash));
  } else {
    // Without a '/', libxml parses the whole setting, and any query it finds becomes the first
    // parameters.
    if (!server.empty()) uri.reset(xmlParseURI(server.c_str()));
    if (!uri) uri.reset(xmlCreateURI());
    if (!uri) return "";
    if (uri->query) appendQueryParameters(uri->query, &parameters);
  }
  replaceField(&uri->scheme, scheme);
  // The port setting defaults to 80, which no HTTPS service listens on: with
  // "https://" it stands for HTTPS's own port.
  const bool defaultPort = app.serverPort == 80;
  // With https and a port setting of 80, the request goes to 443. With https and 8443 it keeps
  // 8443, and with http it always keeps the setting.
  uri->port = static_cast<int>(scheme == "https" && defaultPort ? 443 : app.serverPort);

  parameters.emplace_back("user", app.username);
  parameters.emplace_back("pass", password);
  parameters.emplace_back("function", functionName(kind));
  // A get sends lastSyncTime as its timestamp only when it is nonzero. A put sends basedOn
  // instead, when it is given, and a remove sends neither.
  if (kind == RequestKind::Get && app.lastSyncTime != 0) {
    parameters.emplace_back("timestamp", exchange::formatTimestamp(app.lastSyncTime));
  }
  if (kind == RequestKind::Put && !basedOn.empty()) parameters.emplace_back("timestamp", basedOn);
  // The values are joined unescaped here; libxml escapes the cooked query when it writes the URI.
  std::string query;
  for (const auto& [key, value] : parameters) {
    if (!query.empty()) query += '&';
    query += key + "=" + value;
  }
  // The cooked query is escaped on output; a raw one would go out verbatim.
  if (uri->query_raw) {
    xmlFree(uri->query_raw);
    uri->query_raw = nullptr;
  }
  replaceField(&uri->query, query);

  const bool noHost = !uri->server || !*uri->server;
  const bool noPath = !uri->path || !*uri->path;
  if (noHost && noPath) return "";
  xmlChar* saved = xmlSaveUri(uri.get());
  if (!saved) return "";
  std::string url = reinterpret_cast<const char*>(saved);
  xmlFree(saved);
  return url;
}

// Removes the temporary script file when the lookup ends, however it ends.
class TempFileGuard {
 public:
  // Owns the path for the guard's whole lifetime, and the guard cannot be copied, so the file is
  // removed exactly once.
  explicit TempFileGuard(std::filesystem::path path) : path_(std::move(path)) {}
  ~TempFileGuard() {
    // The error_code overload keeps the destructor from throwing, and a file that is already gone
    // is ignored.
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;

 private:
  std::filesystem::path path_;
};

// The header is added only when proxy authentication is switched on, with the add-if-new flag.
void addProxyAuthorization(const ClientApp& app, platform::HttpRequest& request) {
  if (app.proxyAuth != 0) {
    request.addHeaders(proxyAuthorizationHeader(app), platform::kHttpAddReqFlagAddIfNew);
  }
}

// HTTPS URLs add the secure flag to the common request flags.
uint32_t requestFlags(const platform::UrlParts& parts) {
  return kRequestFlags | (parts.isHttps ? platform::kInternetFlagSecure : 0);
}

bool isSuccessStatus(unsigned status) { return status >= 200 && status <= 299; }
constexpr unsigned kConflictStatus = 409;

// Milliseconds as seconds for the log: "60 s", "0.3 s".
std::string secondsText(unsigned ms) {
  std::string text = std::to_string(ms / 1000);
  if (const unsigned rest = ms % 1000) {
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03u", rest);
    std::string digits = fraction;
    while (digits.back() == '0') digits.pop_back();
    text += digits;
  }
  return text + " s";
}

enum class Direction { Download, Upload };

// Why an exchange failed, as the log tells it: the limit that ended it, else
// the HTTP client's own text.
std::string failureCause(const platform::HttpRequest& request, const platform::HttpSession& session,
                         const std::string& error, Direction direction) {
  // A transfer ended by the low-speed or deadline limit is described with that limit's numbers,
  // read from the session's limits. Any other failure keeps the client's error text.
  const platform::HttpLimits limits = session.limits();
  switch (request.limitHit()) {
    case platform::HttpLimit::LowSpeed:
      return "fewer than " + std::to_string(limits.lowSpeedBytes) + " bytes " +
             (direction == Direction::Download ? "came from the service" : "went to or came from the service") +
             " in " + secondsText(limits.lowSpeedWindowMs);
    case platform::HttpLimit::Deadline:
      return "the transfer did not end within " + secondsText(limits.deadlineMs);
    default:
      return error;
  }
}

// "HTTP status 404 (Not Found)", the reason as the answer gave it.
std::string statusDescription(unsigned status, const std::string& reason) {
  std::string text = "HTTP status " + std::to_string(status);
  if (!reason.empty()) text += " (" + reason + ")";
  return text;
}

// One log line that tells where a failed or refused request went and what
// answered it, so that a wrong password (401), a wrong path (404), a proxy
// that wants its credentials (407) and a service that is down read
// differently. `cause` is the failure of an exchange that got no answer;
// empty when the answer's status is what went wrong. The query is left
// out: it carries the password.
void logExchange(const char* module, const char* step, const ClientApp& app,
                 const platform::UrlParts& parts, const platform::HttpRequest& request,
                 const std::string& cause) {
  // The object is cut at '?', so the query, which holds the password, never reaches the log.
  const std::string path = parts.object.substr(0, parts.object.find('?'));
  const std::string target = "host " + parts.host + ", port " + std::to_string(parts.port) +
                             ", path " + path + ", user \"" + app.username + "\"";
  const std::string proxy = request.proxyUsed();
  const std::string route = proxy.empty() ? "directly" : "through the proxy " + proxy;
  std::string line;
  // The order of the cases matters. A proxy status of 300 or above on a failed exchange is told as
  // the proxy refusing the tunnel. A 407 is told as the proxy's answer only when a proxy was used;
  // everything else reports the service's status.
  if (!cause.empty() && request.proxyStatusCode() >= 300) {
    line = "the proxy " + proxy + " answered " +
           statusDescription(request.proxyStatusCode(), request.statusText()) +
           " to the tunnel to " + target;
  } else if (!cause.empty()) {
    line = "no answer to the request to " + target + ", sent " + route + ": " + cause;
  } else if (request.statusCode() == 407 && !proxy.empty()) {
    line = "the proxy " + proxy + " answered " + statusDescription(407, request.statusText()) +
           " to the request to " + target;
  } else {
    line = "the request to " + target + ", sent " + route + ", was answered with " +
           statusDescription(request.statusCode(), request.statusText());
  }
  logMessage(module, "%s: %s.\n", step, line.c_str());
}

// The time stamp on the root of an upload's XML answer, or 0. The answer
// was read under the response cap of every request.
std::time_t answeredTime(const std::string& answer) {
  // Only an answer that starts with "<?xml" is parsed; anything else, or a root without a time
  // stamp, gives 0.
  if (answer.compare(0, 5, "<?xml") != 0) return 0;
  return exchange::listTimeOf(exchange::parseDocumentText(answer).get(), 0);
}

}  // namespace

std::string buildRequestUrl(const ClientApp& app, RequestKind kind, const std::string& basedOn) {
  return buildUrl(app, kind, app.password, basedOn);
}

// Builds the same URL with "***" as the password, so the URL can be logged.
std::string requestUrlForLog(const ClientApp& app, RequestKind kind, const std::string& basedOn) {
  return buildUrl(app, kind, "***", basedOn);
}

// Returns found=false when the connection state or proxy options cannot be read, or when no proxy
// applies.
SystemProxy findSystemProxy(const std::string& url) {
  SystemProxy result;
  uint32_t flags = 0;
  std::string connectionName;
  if (!platform::internetConnectedState(&flags, &connectionName, 512)) return result;
  platform::ProxyOptions options;
  // On a LAN the default settings are queried, through the empty name; otherwise the settings of
  // the named connection are queried.
  const std::string queried = (flags & platform::kInternetConnectionLan) ? "" : connectionName;
  if (!platform::queryProxyOptions(queried, &options)) return result;
  if (options.flags & platform::kProxyTypeProxy) {
    result.found = true;
    result.server = options.proxyServer;
    result.bypass = options.bypassList;
  } else if (options.flags & (platform::kProxyTypeAutoProxyUrl | platform::kProxyTypeAutoDetect)) {
    std::optional<std::string> scriptUrl;
    if (options.flags & platform::kProxyTypeAutoProxyUrl) scriptUrl = options.autoConfigUrl;
    const std::optional<std::string> answer = autoProxyLookup(scriptUrl, url);
    // Only an answer that starts with "PROXY" counts. Its first six characters are dropped and the
    // rest trimmed, so "PROXY proxy.local:3128" gives "proxy.local:3128"; "DIRECT" leaves found
    // false.
    if (answer && platform::startsWithNoCase(*answer, "PROXY")) {
      result.found = true;
      result.server = answer->size() > 6 ? platform::trimmed(answer->substr(6)) : "";
    }
  }
  return result;
}

// Uses the given script URL, or one found by detection when none is given. The script is
// downloaded to a temporary file, loaded, and asked about the request URL and its host. Any failed
// step, deinitialization included, yields nullopt.
std::optional<std::string> autoProxyLookup(const std::optional<std::string>& scriptUrl,
                                           const std::string& requestUrl) {
  platform::AutoProxyScript library;
  std::string url;
  if (scriptUrl) {
    url = *scriptUrl;
  } else if (!platform::detectAutoProxyUrl(&url)) {
    return std::nullopt;
  }
  std::filesystem::path scriptFile;
  if (!platform::createTempFile("pac", &scriptFile)) return std::nullopt;
  // Removed on every path, not only after a successful start of the script.
  TempFileGuard guard(scriptFile);
  if (!platform::downloadUrlToFile(url, scriptFile).empty()) return std::nullopt;
  if (!library.initialize(scriptFile)) return std::nullopt;
  platform::UrlParts parts;
  if (!platform::parseUrl(requestUrl, &parts)) return std::nullopt;
  std::string answer;
  // The answer is limited to 1024 bytes.
  if (!library.findProxy(requestUrl, parts.host, &answer, 1024)) return std::nullopt;
  if (!library.deinitialize()) return std::nullopt;
  return answer;
}

std::unique_ptr<platform::HttpSession> openHttpClient(ClientApp& app, const std::string& url) {
  const SystemProxy proxy = findSystemProxy(url);
  std::unique_ptr<platform::HttpSession> session;
  // A proxy that is found but has an empty server falls back to the preconfigured access.
  if (proxy.found && !proxy.server.empty()) {
    session = std::make_unique<platform::HttpSession>(kUserAgent, platform::InternetAccess::Proxy,
                                                      proxy.server, proxy.bypass);
  } else {
    session = std::make_unique<platform::HttpSession>(kUserAgent, platform::InternetAccess::Preconfigured);
  }
  if (!session) {
    logMessage(app.appName.c_str(), "Can not create Internet session.\n");
    return nullptr;
  }
  // The limits set here are the ones failureCause later reports.
  session->setLimits(kRequestLimits);
  return session;
}

std::string proxyAuthorizationHeader(const ClientApp& app) {
  return "Proxy-Authorization: Basic " +
         platform::base64Encode(app.proxyUsername + ":" + app.proxyPassword,
                                platform::Base64Padding::With);
}

std::string downloadList(ClientApp& app, std::string* body) {
  const char* module = app.appName.c_str();
  // The body is cleared first, so any failure leaves *body empty.
  body->clear();
  logMessage(module, "Downloading has been started.\n");
  const std::string url = buildRequestUrl(app, RequestKind::Get);
  logMessage(module, "Requested url is: %s.\n", requestUrlForLog(app, RequestKind::Get).c_str());

  std::unique_ptr<platform::HttpSession> session = openHttpClient(app, url);
  if (!session) return kSessionFailed;
  platform::UrlParts parts;
  if (!platform::parseUrl(url, &parts) || !(parts.isHttp || parts.isHttps)) {
    logMessage(module, "Requested url is bad.\n");
    return kDownloadBadUrl;
  }
  platform::HttpConnection connection(*session, parts.host, parts.port);
  platform::HttpRequest request(connection, "GET", parts.object, requestFlags(parts));
  if (!request.valid()) {
    logMessage(module, "Downloading has been failed - %s.\n", lastErrorText().c_str());
    return kDownloadFailed;
  }
  addProxyAuthorization(app, request);
  // The response is capped at kMaxDownloadBytes, so the read below ends at that size.
  request.setMaxResponseBytes(kMaxDownloadBytes);
  const std::string error = request.send();
  if (!error.empty()) {
    const std::string cause = failureCause(request, *session, error, Direction::Download);
    logMessage(module, "Downloading has been failed - %s.\n", cause.c_str());
    logMessage(module, "Downloading has been failed after fetching with unknown error.\n");
    logExchange(module, "Downloading", app, parts, request, cause);
    return kDownloadFailed;
  }
  // The status decides nothing here (below), but it is what tells a user a
  // wrong password from a wrong path.
  if (!isSuccessStatus(request.statusCode())) {
    logExchange(module, "Downloading", app, parts, request, "");
  }
  std::string received;
  char chunk[kReadChunk];
  while (const size_t got = request.read(chunk, sizeof chunk)) received.append(chunk, got);
  request.close();

  // Only the start of the body decides; the status is not looked at.
  const bool xml = received.compare(0, 5, "<?xml") == 0;
  // A list too long to synchronise is refused before it is parsed, and
  // before its text goes into the log.
  if (xml) {
    // checkListLength's error text becomes the download's result, and *body stays empty.
    if (std::string error = checkListLength(app, received, ListOrigin::Service); !error.empty()) {
      return error;
    }
  }
  logMessage(module, "Downloading has been finished successfully. Downloaded content is: %s.\n",
             received.c_str());
  // A non-XML body is logged in full above and then rejected.
  if (!xml) return kDownloadNotXml;
  *body = std::move(received);
  return "";
}

std::string uploadList(ClientApp& app, const std::string& document, RequestKind kind, const std::string& basedOn,
                       std::time_t* storedTime) {
  const char* module = app.appName.c_str();
  // Reset first, so a failed upload reports no stored version.
  if (storedTime) *storedTime = 0;
  logMessage(module, "Uploading has been started. Uploaded content is: %s. \n", document.c_str());
  std::string url = buildRequestUrl(app, kind, basedOn);
  logMessage(module, "Put url is: %s.\n", requestUrlForLog(app, kind, basedOn).c_str());

  std::unique_ptr<platform::HttpSession> session = openHttpClient(app, url);
  if (!session) return kSessionFailed;
  platform::UrlParts parts;
  if (!platform::parseUrl(url, &parts) || !(parts.isHttp || parts.isHttps)) {
    logMessage(module, "Put url is bad.\n");
    return kUploadBadUrl;
  }
  platform::HttpConnection connection(*session, parts.host, parts.port);
  const uint32_t flags = requestFlags(parts);
  // Both steps of a replace open their requests through this on the one connection, each with
  // proxy authorization and the response cap.
  auto openRequest = [&](const std::string& object) {
    auto request = std::make_unique<platform::HttpRequest>(connection, "PUT", object, flags);
    if (!request->valid()) {
      logMessage(module, "Uploading has been failed - %s.\n", lastErrorText().c_str());
      return std::unique_ptr<platform::HttpRequest>();
    }
    addProxyAuthorization(app, *request);
    request->setMaxResponseBytes(kMaxDownloadBytes);
    return request;
  };
  // Sends one request; the empty text when the service took it.
  auto perform = [&](platform::HttpRequest& request, const std::string& body) -> std::string {
    // beginSend, writeBody and endSend run in turn, each only after the one before it succeeded.
    std::string error = request.beginSend(body.size());
    if (error.empty()) error = request.writeBody(body);
    if (error.empty()) error = request.endSend();
    if (!error.empty()) {
      const std::string cause = failureCause(request, *session, error, Direction::Upload);
      logMessage(module, "Uploading has been failed - %s.\n", cause.c_str());
      logMessage(module, "Uploading has been failed after performing with unknown error.\n");
      logExchange(module, "Uploading", app, parts, request, cause);
      return kUploadFailed;
    }
    // 409 counts as a conflict only on a conditional put; without basedOn it falls through to the
    // general failure below.
    if (request.statusCode() == kConflictStatus && !basedOn.empty()) {
      logMessage(module,
                 "Uploading has been refused - the list on the service has changed since it was downloaded "
                 "(HTTP status 409).\n");
      return kUploadConflict;
    }
    // A refused request must not pass for a stored list.
    if (!isSuccessStatus(request.statusCode())) {
      const std::string status = "HTTP status " + std::to_string(request.statusCode());
      logMessage(module, "Uploading has been failed - %s.\n", status.c_str());
      logExchange(module, "Uploading", app, parts, request, "");
      return kUploadFailed;
    }
    return "";
  };

  std::unique_ptr<platform::HttpRequest> request = openRequest(parts.object);
  if (!request) return kUploadFailed;
  // A replace first sends the remove request with an empty body to the first URL. It then builds a
  // fresh put URL without the basedOn argument and opens a new request for it.
  if (kind == RequestKind::Remove) {
    const std::string error = perform(*request, "");
    // The remove request is released before the put is opened.
    request.reset();
    if (!error.empty()) return error;
    url = buildRequestUrl(app, RequestKind::Put);
    logMessage(module, "Put url is: %s.\n", requestUrlForLog(app, RequestKind::Put).c_str());
    if (!platform::parseUrl(url, &parts) || !(parts.isHttp || parts.isHttps)) {
      logMessage(module, "Put url is bad.\n");
      return kUploadBadUrl;
    }
    request = openRequest(parts.object);
    if (!request) return kUploadFailed;
  }
  const std::string error = perform(*request, document);
  if (!error.empty()) return error;
  // Only the answer to the "put" names the version that holds the document.
  std::string answer;
  char chunk[kReadChunk];
  while (const size_t got = request->read(chunk, sizeof chunk)) answer.append(chunk, got);
  request.reset();
  logMessage(module, "Uploading has been finished successfully.\n");
  if (storedTime) *storedTime = answeredTime(answer);
  return "";
}

}  // namespace corvex
