// The last read of the Favorites folder, kept in the data folder so that a
// run in which nothing changed does not read every shortcut file again.
//
// A read is kept with a fingerprint of everything it depends on besides the
// shortcut files' bytes: every entry of the folder tree (name, kind, size,
// write time, change time, file number), the stored menu order of every
// folder, the icon files the read looked at (found or not) and the code page.
// A later run whose fingerprint is the same sends the kept document (with
// the time stamp of its own start) instead of reading the folder.
//
// Why a same fingerprint means the same document: any change of a file or
// folder gives it a new change time, and a replaced file a new number, so a
// change is missed only when it came within the file system's time
// resolution of the times already seen. A read is therefore kept only when
// every time in its fingerprint lies more than platform::fileTimeResolution()
// before the read started, and only when the fingerprint taken after the
// read equals the one taken before (the menu orders have no times). Anything
// else, a missing or damaged copy included, means a full read.
//
// Files in the data folder, each written whole-or-old:
//   "favoritesread.xml"  the document text as the reader made it
//   "favoritesread.dat"  "version=1", "fingerprint=<hex>", "document=<size>
//                        <sha-256 hex>", "icons=<count>" and that many lines
//                        "<length> <path>", "readset=<size> <sha-256 hex>",
//                        then the ReadSet's text (plugin/favorites/carried.h)
// The document is written first: a state file always names its document by
// digest, so a pair torn apart by a crash is never taken for a match.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plugin/favorites/carried.h"

namespace favorites {

struct FolderFingerprint {
  // Empty when something could not be looked at.
  std::string tree;    // the folder tree and the menu orders
  std::string digest;  // the tree and the icon files
  int64_t newest = 0;  // the latest write or change time seen, in ns
};

// The fingerprint of the Favorites folder, its menu orders and the given
// icon files.
FolderFingerprint fingerprintFavorites(const std::vector<std::filesystem::path>& iconFiles);

// A kept read whose fingerprint still holds.
struct KeptRead {
  std::string documentText;  // re-stamped with the current time
  std::string readSetText;
  // What the read carried; false when the text does not parse.
  bool readSet(ReadSet* read) const { return read->fromText(readSetText); }
};

// The kept read when nothing it depends on changed; none otherwise.
std::optional<KeptRead> unchangedRead();

// readFavorites, keeping the read when it may be kept (see above) and
// dropping a kept one that no longer matches. The result is readFavorites'.
std::u16string readFavoritesAndKeep(std::string* documentText, ReadSet* read);

// The kept files' paths (in the data folder; empty when it is unknown).
std::filesystem::path keptDocumentPath();
std::filesystem::path keptStatePath();

}  // namespace favorites
