#include "bridge/commands.h"

#include <array>

#include "app/version.h"
#include "backend/backend_slots.h"
#include "bridge/command_args.h"

namespace zv::bridge {
namespace {

using nlohmann::json;
using shell::CommandContext;
using shell::CommandResult;

constexpr const char* kUpdatesUnavailable = "Update-Server: Updates sind noch nicht verfügbar";

CommandResult get_current_version(const json&, CommandContext&) {
  return CommandResult::ok(kBuildStamp);
}

CommandResult get_backend_url(const json&, CommandContext&) {
  const auto url = backend_url_slot().get();
  return CommandResult::ok(url ? json(*url) : json(nullptr));
}

CommandResult check_for_update(const json&, CommandContext&) {
  return CommandResult::error(kUpdatesUnavailable);
}

CommandResult download_update(const json& args, CommandContext&) {
  const auto url = text_arg(args, "download_update", "downloadUrl");
  if (!url) return CommandResult::error(url.error());
  const auto sha256 = text_arg(args, "download_update", "expectedSha256");
  if (!sha256) return CommandResult::error(sha256.error());
  return CommandResult::error(kUpdatesUnavailable);
}

CommandResult apply_update(const json& args, CommandContext&) {
  const auto path = text_arg(args, "apply_update", "updatePath");
  if (!path) return CommandResult::error(path.error());
  return CommandResult::error(kUpdatesUnavailable);
}

struct Command {
  std::string_view name;
  CommandResult (*run)(const json& args, CommandContext& context);
};

constexpr std::array kCommands = {
    Command{"get_current_version", &get_current_version},
    Command{"check_for_update", &check_for_update},
    Command{"download_update", &download_update},
    Command{"apply_update", &apply_update},
    Command{"get_backend_url", &get_backend_url},
};

}  // namespace

CommandResult handle_command(std::string_view name, const json& args, CommandContext& context) {
  for (const auto& command : kCommands) {
    if (command.name == name) return command.run(args, context);
  }
  return CommandResult::error("Command " + std::string(name) + " not found");
}

}  // namespace zv::bridge
