#pragma once

#include <string>

#include "app/environment.h"
#include "shell/shell_types.h"

namespace zv::bridge {

struct CommandSettings {
  const Environment* env = nullptr;  // registry settings and TMPDIR are read at each call
  std::string default_update_url;
};

// The native commands of the page, dispatched by their exact names.
shell::CommandHandler make_command_handler(CommandSettings settings);

}  // namespace zv::bridge
