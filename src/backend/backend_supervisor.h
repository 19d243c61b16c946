#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/environment.h"
#include "backend/locations.h"
#include "shell/shell_types.h"

namespace zv {

// The start-up hook: starts the backend and, once it answers, hands its address to the main
// window; on failure the window shows the error panel instead. Never fails itself. A resume
// token handed over by the previous program goes into the first page from the backend.
void start_backend(shell::AppHandle& app, const std::string& base_url, std::uint16_t port,
                   const Environment& env, const LocationDefaults& defaults,
                   const std::optional<std::string>& resume_token = std::nullopt);

// The window-event listener: a close request of any window stops the running backend.
void stop_backend_on_close(const shell::WindowEvent& event);

// Takes the backend out of its slot, kills it and waits for its end. Returns whether one ran.
bool stop_backend();

}  // namespace zv
