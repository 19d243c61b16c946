/*
 * Resolves where the service's interpreter, code and data live, from environment variables with
 * built-in fallbacks. Every variable is read through env_value, which treats a value that is not
 * valid UTF-8 as unset. The file probe is a parameter, so the interpreter lookup can run without
 * touching the filesystem.
 */
#include "backend/locations.h"

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "app/utf8.h"

namespace zv {

bool path_exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::optional<std::string> env_value(const Environment& env, std::string_view name) {
  auto value = env.get(name);
  if (value && !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::string join_path(const std::string& base, const std::string& tail) {
  if (base.empty()) return tail;
  if (base.back() == '/') return base + tail;
  return base + "/" + tail;
}

Result<std::string> find_interpreter(const Environment& env, const LocationDefaults& defaults,
                                     const PathProbe& exists) {
  // An explicit ZV_PYTHON wins without any check that the file exists, even when its value is
  // empty.
  if (auto python = env_value(env, "ZV_PYTHON")) return Result<std::string>::ok(*python);
  std::vector<std::string> candidates;
  if (auto xdg = env_value(env, "XDG_DATA_HOME")) {
    candidates.push_back(join_path(*xdg, "zelvar-venv/bin/python"));
  }
  if (auto home = env_value(env, "HOME")) {
    candidates.push_back(join_path(*home, ".venvs/zelvar/bin/python"));
  }
  // Candidates are probed in this order; with neither XDG_DATA_HOME nor HOME set, only the
  // fallback is probed.
  candidates.push_back(defaults.python_fallback);
  for (const auto& candidate : candidates) {
    if (exists(candidate)) return Result<std::string>::ok(candidate);
  }
  return Result<std::string>::error(kNoVenvMessage);
}

std::string find_backend_dir(const Environment& env, const LocationDefaults& defaults) {
  return env_value(env, "ZV_BACKEND_DIR").value_or(defaults.backend_dir_fallback);
}

std::string prepare_data_dir(const Environment& env) {
  std::string dir;
  if (auto data = env_value(env, "ZV_DATA_DIR")) {
    dir = *data;
  } else {
    // With HOME unset the path is relative to the working directory: "./.local/share/zelvar".
    dir = join_path(env_value(env, "HOME").value_or("."), ".local/share/zelvar");
  }
  std::error_code ignored;
  // Errors land in `ignored` and are not checked; an existing directory is not an error.
  std::filesystem::create_directories(dir, ignored);
  return dir;
}

}  // namespace zv
