/*
 * Tracks failed logins per account and per client address, and signups per address, all in memory
 * under a mutex. failed counts a failure under both keys, secondsToWait reports the longer of the
 * two locks, and succeeded clears only the account's count. SignupLimit keeps the times of each
 * address's signups within the last hour.
 */
#include "service/throttle.h"

#include <algorithm>
#include <cctype>

#include "platform/text.h"

namespace service {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t secondsUntil(Clock::time_point until, Clock::time_point now) {
  if (until <= now) return 0;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
  // Rounds up: 1500 ms left gives 2 seconds and 1 ms gives 1, so a caller never retries early.
  return (ms + 999) / 1000;
}

// Account names are keyed without regard to ASCII case.
std::string folded(const std::string& name) { return platform::asciiLowered(name); }

}  // namespace

std::int64_t LoginThrottle::secondsToWait(const std::string& account, const std::string& address,
                                          Clock::time_point now) {
  std::lock_guard lock(mutex_);
  std::int64_t wait = 0;
  if (auto it = accounts_.find(folded(account)); it != accounts_.end()) {
    wait = secondsUntil(it->second.lockedUntil, now);
  }
  if (auto it = addresses_.find(address); it != addresses_.end()) {
    wait = std::max(wait, secondsUntil(it->second.lockedUntil, now));
  }
  return wait;
}

void LoginThrottle::count(std::map<std::string, Entry>& table, const std::string& key,
                          Clock::time_point now) {
  // Keeps memory bounded. A new key arriving at a full table first drops entries that are no
  // longer locked and have been idle for kLongestLock; if the table is still full, it is cleared
  // entirely.
  if (table.size() >= kMaxEntries && table.find(key) == table.end()) {
    std::erase_if(table, [now](const auto& item) {
      return item.second.lockedUntil <= now && now - item.second.last >= kLongestLock;
    });
    if (table.size() >= kMaxEntries) table.clear();
  }
  Entry& e = table[key];
  // A quarter of an hour without failures starts the count again.
  if (e.failures > 0 && now - e.last >= kLongestLock && e.lockedUntil <= now) e.failures = 0;
  ++e.failures;
  e.last = now;
  if (e.failures >= kFreeFailures) {
    // The lock doubles with each failure past the free ones: kFirstLock at failure number
    // kFreeFailures, twice that at the next, four times after that, never more than kLongestLock.
    // Doublings stop at 20 so the shift stays small.
    int doublings = std::min(e.failures - kFreeFailures, 20);
    auto lockFor = std::min<Clock::duration>(kFirstLock * (1LL << doublings), kLongestLock);
    e.lockedUntil = now + lockFor;
  }
}

void LoginThrottle::failed(const std::string& account, const std::string& address,
                           Clock::time_point now) {
  std::lock_guard lock(mutex_);
  count(accounts_, folded(account), now);
  count(addresses_, address, now);
}

void LoginThrottle::succeeded(const std::string& account) {
  std::lock_guard lock(mutex_);
  accounts_.erase(folded(account));
}

std::int64_t SignupLimit::take(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto hour = std::chrono::hours(1);
  if (recent_.size() >= kMaxEntries && recent_.find(address) == recent_.end()) {
    std::erase_if(recent_, [&](const auto& item) { return now - item.second.back() >= hour; });
    if (recent_.size() >= kMaxEntries) recent_.clear();
  }
  auto& times = recent_[address];
  while (!times.empty() && now - times.front() >= hour) times.pop_front();
  // A refused signup is not recorded, and the wait lasts until the oldest time leaves the window.
  if (times.size() >= static_cast<std::size_t>(kPerHour)) return secondsUntil(times.front() + hour, now);
  times.push_back(now);
  return 0;
}

std::string retryText(std::int64_t seconds) {
  // 90 gives "in 90 seconds"; 91 gives (91+59)/60 = 2, so "in 2 minutes"; 1 gives "in 1 second".
  if (seconds <= 90) return "in " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
  std::int64_t minutes = (seconds + 59) / 60;
  return "in " + std::to_string(minutes) + " minutes";
}

}  // namespace service
