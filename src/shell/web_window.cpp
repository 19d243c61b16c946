/*
 * Implements a top-level window that hosts one web view and the native end of its page bridge. The
 * constructor installs the two bridge scripts and the message handler, builds the GTK window and
 * loads the start page under the internal scheme. Load-change signals drive two queues: scripts
 * waiting for a document stage, and one-shot document scripts that are dropped when a document of
 * their origin commits. Bridge messages are checked against the view's current origin. Link,
 * listen and unlisten are answered at once, while commands go through the application's serial
 * queue. On destroy, the widget pointers are cleared before the application deletes the object.
 */
#include "shell/web_window.h"

#include <chrono>
#include <memory>

#include "shell/gobject_ptr.h"
#include "shell/page_scripts.h"

namespace zv::shell {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// "scheme://host[:port]" of a URI, empty when it has none.
std::string origin_of(const char* uri) {
  if (uri == nullptr) return {};
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return {};
  std::string origin = std::string(g_uri_get_scheme(parsed)) + "://";
  if (const char* host = g_uri_get_host(parsed)) origin += host;
  if (g_uri_get_port(parsed) != -1) origin += ":" + std::to_string(g_uri_get_port(parsed));
  g_uri_unref(parsed);
  return origin;
}

// A non-null world selects the isolated world; either way the script goes only to top frames at
// document start, before the page's own scripts.
WebKitUserScript* new_user_script(const std::string& source, const char* world) {
  return world ? webkit_user_script_new_for_world(
                     source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
               : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                        nullptr);
}

void add_user_script(WebKitUserContentManager* content, const std::string& source,
                     const char* world) {
  WebKitUserScript* script = new_user_script(source, world);
  webkit_user_content_manager_add_script(content, script);
  // The content manager holds its own reference, so the creation reference is dropped here.
  webkit_user_script_unref(script);
}

// Answers a bridge message; the page side reads {ok, value} or {ok, error}.
void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, const ordered_json& answer) {
  // The answer travels as JSON text, which the native-world script parses, not as a JS object.
  GObjectPtr<JSCValue> value(jsc_value_new_string(context, answer.dump().c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
}

ordered_json ok(ordered_json value) {
  // ok(nullptr) gives {"ok":true,"value":null}; ordered_json keeps ok ahead of value.
  ordered_json answer = {{"ok", true}};
  answer["value"] = std::move(value);
  return answer;
}
ordered_json failure(std::string text) { return {{"ok", false}, {"error", std::move(text)}}; }

}  // namespace

WebWindow::WebWindow(Application::Impl& app, const WindowConfig& config, GdkPixbuf* icon)
    : app_(app), label_(config.label) {
  // The internal origin always comes first, so the start page reaches the bridge even with no
  // configured origins.
  std::vector<std::string> trusted = {std::string(kInternalOrigin)};
  trusted.insert(trusted.end(), app.config.trusted_origins.begin(),
                 app.config.trusted_origins.end());

  content_ = webkit_user_content_manager_new();
  add_user_script(content_, native_world_script(trusted), kNativeWorld);
  add_user_script(content_, bridge_script(trusted), nullptr);
  // The handler exists only in the native world, so page scripts cannot post to it; the signal
  // detail zelvar names this same handler.
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kNativeHandler,
                                                                         kNativeWorld);
  g_signal_connect(content_, "script-message-with-reply-received::zelvar",
                   G_CALLBACK(&WebWindow::on_native_message), this);

  // The view takes the application's shared web context and this window's content manager, which
  // carries the scripts and handler added above.
  web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.context,
                                           "user-content-manager", content_, nullptr));
  g_signal_connect(web_view_, "load-changed", G_CALLBACK(&WebWindow::on_load_changed), this);

  widget_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget_);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorated);
  // Hints are set only when a minimum is configured; a zero in one dimension leaves that minimum
  // at zero.
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = config.min_width;
    geometry.min_height = config.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (icon) gtk_window_set_icon(window, icon);
  gtk_container_add(GTK_CONTAINER(widget_), GTK_WIDGET(web_view_));

  g_signal_connect(widget_, "delete-event", G_CALLBACK(&WebWindow::on_delete), this);
  g_signal_connect(widget_, "destroy", G_CALLBACK(&WebWindow::on_destroy), this);
  g_signal_connect(widget_, "focus-in-event", G_CALLBACK(&WebWindow::on_focus_in), this);
  g_signal_connect(widget_, "focus-out-event", G_CALLBACK(&WebWindow::on_focus_out), this);

  const std::string uri = std::string(kInternalOrigin) + config.start_path;
  webkit_web_view_load_uri(web_view_, uri.c_str());
  gtk_widget_show_all(widget_);
  gtk_window_present(window);
}

WebWindow::~WebWindow() {
  // widget_ is already null after on_destroy; otherwise the handlers are removed first, so
  // gtk_widget_destroy does not call on_destroy on an object being destroyed.
  if (widget_) {
    g_signal_handlers_disconnect_by_data(widget_, this);
    g_signal_handlers_disconnect_by_data(web_view_, this);
    gtk_widget_destroy(widget_);
  }
  // Each one-shot script not yet consumed still holds the reference taken when it was created.
  for (const auto& once : once_scripts_) webkit_user_script_unref(once.script);
  if (content_) {
    g_signal_handlers_disconnect_by_data(content_, this);
    g_object_unref(content_);
  }
}

void WebWindow::eval(std::string_view script, DocumentStage stage) {
  if (!web_view_) return;
  // The script is always queued first. It runs at once when nothing is loading, or when the
  // loading document has committed and the script needs only Committed; otherwise on_load_changed
  // runs it later.
  waiting_scripts_.push_back({std::string(script), stage});
  if (!webkit_web_view_is_loading(web_view_)) {
    run_scripts(DocumentStage::Loaded);
  } else if (committed_) {
    run_scripts(DocumentStage::Committed);
  }
}

// The queue is taken out with exchange before running, and any Loaded script seen at Committed is
// put back in its order for the finish of the load.
void WebWindow::run_scripts(DocumentStage reached) {
  std::vector<WaitingScript> later;
  auto scripts = std::exchange(waiting_scripts_, {});
  for (const auto& script : scripts) {
    if (reached == DocumentStage::Committed && script.stage == DocumentStage::Loaded) {
      later.push_back(script);
      continue;
    }
    // Main world and no callback: results and errors are dropped.
    webkit_web_view_evaluate_javascript(web_view_, script.source.data(),
                                        static_cast<gssize>(script.source.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
  waiting_scripts_.insert(waiting_scripts_.begin(), later.begin(), later.end());
}

void WebWindow::add_document_script(std::string_view script, std::string_view origin) {
  // No world is given, so the script runs in the page's world; for_origin limits it to documents
  // of origin.
  add_user_script(content_, for_origin(script, origin), nullptr);
}

void WebWindow::add_document_script_once(std::string_view script, std::string_view origin) {
  WebKitUserScript* user_script = new_user_script(for_origin(script, origin), nullptr);
  webkit_user_content_manager_add_script(content_, user_script);
  // The creation reference is kept so the script can be removed and released once a document of
  // origin commits.
  once_scripts_.push_back({user_script, std::string(origin)});
}

std::optional<std::string> WebWindow::evaluate(std::string_view expression) {
  if (!web_view_) return std::nullopt;
  struct Outcome {
    bool done = false;
    std::optional<std::string> value;
  };
  // The callback reaches Outcome through a heap-held shared_ptr, so a callback that arrives after
  // the timeout writes into a live object rather than this frame.
  auto outcome = std::make_shared<Outcome>();
  auto* keep = new std::shared_ptr<Outcome>(outcome);
  webkit_web_view_evaluate_javascript(
      web_view_, expression.data(), static_cast<gssize>(expression.size()), nullptr, nullptr,
      nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Outcome>> holder(
            static_cast<std::shared_ptr<Outcome>*>(data));
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        if (value && !jsc_value_is_null(value) && !jsc_value_is_undefined(value)) {
          GPtr<char> text(jsc_value_to_string(value));
          (*holder)->value = text.get();
        }
        if (value) g_object_unref(value);
        (*holder)->done = true;
      },
      keep);
  // Iterates the default main context for at most one second, sleeping 1 ms between passes, so the
  // windows keep painting; on timeout the answer is nullopt.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!outcome->done && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    if (!outcome->done) g_usleep(1000);
  }
  return outcome->value;
}

void WebWindow::deliver_event(std::string_view event, const nlohmann::json& payload) {
  if (!web_view_) return;
  const std::string script = deliver_event_script(event, payload);
  // Evaluated in the native world, where __zvDeliver is defined.
  webkit_web_view_evaluate_javascript(web_view_, script.data(), static_cast<gssize>(script.size()),
                                      kNativeWorld, nullptr, nullptr, nullptr, nullptr);
}

std::string WebWindow::current_origin() const {
  return origin_of(web_view_ ? webkit_web_view_get_uri(web_view_) : nullptr);
}

void WebWindow::notify(WindowEventKind kind) {
  // An empty listener means the event goes nowhere.
  if (app_.window_listener) app_.window_listener(*this, WindowEvent{kind});
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<WebWindow*>(self)->notify(WindowEventKind::CloseRequested);
  return FALSE;  // never veto the close
}

void WebWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->notify(WindowEventKind::Destroyed);
  // The view's handlers are removed and the pointers cleared before window_destroyed deletes self,
  // so the destructor skips tearing the widget down a second time.
  g_signal_handlers_disconnect_by_data(self->web_view_, self);
  self->web_view_ = nullptr;
  self->widget_ = nullptr;
  self->app_.window_destroyed(self);  // deletes self
}

gboolean WebWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<WebWindow*>(self)->notify(WindowEventKind::Focused);
  return FALSE;
}

gboolean WebWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<WebWindow*>(self)->notify(WindowEventKind::Unfocused);
  return FALSE;
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  switch (event) {
    // A new load clears committed_, so eval holds Committed scripts until the new document exists.
    case WEBKIT_LOAD_STARTED:
      self->committed_ = false;
      break;
    case WEBKIT_LOAD_COMMITTED: {
      self->committed_ = true;
      const std::string origin = self->current_origin();
      // Drops and releases each one-shot script whose origin equals the committed document's
      // origin; scripts for other origins stay.
      std::erase_if(self->once_scripts_, [&](const OnceScript& once) {
        if (once.origin != origin) return false;
        webkit_user_content_manager_remove_script(self->content_, once.script);
        webkit_user_script_unref(once.script);
        return true;
      });
      self->run_scripts(DocumentStage::Committed);
      break;
    }
    case WEBKIT_LOAD_FINISHED:
      self->run_scripts(DocumentStage::Loaded);
      break;
    default:
      break;
  }
}

gboolean WebWindow::on_native_message(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  // A non-string message becomes empty text, which fails to parse and is answered as invalid
  // message.
  GPtr<char> text(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
  self->handle_message(text ? text.get() : "", reply, jsc_value_get_context(value));
  return TRUE;
}

void WebWindow::handle_message(const std::string& text, WebKitScriptMessageReply* reply,
                               JSCContext* context) {
  // Parsing without exceptions yields a discarded value on bad input, which is not an object.
  const json message = json::parse(text, nullptr, false);
  if (!message.is_object() || !message.contains("kind") || !message["kind"].is_string()) {
    reply_with(reply, context, failure("invalid message"));
    return;
  }
  const auto kind = message["kind"].get<std::string>();
  // The name used in error texts is cmd for invoke and otherwise the kind; a missing cmd gives an
  // empty name.
  const std::string command = kind == "invoke" ? message.value("cmd", std::string()) : kind;
  // Only the top-level document of a trusted origin gets the native world's script; checking
  // the view's origin again guards against a navigation racing the message.
  if (!app_.is_trusted(current_origin())) {
    reply_with(reply, context, failure("Command " + command + " not allowed by ACL"));
    return;
  }

  if (kind == "open_link") {
    if (message.contains("url") && message["url"].is_string() && app_.link_opener) {
      app_.link_opener(message["url"].get<std::string>());
    }
    reply_with(reply, context, ok(nullptr));
  } else if (kind == "listen") {
    // Each listen gets the next positive number; unlisten answers null without looking at the
    // subscription.
    reply_with(reply, context, ok(++app_.next_subscription));
  } else if (kind == "unlisten") {
    reply_with(reply, context, ok(nullptr));
  } else if (kind == "invoke") {
    // Commands run one at a time, in arrival order, from the main loop rather than inside
    // this message callback; the answer goes back whenever the command ends.
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    // Missing args become an empty object, matching the page side's default of {}.
    json args = message.contains("args") ? message["args"] : json::object();
    // The job uses only the application, the copied name and args and the held reply, not this
    // window.
    app_.queue_command([this_app = &app_, command, args = std::move(args), reply, context] {
      // Without a command handler, every invoke answers Command <name> not found.
      CommandResult result = this_app->command_handler
                                 ? this_app->command_handler(command, args, *this_app)
                                 : CommandResult::error("Command " + command + " not found");
      reply_with(reply, context, result ? ok(result.value()) : failure(result.error()));
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  } else {
    reply_with(reply, context, failure("invalid message"));
  }
}

}  // namespace zv::shell
