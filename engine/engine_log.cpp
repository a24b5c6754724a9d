/*
 * Formats printf-style messages, appends them to the exchange log and echoes the resulting entry
 * on standard output; every exception is swallowed.
 */
#include "engine/engine_log.h"

#include <cstdio>

#include "platform/last_error.h"

namespace corvex {
namespace {

// vsnprintf is first run on a copy because it consumes the va_list; the buffer gets one extra byte
// for the terminator, trimmed afterwards. A null format or a failed measure gives empty text.
std::string formatV(const char* format, va_list args) {
  if (!format) return std::string();
  va_list measure;
  va_copy(measure, args);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(length));
  return text;
}

}  // namespace

void logMessageV(const char* module, const char* format, va_list args) {
  // The log must never take its caller down with it.
  try {
    const std::string entry = exchange::appendLogEntry(module, formatV(format, args));
    std::fwrite(entry.data(), 1, entry.size(), stdout);
    std::fflush(stdout);
  } catch (...) {
  }
}

void logMessage(const char* module, const char* format, ...) {
  va_list args;
  va_start(args, format);
  logMessageV(module, format, args);
  va_end(args);
}

void logAround(const char* module, std::string_view head, std::string_view body, std::string_view tail) {
  try {
    const std::string prefix = exchange::appendLogEntryAround(module, head, body, tail);
    // Writes the returned prefix, then head, body and tail separately, so the body is never copied
    // into one string.
    for (std::string_view piece : {std::string_view(prefix), head, body, tail}) {
      std::fwrite(piece.data(), 1, piece.size(), stdout);
    }
    std::fflush(stdout);
  } catch (...) {
  }
}

std::string lastErrorText() {
  std::string text;
  if (!platform::systemErrorText(platform::lastError(), &text)) {
    // Returned when the system message lookup itself fails.
    return "FormatMessage for error has been failed";
  }
  return text;
}

}  // namespace corvex
