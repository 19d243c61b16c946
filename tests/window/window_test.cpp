// The real program in a real (virtual) X session: its window, its first paint, how it closes and
// how it fails without a display. Screenshots and the program's output land in
// <build>/test-output/<Suite>.<Test>/ for a human to look at.
#include <algorithm>

#include "window_fixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zvtest;

namespace {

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
  // A service that never answers keeps the window on the embedded start page.
  Env env = env_with_fake_backend();
  env["ZV_FAKE_MODE"] = "sleep";
  const auto window = start_and_wait_for_window(env);
  ASSERT_TRUE(window) << output();

  // The embedded web interface has mounted once its navigation panel (#1a2028) is on screen:
  // its scripts and stylesheet came from the embedded table.
  const auto mounted = [](const Image& image) {
    const auto panel = std::count(image.pixels.begin(), image.pixels.end(), Rgb{0x1a2028});
    return is_drawn(image) && panel > static_cast<long>(image.pixels.size() / 20);
  };
  const Capture capture = wait_for_image(display(), *window, kPaintTimeout, mounted);
  ASSERT_TRUE(capture.image) << "window could not be captured" << output();
  write_png(*capture.image, out_ / "start-page.png");
  const ColourStats stats = colour_stats(*capture.image);
  EXPECT_TRUE(capture.accepted) << "embedded start page not drawn after " << kPaintTimeout.count()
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
