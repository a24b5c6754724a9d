// The bookmarks HTML file: export and import back, and files as other
// browsers write them.
#include "service/bookmarks_html.h"

#include <gtest/gtest.h>

#include "exchange/document.h"
#include "exchange/testing/notation.h"

namespace service {
namespace {

exchange::UniqueXmlDoc documentOf(const std::string& notation) {
  exchange::UniqueXmlNode root = exchange::testing::parseList(notation);
  EXPECT_TRUE(root) << notation;
  return exchange::documentWithRoot(std::move(root));
}

// The notation of an imported file ("error: ..." when it is refused).
std::string imported(const std::string& html) {
  exchange::UniqueXmlDoc doc;
  if (std::string error = importBookmarksHtml(html, doc); !error.empty()) return "error: " + error;
  return exchange::testing::describeList(exchange::rootElement(doc.get()));
}

TEST(BookmarksHtml, RoundTripKeepsNamesLinksFoldersOrderAndDescriptions) {
  // Document order differs from the order numbers, as in a list that the
  // merge renumbered; the file holds the items by their numbers.
  exchange::UniqueXmlDoc doc = documentOf(
      "z#5=z.example/?a&b News#0:[ R&D<1>#2=\"r.example/\\\"q\\\"\"~a&b Lark#1=l.example/ ] "
      "| empty#4:[ ] Zoë#3=zoe.example/~été");
  std::string html = exportBookmarksHtml(doc.get());
  EXPECT_NE(html.find("<!DOCTYPE NETSCAPE-Bookmark-file-1>"), std::string::npos);
  EXPECT_NE(html.find("HREF=\"z.example/?a&amp;b\""), std::string::npos) << html;
  EXPECT_NE(html.find(">R&amp;D&lt;1&gt;</A>"), std::string::npos) << html;
  EXPECT_EQ(imported(html),
            "|#0 News#1:[ Lark#2=l.example/ R&D<1>#3=\"r.example/\\\"q\\\"\"~a&b ] Zoë#4=zoe.example/~été "
            "empty#5:[ ] z#6=z.example/?a&b");

  // A second trip changes nothing.
  exchange::UniqueXmlDoc again;
  ASSERT_EQ(importBookmarksHtml(html, again), "");
  EXPECT_EQ(exportBookmarksHtml(again.get()), html);
}

TEST(BookmarksHtml, IconsAndHotkeysComeBack) {
  exchange::UniqueXmlDoc doc = exchange::newDocument();
  xmlNode* b = exchange::addElement(exchange::rootElement(doc.get()), exchange::kBookmarkElement);
  exchange::addTextElement(b, exchange::kNameElement, "a");
  exchange::addTextElement(b, exchange::kLinkElement, "http://a/");
  exchange::addTextElement(b, exchange::kIconFileElement, "data:image/x-ico;base64,AAAB");
  exchange::addTextElement(b, exchange::kDescriptionElement, "d");
  exchange::addTextElement(b, exchange::kIconIndexElement, "3");
  exchange::addTextElement(b, exchange::kHotkeyElement, "1601");
  exchange::UniqueXmlDoc back;
  ASSERT_EQ(importBookmarksHtml(exportBookmarksHtml(doc.get()), back), "");
  const xmlNode* item = exchange::firstChildElement(exchange::rootElement(back.get()),
                                                    exchange::kBookmarkElement);
  ASSERT_TRUE(item);
  std::string children;
  for (const xmlNode* n = item->children; n; n = n->next) {
    children += exchange::toString(n->name) + "=" + exchange::textContent(n) + " ";
  }
  EXPECT_EQ(children,
            "name=a link=http://a/ iconfile=data:image/x-ico;base64,AAAB description=d "
            "icon_index=3 hotkey=1601 ");
}

// Files as browsers write them: Chromium's (every DT closed by the next),
// Firefox's (folder descriptions between H3 and DL, PNG icons, ICON_URI),
// and an old one in ISO-8859-1 with upper-case tags and no paragraph marks.
TEST(BookmarksHtml, ReadsFilesOfOtherBrowsers) {
  struct Case {
    const char* label;
    std::string html;
    std::string expected;
  };
  const Case cases[] = {
      {"chromium",
       "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<!-- This is an automatically generated file.\n"
       "     It will be read and overwritten.\n     DO NOT EDIT! -->\n"
       "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
       "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n"
       "    <DT><H3 ADD_DATE=\"1700000000\" LAST_MODIFIED=\"0\" PERSONAL_TOOLBAR_FOLDER=\"true\">"
       "Bookmarks bar</H3>\n    <DL><p>\n"
       "        <DT><A HREF=\"https://a.example/\" ADD_DATE=\"1700000001\" ICON=\"data:image/png;"
       "base64,iVBO\">A</A>\n"
       "        <DT><H3 ADD_DATE=\"1\">Deep</H3>\n        <DL><p>\n"
       "            <DT><A HREF=\"https://b.example/\">B &amp; C</A>\n"
       "        </DL><p>\n"
       "        <DT><A HREF=\"https://d.example/\">D</A>\n"
       "    </DL><p>\n    <DT><A HREF=\"https://e.example/\">E</A>\n</DL><p>\n",
       "\"Bookmarks bar\"#0:[ A#1=https://a.example/ Deep#2:[ \"B & C\"#3=https://b.example/ ] "
       "D#4=https://d.example/ ] E#5=https://e.example/"},
      {"firefox",
       "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
       "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'\">\n"
       "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks Menu</H1>\n\n<DL><p>\n"
       "    <DT><H3 ADD_DATE=\"1\">Mozilla</H3>\n    <DD>Folder notes\n    <DL><p>\n"
       "        <DT><A HREF=\"https://m.example/\" ICON_URI=\"https://m.example/fav.ico\" "
       "ICON=\"data:image/png;base64,AA\">M</A>\n"
       "        <DD>About it\n"
       "        <HR>\n"
       "    </DL><p>\n"
       "    <DT><H3>Empty</H3>\n    <DL><p>\n    </DL><p>\n"
       "    <DT><A HREF=\"https://n.example/\">N</A>\n"
       "</DL>\n",
       "Mozilla#0:[ M#1=https://m.example/~\"About it\" |#2 ] Empty#3:[ ] N#4=https://n.example/"},
      {"latin-1",
       "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=ISO-8859-1\">\n"
       "<DL>\n<DT><H3>Caf\xe9</H3>\n<DL>\n<DT><A HREF=\"http://c/\">Cr\xe8me</A>\n</DL>\n"
       "<DT><H3>No list</H3>\n<DT><A HREF=\"http://x/\">X</A>\n</DL>\n",
       "Café#0:[ Crème#1=http://c/ ] \"No list\"#2:[ ] X#3=http://x/"},
      {"an empty list", "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<H1>Bookmarks</H1>\n<DL><p>\n</DL><p>\n",
       ""},
      {"another page", "<html><body><p>Hello <a href=\"http://x/\">x</a></p></body></html>",
       "error: The file is not a bookmarks HTML file."},
      {"nothing", "", "error: The file is not a bookmarks HTML file."},
      {"too deep", [] {
         std::string html;
         for (int i = 0; i <= kMaxImportDepth + 1; ++i) html += "<DT><H3>f</H3><DL><p>";
         return html;
       }(),
       "error: The folders of the file are nested too deep (at most 200 levels)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(imported(c.html), c.expected);
  }
}

}  // namespace
}  // namespace service
