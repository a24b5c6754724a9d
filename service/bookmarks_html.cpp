#include "service/bookmarks_html.h"

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

#include "exchange/document.h"
#include "exchange/numbering.h"
#include "platform/text.h"

namespace service {
namespace {

// The icon the plug-in embeds; other data URIs (PNG icons of other browsers)
// are not icons it can write into a shortcut file.
constexpr std::string_view kEmbeddedIcon = "data:image/x-ico;base64,";

std::string escape(const std::string& text, bool attribute) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The items of a container by their `order`; equal numbers (and items
// without one, which come first) keep document order.
std::vector<const xmlNode*> itemsByOrder(const xmlNode* container) {
  std::vector<const xmlNode*> items;
  for (const xmlNode* n = container->children; n; n = n->next) {
    if (exchange::isElement(n, exchange::kFolderElement) ||
        exchange::isElement(n, exchange::kBookmarkElement) ||
        exchange::isElement(n, exchange::kSeparatorElement)) {
      items.push_back(n);
    }
  }
  std::stable_sort(items.begin(), items.end(), [](const xmlNode* a, const xmlNode* b) {
    return exchange::orderValue(a) < exchange::orderValue(b);
  });
  return items;
}

void writeContainer(const xmlNode* container, int depth, std::string& out) {
  const std::string indent(static_cast<std::size_t>(4 * depth), ' ');
  out += indent + "<DL><p>\n";
  for (const xmlNode* item : itemsByOrder(container)) {
    std::string name = exchange::childText(item, exchange::kNameElement).value_or("");
    if (exchange::isElement(item, exchange::kSeparatorElement)) {
      out += indent + "    <HR>\n";
    } else if (exchange::isElement(item, exchange::kFolderElement)) {
      out += indent + "    <DT><H3>" + escape(name, false) + "</H3>\n";
      if (const xmlNode* children = exchange::firstChildElement(item, exchange::kChildrenElement)) {
        writeContainer(children, depth + 1, out);
      } else {
        out += indent + "    <DL><p>\n" + indent + "    </DL><p>\n";
      }
    } else {
      out += indent + "    <DT><A HREF=\"" +
             escape(exchange::childText(item, exchange::kLinkElement).value_or(""), true) + "\"";
      if (auto icon = exchange::childText(item, exchange::kIconFileElement); icon && !icon->empty()) {
        bool embedded = icon->compare(0, kEmbeddedIcon.size(), kEmbeddedIcon) == 0;
        out += std::string(embedded ? " ICON=\"" : " ICON_URI=\"") + escape(*icon, true) + "\"";
      }
      if (auto index = exchange::childText(item, exchange::kIconIndexElement); index && !index->empty()) {
        out += " ICON_INDEX=\"" + escape(*index, true) + "\"";
      }
      if (auto hotkey = exchange::childText(item, exchange::kHotkeyElement); hotkey && !hotkey->empty()) {
        out += " HOTKEY=\"" + escape(*hotkey, true) + "\"";
      }
      out += ">" + escape(name, false) + "</A>\n";
      if (auto description = exchange::childText(item, exchange::kDescriptionElement);
          description && !description->empty()) {
        out += indent + "    <DD>" + escape(*description, false) + "\n";
      }
    }
  }
  out += indent + "</DL><p>\n";
}

bool validUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    std::uint32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, code = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      code = (code << 6) | (d & 0x3F);
    }
    if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (extra == 3 && (code < 0x10000 || code > 0x10FFFF))) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// Control characters other than tab and line feed cannot stand in an XML
// 1.0 document; a carriage return would come back as a line feed.
std::string cleanText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 || c == '\t' || c == '\n') out += c;
  }
  return out;
}

std::optional<std::string> htmlAttribute(const xmlNode* element, const char* name) {
  exchange::UniqueXmlChar value(xmlGetProp(element, exchange::toXml(name)));
  if (!value) return std::nullopt;
  return cleanText(exchange::toString(value.get()));
}

bool named(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && node->name &&
         xmlStrcasecmp(node->name, exchange::toXml(name)) == 0;
}

// The text directly inside an element (a DD's own text, without that of
// the elements a parser may have nested into it).
std::string ownText(const xmlNode* element) {
  std::string text;
  for (const xmlNode* n = element->children; n; n = n->next) {
    if (n->type == XML_TEXT_NODE && n->content) text += exchange::toString(n->content);
  }
  return text;
}

struct HtmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

class Importer {
 public:
  explicit Importer(xmlNode* root) : root_(root) {}

  // Walks the HTML tree from `top` in document order, without recursion
  // (a hostile file may nest elements deeply).
  std::string walk(xmlNode* top) {
    xmlNode* node = top;
    while (node) {
      bool descend = true;
      if (std::string error = enter(node, descend); !error.empty()) return error;
      if (descend && node->children) {
        node = node->children;
        continue;
      }
      for (;;) {
        leave(node);
        if (node == top) return {};
        if (node->next) {
          node = node->next;
          break;
        }
        node = node->parent;
      }
    }
    return {};
  }

  bool sawList() const { return sawList_; }

 private:
  struct Open {
    const xmlNode* list;  // the DL element
    xmlNode* container;   // where its items go
  };

  xmlNode* current() const { return open_.empty() ? root_ : open_.back().container; }

  xmlNode* addItem(const char* kind, const std::string& name) {
    xmlNode* item = exchange::addElement(current(), kind);
    if (!item) return nullptr;
    exchange::setOrder(item, next_++);
    if (std::string_view(kind) != exchange::kSeparatorElement) {
      exchange::addTextElement(item, exchange::kNameElement, name);
    }
    return item;
  }

  std::string enter(xmlNode* node, bool& descend) {
    if (node->type != XML_ELEMENT_NODE) return {};
    if (named(node, "dl")) {
      sawList_ = true;
      if (open_.size() > static_cast<std::size_t>(kMaxImportDepth)) {
        return "The folders of the file are nested too deep (at most " +
               std::to_string(kMaxImportDepth) + " levels).";
      }
      open_.push_back({node, pending_ ? pending_ : current()});
      pending_ = nullptr;
      lastBookmark_ = nullptr;
    } else if (named(node, "h3")) {
      descend = false;
      xmlNode* folder = addItem(exchange::kFolderElement, cleanText(exchange::textContent(node)));
      if (!folder) return "out of memory";
      pending_ = exchange::addElement(folder, exchange::kChildrenElement);
      lastBookmark_ = nullptr;
    } else if (named(node, "a")) {
      descend = false;
      pending_ = nullptr;
      xmlNode* bookmark = addItem(exchange::kBookmarkElement, cleanText(exchange::textContent(node)));
      if (!bookmark) return "out of memory";
      exchange::addTextElement(bookmark, exchange::kLinkElement,
                               htmlAttribute(node, "href").value_or(""));
      std::optional<std::string> icon = htmlAttribute(node, "icon");
      if (!icon || icon->compare(0, kEmbeddedIcon.size(), kEmbeddedIcon) != 0) {
        icon = htmlAttribute(node, "icon_uri");
      }
      if (icon && !icon->empty()) exchange::addTextElement(bookmark, exchange::kIconFileElement, *icon);
      for (auto [attribute, element] : {std::pair{"icon_index", exchange::kIconIndexElement},
                                        std::pair{"hotkey", exchange::kHotkeyElement}}) {
        if (auto value = htmlAttribute(node, attribute); value && !value->empty()) {
          exchange::addTextElement(bookmark, element, *value);
        }
      }
      lastBookmark_ = bookmark;
    } else if (named(node, "hr")) {
      pending_ = nullptr;
      lastBookmark_ = nullptr;
      if (!addItem(exchange::kSeparatorElement, {})) return "out of memory";
    } else if (named(node, "dd")) {
      // A folder's description (between its H3 and its DL) is not kept.
      std::string description = platform::trimmed(cleanText(ownText(node)), " \t\n");
      if (lastBookmark_ && !description.empty() &&
          !exchange::firstChildElement(lastBookmark_, exchange::kDescriptionElement)) {
        xmlNode* element = xmlNewDocNode(lastBookmark_->doc, nullptr,
                                         exchange::toXml(exchange::kDescriptionElement), nullptr);
        if (!element) return "out of memory";
        xmlNodeAddContent(element, exchange::toXml(description));
        // The plug-in's order of a bookmark's children: description before
        // icon_index and hotkey.
        xmlNode* after = exchange::firstChildElement(lastBookmark_, exchange::kIconIndexElement);
        if (!after) after = exchange::firstChildElement(lastBookmark_, exchange::kHotkeyElement);
        if (after) {
          xmlAddPrevSibling(after, element);
        } else {
          xmlAddChild(lastBookmark_, element);
        }
      }
      lastBookmark_ = nullptr;
    }
    return {};
  }

  void leave(const xmlNode* node) {
    if (!open_.empty() && open_.back().list == node) {
      open_.pop_back();
      pending_ = nullptr;
      lastBookmark_ = nullptr;
    }
  }

  xmlNode* root_;
  std::vector<Open> open_;
  xmlNode* pending_ = nullptr;       // the `children` of a folder whose DL has not come yet
  xmlNode* lastBookmark_ = nullptr;  // the bookmark a DD right after it describes
  std::int64_t next_ = 0;
  bool sawList_ = false;
};

}  // namespace

std::string exportBookmarksHtml(const xmlDoc* doc) {
  std::string out =
      "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
      "<!-- This is an automatically generated file.\n"
      "     It will be read and overwritten.\n"
      "     DO NOT EDIT! -->\n"
      "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
      "<TITLE>Bookmarks</TITLE>\n"
      "<H1>Bookmarks</H1>\n";
  const xmlNode* root = exchange::rootElement(doc);
  if (root) {
    writeContainer(root, 0, out);
  } else {
    out += "<DL><p>\n</DL><p>\n";
  }
  return out;
}

std::string importBookmarksHtml(std::string_view html, exchange::UniqueXmlDoc& out) {
  static const std::string kNotBookmarks = "The file is not a bookmarks HTML file.";
  if (html.size() > static_cast<std::size_t>(INT_MAX)) return "The file is too large.";
  std::unique_ptr<xmlDoc, HtmlDocFree> parsed(
      htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr,
                     validUtf8(html) ? "UTF-8" : nullptr,
                     HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING));
  xmlNode* top = parsed ? xmlDocGetRootElement(parsed.get()) : nullptr;
  if (!top) return kNotBookmarks;
  exchange::UniqueXmlDoc doc = exchange::newDocument();
  if (!doc) return "out of memory";
  Importer importer(exchange::rootElement(doc.get()));
  if (std::string error = importer.walk(top); !error.empty()) return error;
  // Every browser writes the outer DL, also for an empty list; a page
  // without one is some other HTML file.
  if (!importer.sawList()) return kNotBookmarks;
  out = std::move(doc);
  return {};
}

}  // namespace service
