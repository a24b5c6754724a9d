// The bookmarks HTML file that every browser imports and exports (the
// Netscape bookmark file), to and from the exchange document:
//
//   <!DOCTYPE NETSCAPE-Bookmark-file-1>
//   <META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">
//   <TITLE>Bookmarks</TITLE>
//   <H1>Bookmarks</H1>
//   <DL><p>
//       <DT><H3>News</H3>                          a folder: its name ...
//       <DL><p>                                    ... then its items
//           <DT><A HREF="http://...">Lark</A>      a bookmark
//           <DD>A description                      its description, optional
//       </DL><p>
//       <HR>                                       a separator
//   </DL><p>
//
// The format has no closing tags for DT, DD and p, so parsers nest its
// elements in different ways. Reading therefore does not rely on where the
// HTML parser puts a DL: it walks the tree in document order, where an H3
// starts a folder whose items are those of the next DL, a DL ends where its
// element ends, and an A is a bookmark of the innermost open folder.
#pragma once

#include <libxml/tree.h>

#include <string>
#include <string_view>

#include "exchange/xml_owners.h"

namespace service {

// Folders nested deeper than this are refused on import (an exchange
// document that deep could not be stored).
inline constexpr int kMaxImportDepth = 200;

// The list of an exchange document as a bookmarks HTML file, UTF-8. Each
// container's items are written by their `order` (items without one first,
// in document order). A bookmark's name, link and description are what
// every browser reads; an embedded icon (a data URI) goes to ICON, another
// icon file to ICON_URI, the icon index and hot key to ICON_INDEX and
// HOTKEY, which browsers ignore and the import reads back.
std::string exportBookmarksHtml(const xmlDoc* doc);

// Reads a bookmarks HTML file into a new exchange document without
// `timestamp` and `type`, its items numbered 0, 1, 2 ... in document order
// (a depth-first pre-order walk through all levels). Bytes that are valid
// UTF-8 are read as UTF-8; others by the file's own META charset
// (ISO-8859-1 without one). Returns an error text, empty on success; a file
// with no folder, bookmark or separator is not an error (an empty list).
std::string importBookmarksHtml(std::string_view html, exchange::UniqueXmlDoc& out);

}  // namespace service
