// The account page: "/account" signs a user in with name and password (under
// the same throttling as the protocol) and then shows the current list, the
// versions of its history with restore and download as a bookmarks HTML
// file, the import of such a file as a new version, a change of password
// and signing out. Plain HTML forms; every form carries an anti-forgery
// token.
//
// A session is a random cookie value (HttpOnly, SameSite=Strict, Secure
// under HTTPS) valid for kSessionSeconds from signing in; the storage keeps
// its hash, the account and the token of its forms. The sign-in form's
// token is a second cookie of its own, so that another site cannot sign a
// browser in to an account of its choosing.
//
// Every POST goes to "/account" with a field "action" ("signin", "signout",
// "restore", "import", "password") and the token in "csrf"; a successful one
// is answered 303 to "/account?done=WHAT". Downloads are GET
// "/account/bookmarks.html", with "?version=N" for a kept version.
#pragma once

#include <cstdint>
#include <string>

#include "service/handler.h"
#include "service/query.h"

namespace service {

inline constexpr const char* kAccountPath = "/account";
inline constexpr const char* kAccountDownloadPath = "/account/bookmarks.html";
inline constexpr const char* kSessionCookie = "quorvane_session";
inline constexpr const char* kSigninCookie = "quorvane_signin";
inline constexpr std::int64_t kSessionSeconds = 30 * 60;

HttpResponse accountPage(ServiceContext& context, const HttpRequest& request, const Target& target);

// The stored hash of a session cookie value (BLAKE2b, hexadecimal).
std::string sessionIdHash(const std::string& cookieValue);

// The value of a cookie in a Cookie header, or none.
std::optional<std::string> cookieValue(const std::string& header, const std::string& name);

}  // namespace service
