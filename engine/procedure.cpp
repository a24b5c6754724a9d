#include "engine/procedure.h"

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "engine/agreed_state.h"
#include "engine/client_app.h"
#include "engine/engine_log.h"
#include "engine/list_limit.h"
#include "engine/sync_plan.h"
#include "engine/synchronize.h"
#include "engine/transport.h"
#include "engine/validation.h"
#include "exchange/data_folder.h"
#include "exchange/document.h"
#include "exchange/duplicates.h"
#include "exchange/list_ops.h"
#include "exchange/merge.h"
#include "exchange/root_stamp.h"
#include "exchange/timestamp.h"
#include "platform/files.h"
#include "platform/text.h"

namespace corvex {
namespace {

// The number after "key =" at the key's first occurrence, or 0.
long keyValue(const std::string& text, const std::string& key) {
  size_t at = text.find(key);
  if (at == std::string::npos) return 0;
  at += key.size();
  while (at < text.size() && text[at] == ' ') ++at;
  if (at >= text.size() || text[at] != '=') return 0;
  const size_t lineEnd = text.find('\n', at + 1);
  const std::string value = platform::trimmed(
      text.substr(at + 1, lineEnd == std::string::npos ? std::string::npos : lineEnd - at - 1));
  return std::strtol(value.c_str(), nullptr, 10);
}

}  // namespace

std::string withoutControlBytes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out;
}

std::filesystem::path methodFilePath() {
  const std::filesystem::path library = platform::modulePath(reinterpret_cast<const void*>(&methodFilePath));
  return library.parent_path() / kMethodFileName;
}

FirstSyncMethod parseFirstSyncMethod(const std::string& text) {
  static const char* const kKeys[] = {"firstSyncMethod1", "firstSyncMethod2", "firstSyncMethod3"};
  for (int i = 0; i < 3; ++i) {
    if (keyValue(text, kKeys[i]) != 0) return static_cast<FirstSyncMethod>(i);
  }
  return FirstSyncMethod::Merge;
}

FirstSyncMethod readFirstSyncMethod(const ClientApp& app) {
  const std::filesystem::path path = methodFilePath();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    logMessage(app.appName.c_str(), "Error while opening file: %s\n", path.string().c_str());
    return FirstSyncMethod::Merge;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad() || (in.fail() && !text.str().empty())) {
    logMessage(app.appName.c_str(), "Error while reading file: %s\n", path.string().c_str());
    return FirstSyncMethod::Merge;
  }
  return parseFirstSyncMethod(text.str());
}

namespace {

// A cache that cannot be written does not fail the run: the lists are
// agreed already. The next run then merges against the older cache (or as a
// first run), which loses nothing but may bring back an item deleted in
// between; the log says why.
bool saveCache(const char* module, xmlDoc* doc, const std::filesystem::path& path) {
  const std::string error = path.empty() ? std::string("no data folder") : exchange::saveDocumentFile(doc, path);
  if (!error.empty()) {
    logMessage(module, "Sychronization: the local cache could not be saved (%s).\n", error.c_str());
  }
  return error.empty();
}

}  // namespace

std::filesystem::path cacheFilePath(const ClientApp& app) { return exchange::cacheFilePath(app.appName); }

namespace {

// The lists of one attempt up to the service's answer. A failure text when
// the attempt ends the run.
struct Attempt {
  SyncLists lists;
  std::string failure;
};

// Parses the host's list and the cache for one attempt. Each attempt reads
// them afresh: the merge takes the cache apart, and the local list may
// become the uploaded one.
exchange::UniqueXmlDoc parseLocalList(const std::string& data, bool* united, const std::string& appName) {
  exchange::UniqueXmlDoc doc = exchange::parseDocumentText(data);
  xmlNode* top = exchange::rootElement(doc.get());
  if (!top) return nullptr;
  // Every list is united right after parsing: the merge and the comparisons
  // see only the first of sibling items of one name.
  *united = exchange::uniteDuplicates(top, appName) > 0;
  return doc;
}

struct CacheRead {
  exchange::UniqueXmlDoc doc;
  bool damaged = false;  // a file is there but does not parse
};

void logCacheFetched(const std::string& appName, const std::filesystem::path& path) {
  logMessage(appName.c_str(), "Sychronization: fetching locally cached bookmarks from %s has been completed.\n",
             path.string().c_str());
}

// `logged`: the fetch line is written already (by the idle check).
CacheRead readCache(const std::filesystem::path& path, const std::string& appName, bool logged) {
  CacheRead cache;
  if (path.empty() || !platform::fileExists(path)) return cache;
  cache.doc = exchange::parseDocumentFile(path);
  if (!logged) logCacheFetched(appName, path);
  cache.damaged = !cache.doc;
  if (xmlNode* top = exchange::rootElement(cache.doc.get())) exchange::uniteDuplicates(top, appName);
  return cache;
}

void logDownloadFailure(const char* module, const std::string& error) {
  logMessage(module, "Sychronization has been finished with error while downloading: %s.\n", error.c_str());
}

// Downloads and parses the service's list into `attempt`. An answer already
// at hand (the idle check's) is taken over instead of asking again.
void fetchServerList(ClientApp& app, Attempt* attempt, std::optional<std::string>* answerAtHand) {
  const char* module = app.appName.c_str();
  std::string downloaded;
  if (*answerAtHand) {
    downloaded = std::move(**answerAtHand);
    answerAtHand->reset();
  } else if (std::string error = downloadList(app, &downloaded); !error.empty()) {
    logDownloadFailure(module, error);
    attempt->failure = std::move(error);
    return;
  }
  SyncLists& lists = attempt->lists;
  // What the cache tells of the local side is taken before the server's
  // tree is built: the merge then never holds four whole lists at once.
  if (xmlNode* cached = exchange::rootElement(lists.cache.get())) {
    lists.cacheBase = exchange::prepareCacheMerge(exchange::rootElement(lists.local.get()), cached);
  }
  lists.server = exchange::parseDocumentText(withoutControlBytes(downloaded));
  downloaded = std::string();
  xmlNode* serverRoot = exchange::rootElement(lists.server.get());
  if (!serverRoot) {
    logMessage(module, "Sychronization has been finished with error: Could not parse downloaded XML.\n");
    attempt->failure = kBadDownloadedXml;
    return;
  }
  const bool full = exchange::attribute(serverRoot, exchange::kTypeAttribute) == exchange::kFullType;
  lists.serverUnited = exchange::uniteDuplicates(serverRoot, app.appName) > 0 && full;
}

// Carries out the upload of a plan. kUploadConflict when the service
// refused a conditional put. When the service's answer names the version it
// stored, the list is cached under that version: the next download then
// names what the service holds and is answered "skip".
std::string uploadPlan(ClientApp& app, SyncPlan* plan) {
  if (plan->upload == UploadKind::None) return "";
  const RequestKind kind = plan->upload == UploadKind::Replace ? RequestKind::Remove : RequestKind::Put;
  std::time_t storedTime = 0;
  std::string error =
      uploadList(app, exchange::documentToText(plan->list.get()), kind, plan->basedOn, &storedTime);
  if (error.empty() && storedTime != 0) plan->listTime = storedTime;
  return error;
}

// Stamps the plan's list with its time and writes it as the cache.
bool cachePlanList(const char* module, const SyncPlan& plan, const std::filesystem::path& path) {
  exchange::setAttribute(exchange::rootElement(plan.list.get()), exchange::kTimestampAttribute,
                         exchange::formatTimestamp(plan.listTime));
  return saveCache(module, plan.list.get(), path);
}

// Larger answers are never a plain "skip": they go the whole way.
constexpr size_t kMaxSkipAnswer = 64 * 1024;

// The service's answer when it says its list is unchanged ("type" present and
// not "full"): the list time it names (or `listTime`). None for anything
// else, which the whole procedure then handles.
std::optional<std::time_t> skipAnswerTime(const std::string& answer, std::time_t listTime) {
  if (answer.size() > kMaxSkipAnswer) return std::nullopt;
  const exchange::UniqueXmlDoc doc = exchange::parseDocumentText(withoutControlBytes(answer));
  const std::optional<std::string> type = exchange::attribute(exchange::rootElement(doc.get()), exchange::kTypeAttribute);
  if (!type || *type == exchange::kFullType) return std::nullopt;
  return exchange::listTimeOf(doc.get(), listTime);
}

void logFinished(const char* module, const std::string& output) {
  logAround(module, "Sychronization has been finished successfully. Output data to browser is: ",
            std::string_view(output.c_str()), ".\n");
}

// What a run knows before it parses anything.
struct IdleCheck {
  std::filesystem::path cachePath;
  std::filesystem::path recordPath;
  // The input's digest, taken when a record is there to compare it with or
  // a new one is written: a run without either does not hash the list.
  std::optional<std::string> localDigest;
  bool cacheLogged = false;                 // the cache fetch line is written
  std::optional<std::string> answerAtHand;  // downloaded, not a plain "skip"
};

const std::string& inputDigest(IdleCheck* check, const std::string& input) {
  if (!check->localDigest) check->localDigest = exchange::digestWithoutRootTimestamp(input);
  return *check->localDigest;
}

// A run whose local text the agreed-state record vouches for, with the cache
// it names still in place, asks the service with the cache's time stamp and
// ends on a "skip" with the log lines and the outcome the whole procedure
// would give: nothing sent, nothing applied, nothing written. True when the
// run ended that way (*result is its error text).
bool endsIdle(ClientApp& app, std::string* data, IdleCheck* check, std::string* result) {
  const char* module = app.appName.c_str();
  const std::optional<AgreedState> agreed = readAgreedState(check->recordPath);
  if (!agreed || agreed->localDigest != inputDigest(check, *data) || agreed->accountDigest != accountDigest(app) ||
      agreed->cacheIdentity != cacheFileIdentity(check->cachePath)) {
    return false;
  }
  logCacheFetched(app.appName, check->cachePath);
  check->cacheLogged = true;
  app.lastSyncTime = agreed->listTime;
  std::string answer;
  if (std::string error = downloadList(app, &answer); !error.empty()) {
    logDownloadFailure(module, error);
    *result = std::move(error);
    return true;
  }
  const std::optional<std::time_t> listTime = skipAnswerTime(answer, agreed->listTime);
  if (!listTime) {
    check->answerAtHand = std::move(answer);
    return false;
  }
  logMessage(module, "Sychronization: server xml hasn't been changed because 'type'='skip'.\n");
  app.lastSyncTime = *listTime;
  data->clear();
  logFinished(module, *data);
  result->clear();
  return true;
}

// After a run that ends with the cache holding the local list: the record
// that lets the next run with the same local text end early.
void recordAgreement(const ClientApp& app, IdleCheck* check, const std::string& input, std::time_t cacheTime) {
  AgreedState state;
  state.localDigest = inputDigest(check, input);
  state.accountDigest = accountDigest(app);
  state.cacheIdentity = cacheFileIdentity(check->cachePath);
  state.listTime = cacheTime;
  if (!state.cacheIdentity.empty()) writeAgreedState(check->recordPath, state);
}

}  // namespace

std::string runSynchronization(ClientApp& app, std::string* data) {
  const char* module = app.appName.c_str();
  logAround(module, "Sychronization has been started. Input data for sychronization from browser is: ",
            std::string_view(data->c_str()), ".\n");
  if (const std::string message = validateSettings(app); !message.empty()) {
    logMessage(module, "Sychronization has been finished with invalid application settings error: %s.\n",
               message.c_str());
    return message;
  }
  if (app.enabled == 0) {
    logMessage(module, "Sychronization has been finished with error: Synchronization isn't enabled.\n");
    return kNotEnabled;
  }

  IdleCheck check;
  check.cachePath = cacheFilePath(app);
  check.recordPath = agreedStatePath(app);
  if (std::string result; endsIdle(app, data, &check, &result)) return result;
  // From here the cache may be written: a record left in place could
  // vouch for a cache it has not seen.
  forgetAgreedState(check.recordPath);

  if (std::string refused = checkListLength(app, *data, ListOrigin::Local); !refused.empty()) {
    logMessage(module, "Sychronization has been finished with error: %s.\n", refused.c_str());
    return refused;
  }

  const std::filesystem::path& cachePath = check.cachePath;
  std::optional<FirstSyncMethod> method;
  for (int attempt = 1;; ++attempt) {
    Attempt current;
    current.lists.local = parseLocalList(*data, &current.lists.localUnited, app.appName);
    if (!current.lists.local) {
      logMessage(module,
                 "Sychronization has been finished with error: Could not parse XML with bookmarks given from "
                 "extension.\n");
      return kBadInputXml;
    }
    CacheRead cache = readCache(cachePath, app.appName, check.cacheLogged);
    check.cacheLogged = false;
    current.lists.cache = std::move(cache.doc);
    if (!method) {
      // A cache file that is there but does not parse was damaged by
      // something else: this is not a first synchronisation, and replacing
      // a whole list by the other (the first-synchronisation methods) would
      // lose what the other side added since. The lists are merged without
      // a cache instead, which deletes nothing.
      if (cache.damaged) {
        logMessage(module,
                   "Sychronization: the local cache %s could not be read; the lists are merged without it, so "
                   "nothing is deleted in this run.\n",
                   cachePath.string().c_str());
      }
      method = current.lists.cache || cache.damaged ? FirstSyncMethod::Merge : readFirstSyncMethod(app);
    }
    const std::time_t cacheTime = exchange::listTimeOf(current.lists.cache.get(), 0);
    app.lastSyncTime = cacheTime;
    if (*method != FirstSyncMethod::TakeLocal) {
      fetchServerList(app, &current, &check.answerAtHand);
      if (!current.failure.empty()) return current.failure;
    }

    SyncPlan plan = planSynchronization(std::move(current.lists), *method, std::time(nullptr), app.appName);
    if (!plan.failure.empty()) return plan.failure;
    app.lastSyncTime = plan.listTime;
    if (plan.unchanged) {
      const bool cached = !plan.list || cachePlanList(module, plan, cachePath);
      if (plan.cacheMatchesLocal && cached) recordAgreement(app, &check, *data, plan.list ? plan.listTime : cacheTime);
      data->clear();
      return "";
    }
    if (std::string error = uploadPlan(app, &plan); error == kUploadConflict) {
      if (attempt < kMaxSyncAttempts) {
        logMessage(module,
                   "Sychronization: another computer stored its list while this one merged; the list is "
                   "downloaded and merged again (attempt %d of %d).\n",
                   attempt + 1, kMaxSyncAttempts);
        continue;
      }
      logMessage(module, "Sychronization has been finished with error: %s.\n", kListKeptChanging);
      return kListKeptChanging;
    } else if (!error.empty()) {
      logMessage(module, "Sychronization has been finished with error: %s.\n", error.c_str());
      return error;
    }
    app.lastSyncTime = plan.listTime;
    std::string output;
    const bool cached = !plan.list || cachePlanList(module, plan, cachePath);
    if (plan.list && plan.apply) output = exchange::documentToText(plan.list.get());
    if (plan.cacheMatchesLocal && cached && output.empty()) {
      recordAgreement(app, &check, *data, plan.list ? plan.listTime : cacheTime);
    }
    *data = output;
    logFinished(module, output);
    return "";
  }
}

}  // namespace corvex
