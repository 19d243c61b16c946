/*
 * Extracts a required text argument from a command's JSON arguments. Every failure is worded in
 * one fixed format, and a value of the wrong type is named by its JSON kind.
 */
#include "bridge/command_args.h"

namespace zv::bridge {
namespace {

// Describes a value the way the page's JSON maps onto types: "integer `5`", "map", ...
std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    // Strings and every kind not listed read as plain "value".
    default:
      return "value";
  }
}

}  // namespace

Result<std::string> text_arg(const nlohmann::json& args, std::string_view command,
                             std::string_view key) {
  const auto fail = [&](const std::string& reason) {
    return Result<std::string>::error("invalid args `" + std::string(key) + "` for command `" +
                                      std::string(command) + "`: " + reason);
  };
  // Arguments that are not an object are reported as a missing key, e.g. key "updatePath" of
  // "apply_update" gives "invalid args `updatePath` for command `apply_update`: command
  // apply_update missing required key updatePath".
  if (!args.is_object() || !args.contains(key)) {
    return fail("command " + std::string(command) + " missing required key " + std::string(key));
  }
  const auto& value = args.at(std::string(key));
  // e.g. {"downloadUrl": 5} gives the reason "invalid type: integer `5`, expected a string".
  if (!value.is_string()) return fail("invalid type: " + describe(value) + ", expected a string");
  return Result<std::string>::ok(value.get<std::string>());
}

}  // namespace zv::bridge
