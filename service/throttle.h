// Slowing down password guessing and mass sign-ups.
//
// LoginThrottle counts failed password checks per account name (compared
// without regard to letter case) and per client address. The first
// kFreeFailures failures in a row cost nothing more than the check itself;
// after that the account or address is locked for a while that doubles with
// every further failure, from one second up to a quarter of an hour. A
// locked request is answered 429 without checking the password, so a lock
// also tells nothing about the password. A success clears the account's
// count (not the address's: logging in to one's own account must not reset
// the guessing of others). An address's count is forgotten a quarter of an
// hour after its last failure.
//
// SignupLimit allows each address a few sign-ups per hour.
//
// Both keep at most kMaxEntries keys each; when full, keys whose lock has
// ended are dropped first, then all of them (memory stays bounded at the
// price of forgetting).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace service {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kFreeFailures = 5;
  static constexpr std::chrono::seconds kFirstLock{1};
  static constexpr std::chrono::seconds kLongestLock{15 * 60};
  static constexpr std::size_t kMaxEntries = 100000;

  // Seconds (rounded up) until a request for the account from the address
  // may be checked; 0 when it may be checked now.
  std::int64_t secondsToWait(const std::string& account, const std::string& address,
                             Clock::time_point now = Clock::now());
  void failed(const std::string& account, const std::string& address,
              Clock::time_point now = Clock::now());
  void succeeded(const std::string& account);

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point last;
    Clock::time_point lockedUntil;
  };
  static void count(std::map<std::string, Entry>& table, const std::string& key,
                    Clock::time_point now);
  std::mutex mutex_;
  std::map<std::string, Entry> accounts_;
  std::map<std::string, Entry> addresses_;
};

class SignupLimit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kPerHour = 5;
  static constexpr std::size_t kMaxEntries = 100000;

  // Takes one sign-up of the address: 0 when allowed, else the seconds
  // until the next one is.
  std::int64_t take(const std::string& address, Clock::time_point now = Clock::now());

 private:
  std::mutex mutex_;
  std::map<std::string, std::deque<Clock::time_point>> recent_;
};

// "in 5 seconds", "in 3 minutes" (rounded up).
std::string retryText(std::int64_t seconds);

}  // namespace service
