// Startup cost of the app against a bare GTK + WebKitGTK window: time from fork/exec to the first
// screen content, and resident memory once started.
//
//   first_paint_bench [ZELVAR_PROGRAM] [RUNS] [options]
//
// Both programs run on one private Xvfb, alternately, each with a fresh HOME and data dir.
// The window is found by title and captured with XGetImage every --interval-ms; a run's first
// paint is the moment the capture that first satisfies the program's predicate was requested
// (see zelvar_page_painted / bare_page_painted). RSS is sampled --settle-ms after first paint.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "x11_harness.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zvtest;

namespace {

// --- what counts as "painted" ------------------------------------------------------------------

constexpr Rgb kZelvarBackground = 0x0f1419;

int channel_diff(Rgb a, Rgb b) {
  int diff = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int d =
        std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff));
    diff = std::max(diff, d);
  }
  return diff;
}

// The app shows content when (this holds for its embedded start page and error panel, and for
// the stand-in backend's page, which the app navigates to once the backend is healthy)
//  - at least 30% of the window is the page background #0f1419 (each channel within +-2), and
//  - at least 6 pixel rows each hold at least 6 glyph edges: a pixel differing from the
//    background by >= 64 in some channel, at most 3 px right of a background pixel (so
//    anti-aliased stroke borders count). Text yields many such edges per row; the border of a
//    solid area (a window background not yet covered, a panel) yields one or two.
// So a native dark fill before the page, or the page's background alone, does not count.
bool zelvar_page_painted(const Image& img) {
  size_t background = 0;
  int text_rows = 0;
  for (int y = 0; y < img.height; ++y) {
    int edges = 0, last_background = -100;
    bool armed = false;
    for (int x = 0; x < img.width; ++x) {
      const Rgb p = img.at(x, y);
      const int diff = channel_diff(p, kZelvarBackground);
      if (diff <= 2) {
        ++background;
        last_background = x;
        armed = true;
      } else if (armed && diff >= 64 && x - last_background <= 3) {
        ++edges;
        armed = false;
      }
    }
    if (edges >= 6) ++text_rows;
  }
  return background * 10 >= img.pixels.size() * 3 && text_rows >= 6;
}

// about:blank is painted when at least half the window is pure white #ffffff. Before that the
// window shows the GTK theme's background (Adwaita #f6f5f4) or nothing.
bool bare_page_painted(const Image& img) {
  const auto white = std::count(img.pixels.begin(), img.pixels.end(), Rgb{0xffffff});
  return static_cast<size_t>(white) * 2 >= img.pixels.size();
}

// --- measuring ---------------------------------------------------------------------------------

struct Options {
  fs::path zelvar;
  fs::path bare = ZV_BARE_WEBVIEW_PATH;
  fs::path fake_backend = ZV_FAKE_BACKEND_PATH;
  fs::path output_dir = ZV_BENCH_OUTPUT_DIR;
  int runs = 5;
  int warmup = 1;
  int interval_ms = 2;
  int settle_ms = 2000;
  int timeout_ms = 30000;
  bool backend = true;
  bool check = false;
  Env extra_env;  // --env, given to both programs
};

struct Subject {
  std::string name;
  fs::path program;
  std::string title;
  std::function<bool(const Image&)> painted;
  bool fake_backend = false;
};

struct Sample {
  bool ok = false;
  std::string error;
  double window_ms = 0;  // first seen mapped
  double paint_ms = 0;
  double capture_ms = 0;  // mean XGetImage round trip, the measurement's resolution
  long own_kib = 0, own_anon_kib = 0, tree_kib = 0, tree_pss_kib = 0;
  int processes = 0;
};

double ms_since(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

long proc_field_kib(pid_t pid, const char* file, std::string_view field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field)) return std::strtol(line.c_str() + field.size(), nullptr, 10);
  }
  return 0;
}

// Proportional set size: shared pages split among the processes sharing them, so unlike RSS
// the tree's sum does not count libraries once per process.
long pss_kib(pid_t pid) { return proc_field_kib(pid, "smaps_rollup", "Pss:"); }
// The part of RSS that is the process's own heap and stacks, not mapped library files.
long anon_kib(pid_t pid) { return proc_field_kib(pid, "status", "RssAnon:"); }

bool alive(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

Sample measure(const Options& opt, const Subject& subject, XvfbServer& xvfb, const fs::path& out,
               bool save_frames) {
  Sample s;
  IsolatedEnv iso;
  Env env = iso.env(xvfb.display_name());
  for (const auto& [k, v] : opt.extra_env) env[k] = v;
  if (subject.fake_backend) {
    env["ZV_PYTHON"] =
        opt.backend ? iso.write_fake_python(opt.fake_backend).string() : "/nonexistent/python";
  }
  XDisplay* d = xvfb.display();
  const fs::path last_frame = out / (subject.name + "-last-frame.png");
  if (save_frames) {
    for (const char* suffix : {"-first-paint.png", "-before-first-paint.png", "-last-frame.png"})
      fs::remove(out / (subject.name + suffix));
  }
  ProgramUnderTest program(subject.program, out, subject.name);
  program.start(env);
  const auto start = program.start_time();
  const auto deadline = start + std::chrono::milliseconds(opt.timeout_ms);
  const auto interval = std::chrono::milliseconds(opt.interval_ms);

  std::optional<XWindow> window;
  std::unique_ptr<WindowGrabber> grabber;
  Image frame, previous;
  bool have_previous = false;
  double capture_total = 0;
  int captures = 0;
  Clock::time_point painted_at{};
  for (;;) {
    const auto poll_start = Clock::now();
    if (poll_start >= deadline) {
      s.error = window ? "never painted" : "no window";
      break;
    }
    if (!program.running()) {
      s.error = "exited early (" + program.exit_status()->describe() + ")";
      break;
    }
    if (!window) {
      window = find_window_by_title(d, subject.title, program.pid());
      if (window) {
        s.window_ms = ms_since(start, Clock::now());
        grabber = std::make_unique<WindowGrabber>(d, *window);
      }
    }
    if (grabber) {
      const auto requested = Clock::now();
      const bool grabbed = grabber->grab(frame);
      capture_total += ms_since(requested, Clock::now());
      ++captures;
      if (grabbed && subject.painted(frame)) {
        painted_at = requested;
        s.paint_ms = ms_since(start, requested);
        s.ok = true;
        if (save_frames) {
          write_png(frame, out / (subject.name + "-first-paint.png"));
          if (have_previous) write_png(previous, out / (subject.name + "-before-first-paint.png"));
        }
        break;
      }
      if (grabbed && save_frames) {
        std::swap(frame, previous);
        have_previous = true;
      }
    }
    std::this_thread::sleep_until(poll_start + interval);
  }
  if (captures) s.capture_ms = capture_total / captures;
  if (!s.ok && grabber && grabber->grab(frame)) write_png(frame, last_frame);

  std::vector<pid_t> tree;
  if (s.ok) {
    std::this_thread::sleep_until(painted_at + std::chrono::milliseconds(opt.settle_ms));
    s.own_kib = rss_kib(program.pid());
    s.own_anon_kib = anon_kib(program.pid());
    tree = descendants(program.pid());
    s.tree_kib = s.own_kib;
    s.tree_pss_kib = pss_kib(program.pid());
    for (const pid_t p : tree) {
      s.tree_kib += rss_kib(p);
      s.tree_pss_kib += pss_kib(p);
    }
    s.processes = 1 + static_cast<int>(tree.size());
  }

  if (window && program.running()) {
    send_close_request(d, *window);
    const auto status = program.wait_exit(10s);
    if (s.ok && !status) {
      s.ok = false;
      s.error = "still running 10 s after the close request";
    } else if (s.ok && !status->success()) {
      s.ok = false;
      s.error = "closed with " + status->describe();
    }
  }
  program.kill_all();
  // Let helper processes finish exiting so they do not load the next run.
  const auto gone_by = Clock::now() + 5s;
  while (Clock::now() < gone_by &&
         std::any_of(tree.begin(), tree.end(), [](pid_t p) { return alive(p); }))
    std::this_thread::sleep_for(10ms);
  return s;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <typename F>
double median_of(const std::vector<Sample>& samples, F field) {
  std::vector<double> v;
  for (const auto& s : samples)
    if (s.ok) v.push_back(field(s));
  return median(v);
}

double mib(long kib) { return kib / 1024.0; }

void usage() {
  std::fprintf(stderr,
               "usage: first_paint_bench [ZELVAR_PROGRAM] [RUNS] [options]\n"
               "  --runs N          measured runs per program (default 5)\n"
               "  --warmup N        unmeasured runs per program first (default 1)\n"
               "  --bare PATH       baseline program (default: the built bare_webview)\n"
               "  --no-backend      start the app with ZV_PYTHON=/nonexistent instead of the\n"
               "                    stand-in backend\n"
               "  --env NAME=VALUE  add to both programs' environment (repeatable)\n"
               "  --interval-ms N   screenshot poll interval (default 2)\n"
               "  --settle-ms N     RSS is sampled this long after first paint (default 2000)\n"
               "  --output DIR      logs and first-paint screenshots (default build/bench-output)\n"
               "  --check           exit 1 if a goal is missed\n");
}

bool parse(int argc, char** argv, Options& opt) {
#ifdef ZV_PROGRAM_PATH
  opt.zelvar = ZV_PROGRAM_PATH;
#endif
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    auto number = [&](int& out) {
      const char* v = value();
      if (!v) return false;
      out = std::atoi(v);
      return true;
    };
    if (a == "--runs") {
      if (!number(opt.runs)) return false;
    } else if (a == "--warmup") {
      if (!number(opt.warmup)) return false;
    } else if (a == "--interval-ms") {
      if (!number(opt.interval_ms)) return false;
    } else if (a == "--settle-ms") {
      if (!number(opt.settle_ms)) return false;
    } else if (a == "--bare") {
      const char* v = value();
      if (!v) return false;
      opt.bare = v;
    } else if (a == "--output") {
      const char* v = value();
      if (!v) return false;
      opt.output_dir = v;
    } else if (a == "--env") {
      const char* v = value();
      const char* eq = v ? std::strchr(v, '=') : nullptr;
      if (!eq) return false;
      opt.extra_env[std::string(v, eq)] = eq + 1;
    } else if (a == "--no-backend") {
      opt.backend = false;
    } else if (a == "--check") {
      opt.check = true;
    } else if (!a.empty() && a[0] == '-') {
      return false;
    } else if (positional == 0) {
      opt.zelvar = a;
      ++positional;
    } else if (positional == 1) {
      opt.runs = std::atoi(a.c_str());
      ++positional;
    } else {
      return false;
    }
  }
  return opt.runs > 0 && opt.warmup >= 0 && opt.interval_ms >= 0 && !opt.zelvar.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!parse(argc, argv, opt)) {
    usage();
    return 2;
  }
  for (const auto& p : {opt.zelvar, opt.bare}) {
    if (access(p.c_str(), X_OK) != 0) {
      std::fprintf(stderr, "first_paint_bench: %s is not an executable\n", p.c_str());
      return 2;
    }
  }
  const std::vector<Subject> subjects{
      {"zelvar", fs::absolute(opt.zelvar), "Zelvar", zelvar_page_painted, true},
      {"bare", fs::absolute(opt.bare), "Bare", bare_page_painted, false},
  };

  fs::create_directories(opt.output_dir);
  XvfbServer xvfb(opt.output_dir / "xvfb.log");
  std::printf("display %s, %d run(s) after %d warm-up, app backend: %s\n",
              xvfb.display_name().c_str(), opt.runs, opt.warmup,
              opt.backend ? "stand-in" : "none (ZV_PYTHON=/nonexistent)");

  std::vector<std::vector<Sample>> samples(subjects.size());
  bool all_ok = true;
  for (int run = -opt.warmup; run < opt.runs; ++run) {
    const bool warmup = run < 0;
    const fs::path out = opt.output_dir / (warmup ? "warmup" : "run" + std::to_string(run + 1));
    // Alternate the order so drift (caches, thermal) does not favour one program.
    for (size_t k = 0; k < subjects.size(); ++k) {
      const size_t i = (run % 2 == 0) ? k : subjects.size() - 1 - k;
      const Subject& subject = subjects[i];
      const Sample s = measure(opt, subject, xvfb, out, run == 0);
      if (warmup) {
        if (!s.ok)
          std::printf("warm-up %s: %s (see %s)\n", subject.name.c_str(), s.error.c_str(),
                      out.c_str());
        continue;
      }
      if (s.ok) {
        std::printf(
            "run %d %-6s first paint %7.1f ms (window %6.1f ms, capture %.1f ms), RSS own %6.1f MB"
            " (anon %5.1f), tree %6.1f MB (%d processes, PSS %6.1f MB)\n",
            run + 1, subject.name.c_str(), s.paint_ms, s.window_ms, s.capture_ms, mib(s.own_kib),
            mib(s.own_anon_kib), mib(s.tree_kib), s.processes, mib(s.tree_pss_kib));
      } else {
        all_ok = false;
        std::printf("run %d %-6s FAILED: %s (see %s)\n", run + 1, subject.name.c_str(),
                    s.error.c_str(), out.c_str());
      }
      std::fflush(stdout);
      samples[i].push_back(s);
    }
  }

  const auto& z = samples[0];
  const auto& b = samples[1];
  const double z_paint = median_of(z, [](const Sample& s) { return s.paint_ms; });
  const double b_paint = median_of(b, [](const Sample& s) { return s.paint_ms; });
  const double ratio = b_paint > 0 ? z_paint / b_paint : 0;
  const double z_own = mib(median_of(z, [](const Sample& s) { return s.own_kib; }));
  const double z_tree = mib(median_of(z, [](const Sample& s) { return s.tree_kib; }));
  const double b_own = mib(median_of(b, [](const Sample& s) { return s.own_kib; }));
  const double b_tree = mib(median_of(b, [](const Sample& s) { return s.tree_kib; }));
  const double z_pss = mib(median_of(z, [](const Sample& s) { return s.tree_pss_kib; }));
  const double b_pss = mib(median_of(b, [](const Sample& s) { return s.tree_pss_kib; }));
  const double z_anon = mib(median_of(z, [](const Sample& s) { return s.own_anon_kib; }));
  const double b_anon = mib(median_of(b, [](const Sample& s) { return s.own_anon_kib; }));

  std::printf("\nmedians of %d run(s), MB = MiB:\n", opt.runs);
  std::printf("first paint: zelvar %.0f ms, bare %.0f ms, ratio %.2f (goal <= 1.5)\n", z_paint,
              b_paint, ratio);
  std::printf("RSS: zelvar own %.1f MB (goal < 60), tree %.1f MB; bare own %.1f MB, tree %.1f MB\n",
              z_own, z_tree, b_own, b_tree);
  std::printf("RssAnon own: zelvar %.1f MB, bare %.1f MB; PSS tree: zelvar %.1f MB, bare %.1f MB\n",
              z_anon, b_anon, z_pss, b_pss);

  if (!all_ok) return 1;
  if (opt.check && (ratio > 1.5 || z_own >= 60)) return 1;
  return 0;
}
