#pragma once

#include <string>
#include <string_view>

namespace zv {

// Sets the page globals and moves the window to the backend's start page.
std::string handover_script(std::string_view base_url);

// Sets the page globals, run at the start of every document loaded from the backend.
std::string desktop_globals_script(std::string_view base_url);

// The text the error panel shows: "&", "<", ">" as character references, line feeds as spaces.
std::string prepare_panel_message(std::string_view message);

// Replaces the page with the panel "Backend konnte nicht gestartet werden" and the message.
std::string error_panel_script(std::string_view message);

// A single-quoted JavaScript string literal holding `text` exactly.
std::string js_string_literal(std::string_view text);

}  // namespace zv
