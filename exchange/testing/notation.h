// A short notation for bookmark lists, for tests and benchmarks:
//
//   a#0=http://a/~note  f#1:[ b c ]  g:!  |  *
//
// Items are separated by white space. A bookmark is its name followed by
// optional "#order" (the attribute text as it stands, so "#07" and "#7abc"
// are possible), "=link" and "~description". A folder is written the same way
// and ends in ":[" (its `children` follow, closed by a lone "]") or in ":!"
// (a folder without a `children` element). "|" is a separator ("|#3" with an
// order); "?kind" is an empty element of any other kind. The name "*" stands for an item without a
// `name` element. Unquoted, names, links and descriptions hold no white space
// and none of "#=~[]|"; names no ":" either (links may: "a=http://a.example/").
// Any of them may be written in double quotes, inside which everything is
// taken as it stands but \" and \\ (a quote, a backslash):
//
//   "Lark Fen"=http://lark.example/  "My Site":[ "say \"hi\"" ]  "*"
//
// describeList and sortedList quote what would not read back otherwise.
#pragma once

#include <libxml/tree.h>

#include <string>

#include "exchange/xml_owners.h"

namespace exchange::testing {

// A `bookmarks` root (belonging to no document) holding the items, or null
// when the notation is malformed.
UniqueXmlNode parseList(const std::string& notation);

// The notation of a container's items; elements of other kinds appear as
// "?name". The `order` of every item is shown when present.
std::string describeList(const xmlNode* container);

// A whole exchange document text (XML declaration, document type
// declaration, root `bookmarks` with the given attribute text, e.g.
// `type="full"`) holding the notation's items; empty when the notation is
// malformed.
std::string documentText(const std::string& notation, const std::string& rootAttributes = "");

// documentText with what a reader's list always holds filled in: an "order"
// on every item that has none (counted in document order from 0) and a link
// on every bookmark that has none ("http://" + name + ".example/").
std::string completeDocumentText(const std::string& notation,
                                 const std::string& rootAttributes = "");

// documentText with a link on every bookmark that has none, as
// completeDocumentText gives it, and no order added.
std::string linkedDocumentText(const std::string& notation, const std::string& rootAttributes = "");

// A name, and a link, order or description, as the notation writes it: as it
// is, or in quotes when it would not read back otherwise.
std::string notationName(const std::string& name);
std::string notationText(const std::string& text);

// What sortedList shows of each item.
enum class Shown { Names, Links };

// The list of a document text in the notation with each level sorted by name
// (the order a file system lists a folder in does not matter; equal names by
// what is written), names only or with links; "<no list>" when the text has
// no `bookmarks` root.
std::string sortedList(const std::string& documentText, Shown shown = Shown::Names);

// A notation written as sortedList writes the same items; "<bad notation>"
// when it is malformed.
std::string sortedNotation(const std::string& notation, Shown shown = Shown::Names);

}  // namespace exchange::testing
