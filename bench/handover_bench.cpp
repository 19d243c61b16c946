// Start-up to handover with a stand-in service that is ready at once, and the native bridge's
// round trip from the page.
//
//   handover_bench [ZELVAR_PROGRAM] [RUNS]
//
// Per run: exec -> the health check that found the service ready -> the first request for "/"
// (the window moving to the service), and the median of 1,000 sequential `get_current_version`
// calls made by the service's page. Times of requests are taken by the stand-in when they
// arrive. Two cases: a service ready at once (before the start page has finished loading, so the
// handover waits for it), and one that becomes ready 3 s after its start.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "x11_harness.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zvtest;
using nlohmann::json;

namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Run {
  double to_first_answer_ms, to_handover_ms, handover_after_answer_ms, invoke_median_ms;
};

std::optional<Run> run_once(const fs::path& program, XvfbServer& xvfb, const char* ready_after) {
  IsolatedEnv iso;
  const fs::path record = iso.root() / "requests.jsonl";
  Env env = iso.env(xvfb.display_name());
  env["ZV_PYTHON"] = iso.write_fake_python(ZV_FAKE_BACKEND_PATH, record).string();
  env["ZV_FAKE_PAGE"] = ZV_BRIDGE_BENCH_PAGE_PATH;
  env["ZV_FAKE_READY_AFTER"] = ready_after;
  ProgramUnderTest app(program, iso.root(), "zelvar");
  const double exec_at = wall_seconds();
  app.start(env);

  std::optional<double> health_at, handover_at, invoke_ms;
  const auto deadline = Clock::now() + 60s;
  while (!invoke_ms && Clock::now() < deadline && app.running()) {
    std::this_thread::sleep_for(20ms);
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) {
      const auto r = json::parse(line, nullptr, false);
      if (r.is_discarded()) continue;
      // Probing ends with the check that answered 200: the last one before the handover.
      if (r["path"] == "/api/health" && !handover_at) health_at = r["time"].get<double>();
      if (r["path"] == "/" && !handover_at) handover_at = r["time"].get<double>();
      if (r["path"] == "/report") {
        invoke_ms = json::parse(r["body"].get<std::string>())["medianMs"].get<double>();
      }
    }
  }
  if (auto window = find_window_by_title(xvfb.display(), "Zelvar", app.pid())) {
    send_close_request(xvfb.display(), *window);
  }
  app.wait_exit(10s);
  if (!health_at || !handover_at || !invoke_ms) return std::nullopt;
  return Run{(*health_at - exec_at) * 1000, (*handover_at - exec_at) * 1000,
             (*handover_at - *health_at) * 1000, *invoke_ms};
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path program = argc > 1 ? argv[1] : ZV_PROGRAM_PATH;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  XvfbServer xvfb;
  for (const char* ready_after : {"0", "3"}) {
    std::printf("service ready %s s after its start\n", ready_after);
    std::vector<double> answer, handover, after, invoke;
    for (int i = 0; i < runs; ++i) {
      const auto run = run_once(program, xvfb, ready_after);
      if (!run) {
        std::fprintf(stderr, "run %d: no handover or no report\n", i + 1);
        return 1;
      }
      std::printf(
          "  run %d: ready %.1f ms, handover %.1f ms (%.1f ms after the 200), invoke "
          "median %.3f ms\n",
          i + 1, run->to_first_answer_ms, run->to_handover_ms, run->handover_after_answer_ms,
          run->invoke_median_ms);
      answer.push_back(run->to_first_answer_ms);
      handover.push_back(run->to_handover_ms);
      after.push_back(run->handover_after_answer_ms);
      invoke.push_back(run->invoke_median_ms);
    }
    std::printf("  median of %d runs: exec -> 200 %.1f ms, exec -> handover %.1f ms\n", runs,
                median(answer), median(handover));
    std::printf("  handover after the 200: %.1f ms (goal <= 50 ms)\n", median(after));
    std::printf("  invoke round trip, median per call: %.3f ms (goal < 1 ms)\n", median(invoke));
  }
  return 0;
}
