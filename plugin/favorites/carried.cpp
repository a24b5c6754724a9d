/*
 * Decides whether one Favorites entry can become a document item, and records what a read carried.
 * carriedName derives the item name and tests the entry against the header's limits, giving the
 * first reason that fails. ReadSet maps each carried path, by its native string, to its kind, size
 * and write time; holds() compares that record with what is on disk now, and toText and fromText
 * keep the map between runs.
 */
#include "plugin/favorites/carried.h"

#include <cstdlib>

#include "platform/codepage.h"
#include "plugin/favorites/item_nodes.h"

namespace favorites {

CarriedName carriedName(const platform::DirectoryEntry& entry, size_t folderLength) {
  CarriedName carried;
  const std::u16string name = platform::pathToUtf16(entry.name);
  // A shortcut loses everything from its last dot: "News.url" gives "News", "a.b.url" gives "a.b";
  // a name with no dot stays whole, since rfind's npos keeps the full length.
  carried.itemName = entry.directory ? name : name.substr(0, name.rfind(u'.'));
  if (!platform::nameIsText(entry.name)) {
    carried.leftOut = "the name is not text in any character set this system reads";
  } else if (!isSafeItemName(carried.itemName)) {
    carried.leftOut = "the name cannot be given to a " + std::string(entry.directory ? "folder" : "bookmark");
  } else if (folderLength + 1 + name.size() > (entry.directory ? kMaxFolderPath : kMaxFilePath)) {
    carried.leftOut = "the path is longer than the system allows";
  } else if (!entry.directory && entry.size > kMaxShortcutFileSize) {
    // The shift turns the byte limit into whole MiB for the message, here 4.
    carried.leftOut = "the file is larger than " + std::to_string(kMaxShortcutFileSize >> 20) +
                      " MiB, too large for a shortcut";
  }
  return carried;
}

void ReadSet::add(const std::filesystem::path& relative, const platform::DirectoryEntry& entry) {
  items_[relative.native()] = Identity{entry.directory, entry.size, entry.writeTime};
}

bool ReadSet::holds(const std::filesystem::path& relative, const platform::DirectoryEntry& entry) const {
  const auto found = items_.find(relative.native());
  if (found == items_.end() || found->second.folder != entry.directory) return false;
  if (entry.directory) return true;
  return found->second.size == entry.size && found->second.writeTime == entry.writeTime;
}

std::string ReadSet::toText() const {
  std::string text;
  for (const auto& [path, identity] : items_) {
    text += identity.folder ? "D " : "F ";
    text += std::to_string(identity.size) + " " + std::to_string(identity.writeTime) + " " +
            std::to_string(path.size()) + " " + path + "\n";
  }
  return text;
}

bool ReadSet::fromText(const std::string& text) {
  // Parsed into a local map and assigned only at the end, so text that fails anywhere leaves the
  // set as it was; empty text succeeds with an empty set.
  std::map<std::string, Identity> items;
  const char* at = text.c_str();
  const char* end = at + text.size();
  while (at < end) {
    Identity identity;
    // A line "F 120 42 5 a.url\n" gives a file of 120 bytes, write time 42 and the five-byte path
    // "a.url".
    if ((*at != 'D' && *at != 'F') || at + 1 >= end || at[1] != ' ') return false;
    identity.folder = *at == 'D';
    char* next = nullptr;
    identity.size = std::strtoull(at + 2, &next, 10);
    if (next == at + 2 || *next != ' ') return false;
    at = next;
    identity.writeTime = std::strtoll(at + 1, &next, 10);
    if (next == at + 1 || *next != ' ') return false;
    at = next;
    const unsigned long long length = std::strtoull(at + 1, &next, 10);
    // The length is checked against the bytes left before it is added to a pointer, so a huge
    // length fails here instead of wrapping.
    if (next == at + 1 || *next != ' ' || length > static_cast<size_t>(end - next - 1)) return false;
    at = next + 1;
    if (at + length >= end || at[length] != '\n') return false;
    items.emplace(std::string(at, length), identity);
    at += length + 1;
  }
  items_ = std::move(items);
  return true;
}

}  // namespace favorites
