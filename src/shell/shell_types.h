#pragma once

// What the window shell offers the application: configuration, hooks and handles. Free of
// toolkit headers, so application logic can be written and tested without a display.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/asset_server.h"
#include "app/result.h"

namespace zv::shell {

struct WindowConfig {
  std::string label;
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool decorated = true;
  std::string start_path = "/";  // path below the internal scheme
};

struct AppConfig {
  std::string identifier;  // reverse-domain name; names the web view's storage directories
  std::vector<WindowConfig> windows;
  std::span<const unsigned char> icon_png;
  // Origins whose top-level pages may use the native bridge, besides the internal scheme.
  std::vector<std::string> trusted_origins;
};

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused, Resized };

struct WindowEvent {
  WindowEventKind kind;
};

// How far the document being loaded must have come before a script runs in it.
enum class DocumentStage {
  Committed,  // the new document exists (its content may still be loading)
  Loaded,     // the document and everything it loads have finished loading
};

// A window as the hooks see it.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  // Runs a script in the page's main world; while a document is loading, only once it has
  // reached `stage`, so the script acts on that document rather than the one it replaces.
  // The outcome is not reported.
  virtual void eval(std::string_view script, DocumentStage stage = DocumentStage::Loaded) = 0;
  // From now on runs `script` at the start of every top-level document of `origin`, before
  // the document's own scripts.
  virtual void add_document_script(std::string_view script, std::string_view origin) = 0;
  // Like add_document_script, for the next document of `origin` only.
  virtual void add_document_script_once(std::string_view script, std::string_view origin) = 0;
  // Runs an expression in the current document and answers its value as text (nullopt for
  // null, undefined, a failure, or no answer within a second), keeping the window painting.
  virtual std::optional<std::string> evaluate(std::string_view expression) = 0;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  virtual Window* window(std::string_view label) = 0;
  // Handles pending window events and returns; lets long work keep the windows painting.
  virtual void pump() = 0;
};

// What a native command may use while it runs.
class CommandContext {
 public:
  virtual ~CommandContext() = default;
  // Hands an event to every page of every window, at once.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
  // Handles pending window events, so a long command keeps the window painting.
  virtual void pump() = 0;
  virtual AppHandle& app() = 0;
};

// A command's answer: a JSON result or one error text.
// Results keep their members in the order they were written.
using CommandResult = Result<nlohmann::ordered_json>;
using CommandHandler = std::function<CommandResult(
    std::string_view name, const nlohmann::json& args, CommandContext& context)>;

using AssetHandler = std::function<Result<ServedAsset>(std::string_view path)>;
using LinkOpener = std::function<void(std::string_view url)>;
using SetupHook = std::function<void(AppHandle& app)>;
using WindowEventListener = std::function<void(Window& window, const WindowEvent& event)>;

// The scheme of the embedded files, and the origin of the start page.
inline constexpr std::string_view kInternalScheme = "zelvar";
inline constexpr std::string_view kInternalOrigin = "zelvar://localhost";

}  // namespace zv::shell
