#include "shell/page_scripts.h"

#include <nlohmann/json.hpp>

namespace zv::shell {
namespace {

// Opens links with target "_blank" to web, mail and phone addresses in the desktop's default
// handler instead of the window.
constexpr const char* kLinkScript = R"JS(
  const post = (message) => window.webkit.messageHandlers.zelvar.postMessage(JSON.stringify(message));
  const install = () => {
    document.body.addEventListener('click', (event) => {
      let element = event.target;
      while (element && !(element instanceof HTMLAnchorElement)) element = element.parentElement;
      if (!element) return;
      const href = element.href;
      if (href && /^(https?:\/\/|mailto:|tel:)/.test(href) && element.target === '_blank') {
        event.preventDefault();
        post({ kind: 'open_link', url: href }).catch(() => {});
      }
    });
  };
  if (document.readyState === 'interactive' || document.readyState === 'complete') {
    install();
  } else {
    document.addEventListener('readystatechange', function ready() {
      if (document.readyState === 'interactive' || document.readyState === 'complete') {
        document.removeEventListener('readystatechange', ready);
        install();
      }
    });
  }
)JS";

}  // namespace

std::string native_world_script(const std::vector<std::string>& trusted_origins) {
  return "(() => {\n  const trusted = " + nlohmann::json(trusted_origins).dump() +
         ";\n  if (!trusted.includes(location.protocol + '//' + location.host)) return;\n" +
         kLinkScript + "})();\n";
}

}  // namespace zv::shell
