#pragma once

#include <string>

#include "shell/shell_types.h"

namespace zv {

inline constexpr const char* kProductName = "Zelvar";
inline constexpr const char* kPackageVersion = "0.1.0";

// The compiled-in configuration: one window "main" on the embedded start page. Pages served by
// the backend at `base_url` count as the program's own.
shell::AppConfig make_app_config(const std::string& base_url);

}  // namespace zv
