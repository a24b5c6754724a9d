/*
 * Converts between a Favorites folder on disk and the list notation. sortedTree walks the folder
 * recursively, renders each entry with the notation helpers and sorts each level. writeItems walks
 * a parsed list document and creates folders and shortcut files through HostComputer. Reading a
 * shortcut back depends on the "URL=" line that writeShortcut writes.
 */
#include "tests/support/favorites_tree.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "exchange/document.h"

namespace testsupport {
namespace {

using exchange::testing::Shown;

// The URL line of a shortcut file as writeShortcut writes it.
std::string shortcutUrl(const std::filesystem::path& file) {
  // Reads line by line and drops a trailing carriage return, because writeShortcut ends its lines
  // with \r\n. The rest of the first line starting with "URL=" is the result. A file with no such
  // line, or one that cannot be opened, gives an empty string.
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("URL=", 0) == 0) return line.substr(4);
  }
  return "";
}

// At least one character must come before ".url", so a file named just ".url" counts as an other
// file. The comparison is case-sensitive, so "a.URL" is not a shortcut.
bool isShortcut(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".url") == 0;
}

// Sorted as sortedList sorts: by name, then by what is written.
std::string sortedTree(const std::filesystem::path& folder, Shown shown) {
  // Entries are collected as (sort key, rendered text) pairs. Iterator errors go into ec instead
  // of throwing, so a missing or unreadable folder renders as an empty string.
  std::vector<std::pair<std::string, std::string>> items;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string fileName = entry.path().filename().string();
    if (entry.is_directory(ec)) {
      const std::string inner = sortedTree(entry.path(), shown);
      // An empty folder renders as "Name:[ ]" and a filled one as "Name:[ a b ]". The inner items
      // are already sorted by the recursive call.
      items.emplace_back(fileName, exchange::testing::notationName(fileName) +
                                       (inner.empty() ? ":[ ]" : ":[ " + inner + " ]"));
    } else if (isShortcut(entry.path())) {
      // A shortcut's sort key is its name without ".url", so "Daily.url" sorts as "Daily", next to
      // a folder with the same name.
      const std::string name = fileName.substr(0, fileName.size() - 4);
      std::string item = exchange::testing::notationName(name);
      if (shown == Shown::Links)
        item += "=" + exchange::testing::notationText(shortcutUrl(entry.path()));
      items.emplace_back(name, item);
    } else {
      items.emplace_back(fileName, "?" + exchange::testing::notationName(fileName));
    }
  }
  // Pairs sort by key and then by rendered text. A folder "News" and a shortcut "News.url"
  // therefore come out in the order of their rendered forms.
  std::sort(items.begin(), items.end());
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : " ") + item.second;
  return out;
}

// below is the slash-terminated path of the enclosing folder: with below "News/" and the name
// "Daily", the path is "News/Daily". The walk stops at the first item that files cannot represent,
// and what was written before stays on disk.
bool writeItems(const HostComputer& pc, const xmlNode* container, const std::string& below) {
  for (const xmlNode* item = container->children; item; item = item->next) {
    // Text and other non-element nodes between items are skipped.
    if (item->type != XML_ELEMENT_NODE) continue;
    const std::optional<std::string> name = exchange::childText(item, exchange::kNameElement);
    if (!name || name->empty() || name->find('/') != std::string::npos ||
        exchange::attribute(item, exchange::kOrderAttribute) ||
        exchange::childText(item, exchange::kDescriptionElement)) {
      return false;
    }
    const std::string path = below + *name;
    if (exchange::isElement(item, exchange::kFolderElement)) {
      // The folder is created even when it has no children element, so an empty folder still
      // appears in the tree.
      std::filesystem::create_directories(pc.favorites() / path);
      const xmlNode* children = exchange::firstChildElement(item, exchange::kChildrenElement);
      if (children && !writeItems(pc, children, path + "/")) return false;
    } else if (exchange::isElement(item, exchange::kBookmarkElement)) {
      pc.writeShortcut(path, exchange::childText(item, exchange::kLinkElement)
                                 .value_or("http://" + *name + ".example/"));
    } else {
      // Any other kind of element, such as a separator, cannot be held as a file.
      return false;
    }
  }
  return true;
}

}  // namespace

std::string favoritesTree(const std::filesystem::path& folder, Shown shown) {
  return sortedTree(folder, shown);
}

bool writeFavorites(const HostComputer& pc, const std::string& notation) {
  const exchange::UniqueXmlNode list = exchange::testing::parseList(notation);
  // Notation that fails to parse gives a null list, and false is returned before anything is
  // written.
  return list && writeItems(pc, list.get(), "");
}

}  // namespace testsupport
