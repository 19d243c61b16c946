/*
 * Builds the JavaScript texts that connect a page to the native side. Two scripts run in each
 * top-level document: one in an isolated world that owns the native message handler, and one in
 * the page's world that defines the bridge object. They talk only through DOM CustomEvents: calls
 * go out as zv-native-call, and answers and native events come back as zv-native-reply and
 * zv-native-event. Both scripts are wrapped in an origin check, and the delivery script is
 * evaluated later in the isolated world.
 */
#include "shell/page_scripts.h"

#include <nlohmann/json.hpp>

namespace zv::shell {
namespace {

constexpr const char* kOriginOf = "location.protocol + '//' + location.host";

// The answer is spread first and id set last, so a native answer cannot replace the caller's id; a
// call whose detail is not JSON gets no reply and its promise stays pending.
constexpr const char* kNativeWorld_ = R"JS(
  const post = (message) =>
    window.webkit.messageHandlers.zelvar.postMessage(JSON.stringify(message));

  // Bridge calls from the page: {id, kind, ...} in, {id, ok, value | error} back.
  document.addEventListener('zv-native-call', (event) => {
    let message;
    try {
      message = JSON.parse(event.detail);
    } catch {
      return;
    }
    const reply = (answer) =>
      document.dispatchEvent(
        new CustomEvent('zv-native-reply', { detail: JSON.stringify({ ...answer, id: message.id }) })
      );
    post(message).then(
      (text) => reply(JSON.parse(text)),
      (error) => reply({ ok: false, error: String(error) })
    );
  });
  Object.defineProperty(window, '__zvDeliver', {
    value: (text) => document.dispatchEvent(new CustomEvent('zv-native-event', { detail: text })),
  });

  // Links with target "_blank" to web, mail and phone addresses open outside the window.
  const installLinkHandler = () => {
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
  const ready = () => document.readyState === 'interactive' || document.readyState === 'complete';
  if (ready()) {
    installLinkHandler();
  } else {
    document.addEventListener('readystatechange', function onChange() {
      if (!ready()) return;
      document.removeEventListener('readystatechange', onChange);
      installLinkHandler();
    });
  }
)JS";

// The bare return works because guarded wraps the body in a function, and it keeps a second run
// from adding more listeners. listen registers its handler only after the native side answers with
// a subscription id. Handler errors are rethrown from a timer, so one failing handler does not
// stop the rest.
constexpr const char* kBridge = R"JS(
  if (window.__ZV_NATIVE__) return;
  const pending = new Map();
  const handlers = new Map();
  let nextCall = 0;
  document.addEventListener('zv-native-reply', (event) => {
    const answer = JSON.parse(event.detail);
    const call = pending.get(answer.id);
    if (!call) return;
    pending.delete(answer.id);
    if (answer.ok) call.resolve(answer.value);
    else call.reject(answer.error);
  });
  document.addEventListener('zv-native-event', (event) => {
    const message = JSON.parse(event.detail);
    for (const [id, entry] of [...handlers]) {
      if (entry.event !== message.event) continue;
      try {
        entry.handler({ event: message.event, id, payload: message.payload });
      } catch (error) {
        setTimeout(() => { throw error; });
      }
    }
  });
  const call = (message) =>
    new Promise((resolve, reject) => {
      const id = ++nextCall;
      pending.set(id, { resolve, reject });
      document.dispatchEvent(
        new CustomEvent('zv-native-call', { detail: JSON.stringify({ ...message, id }) })
      );
    });
  const bridge = {
    invoke(cmd, args = {}) {
      return call({ kind: 'invoke', cmd: String(cmd), args });
    },
    async listen(event, handler) {
      const id = await call({ kind: 'listen', event: String(event) });
      handlers.set(id, { event: String(event), handler });
      return () => {
        handlers.delete(id);
        call({ kind: 'unlisten', event: String(event), subscription: id }).catch(() => {});
      };
    },
  };
  Object.defineProperty(window, '__ZV_NATIVE__', { value: Object.freeze(bridge) });
)JS";

// The body sits in an immediately called arrow function that returns early for origins not in the
// list; the list is embedded as a JSON array, so quotes in an origin cannot break the script text.
std::string guarded(const std::vector<std::string>& origins, const char* body) {
  return "(() => {\n  const trusted = " + nlohmann::json(origins).dump() +
         ";\n  if (!trusted.includes(" + kOriginOf + ")) return;\n" + body + "})();\n";
}

}  // namespace

std::string native_world_script(const std::vector<std::string>& trusted_origins) {
  return guarded(trusted_origins, kNativeWorld_);
}

std::string bridge_script(const std::vector<std::string>& trusted_origins) {
  return guarded(trusted_origins, kBridge);
}

std::string for_origin(std::string_view script, std::string_view origin) {
  return "if (" + std::string(kOriginOf) + " === " + nlohmann::json(std::string(origin)).dump() +
         ") {\n" + std::string(script) + "\n}\n";
}

std::string deliver_event_script(std::string_view event, const nlohmann::json& payload) {
  const nlohmann::json message = {{"event", std::string(event)}, {"payload", payload}};
  // The message is serialized twice, first to the JSON text the page parses and then as a string
  // literal, e.g. event a with payload 1 becomes __zvDeliver("{\"event\":\"a\",\"payload\":1}").
  return "window.__zvDeliver && window.__zvDeliver(" + nlohmann::json(message.dump()).dump() + ");";
}

}  // namespace zv::shell
