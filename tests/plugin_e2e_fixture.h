// The fixture of the plug-in's end-to-end tests: the reference service on a
// loopback port with one account, and computers (prefixes) whose engine
// settings point at it, with the plug-in registered.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "exchange/document.h"
#include "exchange/list_ops.h"
#include "exchange/testing/notation.h"
#include "platform/http_client.h"
#include "tests/support/child_process.h"
#include "tests/support/favorites_tree.h"
#include "tests/support/host_session.h"
#include "tests/support/service_process.h"
#include "tests/support/temp_prefix.h"

namespace plugintest {

using testsupport::favoritesTree;
using testsupport::writeFavorites;

inline constexpr char kUser[] = "alice";
inline constexpr char kPassword[] = "s3cret pw";
// What the engine logs at the start of every synchronisation it runs.
inline constexpr char kRunStarted[] = "Sychronization has been started";
inline constexpr char kPluginKey[] = "HKCU\\Software\\Veltrane Inc.\\Quorvane\\Explorer";

// A tree from its items in the notation ("F0:[ a b ]", "R0"), written as
// sortedList and favoritesTree write it.
inline std::string treeOf(const std::set<std::string>& items) {
  std::string joined;
  for (const std::string& item : items) joined += (joined.empty() ? "" : " ") + item;
  return exchange::testing::sortedNotation(joined);
}

// A folder item of the notation holding the items.
inline std::string folderItem(const std::string& name, const std::set<std::string>& items) {
  return exchange::testing::notationName(name) + (items.empty() ? ":[ ]" : ":[ " + treeOf(items) + " ]");
}

// Bookmarks and folders of a tree through all levels; 0 for bad notation.
inline size_t itemCount(const std::string& tree) {
  const exchange::UniqueXmlNode list = exchange::testing::parseList(tree);
  return list ? static_cast<size_t>(exchange::countItems(list.get())) : 0;
}

// The folders and bookmarks of the tree `expected` that the tree `actual`
// lacks, as paths ("News/Daily"), one a line; "" when none is missing. Items
// `actual` has beyond them do not count.
inline std::string missingItems(const std::string& expected, const std::string& actual) {
  const exchange::UniqueXmlNode want = exchange::testing::parseList(expected);
  const exchange::UniqueXmlNode have = exchange::testing::parseList(actual);
  if (!want || !have) return "bad notation";
  std::string missing;
  struct Walk {
    std::string* missing;
    void operator()(const xmlNode* wanted, const xmlNode* had, const std::string& path) const {
      for (const xmlNode* item = wanted->children; item; item = item->next) {
        if (item->type != XML_ELEMENT_NODE) continue;
        const std::string name = exchange::childText(item, exchange::kNameElement).value_or("");
        const xmlNode* found = exchange::findItem(had, reinterpret_cast<const char*>(item->name), name);
        if (!found) {
          *missing += path + name + "\n";
          continue;
        }
        const xmlNode* inner = exchange::firstChildElement(item, exchange::kChildrenElement);
        const xmlNode* foundInner = exchange::firstChildElement(found, exchange::kChildrenElement);
        if (inner) (*this)(inner, foundInner ? foundInner : found, path + name + "/");
      }
    }
  };
  Walk{&missing}(want.get(), have.get(), "");
  return missing;
}

// Files and folders below a folder, at every depth.
inline size_t countEntries(const std::filesystem::path& folder) {
  size_t count = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    ++count;
  }
  return count;
}

class PluginE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.addUser(kUser, kPassword));
    ASSERT_TRUE(service_.start());
  }

  testsupport::PluginSettings settings() const {
    testsupport::PluginSettings s;
    s.port = service_.port();
    s.username = kUser;
    s.password = kPassword;
    return s;
  }

  // settings() with a synchronisation at every browser start: a host that
  // opens and quits runs once.
  testsupport::PluginSettings startupSettings() const {
    testsupport::PluginSettings s = settings();
    s.syncAfterStart = 1;
    return s;
  }

  // Runs the host on the script and expects it to end normally.
  static testsupport::HostRun runHostOk(const testsupport::HostComputer& pc, const std::string& script = "open\nquit\n",
                                        const testsupport::Environment& extra = {}) {
    testsupport::HostRun result = pc.runHost(script, extra);
    EXPECT_EQ(result.exitCode, 0) << result.joined();
    return result;
  }

  // A computer with these settings and the plug-in registered.
  std::unique_ptr<testsupport::HostComputer> computer(const testsupport::PluginSettings& s) {
    auto c = std::make_unique<testsupport::HostComputer>();
    c->writeSettings(s);
    testsupport::HostRun registered = c->registerPlugin();
    EXPECT_EQ(registered.exitCode, 0) << registered.joined();
    return c;
  }

  // The list the service holds for the account, as stored.
  std::string serviceDocument() const {
    std::string output;
    testsupport::runProgram({(testsupport::binaryDir() / "quorvane-service").string(), "export", kUser,
                             "--database", service_.database().string()},
                            "", &output);
    return output;
  }

  // The list the service holds for the account as a tree, each level
  // sorted: favoritesTree of a computer that agrees with it is the same text.
  std::string serviceTree(exchange::testing::Shown shown = exchange::testing::Shown::Names) const {
    return exchange::testing::sortedList(serviceDocument(), shown);
  }

  // Stores a list on the service as another client would: the notation's
  // items, a bookmark without a link getting "http://" + name + ".example/".
  void putList(const std::string& notation) const {
    const std::string text = exchange::testing::linkedDocumentText(notation);
    ASSERT_NE(text, "") << "bad notation: " << notation;
    putDocumentText(text);
  }

  // The same with the XML of the root's items, for what the notation cannot
  // say (an icon file).
  void putDocument(const std::string& items) const {
    putDocumentText(std::string("<?xml version=\"1.0\"?>\n<!DOCTYPE ") + exchange::kDoctypeRoot + " PUBLIC \"" +
                    exchange::kDoctypePublicId + "\" \"" + exchange::kDoctypeSystemId + "\">\n<bookmarks>" + items +
                    "</bookmarks>\n");
  }

  void putDocumentText(const std::string& text) const {
    platform::HttpSession session("test", platform::InternetAccess::Direct);
    platform::HttpConnection connection(session, "127.0.0.1", service_.port());
    platform::HttpRequest request(connection, "PUT", std::string("/data?user=") + kUser + "&pass=s3cret%20pw&function=put", 0);
    ASSERT_EQ(request.send(text), "");
    ASSERT_EQ(request.statusCode(), 200u);
  }

  testsupport::TempPrefix prefix_;  // the test process's own
  testsupport::TempDir serviceFolder_;
  testsupport::ServiceProcess service_{serviceFolder_.path()};
};

// The runs and echo lines of a session in order, a run as "run".
inline std::vector<std::string> events(const testsupport::HostRun& run) {
  std::vector<std::string> seen;
  for (const std::string& line : run.grep({kRunStarted, "echo "})) {
    seen.push_back(line.find(kRunStarted) != std::string::npos ? "run" : line);
  }
  return seen;
}

// Lines of output, in order.
using Names = std::vector<std::string>;

}  // namespace plugintest
