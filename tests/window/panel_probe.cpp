// The window shell and the error panel exactly as the program uses them, showing a message
// chosen by the test (ZV_PROBE_MESSAGE): the program itself cannot be made to fail with any
// text a test likes.
#include <cstdio>
#include <cstdlib>

#include "app/app_config.h"
#include "app/asset_server.h"
#include "backend/handover_scripts.h"
#include "shell/application.h"

int main() {
  const char* message = std::getenv("ZV_PROBE_MESSAGE");
  zv::shell::Application app;
  app.setup([text = std::string(message ? message : "")](zv::shell::AppHandle& handle) {
       if (auto* window = handle.window("main")) window->eval(zv::error_panel_script(text));
     })
      .config(zv::make_app_config("http://127.0.0.1:9"), [](std::string_view path) {
        return zv::serve_asset(path, zv::assets::embedded_assets());
      });
  const auto status = app.run();
  if (!status) {
    std::fprintf(stderr, "%s\n", status.error().c_str());
    return 1;
  }
  return *status;
}
