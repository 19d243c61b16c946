#pragma once

#include <memory>

#include "shell/shell_types.h"

namespace zv::shell {

// The application object: collects the hooks and the configuration, then owns the event loop.
class Application {
 public:
  Application();
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Registered in this order: links, commands, setup, window events, configuration.
  Application& link_opener(LinkOpener opener);
  Application& command_handler(CommandHandler handler);
  Application& setup(SetupHook hook);
  Application& window_event_listener(WindowEventListener listener);
  Application& config(AppConfig config, AssetHandler assets);

  // Creates the configured windows, runs the setup hook once and services the windows until
  // the last one has closed (then 0). An error text when the toolkit cannot start.
  Result<int> run();

  struct Impl;  // defined with the toolkit code

 private:
  std::unique_ptr<Impl> impl_;
};

// Hands a URL to the desktop's default handler, outside the window.
void open_with_default_handler(std::string_view url);

}  // namespace zv::shell
