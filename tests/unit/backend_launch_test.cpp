/*
 * Drives launch_backend through a FakeWorld whose injected spawn, probe, pause, clock and
 * abandonment hooks replace the real system. Time moves only inside probe and pause, so the launch
 * deadline is reached without real waiting. Each test scripts the probe answers, runs one launch,
 * and checks the outcome kind, the recorded launch spec, probe and pause counts, and the
 * info-level messages captured by the fixture's logger. Spawn still starts a real idle child, so
 * handing the process on or stopping it is real.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "app/logger.h"
#include "backend/backend_launch.h"

namespace zv {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A fake world: a clock that only moves when the code waits or probes, scripted probe answers
// and a record of what was started.
struct FakeWorld {
  std::chrono::steady_clock::time_point clock{};
  // Each probe pops one answer; a number is a status, and nullopt means no answer.
  std::deque<std::optional<long>> answers;  // then nullopt forever
  // The cost of an answered probe. An unanswered probe costs the smaller of this and the probe's
  // limit.
  std::chrono::milliseconds probe_cost = 1ms;
  std::vector<LaunchSpec> started;
  int probes = 0;
  std::vector<std::chrono::milliseconds> pauses;
  // When set, abandoned() turns true as soon as any probe has run.
  bool abandon_after_first_probe = false;
  // When set, spawn fails with this text instead of starting a child.
  std::optional<std::string> spawn_error;

  LaunchDeps deps() {
    LaunchDeps d;
    // The fallback interpreter path does not exist, so a launch only finds an interpreter through
    // the environment.
    d.defaults = {"/nonexistent/fallback/python", "/srv/backend"};
    d.spawn = [this](const LaunchSpec& spec) -> Result<ChildProcess> {
      // The spec is recorded before the error check, so a failed spawn is still visible in
      // started.
      started.push_back(spec);
      if (spawn_error) return Result<ChildProcess>::error(*spawn_error);
      // A real child that does nothing, so ownership and reaping are real too.
      return ChildProcess::start({"/bin/sleep", {"60"}, "/", {}});
    };
    d.probe = [this](const std::string&, std::chrono::milliseconds limit) {
      ++probes;
      auto answer = answers.empty() ? std::nullopt : answers.front();
      if (!answers.empty()) answers.pop_front();
      // Example: with probe_cost 10 s and a 500 ms limit, an unanswered probe advances the clock
      // 500 ms, but an answered one would advance it the full 10 s.
      clock += answer ? probe_cost : std::min(limit, probe_cost);
      return answer;
    };
    d.pause = [this](std::chrono::milliseconds duration) {
      pauses.push_back(duration);
      clock += duration;
    };
    d.now = [this] { return clock; };
    d.abandoned = [this] { return abandon_after_first_probe && probes > 0; };
    return d;
  }
};

// ZV_PYTHON is taken as it is, even though this path does not exist, because spawn is faked.
MapEnvironment env_with_python() {
  return {{"ZV_PYTHON", "/venv/bin/python"},
          {"ZV_BACKEND_DIR", "/srv/backend"},
          {"ZV_DATA_DIR", ::testing::TempDir() + "zv-launch-data"}};
}

class BackendLaunchTest : public ::testing::Test {
 protected:
  // Installed for each test and cleared in TearDown, so only this test's launch lines are
  // captured.
  void SetUp() override { log::set_logger(&logger_); }
  void TearDown() override { log::set_logger(nullptr); }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& line : lines_) out.push_back(line.substr(line.find("] ") + 2));
    return out;
  }
  std::vector<std::string> lines_;
  // The info level drops any debug lines, so messages() holds only the launch's info output.
  log::Logger logger_{log::LogFilter::parse("info", nullptr), false,
                      [this](std::string_view line) { lines_.emplace_back(line); }};
};

TEST_F(BackendLaunchTest, StartsWithTheEightArgumentsAndIsReadyAtTheFirst200) {
  FakeWorld world;
  world.answers = {200};
  const auto outcome = launch_backend(env_with_python(), 41234, world.deps());
  ASSERT_EQ(outcome.kind, LaunchOutcome::Kind::Ready);
  ASSERT_TRUE(outcome.process);
  EXPECT_TRUE(world.pauses.empty());  // no pause before the handover

  ASSERT_EQ(world.started.size(), 1u);
  const auto& spec = world.started[0];
  EXPECT_EQ(spec.program, "/venv/bin/python");
  // The port number is passed as its decimal text after "--port".
  EXPECT_THAT(spec.args, ElementsAre("-m", "uvicorn", "app.main:app", "--host", "127.0.0.1",
                                     "--port", "41234", "--no-access-log"));
  EXPECT_EQ(spec.working_dir, "/srv/backend");
  EXPECT_EQ(spec.env_overrides.at("ZV_DATA_DIR"), ::testing::TempDir() + "zv-launch-data");
  // The environment overrides carry the data directory from the environment and force unbuffered
  // output.
  EXPECT_EQ(spec.env_overrides.at("PYTHONUNBUFFERED"), "1");
  EXPECT_THAT(messages(),
              ElementsAre("Starte Backend: /venv/bin/python (port 41234)\n", "Backend bereit\n"));
}

TEST_F(BackendLaunchTest, OnlyStatus200MeansReady) {
  FakeWorld world;
  // 204 and 404 do not count as ready either. A pause follows each of the four failed probes, and
  // none follows the final 200.
  world.answers = {204, 404, std::nullopt, 500, 200};
  const auto outcome = launch_backend(env_with_python(), 1, world.deps());
  EXPECT_EQ(outcome.kind, LaunchOutcome::Kind::Ready);
  EXPECT_EQ(world.probes, 5);
  EXPECT_THAT(world.pauses, ElementsAre(200ms, 200ms, 200ms, 200ms));
}

TEST_F(BackendLaunchTest, GivesUpAfterFifteenSeconds) {
  FakeWorld world;  // nothing ever answers; each refused probe costs 1 ms
  const auto outcome = launch_backend(env_with_python(), 1, world.deps());
  ASSERT_EQ(outcome.kind, LaunchOutcome::Kind::Failed);
  EXPECT_EQ(outcome.message, "Backend antwortet nicht (Timeout)");
  EXPECT_FALSE(outcome.process);  // stopped and reaped, not handed on
  // Traced: 74 rounds end at 14,874 ms, which is still under 15 s, so a 75th probe runs; 75 rounds
  // would reach 15,075 ms.
  EXPECT_EQ(world.probes, 75);    // 15 s / (1 ms + 200 ms)
}

TEST_F(BackendLaunchTest, ASilentListenerCostsTheWholeProbeLimit) {
  FakeWorld world;
  world.probe_cost = 10s;  // capped at the 500 ms limit
  launch_backend(env_with_python(), 1, world.deps());
  // Each round costs 500 ms plus the 200 ms pause. 21 rounds reach 14,700 ms, so a 22nd probe
  // still starts.
  EXPECT_EQ(world.probes, 22);  // ceil(15 s / 700 ms)
}

TEST_F(BackendLaunchTest, StopsWaitingWhenTheWindowHasGone) {
  FakeWorld world;
  world.abandon_after_first_probe = true;
  const auto outcome = launch_backend(env_with_python(), 1, world.deps());
  EXPECT_EQ(outcome.kind, LaunchOutcome::Kind::Abandoned);
  // Abandonment is checked after the first probe, and no second probe follows.
  EXPECT_EQ(world.probes, 1);
}

TEST_F(BackendLaunchTest, FailuresBeforeAndAtTheStart) {
  {
    FakeWorld world;
    // Neither ZV_PYTHON nor any candidate exists, so the launch fails before spawn is ever called.
    const auto outcome = launch_backend(MapEnvironment{{"HOME", "/nonexistent"}}, 1, world.deps());
    EXPECT_EQ(outcome.kind, LaunchOutcome::Kind::Failed);
    EXPECT_EQ(outcome.message, kNoVenvMessage);
    EXPECT_TRUE(world.started.empty());
  }
  {
    FakeWorld world;
    world.spawn_error = "No such file or directory (os error 2)";
    const auto outcome = launch_backend(env_with_python(), 1, world.deps());
    EXPECT_EQ(outcome.kind, LaunchOutcome::Kind::Failed);
    // The spawn error text is kept verbatim behind a fixed prefix.
    EXPECT_EQ(outcome.message,
              "Backend-Start fehlgeschlagen: No such file or directory (os error 2)");
  }
}

}  // namespace
}  // namespace zv
