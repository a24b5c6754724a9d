// iexplore.exe: the headless browser stand-in. Reads commands (host/commands.h)
// from standard input or a script file and prints one line per event.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/browser.h"
#include "host/commands.h"
#include "host/output.h"
#include "platform/input_lines.h"
#include "platform/library.h"
#include "platform/message_loop.h"
#include "platform/tick.h"
#include "platform/ui.h"
#include "platform/codepage.h"

namespace {

constexpr const char* kUsage =
    "usage: iexplore.exe [--script FILE]\n"
    "The browser stand-in. Loads the browser helper objects and toolbar buttons\n"
    "that the registry names, then runs commands, one per line, from FILE or\n"
    "standard input, printing one line per event (see docs/host.md):\n"
    "  open | close N | press N [TEXT] | advance DURATION | sleep DURATION | tick\n"
    "  ui ACTION | offline | online | echo TEXT | quit\n"
    "At the end of the input it quits as \"quit\" does. Exit status 0, or 1 when a\n"
    "command was refused, 2 for bad arguments.\n"
    "Environment: QUORVANE_PREFIX, QUORVANE_CLOCK=virtual, QUORVANE_UI=script:FILE.\n";

}  // namespace

int main(int argc, char** argv) {
  const char* scriptPath = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc) {
      scriptPath = argv[++i];
    } else {
      std::fprintf(stderr, "iexplore.exe: unexpected argument %s (see --help)\n", argv[i]);
      return 2;
    }
  }
  platform::InputLines reader;
  if (scriptPath) {
    if (std::string why = reader.open(platform::pathFromUtf8(scriptPath)); !why.empty()) {
      std::fprintf(stderr, "iexplore.exe: cannot read %s: %s\n", scriptPath, why.c_str());
      return 2;
    }
  }

  host::emitLine(
      "start executable=" + host::quoteText(platform::pathToUtf8(platform::executablePath().filename())) +
      " clock=" + (platform::virtualClockInUse() ? "virtual" : "real") +
      " ui=" + platform::uiBackendName());
  host::Browser browser;
  browser.start();
  host::CommandRunner runner(&browser);
  int lineNumber = 0;
  std::string line;
  for (;;) {
    platform::dispatchPendingMessages();
    // While waiting for input the real clock's timers keep firing; the
    // virtual clock moves only by command.
    int timeout = -1;
    uint32_t untilTimer = 0;
    if (!platform::virtualClockInUse() && platform::timeUntilNextTimer(&untilTimer)) {
      timeout = static_cast<int>(std::min<uint32_t>(untilTimer, 1u << 30));
    }
    platform::InputLines::Result result = reader.next(&line, timeout);
    if (result == platform::InputLines::Result::Timeout) continue;
    if (result == platform::InputLines::Result::End) break;
    if (!runner.run(line, ++lineNumber)) break;
  }
  browser.quit();
  host::emitLine("quit");
  return runner.errors() ? 1 : 0;
}
