#include "shell/application.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "shell/gobject_ptr.h"
#include "shell/page_scripts.h"

namespace zv::shell {
namespace {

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

GdkPixbuf* load_icon(std::span<const unsigned char> png) {
  if (png.empty()) return nullptr;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  if (!gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr) ||
      !gdk_pixbuf_loader_close(loader.get(), nullptr)) {
    return nullptr;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  return pixbuf ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr;
}

}  // namespace

class GtkWebWindow;

struct Application::Impl : AppHandle {
  LinkOpener link_opener;
  SetupHook setup;
  WindowEventListener window_listener;
  AppConfig config;
  AssetHandler assets;
  std::vector<std::unique_ptr<GtkWebWindow>> windows;
  WebKitWebContext* context = nullptr;  // owned

  Window* window(std::string_view label) override;
  void create_context();
  void window_destroyed(GtkWebWindow* window);
  bool is_trusted(const std::string& origin) const {
    return origin == kInternalOrigin ||
           std::find(config.trusted_origins.begin(), config.trusted_origins.end(), origin) !=
               config.trusted_origins.end();
  }
};

// One top-level window holding a web view.
class GtkWebWindow final : public Window {
 public:
  GtkWebWindow(Application::Impl& app, const WindowConfig& config, GdkPixbuf* icon)
      : app_(app), label_(config.label) {
    content_ = webkit_user_content_manager_new();
    const std::string script = native_world_script(app.config.trusted_origins);
    WebKitUserScript* user_script = webkit_user_script_new_for_world(
        script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kNativeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, user_script);
    webkit_user_script_unref(user_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, kNativeHandler,
                                                                           kNativeWorld);
    g_signal_connect(content_, "script-message-with-reply-received::zelvar",
                     G_CALLBACK(&GtkWebWindow::on_native_message), this);

    web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.context,
                                             "user-content-manager", content_, nullptr));
    widget_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget_);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorated);
    if (config.min_width > 0 || config.min_height > 0) {
      GdkGeometry geometry{};
      geometry.min_width = config.min_width;
      geometry.min_height = config.min_height;
      gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    if (icon) gtk_window_set_icon(window, icon);
    gtk_container_add(GTK_CONTAINER(widget_), GTK_WIDGET(web_view_));

    g_signal_connect(widget_, "delete-event", G_CALLBACK(&GtkWebWindow::on_delete), this);
    g_signal_connect(widget_, "destroy", G_CALLBACK(&GtkWebWindow::on_destroy), this);
    g_signal_connect(widget_, "focus-in-event", G_CALLBACK(&GtkWebWindow::on_focus_in), this);
    g_signal_connect(widget_, "focus-out-event", G_CALLBACK(&GtkWebWindow::on_focus_out), this);

    const std::string uri = std::string(kInternalOrigin) + config.start_path;
    webkit_web_view_load_uri(web_view_, uri.c_str());
    gtk_widget_show_all(widget_);
    gtk_window_present(window);
  }

  ~GtkWebWindow() override {
    if (widget_) {
      g_signal_handlers_disconnect_by_data(widget_, this);
      gtk_widget_destroy(widget_);
    }
    if (content_) {
      g_signal_handlers_disconnect_by_data(content_, this);
      g_object_unref(content_);
    }
  }

  const std::string& label() const override { return label_; }

  void eval(std::string_view script) override {
    if (!web_view_) return;
    webkit_web_view_evaluate_javascript(web_view_, script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

 private:
  void notify(WindowEventKind kind) {
    if (app_.window_listener) app_.window_listener(*this, WindowEvent{kind});
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkWebWindow*>(self)->notify(WindowEventKind::CloseRequested);
    return FALSE;  // never veto the close
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    self->notify(WindowEventKind::Destroyed);
    self->web_view_ = nullptr;
    self->widget_ = nullptr;
    self->app_.window_destroyed(self);  // deletes self
  }

  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkWebWindow*>(self)->notify(WindowEventKind::Focused);
    return FALSE;
  }

  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkWebWindow*>(self)->notify(WindowEventKind::Unfocused);
    return FALSE;
  }

  static gboolean on_native_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    // Only the top-level document of a trusted origin has the native world's script; checking
    // the view's origin again guards against a navigation racing the message.
    const std::string origin =
        origin_of(self->web_view_ ? webkit_web_view_get_uri(self->web_view_) : nullptr);
    if (!self->app_.is_trusted(origin) || !jsc_value_is_string(value)) {
      webkit_script_message_reply_return_error_message(reply, "not allowed");
      return TRUE;
    }
    GPtr<char> text(jsc_value_to_string(value));
    const auto message = nlohmann::json::parse(text.get(), nullptr, false);
    if (!message.is_object() || !message.contains("kind") || !message["kind"].is_string()) {
      webkit_script_message_reply_return_error_message(reply, "invalid message");
      return TRUE;
    }
    const auto kind = message["kind"].get<std::string>();
    if (kind == "open_link" && message.contains("url") && message["url"].is_string()) {
      if (self->app_.link_opener) self->app_.link_opener(message["url"].get<std::string>());
      GObjectPtr<JSCValue> result(jsc_value_new_null(jsc_value_get_context(value)));
      webkit_script_message_reply_return_value(reply, result.get());
      return TRUE;
    }
    webkit_script_message_reply_return_error_message(reply, "unknown message");
    return TRUE;
  }

  Application::Impl& app_;
  std::string label_;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* web_view_ = nullptr;  // owned by the window's widget tree
  GtkWidget* widget_ = nullptr;        // owned by GTK until destroyed
};

Window* Application::Impl::window(std::string_view label) {
  for (auto& w : windows) {
    if (w->label() == label) return w.get();
  }
  return nullptr;
}

void Application::Impl::create_context() {
  GPtr<char> data_dir(g_build_filename(g_get_user_data_dir(), config.identifier.c_str(), nullptr));
  GPtr<char> cache_dir(
      g_build_filename(g_get_user_cache_dir(), config.identifier.c_str(), nullptr));
  GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
  context = webkit_web_context_new_with_website_data_manager(data_manager.get());

  webkit_web_context_register_uri_scheme(
      context, std::string(kInternalScheme).c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const char* path = webkit_uri_scheme_request_get_path(request);
        auto served = self->assets(path ? path : "");
        if (!served) {
          GError* error =
              g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
          webkit_uri_scheme_request_finish_error(request, error);
          g_error_free(error);
          return;
        }
        auto* body = new std::string(std::move(served.value().body));
        GBytes* bytes = g_bytes_new_with_free_func(
            body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
            body);
        GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
        GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(
            stream.get(), static_cast<gint64>(g_bytes_get_size(bytes))));
        g_bytes_unref(bytes);
        webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
        webkit_uri_scheme_response_set_content_type(response.get(),
                                                    served.value().media_type.c_str());
        webkit_uri_scheme_request_finish_with_response(request, response.get());
      },
      this, nullptr);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security,
                                                        std::string(kInternalScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kInternalScheme).c_str());
}

void Application::Impl::window_destroyed(GtkWebWindow* window) {
  const auto it = std::find_if(windows.begin(), windows.end(),
                               [&](const auto& w) { return w.get() == window; });
  if (it != windows.end()) windows.erase(it);
  if (windows.empty()) gtk_main_quit();
}

Application::Application() : impl_(std::make_unique<Impl>()) {}

Application::~Application() {
  impl_->windows.clear();
  if (impl_->context) g_object_unref(impl_->context);
}

Application& Application::link_opener(LinkOpener opener) {
  impl_->link_opener = std::move(opener);
  return *this;
}

Application& Application::setup(SetupHook hook) {
  impl_->setup = std::move(hook);
  return *this;
}

Application& Application::window_event_listener(WindowEventListener listener) {
  impl_->window_listener = std::move(listener);
  return *this;
}

Application& Application::config(AppConfig config, AssetHandler assets) {
  impl_->config = std::move(config);
  impl_->assets = std::move(assets);
  return *this;
}

Result<int> Application::run() {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return Result<int>::error(
        std::string("Fenster kann nicht geöffnet werden: keine Verbindung zur Anzeige ") +
        (display && *display ? std::string("\"") + display + "\"" : "(DISPLAY ist nicht gesetzt)"));
  }
  impl_->create_context();
  GObjectPtr<GdkPixbuf> icon(load_icon(impl_->config.icon_png));
  for (const auto& window : impl_->config.windows) {
    impl_->windows.push_back(std::make_unique<GtkWebWindow>(*impl_, window, icon.get()));
  }
  if (impl_->windows.empty()) return Result<int>::ok(0);

  // The hook runs once the windows are mapped, on this thread.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* impl = static_cast<Impl*>(data);
        if (impl->setup) {
          SetupHook hook = std::move(impl->setup);
          impl->setup = nullptr;
          hook(*impl);
        }
        return G_SOURCE_REMOVE;
      },
      impl_.get(), nullptr);

  gtk_main();
  return Result<int>::ok(0);
}

void open_with_default_handler(std::string_view url) {
  const std::string text(url);
  g_app_info_launch_default_for_uri(text.c_str(), nullptr, nullptr);
}

}  // namespace zv::shell
