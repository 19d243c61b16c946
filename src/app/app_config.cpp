/*
 * Builds the compiled-in shell configuration: a single 1400×900 window "main" that can resize down
 * to 1024×700 and opens "/", plus the embedded icon, with base_url as the only trusted origin.
 */
#include "app/app_config.h"

#include "assets/icon.h"

namespace zv {

shell::AppConfig make_app_config(const std::string& base_url) {
  shell::WindowConfig main;
  main.label = "main";
  main.title = kProductName;
  main.width = 1400;
  main.height = 900;
  main.min_width = 1024;
  main.min_height = 700;
  main.resizable = true;
  main.decorated = true;
  main.start_path = "/";  // served as the start page "index.html"

  shell::AppConfig config;
  config.identifier = "de.zelvar.desktop";
  config.windows.push_back(std::move(main));
  config.icon_png = assets::kIconPng;
  config.trusted_origins.push_back(base_url);
  return config;
}

}  // namespace zv
