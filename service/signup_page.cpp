/*
 * Builds the sign-up HTML pages and turns a posted form into a new account. signup() reads the
 * user, pass and pass2 fields and checks them with newAccountProblem, which ends in
 * newPasswordProblem. It then runs the storage lookup, the optional per-address limit, the
 * password hasher and the storage insert, in that order. A refused attempt gets signupForm again,
 * a failure gets a 503 page with the error kept in logNote, and success gets a confirmation page.
 * Text the client typed goes through htmlEscape before it reaches a page.
 */
#include "service/signup_page.h"

#include <ctime>

#include "service/passwords.h"

namespace service {
namespace {

// Measured in bytes. Any name that passes every rule is plain ASCII, so for such a name this is
// also its character count.
constexpr std::size_t kMaxNameBytes = 64;
// Both password bounds are compared with characterCount, not with the byte size of the UTF-8 text.
constexpr std::size_t kMinPasswordCharacters = 8;
constexpr std::size_t kMaxPasswordCharacters = 128;

const char* const kPageStart =
    "<!DOCTYPE html>\n"
    "<html><head><meta charset=\"utf-8\"><title>Quorvane sign-up</title></head>\n"
    "<body>\n";
const char* const kPageEnd = "</body></html>\n";

// Every page shares the fixed head and tail. The content is inserted as given, so callers escape
// what they put into it.
HttpResponse page(int status, const std::string& content) {
  return {status, "text/html; charset=utf-8", kPageStart + content + kPageEnd};
}

// Accepts only bytes 0x20 to 0x7e. Every byte of a multi-byte UTF-8 character is 0x80 or above, so
// any non-ASCII letter fails.
bool plainAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7f) return false;
  }
  return true;
}

// Unlike plainAscii, this lets bytes from 0x80 up through, so UTF-8 letters pass. Tab (0x09),
// newline and DEL (0x7f) fail.
bool noControlCharacters(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// Uses the context's clock when one is set, otherwise the system clock in seconds.
std::int64_t currentTime(ServiceContext& context) {
  return context.now ? context.now() : static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace

// The reserve is only a lower bound, because each of the five special characters grows; for
// example a<b becomes a&lt;b. Quotes are escaped as well because the typed name is written inside
// a double-quoted value attribute.
std::string htmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

HttpResponse signupForm(const std::string& reason, const std::string& name) {
  std::string content = "<h1>Create a Quorvane account</h1>\n";
  if (!reason.empty()) content += "<p class=\"error\">" + htmlEscape(reason) + "</p>\n";
  content +=
      "<form method=\"post\" action=\"/registration.jsp\">\n"
      "<p><label>User name <input name=\"user\" value=\"" +
      htmlEscape(name) +
      "\"></label></p>\n"
      "<p><label>Password <input name=\"pass\" type=\"password\"></label></p>\n"
      "<p><label>Password again <input name=\"pass2\" type=\"password\"></label></p>\n"
      "<p><input type=\"submit\" value=\"Create account\"></p>\n"
      "</form>\n";
  // A form with no reason is the plain answer to a GET (200). Any refusal is 400, which signup
  // raises to 429 for the address limit.
  return page(reason.empty() ? 200 : 400, content);
}

std::string newAccountProblem(const std::string& name, const std::string& password,
                              const std::string& again) {
  // Emptiness is checked first, so front() and back() below never run on an empty name.
  if (name.empty() || password.empty() || again.empty()) return "Please fill in all fields.";
  if (password != again) return "The passwords differ.";
  // Checked before the character rule, so a name of 65 bytes of any kind gets the length message.
  if (name.size() > kMaxNameBytes) return "The user name is too long (at most 64 characters).";
  if (!plainAscii(name) || name.find('&') != std::string::npos) {
    return "The user name may hold only ASCII letters, digits, spaces and punctuation other than "
           "&.";
  }
  if (name.front() == ' ' || name.back() == ' ') {
    return "The user name may not begin or end with a space.";
  }
  // The empty and mismatch checks repeat inside newPasswordProblem so that it gives the same
  // answers when called on its own.
  return newPasswordProblem(password, again);
}

std::string newPasswordProblem(const std::string& password, const std::string& again) {
  if (password.empty() || again.empty()) return "Please fill in all fields.";
  if (password != again) return "The passwords differ.";
  if (characterCount(password) < kMinPasswordCharacters) {
    return "The password is too short (at least 8 characters).";
  }
  if (characterCount(password) > kMaxPasswordCharacters) {
    return "The password is too long (at most 128 characters).";
  }
  // Checked after the length bounds, so a too-short password that holds a tab gets the length
  // message.
  if (!noControlCharacters(password)) return "The password may not hold control characters.";
  return {};
}

HttpResponse signup(ServiceContext& context, const HttpRequest& request, const Params& fields) {
  // A missing field becomes empty and is refused as an unfilled field.
  std::string name = firstParam(fields, "user").value_or("");
  // Both copies go through passwordText, since newAccountProblem expects the password in its UTF-8
  // form.
  std::string password = passwordText(firstParam(fields, "pass").value_or(""));
  std::string again = passwordText(firstParam(fields, "pass2").value_or(""));
  if (std::string problem = newAccountProblem(name, password, again); !problem.empty()) {
    return signupForm(problem, name);
  }
  // Checked first so that a taken name costs no slow hash.
  std::optional<Account> existing;
  // The lookup matches the exact name only. A name that differs only in letter case passes here
  // and is refused later by addAccount.
  if (std::string error = context.storage.findAccount(name, existing); !error.empty()) {
    // The storage error goes only to logNote, and the page shows a generic message.
    HttpResponse r = page(503, "<p>The account cannot be created now; please try again later.</p>\n");
    r.logNote = error;
    return r;
  }
  if (existing) return signupForm("The user name is taken.", name);
  // The address limit is consulted only after validation and the exact-name check, and before
  // hashing, so a throttled request costs no hash.
  if (context.signupLimit) {
    // A nonzero result is the wait, which goes into the message and into retryAfter.
    if (std::int64_t wait = context.signupLimit->take(request.clientAddress)) {
      HttpResponse r = signupForm(
          "Too many accounts were created from this address; please try again " + retryText(wait) + ".",
          name);
      r.status = 429;
      r.retryAfter = wait;
      return r;
    }
  }
  std::string hash;
  if (std::string error = context.passwords.hash(password, hash); !error.empty()) {
    HttpResponse r = page(503, "<p>The account cannot be created now; please try again later.</p>\n");
    r.logNote = error;
    return r;
  }
  bool created = false;
  // addAccount can still create nothing, when a name equal ignoring case exists or another sign-up
  // took the name first. Both cases give the taken message.
  if (std::string error = context.storage.addAccount(name, hash, currentTime(context), created);
      !error.empty()) {
    HttpResponse r = page(503, "<p>The account cannot be created now; please try again later.</p>\n");
    r.logNote = error;
    return r;
  }
  if (!created) return signupForm("The user name is taken.", name);
  return page(200, "<h1>Account created</h1>\n<p>The account " + htmlEscape(name) +
                       " has been created. Enter its user name and password in the "
                       "synchronisation options.</p>\n");
}

}  // namespace service
