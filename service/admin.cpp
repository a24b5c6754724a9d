/*
 * Administration operations over Storage: adding, deleting and listing users, changing a password,
 * exporting a user's list, printing its history and making an old version current. Each function
 * returns an error message, or an empty string on success, and hands any result back through an
 * out parameter. A new password is normalised with passwordText and checked by newAccountProblem,
 * the same check the sign-up page uses, before it is hashed, and only the hash reaches storage.
 * Storage failures are returned as given, while outcomes such as no account or no such version are
 * turned into messages that name the user.
 */
#include "service/admin.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "exchange/timestamp.h"
#include "service/documents.h"
#include "service/passwords.h"
#include "service/signup_page.h"

namespace service {

// The normalised password is passed twice, as both the entry and its confirmation, so the sign-up
// check can only fail on the name or the password itself. A storage error and an existing name are
// reported separately: the first comes back through the returned string, the second through
// created staying false.
std::string addUser(Storage& storage, const std::string& name, const std::string& password,
                    std::int64_t now) {
  const std::string text = passwordText(password);
  if (std::string problem = newAccountProblem(name, text, text); !problem.empty()) {
    return problem;
  }
  std::string hash;
  if (std::string error = hashPassword(text, hash); !error.empty()) return error;
  bool created = false;
  if (std::string error = storage.addAccount(name, hash, now, created); !error.empty()) {
    return error;
  }
  if (!created) return "the user " + name + " exists already (names are compared without regard to case)";
  return {};
}

// An empty result means the account was removed. A name that matches no account gives a message,
// not an error from storage.
std::string deleteUser(Storage& storage, const std::string& name) {
  bool removed = false;
  if (std::string error = storage.removeAccount(name, removed); !error.empty()) return error;
  if (!removed) return "there is no user " + name;
  return {};
}

// The lookup before hashing reports a missing user without the cost of a hash. The changed flag is
// checked as well, so an account that disappears between the lookup and setPassword still gives
// the same "no user" message.
std::string changePassword(Storage& storage, const std::string& name, const std::string& password) {
  const std::string text = passwordText(password);
  if (std::string problem = newAccountProblem(name, text, text); !problem.empty()) return problem;
  std::optional<Account> account;
  if (std::string error = storage.findAccount(name, account); !error.empty()) return error;
  if (!account) return "there is no user " + name;
  std::string hash;
  if (std::string error = hashPassword(text, hash); !error.empty()) return error;
  bool changed = false;
  if (std::string error = storage.setPassword(name, hash, changed); !error.empty()) return error;
  if (!changed) return "there is no user " + name;
  return {};
}

// An account that has never stored a document exports an empty list stamped with its listTime, so
// the caller always receives a document.
std::string exportList(Storage& storage, const std::string& name, std::string& document) {
  std::optional<Account> account;
  if (std::string error = storage.findAccount(name, account); !error.empty()) return error;
  if (!account) return "there is no user " + name;
  document = account->document ? *account->document : emptyListDocument(account->listTime);
  return {};
}

}  // namespace service

namespace service {
namespace {

std::string stampText(std::int64_t listTime) {
  return exchange::formatTimestamp(static_cast<std::time_t>(listTime));
}

// Fixed-width columns of 8, 19, 9 and 12 characters line each row up under the heading written by
// showHistory. For example, version "2" with 5 items and 812 bytes gives "       2  <stamp>
// 5           812".
std::string row(const std::string& number, const ListVersion& v) {
  char line[128];
  std::snprintf(line, sizeof line, "%8s  %-19s  %9lld  %12lld\n", number.c_str(),
                stampText(v.listTime).c_str(), static_cast<long long>(v.items),
                static_cast<long long>(v.bytes));
  return line;
}

}  // namespace

// Storage leaves current empty when the name matches no account, so that case is the "no user"
// message. The versions follow in the order listHistory returns them.
std::string showHistory(Storage& storage, const std::string& name, std::string& table) {
  std::optional<ListVersion> current;
  std::vector<ListVersion> versions;
  if (std::string error = storage.listHistory(name, current, versions); !error.empty()) {
    return error;
  }
  if (!current) return "there is no user " + name;
  table = " version  time stamp               items         bytes\n";
  table += row("current", *current);
  for (const ListVersion& v : versions) table += row(std::to_string(v.number), v);
  if (versions.empty()) {
    table += "No earlier versions are kept.\n";
  } else {
    table += "Make a version the current list with: quorvane-service restore " + name + " NUMBER\n";
  }
  return {};
}

// The name column is 64 characters wide. The closing count is singular only for exactly one
// account: "1 account", but "0 accounts".
std::string listUsers(Storage& storage, std::string& table) {
  std::vector<AccountSummary> accounts;
  if (std::string error = storage.listAccounts(accounts); !error.empty()) return error;
  table = "name                                                                  items  last change\n";
  for (const AccountSummary& a : accounts) {
    char line[160];
    std::snprintf(line, sizeof line, "%-64s  %9lld  %s\n", a.name.c_str(),
                  static_cast<long long>(a.items), stampText(a.listTime).c_str());
    table += line;
  }
  table += std::to_string(accounts.size()) + (accounts.size() == 1 ? " account\n" : " accounts\n");
  return {};
}

// The number must be the whole string, parsed as a decimal of at least 1. "2" is accepted, while
// "2x" (unparsed rest), "" and "+2" (from_chars fails), "0" and "-1" (below 1) are rejected before
// storage is touched. rerenderList is passed through to restoreVersion. The reported time stamp is
// the listTime that storage returns for the restored list.
std::string restoreList(Storage& storage, const std::string& name, const std::string& number,
                        std::int64_t now, std::string& message) {
  std::int64_t wanted = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), wanted);
  if (ec != std::errc() || end != number.data() + number.size() || wanted < 1) {
    return "the version number must be a whole number from 1 on, not \"" + number + "\"";
  }
  WriteResult result = WriteResult::NoAccount;
  std::int64_t listTime = 0;
  if (std::string error = storage.restoreVersion(name, wanted, now, rerenderList, result, listTime);
      !error.empty()) {
    return error;
  }
  if (result == WriteResult::NoAccount) return "there is no user " + name;
  if (result == WriteResult::NoVersion) {
    return "the user " + name + " has no version " + number + " (quorvane-service history " + name +
           " lists them)";
  }
  message = "Version " + number + " of " + name + " is the current list now, time stamp " +
            stampText(listTime) +
            "; the list it replaced is kept as the newest version. Each computer receives it "
            "at its next synchronisation.\n";
  return {};
}

}  // namespace service
