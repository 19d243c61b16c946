// The program with a stand-in service: start and readiness, the handover to the service's page
// with the page globals and the native bridge, the error panel, and stopping the service.
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "window_fixture.h"

namespace {

using namespace zvtest;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The expected message must match byte for byte, both on the panel and in stderr, including the
// literal `<repo>` placeholder.
constexpr const char* kNoVenv =
    "Kein Python-Venv gefunden. Erstelle: python3 -m venv ~/.venvs/zelvar && source "
    "~/.venvs/zelvar/bin/activate && pip install -e <repo>/backend";

// Reads the whole file into one string; a missing file yields an empty string because the stream
// simply fails.
std::string slurp(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Parses each line with exceptions turned off (the `false` argument), so a line that does not
// parse, such as one still being written, is skipped rather than throwing.
std::vector<json> read_lines(const fs::path& file) {
  std::vector<json> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    auto parsed = json::parse(line, nullptr, false);
    if (!parsed.is_discarded()) lines.push_back(std::move(parsed));
  }
  return lines;
}

// Polls every 50 ms and checks `done` before the deadline, so a condition that is already true
// returns at once. It returns false only when `done` is still false at or after the deadline.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Any trace of the process, a defunct entry included.
bool process_exists(int pid) { return fs::exists("/proc/" + std::to_string(pid)); }

// The search restarts one character past each hit, so overlapping matches count: "aaa" with needle
// "aa" gives 2.
std::size_t count(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) {
    ++n;
  }
  return n;
}

class SupervisorTest : public WindowTest {
 protected:
  Env stand_in(const std::string& mode = "serve") {
    Env env = env_with_fake_backend();
    env["ZV_LOG"] = "info";
    env["ZV_FAKE_MODE"] = mode;
    env["ZV_FAKE_LAUNCH"] = launch_file().string();
    return env;
  }
  fs::path launch_file() const { return out_ / "launch.json"; }
  // Throws if the launch record is missing or not yet complete, so callers first wait for the file
  // or for a request.
  json launch() const { return json::parse(slurp(launch_file())); }

  // Each `/report` request carries its report as a JSON string in `body`, so that string is parsed
  // a second time here.
  std::vector<json> reports() const {
    std::vector<json> out;
    for (const auto& request : read_lines(backend_requests())) {
      if (request["path"] == "/report")
        out.push_back(json::parse(request["body"].get<std::string>()));
    }
    return out;
  }
  // Returns the first report with a matching phase; reports without a `phase` key count as phase
  // "".
  std::optional<json> report(std::string_view phase) const {
    for (const auto& r : reports()) {
      if (r.value("phase", "") == phase) return r;
    }
    return std::nullopt;
  }

  // The page's text once it contains `needle` (or whatever it showed last, after `timeout`).
  std::string wait_for_page_text(XWindow window, std::string_view needle,
                                 std::chrono::milliseconds timeout = 20s) {
    // The result of `wait_until` is ignored on purpose, so after a timeout the caller gets the
    // last text read and its assertion shows it.
    std::string text;
    wait_until(
        [&] {
          text = read_page_text(xvfb_->display_name(), window);
          return text.find(needle) != std::string::npos;
        },
        timeout);
    return text;
  }

  bool wait_for_stderr(std::string_view needle, std::chrono::milliseconds timeout) {
    return wait_until([&] { return app_->read_stderr().find(needle) != std::string::npos; },
                      timeout);
  }

  // An ASSERT failure here returns only from this helper, not from the calling test.
  void close_and_expect_clean_exit(XWindow window) {
    send_close_request(display(), window);
    const auto status = app_->wait_exit(kExitTimeout);
    ASSERT_TRUE(status) << "still running after the close request" << output();
    EXPECT_TRUE(status->success()) << status->describe() << output();
  }
};

TEST_F(SupervisorTest, HandsOverToTheServiceWhosePagesGetGlobalsAndBridge) {
  Env env = stand_in();
  env["ZV_FAKE_PAGE"] = ZV_BRIDGE_PAGE_PATH;
  const auto window = start_and_wait_for_window(env);
  ASSERT_TRUE(window) << output();
  // Only "foreign" is waited for; the dereferences in the loop below assume "first" and "reload"
  // have been reported by then.
  ASSERT_TRUE(wait_until([&] { return report("foreign").has_value(); }, 30s))
      << "the pages did not report back" << output();

  // Started exactly as the service expects.
  const json started = launch();
  const auto& argv = started["argv"];
  ASSERT_GE(argv.size(), 8u);
  // Only the last eight arguments are checked, because the interpreter comes before them. With
  // argv `[python, -m, uvicorn, …, --no-access-log]` (nine entries), `args` starts at "-m" and the
  // port sits at index 6.
  const std::vector<std::string> args(argv.end() - 8, argv.end());
  const std::string port = args[6];
  const std::string base = "http://127.0.0.1:" + port;
  EXPECT_THAT(args, ElementsAre("-m", "uvicorn", "app.main:app", "--host", "127.0.0.1", "--port",
                                port, "--no-access-log"));
  // Both sides are made canonical so symlinks and relative spellings compare equal; `canonical`
  // throws if either path does not exist.
  EXPECT_EQ(fs::canonical(started["cwd"].get<std::string>()), fs::canonical(iso_.backend_dir()));
  EXPECT_EQ(started["env"]["ZV_DATA_DIR"], iso_.data_dir().string());
  EXPECT_EQ(started["env"]["PYTHONUNBUFFERED"], "1");

  // Probed first, then the window moved to the service's start page.
  const auto requests = read_lines(backend_requests());
  // The health probe must come before the start page is loaded.
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], "/api/health");
  EXPECT_EQ(requests[1]["path"], "/");

  for (const char* phase : {"first", "reload"}) {
    SCOPED_TRACE(phase);
    const json r = *report(phase);
    EXPECT_EQ(r["early"]["backendUrl"], base);  // set before the page's own scripts
    EXPECT_EQ(r["early"]["isDesktop"], true);
    EXPECT_EQ(r["early"]["bridge"], "object");
    EXPECT_EQ(r["handler"], "undefined");  // pages never see the native channel itself
    EXPECT_EQ(r["version"]["ok"], "20260428-0652");
    EXPECT_EQ(r["versionExtra"]["ok"], "20260428-0652");
    EXPECT_EQ(r["backendUrl"]["ok"], base);
    EXPECT_EQ(r["notFound"]["error"], "Command Get_Current_Version not found");
    EXPECT_EQ(r["missing"]["error"],
              "invalid args `expectedSha256` for command `download_update`: command "
              "download_update missing required key expectedSha256");
    EXPECT_EQ(r["wrongType"]["error"],
              "invalid args `downloadUrl` for command `download_update`: invalid type: integer "
              "`5`, expected a string");
    EXPECT_EQ(r["listen"], "function");
    // Twenty calls issued at once must resolve in the order they were sent.
    EXPECT_EQ(r["inOrder"], "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19");
  }

  // Another origin (localhost instead of 127.0.0.1) gets neither globals nor bridge.
  const json foreign = *report("foreign");
  EXPECT_FALSE(foreign["early"].contains("backendUrl"));
  EXPECT_EQ(foreign["early"]["bridge"], "undefined");
  EXPECT_EQ(foreign["handler"], "undefined");

  // `process_exists` also sees defunct entries, so the service must have been stopped and reaped,
  // not merely killed.
  const int service_pid = started["pid"];
  close_and_expect_clean_exit(*window);
  EXPECT_FALSE(process_exists(service_pid)) << "the service outlived the program";
  const std::string log = app_->read_stderr();
  EXPECT_THAT(log, HasSubstr("INFO  zelvar_desktop_lib] Starte Backend: " + env["ZV_PYTHON"] +
                             " (port " + port + ")\n"));
  // Exactly one readiness line and one stop line: a second start or a double shutdown would show
  // up as a count of 2.
  EXPECT_EQ(count(log, "INFO  zelvar_desktop_lib] Backend bereit\n"), 1u);
  EXPECT_EQ(count(log, "INFO  zelvar_desktop_lib] Beende Backend-Prozess\n"), 1u);
}

TEST_F(SupervisorTest, OnlyStatus200MeansReady) {
  Env env = stand_in();
  env["ZV_FAKE_HEALTH"] = "204,404,500,200";
  const auto window = start_and_wait_for_window(env);
  ASSERT_TRUE(window) << output();
  ASSERT_TRUE(wait_until(
      [&] {
        for (const auto& r : read_lines(backend_requests())) {
          if (r["path"] == "/") return true;
        }
        return false;
      },
      20s))
      << "no handover" << output();
  std::vector<std::string> paths;
  for (const auto& r : read_lines(backend_requests())) paths.push_back(r["path"]);
  EXPECT_THAT(std::vector(paths.begin(), paths.begin() + 5),
              ElementsAre("/api/health", "/api/health", "/api/health", "/api/health", "/"));
  close_and_expect_clean_exit(*window);
}

TEST_F(SupervisorTest, KeepsPaintingWhileTheServiceStartsAndClosesDuringTheStart) {
  // In "sleep" mode the service never becomes ready, so the window stays on the embedded start
  // page.
  const auto window = start_and_wait_for_window(stand_in("sleep"));
  ASSERT_TRUE(window) << output();
  // Waiting for the launch record ensures the service pid can be read.
  ASSERT_TRUE(wait_until([&] { return fs::exists(launch_file()); }, 10s)) << output();

  // The embedded start page is drawn while the program waits for the service.
  const auto embedded = wait_for_image(display(), *window, kPaintTimeout);
  ASSERT_TRUE(embedded.image);
  write_png(*embedded.image, out_ / "while-starting.png");
  EXPECT_TRUE(embedded.accepted) << "blank while the service starts" << output();

  const int service_pid = launch()["pid"];
  close_and_expect_clean_exit(*window);
  EXPECT_FALSE(process_exists(service_pid)) << "the service outlived the program";
  // Closing while the start is still pending must still stop the service, but without the "Beende
  // Backend-Prozess" log line that the handover test expects.
  EXPECT_THAT(app_->read_stderr(), Not(HasSubstr("Beende Backend-Prozess")));
}

TEST_F(SupervisorTest, ShowsTheTimeoutPanelAndStopsTheSilentService) {
  // The wait is measured from before the program starts, so the 15–25 s bounds also include the
  // time it takes to start up and map its window.
  const auto started = Clock::now();
  const auto window = start_and_wait_for_window(stand_in("sleep"));
  ASSERT_TRUE(window) << output();
  ASSERT_TRUE(wait_for_stderr("Backend antwortet nicht (Timeout)", 30s)) << output();
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  EXPECT_GE(waited, 15s);
  EXPECT_LE(waited, 25s);
  EXPECT_THAT(app_->read_stderr(),
              HasSubstr("ERROR zelvar_desktop_lib] Backend-Start fehlgeschlagen: Backend "
                        "antwortet nicht (Timeout)\n"));
  // After the timeout the unresponsive service must already be gone, before the window is closed.
  EXPECT_FALSE(process_exists(launch()["pid"])) << "the silent service was left running";

  const std::string text = wait_for_page_text(*window, "Timeout", 10s);
  EXPECT_THAT(text, HasSubstr("Backend konnte nicht gestartet werden"));
  EXPECT_THAT(text, HasSubstr("Backend antwortet nicht (Timeout)"));
  if (auto image = screenshot(display(), *window)) write_png(*image, out_ / "timeout-panel.png");

  close_and_expect_clean_exit(*window);
  EXPECT_THAT(app_->read_stderr(), Not(HasSubstr("Beende Backend-Prozess")));
}

TEST_F(SupervisorTest, ShowsTheNoVenvMessageWithItsPlaceholder) {
  use_program(ZV_PROGRAM_WITHOUT_VENV_PATH);
  // No ZV_PYTHON is set and this build has no built-in venv, so the start fails with the no-venv
  // message.
  Env env = iso_.env(xvfb_->display_name());  // no venv under HOME, none built in
  const auto window = start_and_wait_for_window(env);
  ASSERT_TRUE(window) << output();
  EXPECT_THAT(wait_for_page_text(*window, "Venv"), HasSubstr(kNoVenv)) << output();
  EXPECT_THAT(app_->read_stderr(),
              HasSubstr(std::string("Backend-Start fehlgeschlagen: ") + kNoVenv));
  if (auto image = screenshot(display(), *window)) write_png(*image, out_ / "no-venv-panel.png");
  close_and_expect_clean_exit(*window);
}

TEST_F(SupervisorTest, PanelShowsApostrophesAndBackslashesUnchanged) {
  use_program(ZV_PANEL_PROBE_PATH);
  Env env = iso_.env(xvfb_->display_name());
  // The message mixes quotes, backslashes, HTML tags and script-like text; it must appear verbatim
  // in the panel's text, neither rendered as markup nor breaking out of the panel script's string.
  const std::string message = R"(can't open C:\new\'x' <b>fett</b> & "quoted" \\ '; alert(1); //)";
  env["ZV_PROBE_MESSAGE"] = message;
  const auto window = start_and_wait_for_window(env);
  ASSERT_TRUE(window) << output();
  EXPECT_THAT(wait_for_page_text(*window, "Backend konnte nicht gestartet werden"),
              HasSubstr(message))
      << output();
  close_and_expect_clean_exit(*window);
}

}  // namespace
