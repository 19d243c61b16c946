#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/environment.h"
#include "backend/child_process.h"
#include "backend/locations.h"

namespace zv {

struct ReadinessTiming {
  std::chrono::milliseconds deadline{15000};  // from just after the process start
  std::chrono::milliseconds probe_limit{500};
  std::chrono::milliseconds pause{200};
};

// What starting the backend needs from the outside world.
struct LaunchDeps {
  LocationDefaults defaults;
  ReadinessTiming timing;
  std::function<Result<ChildProcess>(const LaunchSpec&)> spawn;
  std::function<std::optional<long>(const std::string& url, std::chrono::milliseconds limit)> probe;
  std::function<void(std::chrono::milliseconds)> pause;
  std::function<std::chrono::steady_clock::time_point()> now;
  // True once nobody waits for the backend any more (the main window has gone).
  std::function<bool()> abandoned;
};

struct LaunchOutcome {
  enum class Kind { Ready, Failed, Abandoned };
  Kind kind;
  std::optional<ChildProcess> process;  // when ready
  std::string message;                  // when failed
};

LaunchSpec backend_launch_spec(const std::string& python, const std::string& backend_dir,
                               const std::string& data_dir, std::uint16_t port);

// Resolves the locations, starts the backend and probes "/api/health" until it answers 200.
// A backend that does not become ready is stopped and reaped before this returns.
LaunchOutcome launch_backend(const Environment& env, std::uint16_t port, const LaunchDeps& deps);

}  // namespace zv
