/*
 * Turns one line of the host's command language into an action on the browser, the clock, the
 * queue of user actions or the connection state, and reports refusals as "error" lines.
 * CommandRunner::run strips the line ending, splits off the first word with firstWord, trims the
 * argument and dispatches on the command. Every refusal goes through fail, which counts it in
 * errors_, while run still returns true so the script goes on. Only "quit" returns false, telling
 * the caller to stop reading.
 */
#include "host/commands.h"

#include <charconv>

#include "host/output.h"
#include "platform/message_loop.h"
#include "platform/network.h"
#include "platform/text.h"
#include "platform/tick.h"
#include "platform/ui.h"

namespace host {
namespace {

// Splits off the first word; *rest receives what follows its blank.
std::string firstWord(const std::string& line, std::string* rest) {
  // Leading spaces and tabs are skipped; a line of nothing but blanks gives an empty word and
  // clears rest, so run treats it like an empty line.
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos) {
    rest->clear();
    return {};
  }
  size_t end = line.find_first_of(" \t", start);
  if (end == std::string::npos) {
    rest->clear();
    return line.substr(start);
  }
  *rest = line.substr(end + 1);
  return line.substr(start, end - start);
}

bool toWindowNumber(const std::string& text, int* number) {
  // from_chars must consume the whole text and give a positive int: "3" passes, while "3x", "0",
  // "-1" and "" all fail.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *number);
  return ec == std::errc() && end == text.data() + text.size() && *number > 0;
}

// Arguments are cut at spaces and tabs only.
std::string trimmed(const std::string& text) { return platform::trimmed(text, " \t"); }

}  // namespace

bool setConnectionOffline(bool offline) {
  return platform::setInternetOffline(offline);
}

void CommandRunner::fail(int lineNumber, const std::string& text) {
  ++errors_;
  emitLine("error line=" + std::to_string(lineNumber) + " text=" + quoteText(text));
}

bool CommandRunner::run(const std::string& rawLine, int lineNumber) {
  std::string line = rawLine;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  std::string rest;
  const std::string command = firstWord(line, &rest);
  // Empty lines and lines whose first word starts with # are comments and count as success.
  if (command.empty() || command[0] == '#') return true;
  const std::string argument = trimmed(rest);

  if (command == "open") {
    // The comma expression records the error and then returns true, so a bad line never ends the
    // script.
    if (!argument.empty()) return fail(lineNumber, "open takes no arguments"), true;
    browser_->openWindow();
  } else if (command == "close" || command == "press") {
    std::string buttonText;
    const std::string numberText = firstWord(argument, &buttonText);
    int number = 0;
    if (!toWindowNumber(numberText, &number)) {
      return fail(lineNumber, command + " needs a window number"), true;
    }
    // For close anything after the window number is refused; for press it is the button text,
    // passed on trimmed and possibly empty.
    if (command == "close" && !trimmed(buttonText).empty()) {
      return fail(lineNumber, "close takes one window number"), true;
    }
    std::string error = command == "close" ? browser_->closeWindow(number)
                                           : browser_->pressButton(number, trimmed(buttonText));
    if (!error.empty()) fail(lineNumber, error);
  } else if (command == "advance" || command == "sleep") {
    uint64_t milliseconds = 0;
    if (!platform::parseDurationText(argument, &milliseconds)) {
      return fail(lineNumber, command + " needs a duration such as 250ms, 20s, 5m or 1h"), true;
    }
    if (command == "advance") {
      if (!platform::virtualClockInUse()) {
        return fail(lineNumber, "advance needs the virtual clock (QUORVANE_CLOCK=virtual)"), true;
      }
      platform::advanceClockAndDispatch(milliseconds);
      emitLine("clock tick=" + std::to_string(platform::tickCount()));
    } else {
      // Pumping is cut into slices of at most kTimerMaximum, so the 64-bit duration never
      // overflows the 32-bit argument; the remainder left after the loop fits the cast below.
      while (milliseconds > platform::kTimerMaximum) {
        platform::pumpMessagesFor(platform::kTimerMaximum);
        milliseconds -= platform::kTimerMaximum;
      }
      platform::pumpMessagesFor(static_cast<uint32_t>(milliseconds));
    }
  } else if (command == "tick") {
    emitLine("clock tick=" + std::to_string(platform::tickCount()));
  } else if (command == "ui") {
    if (std::string error = platform::queueUserAction(argument); !error.empty()) {
      fail(lineNumber, error);
    }
  } else if (command == "offline" || command == "online") {
    const bool offline = command == "offline";
    if (!setConnectionOffline(offline)) return fail(lineNumber, "cannot switch " + command), true;
    emitLine(std::string("connection ") + (offline ? "offline" : "online"));
  } else if (command == "echo") {
    // echo repeats rest untrimmed, so blanks inside and after the text survive.
    emitLine("echo " + rest);
  } else if (command == "quit") {
    // The caller ends the session on false, as it does at the end of input.
    return false;
  } else {
    fail(lineNumber, "unknown command " + command + " (see --help)");
  }
  return true;
}

}  // namespace host
