/*
 * Holds the registered hooks, the configuration, the windows and the web context. It serves as the
 * handle given to the setup hook and as the context given to running commands, while each window
 * reaches back into it for hooks, the command queue and subscription numbers.
 */
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

#include "bridge/serial_queue.h"
#include "shell/application.h"

namespace zv::shell {

class WebWindow;

struct Application::Impl final : AppHandle, CommandContext {
  LinkOpener link_opener;
  CommandHandler command_handler;
  SetupHook setup;
  WindowEventListener window_listener;
  AppConfig config;
  AssetHandler assets;

  std::vector<std::unique_ptr<WebWindow>> windows;
  WebKitWebContext* context = nullptr;  // owned
  bridge::SerialQueue commands;
  // Source of the ids answered to the page's listen calls; each listen takes the next value, so
  // the first is 1.
  long next_subscription = 0;

  ~Impl() override;

  // AppHandle
  Window* window(std::string_view label) override;
  void pump() override;
  // CommandContext
  void emit(std::string_view event, const nlohmann::json& payload) override;
  AppHandle& app() override { return *this; }

  // Runs `job` from the main loop, after every command queued before it has ended.
  void queue_command(std::function<void()> job);
  void create_context();
  void window_destroyed(WebWindow* window);
  bool is_trusted(const std::string& origin) const;
};

}  // namespace zv::shell
