#pragma once

#include <functional>
#include <string>

#include "app/environment.h"
#include "app/result.h"

namespace zv {

inline constexpr const char* kNoVenvMessage =
    "Kein Python-Venv gefunden. Erstelle: python3 -m venv ~/.venvs/zelvar && source "
    "~/.venvs/zelvar/bin/activate && pip install -e <repo>/backend";

// Built-in locations of a development installation, used when the environment names none.
struct LocationDefaults {
  std::string python_fallback;
  std::string backend_dir_fallback;
};

// Whether a status query that follows symbolic links succeeds for the path.
using PathProbe = std::function<bool(const std::string& path)>;
bool path_exists(const std::string& path);

// A variable counts as set when present with valid UTF-8 (an empty value is set).
std::optional<std::string> env_value(const Environment& env, std::string_view name);

// Appends `tail` after one "/" (none when `base` ends with one; an empty base gives `tail`).
std::string join_path(const std::string& base, const std::string& tail);

// ZV_PYTHON, else the first existing of $XDG_DATA_HOME/zelvar-venv/bin/python,
// $HOME/.venvs/zelvar/bin/python and the fallback; else the no-venv message.
Result<std::string> find_interpreter(const Environment& env, const LocationDefaults& defaults,
                                     const PathProbe& exists = path_exists);

std::string find_backend_dir(const Environment& env, const LocationDefaults& defaults);

// ZV_DATA_DIR, else $HOME (or ".") joined with ".local/share/zelvar". The directory is created
// with its parents; a failure is left for the service to meet.
std::string prepare_data_dir(const Environment& env);

}  // namespace zv
