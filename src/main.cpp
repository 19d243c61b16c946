/*
 * Starts the desktop program. It takes the resume token, reserves a loopback port and stores that
 * port's URL in the process-wide slot. It then configures the window shell with link handling, the
 * native commands, the service start, the stop on window close and the embedded assets. The
 * service starts only from the setup hook, once the event loop is running.
 */
#include <cstdio>

#include "app/app_config.h"
#include "app/asset_server.h"
#include "app/environment.h"
#include "app/link_policy.h"
#include "app/logger.h"
#include "app/port.h"
#include "backend/backend_slots.h"
#include "backend/backend_supervisor.h"
#include "bridge/commands.h"
#include "shell/application.h"
#include "update/restart.h"

int main() {
  // Taken first, so that the token leaves the environment before anything else runs.
  const auto resume = zv::update::take_resume_token();
  // Static, so the environment stays valid for the command handler and the setup hook, which keep
  // its address.
  static const zv::ProcessEnvironment env;
  zv::log::init(env);

  const auto port = zv::reserve_loopback_port();
  if (!port) {
    std::fprintf(stderr, "kein freier Port verfuegbar: %s\n", port.error().c_str());
    return 1;
  }
  const std::string base_url = zv::base_url_for_port(*port);
  // Stored before the shell starts, so get_backend_url can answer from the first command on.
  zv::backend_url_slot().put(base_url);

  zv::shell::Application app;
  app.link_opener([](std::string_view url) {
       // Links rejected by is_openable_link are dropped without any message.
       if (zv::is_openable_link(url)) zv::shell::open_with_default_handler(url);
     })
      .command_handler(zv::bridge::make_command_handler({&env, ZV_UPDATE_URL_DEFAULT}))
      .setup([base_url, port = *port, resume](zv::shell::AppHandle& handle) {
        zv::start_backend(handle, base_url, port, env,
                          {ZV_PYTHON_FALLBACK, ZV_BACKEND_DIR_FALLBACK}, resume);
      })
      .window_event_listener([](zv::shell::Window&, const zv::shell::WindowEvent& event) {
        zv::stop_backend_on_close(event);
      })
      .config(zv::make_app_config(base_url), [](std::string_view path) {
        return zv::serve_asset(path, zv::assets::embedded_assets());
      });

  const auto status = app.run();
  if (!status) {
    std::fprintf(stderr, "%s\n", status.error().c_str());
    return 1;
  }
  // The shell's exit status becomes the process's.
  return *status;
}
