/*
 * Reads variables either from the process, copying the getenv value into a string, or from a fixed
 * map. Both give nullopt for an absent name.
 */
#include "app/environment.h"

#include <cstdlib>

namespace zv {

std::optional<std::string> ProcessEnvironment::get(std::string_view name) const {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> MapEnvironment::get(std::string_view name) const {
  const auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

}  // namespace zv
