/*
 * Builds the uvicorn command line for the Python backend. It then runs the start sequence through
 * injected dependencies: resolve locations, spawn, and poll the health URL. Polling stops when the
 * URL answers 200, when the deadline passes or when the caller gives up.
 */
#include "backend/backend_launch.h"

#include "app/logger.h"
#include "app/port.h"

namespace zv {

LaunchSpec backend_launch_spec(const std::string& python, const std::string& backend_dir,
                               const std::string& data_dir, std::uint16_t port) {
  LaunchSpec spec;
  spec.program = python;
  spec.args = {"-m",        "uvicorn", "app.main:app",       "--host",
               "127.0.0.1", "--port",  std::to_string(port), "--no-access-log"};
  spec.working_dir = backend_dir;
  spec.env_overrides = {{"ZV_DATA_DIR", data_dir}, {"PYTHONUNBUFFERED", "1"}};
  return spec;
}

LaunchOutcome launch_backend(const Environment& env, std::uint16_t port, const LaunchDeps& deps) {
  using Kind = LaunchOutcome::Kind;
  const auto python = find_interpreter(env, deps.defaults);
  // Without an interpreter nothing is spawned; the lookup's own error text becomes the message.
  if (!python) return {Kind::Failed, std::nullopt, python.error()};
  const std::string backend_dir = find_backend_dir(env, deps.defaults);
  const std::string data_dir = prepare_data_dir(env);

  log::info(log::kTarget, "Starte Backend: " + *python + " (port " + std::to_string(port) + ")");
  auto started = deps.spawn(backend_launch_spec(*python, backend_dir, data_dir, port));
  if (!started)
    return {Kind::Failed, std::nullopt, "Backend-Start fehlgeschlagen: " + started.error()};
  ChildProcess process = std::move(started).value();

  const std::string health_url = base_url_for_port(port) + "/api/health";
  // With the default timing, probes that each use their full 500 ms limit plus the 200 ms pause
  // allow about 21 attempts within 15 s.
  const auto deadline = deps.now() + deps.timing.deadline;
  for (;;) {
    // Returning here or on timeout destroys process, whose destructor kills and reaps the backend.
    if (deps.abandoned()) return {Kind::Abandoned, std::nullopt, {}};
    if (deps.now() >= deadline) {
      return {Kind::Failed, std::nullopt, "Backend antwortet nicht (Timeout)"};
    }
    if (deps.probe(health_url, deps.timing.probe_limit) == 200) break;
    deps.pause(deps.timing.pause);
  }
  log::info(log::kTarget, "Backend bereit");
  return {Kind::Ready, std::move(process), {}};
}

}  // namespace zv
