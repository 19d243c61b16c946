// The real program in a real (virtual) X session: its window, its first paint, how it closes and
// how it fails without a display. Screenshots and the program's output land in
// <build>/test-output/<Suite>.<Test>/ for a human to look at.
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

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zvtest;

namespace {

constexpr std::string_view kTitle = "Zelvar";
constexpr auto kWindowTimeout = 20s;
constexpr auto kPaintTimeout = 20s;
constexpr auto kExitTimeout = 15s;

// ZV_TEST_PROGRAM runs the same tests against another build of the program.
fs::path program_path() {
  if (const char* p = std::getenv("ZV_TEST_PROGRAM"); p && *p) return p;
  return ZV_PROGRAM_PATH;
}

fs::path test_output_dir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';  // parameterized names
  return fs::path(ZV_TEST_OUTPUT_DIR) / name;
}

bool file_contains(const fs::path& file, std::string_view needle) {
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

TEST_F(WindowTest, MapsOneWindowWithDefaultAndMinimumSize) {
  const auto window = start_and_wait_for_window(env_with_fake_backend());
  ASSERT_TRUE(window) << "no mapped window titled \"" << kTitle << "\"" << output();

  EXPECT_EQ(find_windows_by_title(display(), kTitle).size(), 1u);

  const auto geometry = window_geometry(display(), *window);
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->width, 1400);
  EXPECT_EQ(geometry->height, 900);

  const auto hints = normal_hints(display(), *window);
  ASSERT_TRUE(hints) << "no WM_NORMAL_HINTS";
  EXPECT_TRUE(hints->has_min_size);
  EXPECT_EQ(hints->min_width, 1024);
  EXPECT_EQ(hints->min_height, 700);
}

TEST_F(WindowTest, DrawsStartPage) {
  const auto window = start_and_wait_for_window(env_with_fake_backend());
  ASSERT_TRUE(window) << output();

  const Capture capture = wait_for_image(display(), *window, kPaintTimeout);
  ASSERT_TRUE(capture.image) << "window could not be captured" << output();
  write_png(*capture.image, out_ / "start-page.png");
  const ColourStats stats = colour_stats(*capture.image);
  EXPECT_TRUE(capture.accepted) << "window still blank after " << kPaintTimeout.count()
                                << " s: " << stats.distinct << " colour(s), dominant #" << std::hex
                                << stats.dominant << " (see " << (out_ / "start-page.png") << ")"
                                << output();
}

TEST_F(WindowTest, CloseRequestExitsZeroAndStderrStaysEmpty) {
  Env env = env_with_fake_backend();
  ASSERT_EQ(env.count("ZV_LOG"), 0u);
  const auto window = start_and_wait_for_window(env);
  ASSERT_TRUE(window) << output();
  // Close only once the app is fully up, so shutdown has to stop a running backend.
  ASSERT_TRUE(wait_for_image(display(), *window, kPaintTimeout).accepted) << output();
  const auto deadline = Clock::now() + kWindowTimeout;
  while (!file_contains(backend_requests(), "/api/health") && Clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(file_contains(backend_requests(), "/api/health"))
      << "the stand-in backend was never asked for its health" << output();

  send_close_request(display(), *window);
  const auto status = app_->wait_exit(kExitTimeout);
  ASSERT_TRUE(status) << "still running " << kExitTimeout.count() << " s after the close request"
                      << output();
  EXPECT_TRUE(status->success()) << status->describe() << output();
  EXPECT_EQ(app_->read_stderr(), "") << "with ZV_LOG unset nothing may be written to stderr";
}

TEST_F(WindowTest, DrawsPageAndClosesWhenBackendCannotStart) {
  Env env = iso_.env(xvfb_->display_name());
  env["ZV_PYTHON"] = "/nonexistent/python";
  const auto window = start_and_wait_for_window(env);
  ASSERT_TRUE(window) << output();

  const Capture capture = wait_for_image(display(), *window, kPaintTimeout);
  if (capture.image) write_png(*capture.image, out_ / "backend-error.png");
  EXPECT_TRUE(capture.accepted) << "window still blank" << output();

  send_close_request(display(), *window);
  const auto status = app_->wait_exit(kExitTimeout);
  ASSERT_TRUE(status) << "still running after the close request" << output();
  EXPECT_TRUE(status->success()) << status->describe() << output();
}

// DISPLAY unset, or naming a server that does not exist.
class NoDisplayTest : public WindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NoDisplayTest, ExitsNonZeroWithMessage) {
  Env env = env_with_fake_backend();
  env.erase("DISPLAY");
  if (*GetParam()) env["DISPLAY"] = GetParam();
  app_->start(env);

  const auto status = app_->wait_exit(kExitTimeout);
  ASSERT_TRUE(status) << "still running without a display" << output();
  EXPECT_TRUE(status->exited) << status->describe() << output();
  EXPECT_NE(status->code, 0) << output();
  EXPECT_NE(app_->read_stderr(), "") << "failed silently";
  EXPECT_TRUE(find_windows_by_title(display(), kTitle).empty());
}

INSTANTIATE_TEST_SUITE_P(Window, NoDisplayTest, ::testing::Values("", ":99999"),
                         [](const auto& info) {
                           return std::string(*info.param ? "Nonexistent" : "Unset");
                         });

}  // namespace
