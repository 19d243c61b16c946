/*
 * Connects the backend launch to the shell. start_backend wires LaunchDeps to the real clock,
 * process spawning and an HTTP probe that keeps the application's event loop running. It then acts
 * on the outcome in the main window. The ready process stays in the backend process slot until
 * stop_backend takes it out and kills it, either directly or on any window's close request.
 */
#include "backend/backend_supervisor.h"

#include "app/logger.h"
#include "backend/backend_launch.h"
#include "backend/backend_slots.h"
#include "backend/handover_scripts.h"
#include "backend/http_probe.h"

namespace zv {

void start_backend(shell::AppHandle& app, const std::string& base_url, std::uint16_t port,
                   const Environment& env, const LocationDefaults& defaults,
                   const std::optional<std::string>& resume_token) {
  // Probing and pausing pump events, so the window stays responsive while the backend starts. The
  // lambdas hold pump by reference, which is valid because launch_backend returns before
  // start_backend does.
  const EventPump pump = [&app] { app.pump(); };
  LaunchDeps deps;
  deps.defaults = defaults;
  deps.spawn = &ChildProcess::start;
  deps.probe = [&pump](const std::string& url, std::chrono::milliseconds limit) {
    return http_get_status(url, limit, pump);
  };
  deps.pause = [&pump](std::chrono::milliseconds duration) { pump_for(duration, pump); };
  deps.now = [] { return std::chrono::steady_clock::now(); };
  deps.abandoned = [&app] { return app.window("main") == nullptr; };

  LaunchOutcome outcome = launch_backend(env, port, deps);
  switch (outcome.kind) {
    case LaunchOutcome::Kind::Ready:
      // Stored even if the main window has gone meanwhile, so a later stop_backend still finds and
      // stops it.
      backend_process_slot().put(std::move(*outcome.process));
      if (auto* window = app.window("main")) {
        window->add_document_script(desktop_globals_script(base_url), base_url);
        if (resume_token) {
          window->add_document_script_once("sessionStorage.setItem('zv-resume-token', " +
                                               js_string_literal(*resume_token) + ");",
                                           base_url);
        }
        // The handover only needs the start page's document; it need not wait for the web
        // interface in it to boot, which it is about to leave.
        window->eval(handover_script(base_url), shell::DocumentStage::Committed);
      }
      return;
    case LaunchOutcome::Kind::Failed:
      log::error(log::kTarget, "Backend-Start fehlgeschlagen: " + outcome.message);
      if (auto* window = app.window("main")) window->eval(error_panel_script(outcome.message));
      return;
    case LaunchOutcome::Kind::Abandoned:
      return;  // the backend was stopped already
  }
}

bool stop_backend() {
  bool stopped = false;
  // An empty optional means no backend is running, and the result stays false.
  backend_process_slot().take([&](std::optional<ChildProcess>& process) {
    if (!process) return;
    log::info(log::kTarget, "Beende Backend-Prozess");
    process->kill_and_wait();
    stopped = true;
  });
  return stopped;
}

void stop_backend_on_close(const shell::WindowEvent& event) {
  if (event.kind == shell::WindowEventKind::CloseRequested) stop_backend();
}

}  // namespace zv
