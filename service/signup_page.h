// The sign-up page that the plug-in opens in the browser:
// "/registration.jsp?action=Navigation&param=0" shows the form, a POST of it
// creates the account.
#pragma once

#include <string>

#include "service/handler.h"
#include "service/query.h"

namespace service {

inline constexpr const char* kSignupPath = "/registration.jsp";

// The form, with the reason of a refused attempt (empty for none) and the
// name typed before.
HttpResponse signupForm(const std::string& reason, const std::string& name);

// Handles the posted form fields "user", "pass" and "pass2".
HttpResponse signup(ServiceContext& context, const HttpRequest& request, const Params& fields);

// Why a new account with these fields cannot be made, or the empty text.
// `password` is UTF-8 (passwordText). A name is printable ASCII without "&"
// (the engine writes it unescaped into its query, where "&" ends it, and
// sends its own code page while a browser sends UTF-8), without white space
// at either end, at most 64 characters. A password has 8 to 128
// characters, any but control characters.
std::string newAccountProblem(const std::string& name, const std::string& password,
                              const std::string& again);

// Why a new password (typed twice) cannot be taken, or the empty text: the
// password part of newAccountProblem.
std::string newPasswordProblem(const std::string& password, const std::string& again);

std::string htmlEscape(const std::string& text);

}  // namespace service
