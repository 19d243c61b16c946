#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace zv::shell {

// Name of the isolated script world that talks to the native side, and of its message handler.
// Page scripts can reach neither; they talk to the native world through DOM events.
inline constexpr const char* kNativeWorld = "zelvar-native";
inline constexpr const char* kNativeHandler = "zelvar";

// Runs in the native world of every top-level document of a trusted origin: relays bridge
// calls to the native side and opens "_blank" links in the desktop's default handler.
std::string native_world_script(const std::vector<std::string>& trusted_origins);

// Runs in the page's own world of every top-level document of a trusted origin, before the
// page's scripts: defines the bridge object __ZV_NATIVE__.
std::string bridge_script(const std::vector<std::string>& trusted_origins);

// Wraps `script` so that it runs only in documents of `origin`.
std::string for_origin(std::string_view script, std::string_view origin);

// Delivers a native event to the page's bridge (evaluated in the native world).
std::string deliver_event_script(std::string_view event, const nlohmann::json& payload);

}  // namespace zv::shell
