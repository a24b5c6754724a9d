/*
 * Turns a ClientApp's settings into the text of the settings file and back, driven by the
 * settingFields table. settingsFileText writes one "key=value" line for each field in table order,
 * each line ending in CR LF. It leaves out empty text and credential fields, and it scrambles
 * credentials. applySettingsFileText looks up each field's key with findSettingValue, parses
 * numbers with parseSettingNumber, and changes only the fields whose line is present.
 */
#include "engine/settings_text.h"

#include <climits>
#include <cstdint>

#include "engine/client_app.h"
#include "engine/scramble.h"
#include "engine/settings_fields.h"
#include "platform/text.h"

namespace corvex {
namespace {

void appendLine(std::string* text, const char* key, const std::string& value) {
  text->append(key).append("=").append(value).append("\r\n");
}

}  // namespace

// Returns the value from the first line that starts with the key, followed by optional spaces and
// then '='; lines are split at '\n' only. For the key "server", the line "server.port=8080" does
// not match because '.' follows the key, while "server  = a/b \r" gives "a/b". When no line
// matches, the result is nullopt.
std::optional<std::string> findSettingValue(const std::string& text, const std::string& key) {
  size_t lineStart = 0;
  while (lineStart <= text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    // The key must fit before the end of the line, so a match never runs on into the next line.
    if (text.compare(lineStart, key.size(), key) == 0 && lineStart + key.size() <= lineEnd) {
      size_t pos = lineStart + key.size();
      while (pos < lineEnd && text[pos] == ' ') ++pos;
      if (pos < lineEnd && text[pos] == '=') {
        std::string_view value =
            platform::trimmedView(std::string_view(text).substr(pos + 1, lineEnd - pos - 1));
        // Drops trailing control bytes, such as the '\r' of a CR LF line.
        while (!value.empty() && static_cast<unsigned char>(value.back()) < 32)
          value.remove_suffix(1);
        return std::string(value);
      }
    }
    // Stops after the last line. The loop bound still lets empty text be checked once.
    if (lineEnd == text.size()) break;
    lineStart = lineEnd + 1;
  }
  return std::nullopt;
}

// Reads optional ASCII spaces, an optional sign and the leading digits, and ignores anything after
// them; no digits gives 0. The result saturates: "99999999999" gives INT32_MAX and "-2147483648"
// gives INT32_MIN exactly.
int32_t parseSettingNumber(const std::string& value) {
  size_t pos = 0;
  while (pos < value.size() && platform::isAsciiSpace(value[pos])) ++pos;
  bool negative = false;
  if (pos < value.size() && (value[pos] == '+' || value[pos] == '-')) {
    negative = value[pos] == '-';
    ++pos;
  }
  int64_t number = 0;
  for (; pos < value.size() && value[pos] >= '0' && value[pos] <= '9'; ++pos) {
    number = number * 10 + (value[pos] - '0');
    // Stopping once the number passes INT32_MAX + 1 keeps a long run of digits from overflowing
    // int64, and the clamps below still apply.
    if (number > static_cast<int64_t>(INT32_MAX) + 1) break;
  }
  if (negative) number = -number;
  if (number > INT32_MAX) return INT32_MAX;
  if (number < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(number);
}

std::string settingsFileText(const ClientApp& app) {
  std::string text;
  for (const SettingField& field : settingFields()) {
    switch (field.kind) {
      case SettingKind::Flag:
        // Flags are written as 0 or 1, whatever nonzero value they hold.
        appendLine(&text, field.fileKey, settingNumber(app, field) != 0 ? "1" : "0");
        break;
      case SettingKind::Number:
        appendLine(&text, field.fileKey, std::to_string(settingNumber(app, field)));
        break;
      case SettingKind::Text:
        // Empty text fields are left out, so reading such a file later leaves the field as it was
        // rather than clearing it.
        if (!settingText(app, field).empty()) appendLine(&text, field.fileKey, settingText(app, field));
        break;
      case SettingKind::Credential:
        if (!settingText(app, field).empty()) {
          appendLine(&text, field.fileKey, scrambleCredential(settingText(app, field)));
        }
        break;
    }
  }
  return text;
}

void applySettingsFileText(const std::string& text, ClientApp& app) {
  for (const SettingField& field : settingFields()) {
    const std::optional<std::string> value = findSettingValue(text, field.fileKey);
    if (!value) continue;
    if (isNumberSetting(field)) {
      // Flags take the number path too, so a "5" that is read back stays 5.
      setSettingNumber(app, field, parseSettingNumber(*value));
    } else if (field.kind == SettingKind::Text) {
      // A text line that is present but has an empty value clears the field.
      setSettingText(app, field, *value);
    } else if (!value->empty()) {
      // A credential that is present but empty keeps the value it had.
      setSettingText(app, field, unscrambleCredential(*value));
    }
  }
}

}  // namespace corvex
