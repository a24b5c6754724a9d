// The agreed-state record: proof, kept beside the cache, that the local list
// a run was given equals the cache's list. A later run given a text that
// differs at most in its root's time stamp, while the cache file is still
// the one the record names, knows the answer a "skip" would lead to (nothing
// to send, nothing to apply, nothing to write) without parsing either list.
//
// File "bookmarksagreed_" + application name + ".txt" in the data folder,
// ASCII lines "key=value":
//   version=1
//   local=<digestWithoutRootTimestamp of the local text, 64 hex digits>
//   account=<digest of server, port and user name>
//   cache=<size> <write time> <change time> <file number> of the cache file
//   time=<the cache's time stamp, as seconds since the epoch>
// Written whole-or-old after the cache it names, removed before any run that
// may write the cache: a record is never older than the cache it vouches for.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace corvex {

class ClientApp;

struct AgreedState {
  std::string localDigest;
  std::string accountDigest;
  std::string cacheIdentity;
  std::time_t listTime = 0;
};

std::filesystem::path agreedStatePath(const ClientApp& app);

// The identity of the account a run talks to.
std::string accountDigest(const ClientApp& app);

// The cache file's size, times and number as one text; empty when it cannot
// be looked at.
std::string cacheFileIdentity(const std::filesystem::path& cachePath);

// The record, when the file is there and whole.
std::optional<AgreedState> readAgreedState(const std::filesystem::path& path);

// Whole-or-old; false when it could not be written (the next run then does
// the whole work).
bool writeAgreedState(const std::filesystem::path& path, const AgreedState& state);

// Removes the record; true when none is there afterwards.
bool forgetAgreedState(const std::filesystem::path& path);

}  // namespace corvex
