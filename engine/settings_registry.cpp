#include "engine/settings_registry.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/client_app.h"
#include "engine/scramble.h"
#include "engine/settings_fields.h"
#include "platform/registry.h"

namespace corvex {
namespace {

constexpr uint32_t kStringBufferSize = 1024;

bool readNumber(const platform::RegKey& key, const char* name, uint32_t* value) {
  unsigned char buffer[4] = {0, 0, 0, 0};
  uint32_t size = sizeof buffer;
  if (key.queryValue(name, nullptr, buffer, &size) != platform::kOk) return false;
  *value = platform::dwordFromBytes(buffer);
  return true;
}

bool readString(const platform::RegKey& key, const char* name, std::string* value) {
  char buffer[kStringBufferSize];
  uint32_t size = sizeof buffer;
  if (key.queryValue(name, nullptr, buffer, &size) != platform::kOk) return false;
  if (size > sizeof buffer) return false;
  // Up to the terminating zero, or the whole value when it has none.
  const void* zero = std::memchr(buffer, 0, size);
  value->assign(buffer, zero ? static_cast<const char*>(zero) - buffer : size);
  return true;
}

}  // namespace

bool loadSettingsFromRegistry(ClientApp& app) {
  ClientAppLock hold(app);
  if (!hold.locked()) return false;
  platform::RegKey key;
  if (platform::RegKey::open(platform::RegRoot::CurrentUser, app.registryKeyPath, &key) !=
      platform::kOk) {
    return false;
  }
  // In table order, up to the first value that is missing or does not fit:
  // the fields before it keep what was read.
  for (const SettingField& field : settingFields()) {
    if (isNumberSetting(field)) {
      uint32_t value = 0;
      if (!readNumber(key, field.registryName, &value)) return false;
      setSettingNumber(app, field, value);
      continue;
    }
    std::string text;
    if (!readString(key, field.registryName, &text)) return false;
    if (field.kind == SettingKind::Credential && !text.empty()) text = unscrambleCredential(text);
    setSettingText(app, field, text);
  }
  return true;
}

void saveSettingsToRegistry(ClientApp& app) {
  ClientAppLock hold(app);
  if (!hold.locked()) return;
  platform::RegKey key;
  if (platform::RegKey::create(platform::RegRoot::CurrentUser, app.registryKeyPath, &key) !=
      platform::kOk) {
    return;
  }
  std::vector<platform::RegValue> values;
  for (const SettingField& field : settingFields()) {
    if (isNumberSetting(field)) {
      const uint32_t v = static_cast<uint32_t>(settingNumber(app, field));
      const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                             static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
      values.push_back({field.registryName, platform::kRegDword, std::string(bytes, 4)});
      continue;
    }
    std::string value = settingText(app, field);
    if (field.kind == SettingKind::Credential && !value.empty()) value = scrambleCredential(value);
    values.push_back({field.registryName, platform::kRegSz, std::string(value.c_str(), value.size() + 1)});
  }
  // One transaction: besides the mutex, which keeps the engine's own readers
  // out, this keeps any other reader from seeing half a set.
  key.setValues(values);
}

}  // namespace corvex
