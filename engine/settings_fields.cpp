/*
 * Holds the one table of settings and the accessors that reach a ClientApp field through a row's
 * member pointer. Each accessor picks the member's type out of the row's variant with get_if. When
 * the type does not match the call, setters do nothing and getters give 0 or an empty text.
 * applySettingDefaults walks the rows in order and stores each row's default.
 */
#include "engine/settings_fields.h"

#include <type_traits>

#include "engine/client_app.h"

namespace corvex {

std::span<const SettingField> settingFields() {
  using K = SettingKind;
  // Trivially destructible: no destructor runs at exit.
  static const SettingField fields[] = {
      {"enabled", "enabled", K::Flag, &ClientApp::enabled, 1, {}},
      {"server", "server", K::Text, &ClientApp::server, kDefaultServer, {1, "Server should not be empty."}},
      {"server.port", "server_port", K::Number, &ClientApp::serverPort, 80,
       {2, "Port should be greather than \"0\". Usually 80 or 8080."}},
      {"username", "username", K::Credential, &ClientApp::username, "username", {3, "Username should not be empty."}},
      {"password", "password", K::Credential, &ClientApp::password, "", {}},
      {"sync.auto", "sync_auto", K::Number, &ClientApp::syncAuto, 1, {}},
      {"sync.period", "sync_period", K::Number, &ClientApp::syncPeriod, 15,
       {5, "Sync period should be greather than \"0\""}},
      {"sync.afterstart", "sync_afterstart", K::Number, &ClientApp::syncAfterStart, 0, {}},
      {"sync.beforeexit", "sync_beforeexit", K::Number, &ClientApp::syncBeforeExit, 1, {}},
      {"proxy.auth", "proxy_auth", K::Number, &ClientApp::proxyAuth, 0, {}},
      {"proxy.username", "proxy_username", K::Credential, &ClientApp::proxyUsername, "username",
       {4, "Proxy Username should not be empty.", true}},
      {"proxy.password", "proxy_password", K::Credential, &ClientApp::proxyPassword, "", {}},
      {"erroricon", "error_icon", K::Number, &ClientApp::errorIcon, 1, {}},
  };
  return fields;
}

// SettingField must stay trivially destructible so the static array has no destructor. The header
// allows reads during unload, which can come after static destruction has begun.
static_assert(std::is_trivially_destructible_v<SettingField>);

bool isNumberSetting(const SettingField& field) {
  return field.kind == SettingKind::Flag || field.kind == SettingKind::Number;
}

int32_t settingNumber(const ClientApp& app, const SettingField& field) {
  if (const auto* member = std::get_if<int32_t ClientApp::*>(&field.member)) return app.**member;
  if (const auto* member = std::get_if<uint32_t ClientApp::*>(&field.member)) {
    // The value wraps to 32 signed bits: a port of 3000000000 reads back as -1294967296.
    return static_cast<int32_t>(app.**member);
  }
  return 0;
}

// Every caller's value goes through a plain cast. loadSettingsFromRegistry passes a uint32_t, so a
// stored 4294967295 lands in an int32_t field as -1.
void setSettingNumber(ClientApp& app, const SettingField& field, int64_t value) {
  if (const auto* member = std::get_if<int32_t ClientApp::*>(&field.member)) {
    app.**member = static_cast<int32_t>(value);
  } else if (const auto* member = std::get_if<uint32_t ClientApp::*>(&field.member)) {
    app.**member = static_cast<uint32_t>(value);
  }
}

const std::string& settingText(const ClientApp& app, const SettingField& field) {
  // Never destroyed, as the table (the unload may ask after static destruction).
  static const std::string* const kNone = new std::string();
  // Number rows yield the shared empty string, so callers always get a valid reference.
  const auto* member = std::get_if<std::string ClientApp::*>(&field.member);
  return member ? app.**member : *kNone;
}

void setSettingText(ClientApp& app, const SettingField& field, const std::string& value) {
  if (const auto* member = std::get_if<std::string ClientApp::*>(&field.member)) app.**member = value;
}

void applySettingDefaults(ClientApp& app) {
  for (const SettingField& field : settingFields()) {
    // A number default goes through setSettingNumber and a text default through setSettingText. A
    // default whose kind differs from the row's member is dropped by the setter.
    if (const auto* number = std::get_if<int32_t>(&field.defaultValue)) {
      setSettingNumber(app, field, *number);
    } else {
      setSettingText(app, field, std::get<const char*>(field.defaultValue));
    }
  }
}

}  // namespace corvex
