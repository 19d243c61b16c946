/*
 * Drives the GTK and WebKit window shell. run initialises GTK, builds one web context with its own
 * data directories and an internal URI scheme, creates one window per configured entry and enters
 * the main loop. Requests on the internal scheme are answered by the asset handler. Commands are
 * queued onto the main loop and run one at a time through the serial queue. The loop ends when the
 * last window is destroyed, and the builder methods only store hooks, so they must be called
 * before run.
 */
#include "shell/application.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "shell/application_impl.h"
#include "shell/gobject_ptr.h"
#include "shell/web_window.h"

namespace zv::shell {
namespace {

GdkPixbuf* load_icon(std::span<const unsigned char> png) {
  if (png.empty()) return nullptr;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  // The whole PNG is written at once; a decode failure in write or close gives no icon rather than
  // an error.
  if (!gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr) ||
      !gdk_pixbuf_loader_close(loader.get(), nullptr)) {
    return nullptr;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  // The loader owns its pixbuf and is released on return, so an extra reference keeps the image
  // alive for the caller.
  return pixbuf ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr;
}

void serve_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<Application::Impl*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = app->assets(path ? path : "");
  if (!served) {
    // Every asset failure reaches the page as "not found", carrying the handler's message.
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // The body moves to the heap and the GBytes frees it through the callback, so the data stays
  // valid while WebKit reads the stream and is not copied.
  auto* body = new std::string(std::move(served.value().body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
  // The stream holds its own reference, so dropping this one after reading the size leaves the
  // data alive.
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), served.value().media_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

Application::Impl::~Impl() {
  // The windows are cleared before the context they were created in is released.
  windows.clear();
  if (context) g_object_unref(context);
}

Window* Application::Impl::window(std::string_view label) {
  for (auto& w : windows) {
    if (w->label() == label) return w.get();
  }
  return nullptr;
}

void Application::Impl::pump() {
  // Bounded, so that a steady stream of repaints cannot keep the caller here.
  for (int i = 0; i < 64 && g_main_context_pending(nullptr); ++i) {
    // FALSE means the iteration does not block when nothing is pending.
    g_main_context_iteration(nullptr, FALSE);
  }
}

void Application::Impl::emit(std::string_view event, const nlohmann::json& payload) {
  for (auto& w : windows) w->deliver_event(event, payload);
}

void Application::Impl::queue_command(std::function<void()> job) {
  // The job lives on the heap until the idle source ends; the destroy function deletes it either
  // way, after the callback has moved it out.
  auto* pending = new std::function<void()>(std::move(job));
  struct Call {
    Impl* app;
    std::function<void()>* job;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* call = static_cast<Call*>(data);
        // Running from the main loop instead of the caller's stack means a call that arrives while
        // a command pumps events queues behind that command.
        call->app->commands.submit(std::move(*call->job));
        return G_SOURCE_REMOVE;
      },
      new Call{this, pending},
      [](gpointer data) {
        auto* call = static_cast<Call*>(data);
        delete call->job;
        delete call;
      });
}

bool Application::Impl::is_trusted(const std::string& origin) const {
  // The internal origin always passes; any other origin must match a configured entry exactly,
  // with no prefix matching or case folding.
  return origin == kInternalOrigin ||
         std::find(config.trusted_origins.begin(), config.trusted_origins.end(), origin) !=
             config.trusted_origins.end();
}

void Application::Impl::create_context() {
  // Data and cache go under the user's XDG directories, in a folder named by the identifier.
  GPtr<char> data_dir(g_build_filename(g_get_user_data_dir(), config.identifier.c_str(), nullptr));
  GPtr<char> cache_dir(
      g_build_filename(g_get_user_cache_dir(), config.identifier.c_str(), nullptr));
  GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
  // The pages talk only to the embedded files and the local service on loopback; a system
  // proxy must neither see that traffic nor delay it with its lookups.
  webkit_website_data_manager_set_network_proxy_settings(
      data_manager.get(), WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
  context = webkit_web_context_new_with_website_data_manager(data_manager.get());

  const std::string scheme(kInternalScheme);
  // The handler receives this Impl as its data, so the context must not be used after the Impl is
  // gone; the destructor releases it.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &serve_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Marked secure and CORS-enabled, so pages from the internal scheme count as a secure origin and
  // can take part in cross-origin requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void Application::Impl::window_destroyed(WebWindow* window) {
  const auto it = std::find_if(windows.begin(), windows.end(),
                               [&](const auto& w) { return w.get() == window; });
  if (it != windows.end()) windows.erase(it);
  // Destroying the last window ends gtk_main, which lets run return.
  if (windows.empty()) gtk_main_quit();
}

Application::Application() : impl_(std::make_unique<Impl>()) {}
Application::~Application() = default;

Application& Application::link_opener(LinkOpener opener) {
  impl_->link_opener = std::move(opener);
  return *this;
}

Application& Application::command_handler(CommandHandler handler) {
  impl_->command_handler = std::move(handler);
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
    // The message quotes the DISPLAY value when it is set and non-empty, and otherwise says it is
    // unset.
    return Result<int>::error(
        std::string("Fenster kann nicht geöffnet werden: keine Verbindung zur Anzeige ") +
        (display && *display ? std::string("\"") + display + "\"" : "(DISPLAY ist nicht gesetzt)"));
  }
  impl_->create_context();
  GObjectPtr<GdkPixbuf> icon(load_icon(impl_->config.icon_png));
  for (const auto& window : impl_->config.windows) {
    impl_->windows.push_back(std::make_unique<WebWindow>(*impl_, window, icon.get()));
  }
  // With no configured windows, run returns 0 at once and the setup hook never runs.
  if (impl_->windows.empty()) return Result<int>::ok(0);

  // The setup hook runs once, on this thread, as soon as the loop is up; it may keep the
  // windows painting while it waits.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* impl = static_cast<Impl*>(data);
        // The exchange clears the stored hook before calling it, so a hook that pumps the loop
        // cannot run a second time.
        if (SetupHook hook = std::exchange(impl->setup, nullptr)) hook(*impl);
        return G_SOURCE_REMOVE;
      },
      impl_.get(), nullptr);

  gtk_main();
  // run returns 0 whenever the loop ends.
  return Result<int>::ok(0);
}

void open_with_default_handler(std::string_view url) {
  const std::string text(url);
  // Launch errors are not reported.
  g_app_info_launch_default_for_uri(text.c_str(), nullptr, nullptr);
}

}  // namespace zv::shell
