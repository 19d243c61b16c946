#pragma once

#include <string>
#include <vector>

namespace zv::shell {

// Name of the isolated script world that talks to the native side, and of its message handler.
// Pages cannot reach either from their own scripts.
inline constexpr const char* kNativeWorld = "zelvar-native";
inline constexpr const char* kNativeHandler = "zelvar";

// The script run at the start of every top-level document in the native world. It does nothing
// unless the document comes from one of the trusted origins.
std::string native_world_script(const std::vector<std::string>& trusted_origins);

}  // namespace zv::shell
