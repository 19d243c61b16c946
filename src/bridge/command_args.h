#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "app/result.h"

namespace zv::bridge {

// Takes the text argument `key` of `command`; the error reads
// "invalid args `<key>` for command `<command>`: <reason>".
Result<std::string> text_arg(const nlohmann::json& args, std::string_view command,
                             std::string_view key);

}  // namespace zv::bridge
