// The fixture of the window tests: a private Xvfb, an isolated environment and the program under
// test, with its output kept in <build>/test-output/<Suite>.<Test>/.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "x11_harness.h"

namespace zvtest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr std::string_view kTitle = "Zelvar";
inline constexpr auto kWindowTimeout = 20s;
inline constexpr auto kPaintTimeout = 20s;
inline constexpr auto kExitTimeout = 15s;

// ZV_TEST_PROGRAM runs the same tests against another build of the program.
inline fs::path program_path() {
  if (const char* p = std::getenv("ZV_TEST_PROGRAM"); p && *p) return p;
  return ZV_PROGRAM_PATH;
}

inline fs::path test_output_dir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';  // parameterized names
  return fs::path(ZV_TEST_OUTPUT_DIR) / name;
}

inline bool file_contains(const fs::path& file, std::string_view needle) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return false;
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.find(needle) != std::string::npos;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = test_output_dir();
    fs::remove_all(out_);
    fs::create_directories(out_);
    xvfb_ = std::make_unique<XvfbServer>(out_ / "xvfb.log");
    app_ = std::make_unique<ProgramUnderTest>(program_path(), out_, "zelvar");
  }

  void TearDown() override {
    // Leave a picture of what was on screen when something went wrong.
    if (HasFailure() && app_->running()) {
      if (auto w = find_window_by_title(display(), kTitle))
        if (auto img = screenshot(display(), *w)) write_png(*img, out_ / "failure.png");
    }
    app_.reset();  // kills whatever is left before the display goes away
    xvfb_.reset();
  }

  XDisplay* display() const { return xvfb_->display(); }

  // Runs another build of the program (same sources, other built-in settings) instead.
  void use_program(const fs::path& program) {
    app_ = std::make_unique<ProgramUnderTest>(program, out_, "zelvar");
  }

  // The normal case: a backend that starts and answers its health check.
  Env env_with_fake_backend() const {
    Env env = iso_.env(xvfb_->display_name());
    env["ZV_PYTHON"] = iso_.write_fake_python(ZV_FAKE_BACKEND_PATH, backend_requests()).string();
    return env;
  }
  fs::path backend_requests() const { return out_ / "backend-requests.jsonl"; }

  // What the program said, for failure messages.
  std::string output() const {
    return "\n--- stderr (" + app_->stderr_path().string() + ")\n" + app_->read_stderr() +
           "--- stdout\n" + app_->read_stdout();
  }

  std::optional<XWindow> start_and_wait_for_window(const Env& env) {
    app_->start(env);
    return wait_for_window(display(), kTitle, kWindowTimeout, app_.get());
  }

  fs::path out_;
  IsolatedEnv iso_;
  std::unique_ptr<XvfbServer> xvfb_;
  std::unique_ptr<ProgramUnderTest> app_;
};

}  // namespace zvtest
