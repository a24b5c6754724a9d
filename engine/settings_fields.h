// The engine's settings, one row each: the key of the settings file, the
// value name of the registry copy, how the value is kept, its default and
// what validation asks of it. The settings file's text, the registry copy,
// the defaults of a new ClientApp, validation and the tests all go through
// this table, so a setting is added by a field of ClientApp and a row here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

namespace corvex {

class ClientApp;

enum class SettingKind {
  Flag,        // a number; the settings file says "1" for any value but 0, else "0"
  Number,      // a 32-bit number: signed decimal in the file, REG_DWORD in the registry
  Text,        // ANSI text: in the file only when not empty; REG_SZ with its zero
  Credential,  // text kept scrambled (engine/scramble.h) in both copies; in the file only when not empty
};

// What validation asks: that the value is not empty (text) or not 0
// (number). The checks run by `order`; the first that fails gives its
// message, as the options dialog and the log show it.
struct SettingCheck {
  int order = 0;  // 0: not checked
  const char* message = nullptr;
  bool onlyWithProxyAuth = false;  // checked only when "proxy.auth" is 1
};

using SettingMember = std::variant<int32_t ClientApp::*, uint32_t ClientApp::*, std::string ClientApp::*>;
using SettingDefault = std::variant<int32_t, const char*>;

struct SettingField {
  const char* fileKey;       // "sync.period"
  const char* registryName;  // "sync_period"
  SettingKind kind;
  SettingMember member;
  SettingDefault defaultValue;
  SettingCheck check;
};

// Every setting, in the order of the settings file and of the registry copy.
// The table is never destroyed: a ClientApp writes its settings file when the
// engine library unloads, which may be after static destruction began.
std::span<const SettingField> settingFields();

// A number field's value as 32 bits (a port above 2^31 reads negative).
int32_t settingNumber(const ClientApp& app, const SettingField& field);
// Stores a number the way a C cast to the field's type would.
void setSettingNumber(ClientApp& app, const SettingField& field, int64_t value);
const std::string& settingText(const ClientApp& app, const SettingField& field);
void setSettingText(ClientApp& app, const SettingField& field, const std::string& value);
bool isNumberSetting(const SettingField& field);

// Every field at its default.
void applySettingDefaults(ClientApp& app);

}  // namespace corvex
