#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "shell/application_impl.h"

namespace zv::shell {

// One top-level window holding a web view, and the native end of its page bridge.
class WebWindow final : public Window {
 public:
  WebWindow(Application::Impl& app, const WindowConfig& config, GdkPixbuf* icon);
  ~WebWindow() override;
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const override { return label_; }
  void eval(std::string_view script, DocumentStage stage) override;
  void add_document_script(std::string_view script, std::string_view origin) override;
  void add_document_script_once(std::string_view script, std::string_view origin) override;
  std::optional<std::string> evaluate(std::string_view expression) override;

  // Hands an event to the page's bridge at once.
  void deliver_event(std::string_view event, const nlohmann::json& payload);

 private:
  void notify(WindowEventKind kind);
  void run_scripts(DocumentStage reached);
  std::string current_origin() const;
  void handle_message(const std::string& text, WebKitScriptMessageReply* reply,
                      JSCContext* context);

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_native_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);

  Application::Impl& app_;
  std::string label_;
  WebKitUserContentManager* content_ = nullptr;  // owned
  WebKitWebView* web_view_ = nullptr;            // owned by the widget tree
  GtkWidget* widget_ = nullptr;                  // owned by GTK until destroyed
  struct WaitingScript {
    std::string source;
    DocumentStage stage;
  };
  std::vector<WaitingScript> waiting_scripts_;  // for the document being loaded
  bool committed_ = false;                      // the document being loaded exists
  struct OnceScript {
    WebKitUserScript* script;
    std::string origin;
  };
  std::vector<OnceScript> once_scripts_;  // removed when a document of their origin commits
};

}  // namespace zv::shell
