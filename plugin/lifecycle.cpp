/*
 * Drives the plugin through its process life. On attach it records the module path and, only
 * inside the browser executable, uses the start-up mutex to decide whether this process is the
 * first instance, counts instances, may run a start-up synchronization and starts a thread timer.
 * The timer callback, the toolbar command and process detach each call synchronizeFavorites under
 * their own conditions, all through the one PluginState. signUpAddress builds the registration
 * page address from stored server settings, and signUpCallback navigates the newest object's
 * browser there.
 */
#include "plugin/lifecycle.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "engine/corvex.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/library.h"
#include "platform/message_loop.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/tick.h"
#include "platform/ui.h"
#include "plugin/favorites/favorites_log.h"
#include "plugin/favorites/last_error_text.h"
#include "plugin/identifiers.h"
#include "plugin/ie_bookmark.h"
#include "plugin/plugin_state.h"
#include "plugin/sync_run.h"

namespace bookmark {
namespace {

constexpr char kSignUpPath[] = "/registration.jsp?action=Navigation&param=0";

// The executable's file name as GetModuleFileName gives it, in a buffer of
// 1024 bytes.
std::string hostFileName() {
  std::string path = platform::executablePath().string();
  // Cut to 1023 characters, what a 1024-byte buffer holds with its terminator.
  if (path.size() > 1023) path.resize(1023);
  // Both separators are searched, so either path style yields just the file name.
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The start-up mutex when this call created it, null otherwise.
std::unique_ptr<platform::NamedMutex> createStartupMutexAsFirst() {
  auto mutex = std::make_unique<platform::NamedMutex>(kStartupMutexName);
  // Null when the mutex could not be made and also when its name already existed.
  if (!mutex->valid() || mutex->alreadyExisted()) return nullptr;
  return mutex;
}

// The Favorites folder as the shell locates it without creating it.
bool favoritesFolderExists() {
  // An empty path means the shell found no Favorites folder.
  return !platform::findSpecialFolder(platform::SpecialFolder::Favorites).empty();
}

}  // namespace

void onProcessAttach(void* module) {
  favorites::connectExchangeLog();
  PluginState& state = pluginState();
  state.modulePath = platform::moduleFileName(module);
  // Compared without regard to letter case; any other host gets no mutex, counter or timer.
  state.hostIsBrowser = strcasecmp(hostFileName().c_str(), kBrowserExecutable) == 0;
  if (!state.hostIsBrowser) {
    state.firstInstance = false;
    return;
  }

  state.startupMutex = std::make_unique<platform::NamedMutex>(kStartupMutexName);
  state.firstInstance = state.startupMutex->valid() && !state.startupMutex->alreadyExisted();
  // Only the first instance resets the shared counter; every browser instance then increments it.
  if (state.firstInstance) InitInstanceCount(kAppName);
  IncInstanceCount(kAppName);

  // The start-up run happens in the first instance only, and only when sync and sync-after-start
  // are enabled.
  if (state.firstInstance && SyncEnabled(kAppName, true) && SyncAfterStart(kAppName)) {
    synchronizeFavorites(kAppName, false);
  }

  state.lastTimerRun = platform::tickCount();
  state.timerId = platform::setThreadTimer(kTimerPeriod, &timerCallback);
  // A timer that could not be set is reported with the last-error text; attach still completes.
  if (state.timerId == 0) {
    platform::showMessageBox(0, favorites::lastErrorText(), kMessageCaption,
                             platform::kMbOk | platform::kMbIconError);
  }

  // Other instances drop their handle at once, so a later timer run can create the name anew once
  // the first instance has gone.
  if (!state.firstInstance) state.startupMutex.reset();
}

void onProcessDetach() {
  PluginState& state = pluginState();
  state.startupMutex.reset();
  if (state.hostIsBrowser) {
    if (state.timerId != 0) {
      platform::killThreadTimer(state.timerId);
      state.timerId = 0;
    }
    DecInstanceCount(kAppName);
    // The exit run happens only in the process that brings the count to 0.
    if (GetInstanceCount(kAppName) == 0 && SyncEnabled(kAppName, true) && SyncBeforeExit(kAppName)) {
      synchronizeFavorites(kAppName, false);
    }
  }
  state.errorWindow.reset();
}

// Unsigned subtraction stays right across a tick-count wrap, e.g. now 5000 and lastRun 0xFFFFF000
// give 9096 ms, so 0 minutes.
uint32_t elapsedMinutes(uint32_t now, uint32_t lastRun) { return (now - lastRun) / 60000u; }

bool timerRunDue(uint32_t now, uint32_t lastRun, int interval) {
  // interval is in minutes; e.g. 30 is due once 1,800,000 ms have passed since the last run.
  return elapsedMinutes(now, lastRun) >= static_cast<uint32_t>(interval);
}

void timerCallback(uint32_t, uint32_t now) {
  if (!SyncEnabled(kAppName, true) || !SyncAuto(kAppName)) return;
  PluginState& state = pluginState();
  if (!state.firstInstance) {
    // The first process has gone: take its place (the counter stays).
    state.startupMutex = createStartupMutexAsFirst();
    if (!state.startupMutex) return;
    state.firstInstance = true;
  }
  // lastTimerRun moves only when a run starts, so each due check measures from the previous run.
  if (!timerRunDue(now, state.lastTimerRun, SyncInterval(kAppName))) return;
  state.lastTimerRun = now;
  synchronizeFavorites(kAppName, false);
}

void onToolbarCommand() {
  if (favoritesFolderExists()) {
    synchronizeFavorites(kAppName, true);
  } else {
    platform::showMessageBox(0, "Can not find Favorites folder.", kMessageCaption, platform::kMbOk);
  }
}

std::string signUpAddress(const std::string& appName) {
  std::string server = "localhost/data";
  uint32_t port = 80;
  platform::RegKey key;
  if (platform::RegKey::open(platform::RegRoot::CurrentUser, kSettingsKeyBase + appName, &key) ==
      platform::kOk) {
    platform::RegValue value;
    if (key.readValue("server", &value) == platform::kOk && value.type == platform::kRegSz) {
      // The stored string is cut at its first NUL, dropping the terminator and anything after it.
      server = value.data.substr(0, value.data.find('\0'));
    }
    unsigned char number[4] = {0, 0, 0, 0};
    uint32_t size = sizeof number;
    // The port is taken only when exactly 4 bytes come back; otherwise 80 stays.
    if (key.queryValue("server_port", nullptr, number, &size) == platform::kOk && size == 4) {
      port = platform::dwordFromBytes(number);
    }
  }
  // A server setting may name its scheme; the sign-up page is served the
  // same way as the protocol, and port 80 stands for the scheme's own port.
  std::string scheme = "http";
  for (const char* prefix : {"https://", "http://"}) {
    const size_t length = std::char_traits<char>::length(prefix);
    if (platform::startsWithNoCase(server, prefix)) {
      // The scheme is the matched literal without "://", so it is lower case whatever case the
      // setting used.
      scheme.assign(prefix, length - 3);
      server.erase(0, length);
      break;
    }
  }
  // Everything from the first slash on is dropped, e.g. "sync.example/data" gives host
  // "sync.example".
  std::string host = server.substr(0, server.find('/'));
  std::string address = scheme + "://" + host;
  if (port != 80) address += ":" + std::to_string(port);
  return address + kSignUpPath;
}

void signUpCallback() {
  IEBookmark* object = pluginState().currentObject;
  // Only the newest object counts; with none, or with no site, nothing happens.
  if (!object || !object->site()) return;
  IServiceProvider* services = nullptr;
  if (object->site()->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&services)) != S_OK ||
      !services) {
    return;
  }
  IWebBrowser2* browser = nullptr;
  HRESULT hr = services->QueryService(SID_SWebBrowserApp, IID_IWebBrowser2, reinterpret_cast<void**>(&browser));
  // The service provider is released before the result is checked, so both paths free it.
  services->Release();
  if (hr != S_OK || !browser) return;
  BSTR url = platform::bstrAlloc(platform::ansiToUtf16(signUpAddress(kAppName)));
  // Every optional argument is null: no flags, target frame, post data or headers.
  browser->Navigate(url, nullptr, nullptr, nullptr, nullptr);
  platform::bstrFree(url);
  browser->Release();
}

}  // namespace bookmark
