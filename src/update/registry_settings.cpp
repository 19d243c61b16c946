#include "update/registry_settings.h"

#include "backend/locations.h"

namespace zv::update {

RegistrySettings registry_settings_from(const Environment& env, const std::string& default_url) {
  RegistrySettings settings;
  settings.base_url = env_value(env, "ZV_UPDATE_URL").value_or(default_url);
  while (settings.base_url.ends_with('/')) settings.base_url.pop_back();
  settings.user = env_value(env, "ZV_UPDATE_USER").value_or("");
  settings.token = env_value(env, "ZV_UPDATE_TOKEN").value_or("");
  return settings;
}

}  // namespace zv::update
