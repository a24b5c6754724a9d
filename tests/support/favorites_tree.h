// A Favorites folder in the list notation of exchange/testing/notation.h:
// folders as folders, shortcut files as bookmarks, so that a test compares a
// computer's Favorites with the service's list, or with what it expects, as
// two trees.
#pragma once

#include <filesystem>
#include <string>

#include "exchange/testing/notation.h"
#include "tests/support/host_session.h"

namespace testsupport {

// The folder's contents as sortedList shows a list: each level sorted, a
// folder "News:[ Daily ]", a shortcut file by its name without ".url" (with
// "=" and the URL it holds when links are shown), any other file as "?" and
// its whole name. The tree of a Favorites folder equals the sortedList of a
// document holding the same folders and bookmarks.
std::string favoritesTree(const std::filesystem::path& folder,
                          exchange::testing::Shown shown = exchange::testing::Shown::Names);
inline std::string favoritesTree(const HostComputer& pc,
                                 exchange::testing::Shown shown = exchange::testing::Shown::Names) {
  return favoritesTree(pc.favorites(), shown);
}

// Creates the notation's folders and bookmarks below the computer's
// Favorites folder, a bookmark as a shortcut file (writeShortcut) with its
// link, or "http://" + name + ".example/" when it has none. False, with
// nothing or part written, for what a Favorites folder cannot hold in files:
// malformed notation, separators, unnamed items, orders, descriptions, names
// with "/".
bool writeFavorites(const HostComputer& pc, const std::string& notation);

}  // namespace testsupport
