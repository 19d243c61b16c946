// Download and verification of a 200 MB build from a registry stand-in on loopback, against
// `curl -s URL | sha256sum` in the same run, and how much the peak memory grows meanwhile.
//
//   download_bench [MEGABYTES] [RUNS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/environment.h"
#include "registry_server.h"
#include "update/download.h"

namespace {

using Clock = std::chrono::steady_clock;

// Returns the number after the field name; stol skips the leading spaces and stops at " kB", so
// "VmHWM:    5120 kB" gives 5120. Returns -1 if no line starts with the field.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  // With no arguments the defaults are 200 MB and 3 runs; atol and atoi give 0 for non-numeric
  // text.
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 200;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  // MB here means MiB: 200 becomes 209,715,200 bytes.
  const long size = megabytes * 1024 * 1024;
  zv::testing::RegistryServer server;
  const std::string path = "/api/packages/zelvar/generic/zelvar-desktop/latest/build";
  server.routes({{path, {{"size", size}}}});
  const std::string url = server.origin() + path;
  char pattern[] = "/tmp/zv-download-bench-XXXXXX";
  const std::string tmp = ::mkdtemp(pattern);
  // The only variable here, TMPDIR, names the fresh directory that mkdtemp created by filling in
  // the XXXXXX in place.
  zv::MapEnvironment env{{"TMPDIR", tmp}};
  const zv::update::RegistrySettings settings{
      server.origin() + "/api/packages/zelvar/generic/zelvar-desktop", "", ""};

  // The expected digest, and a warm-up of the server's side.
  std::string expected;
  {
    // sha256sum prints the 64 hex digits first, then " -". Reading exactly 64 bytes keeps only the
    // digest, and the zeroed 65th byte terminates it.
    FILE* pipe = ::popen(("curl -s '" + url + "' | sha256sum").c_str(), "r");
    char digest[65] = {};
    if (std::fread(digest, 1, 64, pipe) != 64) return 1;
    ::pclose(pipe);
    expected = digest;
  }

  std::vector<double> ours, baseline, growth;
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    // The baseline time includes starting the shell, curl and sha256sum, and the output goes to
    // /dev/null.
    FILE* pipe = ::popen(("curl -s '" + url + "' | sha256sum >/dev/null").c_str(), "r");
    ::pclose(pipe);
    baseline.push_back(seconds_since(start));

    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak resident size
    const long before = status_kib("VmHWM:");
    start = Clock::now();
    const auto result =
        zv::update::download_update(url, expected, settings, {}, env, [](auto, auto) {});
    ours.push_back(seconds_since(start));
    // Growth is in MiB: the difference of the two peaks in KiB divided by 1024, e.g. 1536 KiB
    // gives 1.50.
    growth.push_back(static_cast<double>(status_kib("VmHWM:") - before) / 1024.0);
    if (!result) {
      std::fprintf(stderr, "download failed: %s\n", result.error().c_str());
      return 1;
    }
    std::printf("run %d: download_update %.3f s, curl | sha256sum %.3f s, peak +%.2f MB\n", run + 1,
                ours.back(), baseline.back(), growth.back());
  }
  std::sort(ours.begin(), ours.end());
  std::sort(baseline.begin(), baseline.end());
  const double mb = static_cast<double>(megabytes);
  // After sorting, index size/2 is the median for odd counts and the upper middle for even ones,
  // e.g. 3 runs use index 1. The rate is megabytes divided by seconds.
  const double our_rate = mb / ours[ours.size() / 2];
  const double base_rate = mb / baseline[baseline.size() / 2];
  std::printf(
      "median throughput: download_update %.0f MB/s, curl | sha256sum %.0f MB/s, ratio "
      "%.2f (goal >= 0.9)\n",
      our_rate, base_rate, our_rate / base_rate);
  std::printf("peak memory growth during the download: %.2f MB at most (goal <= 2 MB)\n",
              *std::max_element(growth.begin(), growth.end()));
  std::filesystem::remove_all(tmp);
  return 0;
}
