/*
 * Checks the application's settings in the order the field table gives them. Fields with a
 * positive check order are tested in ascending order, and the first one left unset yields its
 * message, or empty when all pass. The logged variant also writes that message to the engine log.
 */
#include "engine/validation.h"

#include <algorithm>
#include <vector>

#include "engine/client_app.h"
#include "engine/engine_log.h"
#include "engine/settings_fields.h"

namespace corvex {

std::string validateSettings(const ClientApp& app) {
  std::vector<const SettingField*> checked;
  for (const SettingField& field : settingFields()) {
    // An order of zero or below keeps a field out of validation.
    if (field.check.order > 0) checked.push_back(&field);
  }
  std::sort(checked.begin(), checked.end(),
            [](const SettingField* a, const SettingField* b) { return a->check.order < b->check.order; });
  for (const SettingField* field : checked) {
    if (field->check.onlyWithProxyAuth && app.proxyAuth != 1) continue;
    // A number field counts as unset when it is zero, and any other field when its text is empty.
    const bool missing = isNumberSetting(*field) ? settingNumber(app, *field) == 0 : settingText(app, *field).empty();
    if (missing) return field->check.message;
  }
  return std::string();
}

std::string validateSettingsLogged(const ClientApp& app) {
  std::string message = validateSettings(app);
  if (!message.empty()) {
    logMessage(app.appName.c_str(),
               "Can't set proxy settings, because validation has been failed: %s.\n",
               message.c_str());
  }
  return message;
}

}  // namespace corvex
