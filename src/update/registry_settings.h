#pragma once

#include <optional>
#include <string>

#include "app/environment.h"

namespace zv::update {

// Where published builds are fetched from. No credential is built in: user name and token
// come from the environment only, and without both no authorization is sent.
struct RegistrySettings {
  std::string base_url;  // ".../generic/zelvar-desktop", no trailing slash; empty: none configured
  std::string user;
  std::string token;

  bool has_credentials() const { return !user.empty() && !token.empty(); }
};

// ZV_UPDATE_URL (else `default_url`), ZV_UPDATE_USER, ZV_UPDATE_TOKEN.
RegistrySettings registry_settings_from(const Environment& env, const std::string& default_url);

}  // namespace zv::update
