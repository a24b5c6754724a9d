/*
 * Serves the account pages: the sign-in form, the signed-in view of the current list and its
 * history, the POST actions that sign in, sign out, restore a version, import a bookmarks HTML
 * file or change the password, and the download of a version as bookmarks HTML. accountPage turns
 * the session cookie into a stored session, looked up by the hash of its value, then routes by
 * path and method. POSTs go through postAnswer, which parses the form, lets sign-in through
 * without a session and checks every other action's csrf field against the session's token.
 * Successful changes answer 303 to the account path with a done word, which the next GET turns
 * into a note; failures render the view again with a status and an error.
 */
#include "service/account_page.h"

#include <sodium.h>

#include <charconv>
#include <cstdio>
#include <ctime>

#include "exchange/document.h"
#include "service/bookmarks_html.h"
#include "service/documents.h"
#include "service/form_data.h"
#include "service/passwords.h"
#include "service/signup_page.h"
#include "service/throttle.h"

namespace service {
namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
// Random tokens are 32 bytes, written as 64 hex characters; plausibleToken checks for exactly that
// length.
constexpr std::size_t kTokenBytes = 32;

// Inline, because the Content-Security-Policy set in page forbids loading anything (default-src
// 'none') but allows inline styles.
const char* const kStyle =
    "<style>\n"
    "body{font-family:sans-serif;max-width:48em;margin:2em auto;padding:0 1em;color:#222}\n"
    "h1{font-size:1.6em}h2{font-size:1.2em;margin-top:1.6em}\n"
    "table{border-collapse:collapse}th,td{padding:.3em .7em;border-bottom:1px solid #ddd;"
    "text-align:left}td.n{text-align:right}\n"
    "form.inline{display:inline;margin:0}label{display:block;margin:.4em 0}\n"
    ".note{background:#eef6ee;border:1px solid #9c9;padding:.5em}\n"
    ".error{background:#fbeaea;border:1px solid #d99;padding:.5em}\n"
    "</style>\n";

// Seconds since the epoch. When context.now is set, it replaces the system clock for sessions,
// restores and imports.
std::int64_t currentTime(ServiceContext& context) {
  return context.now ? context.now() : static_cast<std::int64_t>(std::time(nullptr));
}

std::string randomToken() {
  // An empty result means no random bytes; signin turns that into a 503, and signinForm's empty
  // token fails plausibleToken on the next post.
  if (sodium_init() < 0) return {};
  unsigned char bytes[kTokenBytes];
  randombytes_buf(bytes, sizeof bytes);
  char hex[2 * kTokenBytes + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

bool plausibleToken(const std::string& token) {
  if (token.size() != 2 * kTokenBytes) return false;
  for (char c : token) {
    // Either case of hex digit passes, so a value needs only the right length and alphabet to be
    // looked up.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Compared in constant time: the time of a refusal tells nothing of the token.
bool sameToken(const std::string& given, const std::string& expected) {
  // An empty expected token never matches, even against an empty field. Lengths are compared
  // first, and sodium_memcmp then compares equal-length data.
  return !expected.empty() && given.size() == expected.size() &&
         sodium_memcmp(given.data(), expected.data(), given.size()) == 0;
}

std::string cookie(const ServiceContext& context, const char* name, const std::string& value,
                   std::int64_t maxAge) {
  // Scoped to the account path, hidden from page scripts and not sent on cross-site requests. With
  // maxAge 0 the browser drops the cookie, as in cookie(context, kSessionCookie, "", 0) on
  // sign-out.
  return std::string(name) + "=" + value + "; Path=" + kAccountPath +
         "; Max-Age=" + std::to_string(maxAge) + "; HttpOnly; SameSite=Strict" +
         (context.secure ? "; Secure" : "");
}

// Wraps already-built HTML: only the title is escaped here, so every caller escapes user text in
// content itself.
HttpResponse page(int status, const std::string& title, const std::string& content) {
  HttpResponse r{status, kHtml,
                 "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
                 "<meta name=\"viewport\" content=\"width=device-width\">\n<title>" +
                     htmlEscape(title) + "</title>\n" + kStyle + "</head>\n<body>\n" + content +
                     "</body></html>\n"};
  // Assigned rather than appended, so callers add Location, Set-Cookie or Content-Disposition
  // after this. no-store keeps history pages and downloads out of caches.
  r.headers = {{"Cache-Control", "no-store"},
               {"Content-Security-Policy",
                "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; "
                "frame-ancestors 'none'; base-uri 'none'"},
               {"X-Frame-Options", "DENY"},
               {"Referrer-Policy", "no-referrer"}};
  return r;
}

HttpResponse seeOther(const std::string& done) {
  HttpResponse r = page(303, "Quorvane account", "<p><a href=\"/account\">Continue</a></p>\n");
  // The done word is shown only if doneText knows it; the body link serves clients that do not
  // follow the redirect.
  r.headers.emplace_back("Location", std::string(kAccountPath) + "?done=" + done);
  return r;
}

HttpResponse storageFailure(const std::string& why) {
  HttpResponse r = page(503, "Quorvane account",
                        "<h1>Quorvane account</h1>\n<p class=\"error\">The service cannot read or "
                        "store accounts at the moment; please try again later.</p>\n");
  // The reason goes only to the log; the visitor sees the general message.
  r.logNote = why;
  return r;
}

std::string paragraph(const char* kind, const std::string& text) {
  // Empty text gives no paragraph, so callers may pass notes and errors that are often empty.
  return text.empty() ? "" : "<p class=\"" + std::string(kind) + "\">" + htmlEscape(text) + "</p>\n";
}

// "2026-12-13 11:07:00" in the service's local time, as the time stamps.
std::string timeText(std::int64_t time) {
  std::time_t t = static_cast<std::time_t>(time);
  std::tm local{};
  // If the local time cannot be worked out, the raw seconds are shown instead.
  if (!localtime_r(&t, &local)) return std::to_string(time);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string sizeText(std::int64_t bytes) {
  // Examples: 1023 gives "1023 bytes", 1536 gives "1.5 KiB", 1048576 gives "1.0 MiB".
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  char text[32];
  if (bytes < 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
  }
  return text;
}

std::string itemsText(std::int64_t items) {
  return std::to_string(items) + (items == 1 ? " item" : " items");
}

std::string hidden(const char* name, const std::string& value) {
  // The value is escaped but the name is not, so names must be literals.
  return "<input type=\"hidden\" name=\"" + std::string(name) + "\" value=\"" + htmlEscape(value) +
         "\">";
}

// Maps the done word of a redirect to its note; any other value, including none, gives no note.
std::string doneText(const std::string& done) {
  if (done == "restored") {
    return "The version was restored as the current list; your computers receive it at their "
           "next synchronisation.";
  }
  if (done == "imported") {
    return "The file was imported as the current list; your computers receive it at their next "
           "synchronisation.";
  }
  if (done == "password") {
    return "Your password was changed. Enter the new one in the synchronisation options on "
           "every computer.";
  }
  if (done == "signedout") return "You have signed out.";
  return {};
}

// The sign-in form. Its token is the value of the sign-in cookie, which is
// kept while it looks like one of ours (several open forms stay valid).
HttpResponse signinForm(ServiceContext& context, const HttpRequest& request, int status,
                        const std::string& error, const std::string& note = {},
                        const std::string& name = {}) {
  std::string token = cookieValue(request.cookie, kSigninCookie).value_or("");
  // A fresh token is made only when the cookie has none of the right shape, so forms already open
  // in other tabs keep working.
  if (!plausibleToken(token)) token = randomToken();
  std::string content =
      "<h1>Sign in to your Quorvane account</h1>\n" + paragraph("note", note) +
      paragraph("error", error) +
      "<form method=\"post\" action=\"/account\">\n" + hidden("action", "signin") +
      hidden("csrf", token) +
      "\n<label>User name <input name=\"user\" autocomplete=\"username\" value=\"" +
      htmlEscape(name) +
      "\"></label>\n"
      "<label>Password <input name=\"pass\" type=\"password\" "
      "autocomplete=\"current-password\"></label>\n"
      "<p><button type=\"submit\" id=\"signin\">Sign in</button></p>\n</form>\n"
      "<p>No account yet? <a href=\"/registration.jsp?action=Navigation&amp;param=0\">Create "
      "one</a>.</p>\n";
  HttpResponse r = page(status, "Quorvane account: sign in", content);
  // Set on every rendering, which also renews the cookie's lifetime to kSessionSeconds.
  r.headers.emplace_back("Set-Cookie", cookie(context, kSigninCookie, token, kSessionSeconds));
  return r;
}

HttpResponse accountView(ServiceContext& context, const WebSession& session, int status,
                         const std::string& note, const std::string& error = {}) {
  std::optional<ListVersion> current;
  std::vector<ListVersion> versions;
  // listHistory fills the current list and the earlier versions; a storage error ends in a 503
  // page.
  if (std::string why = context.storage.listHistory(session.account, current, versions); !why.empty()) {
    return storageFailure(why);
  }
  // No current list means the account row is gone, though the session still existed.
  if (!current) return page(404, "Quorvane account", "<p class=\"error\">The account no longer exists.</p>\n");
  // The same hidden csrf field goes into every form of the view; postAnswer checks it before any
  // action.
  const std::string csrf = hidden("csrf", session.csrfToken);
  std::string content =
      "<h1>Quorvane account</h1>\n<p>Signed in as <strong>" + htmlEscape(session.account) +
      "</strong>.</p>\n<form method=\"post\" action=\"/account\">" + hidden("action", "signout") +
      csrf + "<button type=\"submit\" id=\"signout\">Sign out</button></form>\n" +
      paragraph("note", note) + paragraph("error", error) +
      "<h2>Current list</h2>\n<p id=\"current\">" +
      (current->bytes == 0 ? std::string("Empty")
                           : itemsText(current->items) + ", " + sizeText(current->bytes)) +
      ", saved " + timeText(current->listTime) +
      ".</p>\n<p><a id=\"download-current\" href=\"/account/bookmarks.html\">Download as a "
      "bookmarks HTML file</a></p>\n"
      "<h2>History</h2>\n";
  if (versions.empty()) {
    content += "<p>No earlier versions yet.</p>\n";
  } else {
    content +=
        "<p>Earlier lists, newest first. Restoring one makes it the current list; the list it "
        "replaces stays here too.</p>\n"
        "<table>\n<tr><th>Version</th><th>Saved</th><th>Items</th><th>Size</th><th></th><th></th>"
        "</tr>\n";
    // Rows follow the order storage returns. Each row has a download link with ?version=N and a
    // restore form; the ids restore-N and download-current are what the browser test clicks.
    for (const ListVersion& v : versions) {
      const std::string number = std::to_string(v.number);
      content += "<tr><td>" + number + "</td><td>" + timeText(v.listTime) + "</td><td class=\"n\">" +
                 std::to_string(v.items) + "</td><td class=\"n\">" +
                 (v.bytes == 0 ? std::string("empty") : sizeText(v.bytes)) +
                 "</td><td><a id=\"download-" + number +
                 "\" href=\"/account/bookmarks.html?version=" + number +
                 "\">Download</a></td><td><form class=\"inline\" method=\"post\" "
                 "action=\"/account\">" +
                 hidden("action", "restore") + hidden("version", number) + csrf +
                 "<button type=\"submit\" id=\"restore-" + number + "\">Restore</button></form></td></tr>\n";
    }
    content += "</table>\n";
  }
  content +=
      "<h2>Import a bookmarks file</h2>\n"
      "<p>A bookmarks HTML file exported from any browser becomes the current list, its folders "
      "and bookmarks in its order; your computers receive it at their next synchronisation. The "
      "current list stays in the history.</p>\n"
      "<form method=\"post\" action=\"/account\" enctype=\"multipart/form-data\">" +
      hidden("action", "import") + csrf +
      "\n<label>File <input type=\"file\" name=\"file\" accept=\".html,.htm,text/html\"></label>\n"
      "<p><button type=\"submit\" id=\"import\">Import as the current list</button></p>\n</form>\n"
      "<h2>Change password</h2>\n"
      "<form method=\"post\" action=\"/account\">" +
      hidden("action", "password") + csrf +
      "\n<label>Current password <input name=\"current\" type=\"password\" "
      "autocomplete=\"current-password\"></label>\n"
      "<label>New password <input name=\"new\" type=\"password\" "
      "autocomplete=\"new-password\"></label>\n"
      "<label>New password again <input name=\"new2\" type=\"password\" "
      "autocomplete=\"new-password\"></label>\n"
      "<p><button type=\"submit\" id=\"change-password\">Change password</button></p>\n</form>\n";
  return page(status, "Quorvane account", content);
}

HttpResponse tooManyFailures(std::int64_t wait, HttpResponse r) {
  // Turns an already rendered page into a 429 with a Retry-After of wait seconds.
  r.status = 429;
  r.retryAfter = wait;
  return r;
}

std::string tooManyText(std::int64_t wait) {
  return "Too many wrong passwords for this account or from this address. Try again " +
         retryText(wait) + ".";
}

HttpResponse signin(ServiceContext& context, const HttpRequest& request, const Params& fields) {
  std::string token = cookieValue(request.cookie, kSigninCookie).value_or("");
  std::string name = firstParam(fields, "user").value_or("");
  // The token must be in both the sign-in cookie and the form's hidden field, and the two must
  // match. The name is kept so the form comes back filled in.
  if (!plausibleToken(token) || !sameToken(firstParam(fields, "csrf").value_or(""), token)) {
    return signinForm(context, request, 403,
                      "The form has expired or did not come from this page; please sign in again.",
                      {}, name);
  }
  std::string password = passwordText(firstParam(fields, "pass").value_or(""));
  // The throttle is asked before the password is checked, so a client that must wait gets no
  // answer about the password.
  if (context.throttle) {
    if (std::int64_t wait = context.throttle->secondsToWait(name, request.clientAddress)) {
      return tooManyFailures(wait, signinForm(context, request, 429, tooManyText(wait), {}, name));
    }
  }
  std::optional<Account> account;
  if (std::string why = context.storage.findAccount(name, account); !why.empty()) {
    return storageFailure(why);
  }
  // An unknown name passes a null hash to the check, so it takes the same path and message as a
  // wrong password.
  if (!context.passwords.check(name, password, account ? &account->passwordHash : nullptr)) {
    if (context.throttle) context.throttle->failed(name, request.clientAddress);
    return signinForm(context, request, 401, "Unknown user name or wrong password.", {}, name);
  }
  // A success clears the count for the name; failures are counted for both the name and the client
  // address.
  if (context.throttle) context.throttle->succeeded(name);
  std::string value = randomToken();
  std::int64_t now = currentTime(context);
  // Only the hash of the cookie value is stored. The csrf token is a second, independent random
  // value, and the session ends kSessionSeconds from now.
  WebSession session{sessionIdHash(value), name, randomToken(), now + kSessionSeconds};
  if (value.empty() || session.csrfToken.empty()) return storageFailure("no random bytes");
  if (std::string why = context.storage.addSession(session, now); !why.empty()) {
    return storageFailure(why);
  }
  HttpResponse r = page(303, "Quorvane account", "<p><a href=\"/account\">Continue</a></p>\n");
  r.headers.emplace_back("Location", kAccountPath);
  r.headers.emplace_back("Set-Cookie", cookie(context, kSessionCookie, value, kSessionSeconds));
  // The sign-in token has done its job, so its cookie is dropped.
  r.headers.emplace_back("Set-Cookie", cookie(context, kSigninCookie, "", 0));
  return r;
}

std::optional<std::int64_t> versionNumber(const std::optional<std::string>& text) {
  // A missing or empty value means version 0, the current list.
  if (!text || text->empty()) return std::int64_t{0};
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // Only plain decimal digits pass: "12a", "-1", "+5" and values past int64 give none. Example:
  // "3" gives 3.
  if (ec != std::errc() || end != text->data() + text->size() || value < 0) return std::nullopt;
  return value;
}

HttpResponse restore(ServiceContext& context, const WebSession& session, const Params& fields) {
  std::optional<std::int64_t> number = versionNumber(firstParam(fields, "version"));
  // Version 0 is the current list and cannot be restored onto itself.
  if (!number || *number == 0) {
    return accountView(context, session, 400, {}, "Choose a version of the history to restore.");
  }
  WriteResult result = WriteResult::NoAccount;
  std::int64_t listTime = 0;
  // rerenderList is handed to storage to rebuild the stored document at the restore time.
  if (std::string why = context.storage.restoreVersion(session.account, *number, currentTime(context),
                                                       rerenderList, result, listTime);
      !why.empty()) {
    return storageFailure(why);
  }
  if (result == WriteResult::NoVersion) {
    return accountView(context, session, 404, {},
                       "There is no version " + std::to_string(*number) + " in the history.");
  }
  // Any result other than Done or NoVersion is taken to mean the account is gone.
  if (result != WriteResult::Done) return accountView(context, session, 404, {}, "The account no longer exists.");
  return seeOther("restored");
}

HttpResponse import(ServiceContext& context, const WebSession& session, const Params& fields) {
  std::string file = firstParam(fields, "file").value_or("");
  if (file.empty()) return accountView(context, session, 400, {}, "Choose a bookmarks HTML file to import.");
  exchange::UniqueXmlDoc doc;
  // The HTML becomes an exchange document first; its problem text is shown to the user as it
  // stands.
  if (std::string problem = importBookmarksHtml(file, doc); !problem.empty()) {
    return accountView(context, session, 400, {}, problem);
  }
  ListDocument list;
  // Parsing the text again as a ListDocument rejects documents the list format cannot hold and
  // gives the item count.
  if (std::string problem = ListDocument::parse(exchange::documentToText(doc.get()), list);
      !problem.empty()) {
    return accountView(context, session, 400, {}, "The file cannot be stored as a list: " + problem);
  }
  // Example: with maxListItems 5000, a file of 5001 folders, bookmarks and separators is refused
  // with 413.
  if (list.items() > context.maxListItems) {
    return accountView(context, session, 413, {},
                       "The file has " + std::to_string(list.items()) +
                           " folders, bookmarks and separators; this service stores at most " +
                           std::to_string(context.maxListItems) + ".");
  }
  // putList needs the account's password hash, so the account is read first.
  std::optional<Account> account;
  if (std::string why = context.storage.findAccount(session.account, account); !why.empty()) {
    return storageFailure(why);
  }
  if (!account) return accountView(context, session, 404, {}, "The account no longer exists.");
  WriteResult result = WriteResult::NoAccount;
  std::int64_t listTime = 0;
  // The render callback builds the stored text with the time storage chooses.
  if (std::string why = context.storage.putList(
          session.account, account->passwordHash, currentTime(context), std::nullopt, list.items(),
          [&list](std::int64_t time) { return list.render(time); }, result, listTime);
      !why.empty()) {
    return storageFailure(why);
  }
  // Any result other than Done means the write did not take place, reported as a change made in
  // the meantime.
  if (result != WriteResult::Done) {
    return accountView(context, session, 409, {}, "The account changed meanwhile; please try again.");
  }
  return seeOther("imported");
}

HttpResponse changePassword(ServiceContext& context, const HttpRequest& request,
                            const WebSession& session, const Params& fields) {
  const std::string& name = session.account;
  // Uses the same throttle as sign-in, keyed by the account name and the client address, so wrong
  // current passwords here count against sign-in too.
  if (context.throttle) {
    if (std::int64_t wait = context.throttle->secondsToWait(name, request.clientAddress)) {
      return tooManyFailures(wait, accountView(context, session, 429, {}, tooManyText(wait)));
    }
  }
  std::optional<Account> account;
  if (std::string why = context.storage.findAccount(name, account); !why.empty()) {
    return storageFailure(why);
  }
  std::string current = passwordText(firstParam(fields, "current").value_or(""));
  if (!context.passwords.check(name, current, account ? &account->passwordHash : nullptr)) {
    if (context.throttle) context.throttle->failed(name, request.clientAddress);
    return accountView(context, session, 403, {}, "The current password is wrong.");
  }
  // The count is cleared as soon as the current password is right, even if the new one is then
  // refused.
  if (context.throttle) context.throttle->succeeded(name);
  std::string fresh = passwordText(firstParam(fields, "new").value_or(""));
  std::string again = passwordText(firstParam(fields, "new2").value_or(""));
  // Both new fields must pass newPasswordProblem before anything is hashed or stored.
  if (std::string problem = newPasswordProblem(fresh, again); !problem.empty()) {
    return accountView(context, session, 400, {}, problem);
  }
  std::string hash;
  if (std::string why = context.passwords.hash(fresh, hash); !why.empty()) return storageFailure(why);
  bool changed = false;
  if (std::string why = context.storage.setPassword(name, hash, changed); !why.empty()) {
    return storageFailure(why);
  }
  // changed stays false when no account row was updated.
  if (!changed) return accountView(context, session, 404, {}, "The account no longer exists.");
  // Whoever signed in with the old password is signed out.
  if (std::string why = context.storage.removeOtherSessions(name, session.idHash); !why.empty()) {
    return storageFailure(why);
  }
  return seeOther("password");
}

HttpResponse download(ServiceContext& context, const WebSession& session, const Target& target) {
  // A missing version means 0, the current list, as for the link on the view.
  std::optional<std::int64_t> number = versionNumber(firstParam(target.params, "version"));
  if (!number) return accountView(context, session, 400, {}, "There is no such version.");
  bool found = false;
  std::optional<std::string> document;
  if (std::string why = context.storage.readVersion(session.account, *number, found, document);
      !why.empty()) {
    return storageFailure(why);
  }
  if (!found) {
    return accountView(context, session, 404, {},
                       "There is no version " + std::to_string(*number) + " in the history.");
  }
  // A found version without a document is exported as an empty list.
  exchange::UniqueXmlDoc doc = document ? exchange::parseDocumentText(*document) : exchange::newDocument();
  if (!doc) {
    HttpResponse r = accountView(context, session, 500, {}, "This version cannot be read.");
    r.logNote = "stored document does not parse";
    return r;
  }
  // page supplies the headers; the body is then replaced by the export, and the HTML content type
  // stays.
  HttpResponse r = page(200, "", "");
  r.body = exportBookmarksHtml(doc.get());
  // Example: version 3 is saved as bookmarks-version-3.html; version 0 as bookmarks.html.
  std::string file = *number == 0 ? "bookmarks.html" : "bookmarks-version-" + std::to_string(*number) + ".html";
  r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + file + "\"");
  return r;
}

// Declared here so that accountPage, outside this namespace, can hand POSTs on; it is defined
// below.
HttpResponse postAnswer(ServiceContext& context, const HttpRequest& request,
                        const std::optional<WebSession>& session, const std::string& expired);

}  // namespace

// A 32-byte BLAKE2b digest of the cookie value as 64 hex characters; storage keys sessions by
// this. It is empty if libsodium cannot start.
std::string sessionIdHash(const std::string& value) {
  if (sodium_init() < 0) return {};
  unsigned char digest[32];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(value.data()),
                     value.size(), nullptr, 0);
  char hex[2 * sizeof digest + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

// Finds the first "name=value" pair of a Cookie header that matches the name exactly. Example:
// "a=1; sid=ff" with "sid" gives "ff"; pairs without "=" are skipped.
std::optional<std::string> cookieValue(const std::string& header, const std::string& name) {
  std::string_view rest = header;
  while (!rest.empty()) {
    std::size_t end = rest.find(';');
    std::string_view pair = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
      return std::string(pair.substr(equals + 1));
    }
  }
  return std::nullopt;
}

HttpResponse accountPage(ServiceContext& context, const HttpRequest& request, const Target& target) {
  // The signed-in session, if the request carries a live one.
  std::optional<WebSession> session;
  std::string value = cookieValue(request.cookie, kSessionCookie).value_or("");
  // Only values of the token's shape reach storage. findSession is given the current time, and
  // session stays empty when no session is found.
  if (plausibleToken(value)) {
    if (std::string why = context.storage.findSession(sessionIdHash(value), currentTime(context), session);
        !why.empty()) {
      return storageFailure(why);
    }
  }
  // Any session cookie that was sent leads to this message, but it is shown only when no session
  // was found for it.
  const std::string expired = value.empty() ? "" : "Your session has expired; please sign in again.";

  // The download path is checked before the method split, because it answers only GET.
  if (target.path == kAccountDownloadPath) {
    if (request.method != "GET") return page(405, "Quorvane account", "<p>Use GET.</p>\n");
    if (!session) return signinForm(context, request, 401, expired.empty() ? "Please sign in first." : expired);
    return download(context, *session, target);
  }
  if (request.method == "GET") {
    std::string done = doneText(firstParam(target.params, "done").value_or(""));
    // Signed out, a done note such as "You have signed out." shows above the sign-in form.
    if (!session) return signinForm(context, request, 200, {}, done);
    return accountView(context, *session, 200, done);
  }
  if (request.method != "POST") return page(405, "Quorvane account", "<p>Use GET or POST.</p>\n");

  return postAnswer(context, request, session, expired);
}

namespace {

HttpResponse postAnswer(ServiceContext& context, const HttpRequest& request,
                        const std::optional<WebSession>& session, const std::string& expired) {
  Params fields;
  // A body that cannot be parsed for its content type is refused before any action is looked at.
  if (!parseFormBody(request.contentType, request.body, fields)) {
    return page(400, "Quorvane account", "<p class=\"error\">The form did not arrive readable.</p>\n");
  }
  std::string action = firstParam(fields, "action").value_or("");
  // Sign-in needs no session and has its own token check, so it comes before both session checks.
  if (action == "signin") return signin(context, request, fields);
  if (!session) return signinForm(context, request, 401, expired.empty() ? "Please sign in first." : expired);
  // Every later action, including an unknown one, needs the session's csrf token.
  if (!sameToken(firstParam(fields, "csrf").value_or(""), session->csrfToken)) {
    return accountView(context, *session, 403, {},
                       "The form did not come from this page or has expired; nothing was changed. "
                       "Please try again.");
  }
  if (action == "signout") {
    // The stored session is removed first; only then is the cookie cleared, with Max-Age 0.
    if (std::string why = context.storage.removeSession(session->idHash); !why.empty()) {
      return storageFailure(why);
    }
    HttpResponse r = seeOther("signedout");
    r.headers.emplace_back("Set-Cookie", cookie(context, kSessionCookie, "", 0));
    return r;
  }
  if (action == "restore") return restore(context, *session, fields);
  if (action == "import") return import(context, *session, fields);
  if (action == "password") return changePassword(context, request, *session, fields);
  return accountView(context, *session, 400, {}, "Unknown action.");
}

}  // namespace

}  // namespace service
