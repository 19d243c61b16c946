#pragma once

#include "shell/shell_types.h"

namespace zv::bridge {

// Dispatches one native command of the page by its exact name.
shell::CommandResult handle_command(std::string_view name, const nlohmann::json& args,
                                    shell::CommandContext& context);

}  // namespace zv::bridge
