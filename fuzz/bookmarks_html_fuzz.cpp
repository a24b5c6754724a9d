// libFuzzer target: a bookmarks HTML file as a user imports it on the
// account page. A file that imports must give a list the service can store,
// and its export must import to the same list again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "exchange/document.h"
#include "fuzz/fuzz_prefix.h"
#include "service/bookmarks_html.h"
#include "service/documents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  exchange::UniqueXmlDoc doc;
  if (!service::importBookmarksHtml(fuzzsupport::bytesOf(data, size), doc).empty()) return 0;
  service::ListDocument list;
  if (std::string error = service::ListDocument::parse(exchange::documentToText(doc.get()), list);
      !error.empty()) {
    std::fprintf(stderr, "imported list not storable: %s\n", error.c_str());
    std::abort();
  }
  const std::string html = service::exportBookmarksHtml(doc.get());
  exchange::UniqueXmlDoc again;
  if (std::string error = service::importBookmarksHtml(html, again); !error.empty()) {
    std::fprintf(stderr, "export does not import: %s\n", error.c_str());
    std::abort();
  }
  if (service::exportBookmarksHtml(again.get()) != html) {
    std::fprintf(stderr, "export changed by a round trip:\n%s\n", html.c_str());
    std::abort();
  }
  return 0;
}
