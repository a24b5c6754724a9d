// Directory listing, wildcard searches and short names.
//
// A listing returns the entries in the order the file system hands them out
// (readdir order), "." and ".." included, as a search for "*.*" does on the
// system the product was written for. Every function that fails sets the
// calling thread's last error (platform/last_error.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/export.h"

namespace platform {

struct DirectoryEntry {
  std::filesystem::path name;  // the last component only
  // The directory attribute. A symbolic link to a directory carries it too
  // (together with symbolicLink), as a directory reparse point does.
  bool directory = false;
  // A symbolic link (a reparse point); directory tells what it leads to.
  bool symbolicLink = false;
  // Neither a regular file nor a directory (a pipe, socket or device, or a
  // link to one, or a dangling link).
  bool special = false;
  // Of the entry itself (a link's own, not its target's): the size in bytes
  // and the last write time in nanoseconds since the epoch. Together they
  // tell whether a file changed since it was listed before.
  uint64_t size = 0;
  int64_t writeTime = 0;
  // The time the entry itself last changed in any way (its data, its name,
  // its attributes), in nanoseconds since the epoch, and the number that
  // tells the file apart from any other on its volume. Unlike the write time
  // no program can set the change time back, and a file replaced by another
  // of the same size and write time has another number: with both, a listing
  // tells any change of an entry that happened before its times.
  int64_t changeTime = 0;
  uint64_t fileId = 0;
};

// Lists the directory. False (and *entries unchanged) when it cannot be
// opened or read; the last error tells why (kPathNotFound for a missing one,
// kAccessDenied, ...).
PLATFORM_API bool listDirectory(const std::filesystem::path& dir,
                                std::vector<DirectoryEntry>* entries);

// The entry at the path itself (a link's own attributes), as a listing of
// its folder would give it. False when nothing is there (kFileNotFound) or it
// cannot be looked at.
PLATFORM_API bool describePath(const std::filesystem::path& path, DirectoryEntry* entry);

// How long, in nanoseconds, after a change of an entry another change may
// leave all its times as they were: the resolution of the coarsest file
// system the product meets (2 s; FAT's write times). The stand-in takes
// QUORVANE_FILE_TIME_RESOLUTION_MS instead when it is set (tests that want
// many runs to count as settled; this machine's file times move every few
// milliseconds).
PLATFORM_API int64_t fileTimeResolution();

// Matches a name against a wildcard pattern: "*" any run of characters, "?"
// one character, ASCII letters compared without case, and "*.*" matches
// every name, as the system's file search does.
PLATFORM_API bool wildcardMatch(const std::string& pattern, const std::string& name);

// A file search: the pattern may hold wildcards in its last component only.
// Fills *matches (when given) with the matching names of the pattern's folder,
// in listing order, "." and ".." left out, without size and write time. False, with kFileNotFound, when
// nothing matches, or with the listing's error when the folder cannot be read.
PLATFORM_API bool findMatches(const std::filesystem::path& pattern,
                              std::vector<DirectoryEntry>* matches = nullptr);

// The last component of the 8.3 short form of an existing path. This file
// system has no short names: the answer is always empty.
PLATFORM_API std::u16string shortName(const std::filesystem::path& path);

}  // namespace platform
