/*
 * Converts between the test list notation and libxml element trees. splitTokens cuts the text at
 * unquoted white space. parseItems turns each token into a bookmark, folder, separator or other
 * element, recursing into a folder's children until "]", and uses splitItem to split a token's
 * fields. describeItems and sortedItems write elements back, quoting through quoted() whatever
 * would not read back. The document helpers put parsed items inside a fixed prolog and a new root,
 * and complete() can fill in orders and links first.
 */
#include "exchange/testing/notation.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

#include "exchange/document.h"
#include "exchange/testing/xml_text.h"

namespace exchange::testing {
namespace {

// The fields of one token. The has-flags record that a marker appeared, so "a#" gives an empty
// order rather than none. hasName starts true and is cleared only for an unquoted "*".
struct Item {
  std::string name;
  bool hasName = true;
  std::string order;
  bool hasOrder = false;
  std::string link;
  bool hasLink = false;
  std::string description;
  bool hasDescription = false;
};

// Splits "name#order=link~description" at its markers; a quoted stretch
// ("Lark Fen", with \" and \\ inside) is taken as it stands. Null when a
// quote is not closed or, for a bookmark (`strict`), the name holds ":" or
// any field one of "[]|" outside quotes.
std::optional<Item> splitItem(const std::string& token, bool strict = false) {
  Item item;
  // Characters go to whichever field the last marker chose; everything before the first marker is
  // the name.
  std::string* field = &item.name;
  bool quotedName = false;
  for (size_t i = 0; i < token.size(); ++i) {
    const char c = token[i];
    if (c == '"') {
      // A quote within the name protects a "*" from meaning "no name".
      if (field == &item.name) quotedName = true;
      for (++i; i < token.size() && token[i] != '"'; ++i) {
        // A backslash makes the next character literal, so \" does not close the stretch.
        if (token[i] == '\\' && i + 1 < token.size()) ++i;
        field->push_back(token[i]);
      }
      // Reaching the token's end inside quotes means the quote was never closed.
      if (i == token.size()) return std::nullopt;
      continue;
    }
    if (strict && (c == '[' || c == ']' || c == '|' || (c == ':' && field == &item.name)))
      return std::nullopt;
    switch (c) {
      case '#':
        field = &item.order;
        item.hasOrder = true;
        break;
      case '=':
        field = &item.link;
        item.hasLink = true;
        break;
      case '~':
        field = &item.description;
        item.hasDescription = true;
        break;
      default:
        // A repeated marker switches back and appends, so "a#1#2" gives order "12".
        field->push_back(c);
    }
  }
  // "*=x" yields a bookmark with a link and no name element, while a quoted "*" is named "*".
  if (item.name == "*" && !quotedName) item.hasName = false;
  return item;
}

xmlNode* appendItem(xmlNode* container, const char* kind, const Item& item) {
  xmlNode* node = addElement(container, kind);
  if (item.hasOrder) setAttribute(node, kOrderAttribute, item.order);
  if (item.hasName) addTextElement(node, kNameElement, item.name);
  if (item.hasLink) addTextElement(node, kLinkElement, item.link);
  if (item.hasDescription) addTextElement(node, kDescriptionElement, item.description);
  return node;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Reads items into the container up to a "]" (nested) or the end (top level).
bool parseItems(const std::vector<std::string>& tokens, size_t& at, xmlNode* container,
                bool nested) {
  while (at < tokens.size()) {
    const std::string& token = tokens[at++];
    // A "]" ends a nested list; at top level it makes parsing fail, since nested is false there.
    if (token == "]") return nested;
    // Tokens are never empty, so token[0] is defined. A lone "?" falls through and becomes a
    // bookmark named "?".
    if (token[0] == '?' && token.size() > 1) {
      addElement(container, token.substr(1).c_str());
      continue;
    }
    if (token[0] == '|') {
      const std::optional<Item> item = splitItem(token.substr(1));
      // A separator may carry only an order: "|#3" passes, while "|x" and "|=y" are refused.
      if (!item || !item->name.empty() || item->hasLink || item->hasDescription) return false;
      xmlNode* separator = addElement(container, kSeparatorElement);
      if (item->hasOrder) setAttribute(separator, kOrderAttribute, item->order);
    } else if (endsWith(token, ":[") || endsWith(token, ":!")) {
      // The two-character ending is cut off first, and splitting is not strict, so a folder name
      // may hold ":".
      const std::optional<Item> item = splitItem(token.substr(0, token.size() - 2));
      if (!item) return false;
      xmlNode* folder = appendItem(container, kFolderElement, *item);
      // Only ":[" opens children. The nested call consumes tokens through the matching "]",
      // advancing the shared at.
      if (token.back() == '[' &&
          !parseItems(tokens, at, addElement(folder, kChildrenElement), true))
        return false;
    } else {
      // A link may hold ":" (a web address does); names may not.
      const std::optional<Item> item = splitItem(token, true);
      if (!item) return false;
      appendItem(container, kBookmarkElement, *item);
    }
  }
  // Running out of tokens is fine only at top level; inside a folder it means a "[" was left open.
  return !nested;
}

// A field as the notation writes it: in quotes when it holds white space, a
// quote, a backslash or one of the `reserved` markers, or is a name reading
// "*" or starting with "?". An empty name stays empty ("=http://x/" reads
// back); an item that would be written as nothing at all is written "".
std::string quoted(const std::string& text, const char* reserved, bool name) {
  // Bytes go to isspace as unsigned char. A name "*" or one starting with "?" is quoted, because
  // unquoted it would read back as "no name" or as an element kind.
  const bool plain =
      text.find_first_of(reserved) == std::string::npos &&
      std::none_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }) &&
      !(name && (text == "*" || (!text.empty() && text[0] == '?')));
  if (plain) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

constexpr char kNameReserved[] = "\"\\#=~[]|:";
constexpr char kFieldReserved[] = "\"\\#=~[]|";

std::string nameText(const xmlNode* item) {
  const std::optional<std::string> name = childText(item, kNameElement);
  // A missing name element is written as "*".
  return name ? quoted(*name, kNameReserved, true) : "*";
}

void describeItem(const xmlNode* item, std::string& out) {
  out += nameText(item);
  if (auto order = attribute(item, kOrderAttribute))
    out += "#" + quoted(*order, kFieldReserved, false);
  if (auto link = childText(item, kLinkElement)) out += "=" + quoted(*link, kFieldReserved, false);
  if (auto description = childText(item, kDescriptionElement)) {
    out += "~" + quoted(*description, kFieldReserved, false);
  }
}

void describeItems(const xmlNode* container, std::string& out) {
  for (const xmlNode* child = container->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    // A separator space goes only between items; after ":[ " the space is already there.
    if (!out.empty() && out.back() != ' ') out += ' ';
    if (isElement(child, kBookmarkElement)) {
      const size_t start = out.size();
      describeItem(child, out);
      // Only an empty name element with no other fields writes nothing, so "" keeps the item
      // visible when read back.
      if (out.size() == start) out += "\"\"";
    } else if (isElement(child, kFolderElement)) {
      describeItem(child, out);
      const xmlNode* children = firstChildElement(child, kChildrenElement);
      if (!children) {
        out += ":!";
      } else {
        out += ":[ ";
        describeItems(children, out);
        // An empty folder writes ":[ ]", reusing the opener's space.
        if (out.back() != ' ') out += ' ';
        out += "]";
      }
    } else if (isElement(child, kSeparatorElement)) {
      out += "|";
      if (auto order = attribute(child, kOrderAttribute)) out += "#" + *order;
    } else {
      out += "?" + toString(child->name);
    }
  }
}

// Splits the notation at white space outside quotes; false when a quote is
// left open.
bool splitTokens(const std::string& notation, std::vector<std::string>& tokens) {
  std::string token;
  bool inQuotes = false, inToken = false;
  for (size_t i = 0; i < notation.size(); ++i) {
    const char c = notation[i];
    // White space inside quotes stays in the token, and the quotes are kept so that splitItem sees
    // them.
    if (!inQuotes && std::isspace(static_cast<unsigned char>(c))) {
      if (inToken) tokens.push_back(token);
      token.clear();
      inToken = false;
      continue;
    }
    inToken = true;
    token += c;
    if (c == '"') {
      inQuotes = !inQuotes;
    } else if (inQuotes && c == '\\' && i + 1 < notation.size()) {
      token += notation[++i];
    }
  }
  if (inToken) tokens.push_back(token);
  return !inQuotes;
}

}  // namespace

std::string notationName(const std::string& name) {
  // An empty name becomes "" here, while quoted() alone would return it empty.
  return name.empty() ? "\"\"" : quoted(name, kNameReserved, true);
}
std::string notationText(const std::string& text) { return quoted(text, kFieldReserved, false); }

UniqueXmlNode parseList(const std::string& notation) {
  std::vector<std::string> tokens;
  if (!splitTokens(notation, tokens)) return nullptr;
  // The root is made as a bare node with no document.
  UniqueXmlNode root(xmlNewNode(nullptr, toXml(kBookmarksElement)));
  size_t at = 0;
  if (!parseItems(tokens, at, root.get(), false)) return nullptr;
  return root;
}

std::string describeList(const xmlNode* container) {
  std::string out;
  if (container) describeItems(container, out);
  return out;
}

namespace {

// Fills in links, and orders unless `next` is null.
void complete(xmlNode* container, int* next) {
  // Orders are counted across all levels in document order, a folder before its children: "a f:[ b
  // ] c" gives a=0, f=1, b=2, c=3. An item that already has an order keeps it and uses no number.
  for (xmlNode* item = container->children; item; item = item->next) {
    if (item->type != XML_ELEMENT_NODE) continue;
    if (next && !attribute(item, kOrderAttribute))
      setAttribute(item, kOrderAttribute, std::to_string((*next)++));
    if (isElement(item, kBookmarkElement) && !childText(item, kLinkElement)) {
      addTextElement(item, kLinkElement,
                     "http://" + childText(item, kNameElement).value_or("") + ".example/");
    }
    if (xmlNode* children = firstChildElement(item, kChildrenElement)) complete(children, next);
  }
}

std::string textOf(const xmlNode* list, const std::string& rootAttributes) {
  std::string items;
  // Each parsed item is serialized on its own and placed inside a freshly written root carrying
  // rootAttributes; the parsed root itself is not written.
  for (const xmlNode* item = list->children; item; item = item->next) items += nodeText(item);
  return std::string("<?xml version=\"1.0\"?>\n<!DOCTYPE ") + kDoctypeRoot + " PUBLIC \"" +
         kDoctypePublicId + "\" \"" + kDoctypeSystemId + "\">\n<" + kBookmarksElement +
         (rootAttributes.empty() ? "" : " " + rootAttributes) + ">" + items + "</" +
         kBookmarksElement + ">\n";
}

}  // namespace

std::string documentText(const std::string& notation, const std::string& rootAttributes) {
  const UniqueXmlNode list = parseList(notation);
  return list ? textOf(list.get(), rootAttributes) : std::string();
}

std::string completeDocumentText(const std::string& notation, const std::string& rootAttributes) {
  const UniqueXmlNode list = parseList(notation);
  if (!list) return std::string();
  int next = 0;
  // Counting starts at 0, so the first item in document order gets order 0.
  complete(list.get(), &next);
  return textOf(list.get(), rootAttributes);
}

std::string linkedDocumentText(const std::string& notation, const std::string& rootAttributes) {
  const UniqueXmlNode list = parseList(notation);
  if (!list) return std::string();
  complete(list.get(), nullptr);
  return textOf(list.get(), rootAttributes);
}

namespace {

// Items are sorted by name as it stands (unquoted), then by what is written;
// unnamed items by what is written.
std::string sortedItems(const xmlNode* container, Shown shown) {
  std::vector<std::pair<std::string, std::string>> items;
  for (const xmlNode* child = container ? container->children : nullptr; child;
       child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    std::string text;
    if (isElement(child, kSeparatorElement)) {
      // Separators are all written "|", and their orders are not shown.
      text = "|";
    } else if (isElement(child, kBookmarkElement) || isElement(child, kFolderElement)) {
      text = nameText(child);
      if (shown == Shown::Links) {
        if (auto link = childText(child, kLinkElement))
          text += "=" + quoted(*link, kFieldReserved, false);
      }
      if (isElement(child, kFolderElement)) {
        const xmlNode* children = firstChildElement(child, kChildrenElement);
        if (!children) {
          text += ":!";
        } else {
          const std::string inner = sortedItems(children, shown);
          text += inner.empty() ? ":[ ]" : ":[ " + inner + " ]";
        }
      }
    } else {
      text = "?" + toString(child->name);
    }
    // An empty written form, such as an empty name with links not shown, becomes "".
    if (text.empty()) text = "\"\"";
    std::optional<std::string> key;
    // Items with a name element are keyed by the raw name, so "Lark Fen" sorts under L despite its
    // quote. Separators and unnamed items are keyed by their written text.
    if (!isElement(child, kSeparatorElement)) key = childText(child, kNameElement);
    items.emplace_back(key.value_or(text), std::move(text));
  }
  // Pairs compare key first, then text. So equal keys order by what is written: F1 comes before
  // F1:[ ], and the quoted "*" before the unnamed *, since '"' is below '*'.
  std::sort(items.begin(), items.end());
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : " ") + item.second;
  return out;
}

}  // namespace

std::string sortedList(const std::string& documentText, Shown shown) {
  const UniqueXmlDoc doc = parseDocumentText(documentText);
  const xmlNode* root = rootElement(doc.get());
  // A missing root or a root of another kind gives "<no list>".
  if (!root || !isElement(root, kBookmarksElement)) return "<no list>";
  return sortedItems(root, shown);
}

std::string sortedNotation(const std::string& notation, Shown shown) {
  const UniqueXmlNode list = parseList(notation);
  return list ? sortedItems(list.get(), shown) : "<bad notation>";
}

}  // namespace exchange::testing
