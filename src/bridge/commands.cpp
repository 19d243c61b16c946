/*
 * Implements the native commands the page can call: two lookups (version and backend URL) and the
 * three update steps check, download and apply. make_command_handler captures the settings and
 * finds the command by name in a fixed table. Each command receives the settings, its JSON
 * arguments and a context that can pump window events, emit events to every window and reach the
 * application's windows. Network requests get the context's pump, so a long download keeps the
 * window responsive.
 */
#include "bridge/commands.h"

#include <array>

#include "app/version.h"
#include "backend/backend_slots.h"
#include "backend/backend_supervisor.h"
#include "bridge/command_args.h"
#include "update/download.h"
#include "update/install.h"
#include "update/restart.h"
#include "update/update_check.h"

namespace zv::bridge {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using shell::CommandContext;
using shell::CommandResult;

update::RequestOptions request_options(CommandContext& context) {
  update::RequestOptions options;
  // The pump captures the context by reference, so the options must not outlive the command call
  // that built them.
  options.pump = [&context] { context.pump(); };
  return options;
}

update::RegistrySettings registry(const CommandSettings& settings) {
  // Registry settings are rebuilt from the environment at every call, so a changed variable takes
  // effect at the next command.
  return update::registry_settings_from(*settings.env, settings.default_update_url);
}

CommandResult get_current_version(const CommandSettings&, const json&, CommandContext&) {
  return CommandResult::ok(kBuildStamp);
}

CommandResult get_backend_url(const CommandSettings&, const json&, CommandContext&) {
  const auto url = backend_url_slot().get();
  // Before the slot is filled the page receives JSON null, not an empty string.
  return CommandResult::ok(url ? ordered_json(*url) : ordered_json(nullptr));
}

CommandResult check_for_update(const CommandSettings& settings, const json&,
                               CommandContext& context) {
  return update::check_for_update(registry(settings), request_options(context));
}

CommandResult download_update(const CommandSettings& settings, const json& args,
                              CommandContext& context) {
  // Both arguments are checked before anything is downloaded; the first failure is returned
  // unchanged.
  const auto url = text_arg(args, "download_update", "downloadUrl");
  if (!url) return CommandResult::error(url.error());
  const auto sha256 = text_arg(args, "download_update", "expectedSha256");
  if (!sha256) return CommandResult::error(sha256.error());
  auto path = update::download_update(
      *url, *sha256, registry(settings), request_options(context), *settings.env,
      [&context](std::uint64_t downloaded, std::uint64_t total) {
        // Each progress callback goes to every window as an "update-progress" event carrying the
        // byte counts.
        context.emit("update-progress", {{"downloaded", downloaded}, {"total", total}});
      });
  if (!path) return CommandResult::error(path.error());
  return CommandResult::ok(*path);
}

CommandResult apply_update(const CommandSettings&, const json& args, CommandContext& context) {
  const auto path = text_arg(args, "apply_update", "updatePath");
  if (!path) return CommandResult::error(path.error());
  update::InstallSteps steps;
  // Handed to the installer, which decides whether and when the service is stopped.
  steps.stop_backend = [] { stop_backend(); };
  steps.restart = [&context](const std::string& executable) {
    // A login the user chose to keep travels to the new program, which hands it to its page.
    std::optional<std::string> token;
    if (auto* window = context.app().window("main")) {
      // Without a main window the token stays empty; otherwise evaluate's result is passed on as
      // it is.
      token = window->evaluate("sessionStorage.getItem('zv-resume-token')");
    }
    update::restart_program(executable, token);
  };
  const auto applied = update::apply_update(*path, steps);
  if (!applied) return CommandResult::error(applied.error());
  // Success carries JSON null.
  return CommandResult::ok(nullptr);
}

struct Command {
  std::string_view name;
  CommandResult (*run)(const CommandSettings&, const json& args, CommandContext& context);
};

// The lookup scans this list in order and the first match wins, so names must be unique.
constexpr std::array kCommands = {
    Command{"get_current_version", &get_current_version},
    Command{"check_for_update", &check_for_update},
    Command{"download_update", &download_update},
    Command{"apply_update", &apply_update},
    Command{"get_backend_url", &get_backend_url},
};

}  // namespace

shell::CommandHandler make_command_handler(CommandSettings settings) {
  return [settings = std::move(settings)](std::string_view name, const json& args,
                                          CommandContext& context) -> CommandResult {
    for (const auto& command : kCommands) {
      if (command.name == name) return command.run(settings, args, context);
    }
    // Any name that does not match exactly, including one differing only in case, yields "Command
    // <name> not found".
    return CommandResult::error("Command " + std::string(name) + " not found");
  };
}

}  // namespace zv::bridge
