#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/backend_slots.h"
#include "bridge/command_args.h"
#include "bridge/commands.h"
#include "bridge/serial_queue.h"

namespace zv::bridge {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;

// Serves as both the app handle and the command context; app() returns the object itself, and
// window() always returns null.
class NoApp final : public shell::AppHandle, public shell::CommandContext {
 public:
  shell::Window* window(std::string_view) override { return nullptr; }
  void pump() override {}
  void emit(std::string_view, const json&) override {}

  shell::AppHandle& app() override { return *this; }
};

TEST(Commands, AnswerOrRejectWithTheirTexts) {
  // The backend URL lives in a shared slot, so it is filled before the call and get_backend_url
  // reads it back.
  backend_url_slot().put("http://127.0.0.1:40000");
  NoApp app;
  const MapEnvironment env;
  // The empty environment leaves ZV_UPDATE_URL unset, which produces the check_for_update
  // rejection below.
  const auto handle_command = make_command_handler({&env, ""});
  struct Case {
    const char* name;
    json args;
    std::optional<nlohmann::ordered_json> result;
    const char* error;
  };
  // Command names match case-sensitively, and an empty name yields a double space in the text.
  // Extra keys are ignored. A missing key and a wrongly typed value give different reasons, both
  // naming the key and the command. Each case passes the same app as context.
  const Case cases[] = {
      {"get_current_version", json::object(), json("20260428-0652"), nullptr},
      {"check_for_update", json::object(), std::nullopt,
       "Update-Server: keine Adresse eingerichtet (ZV_UPDATE_URL)"},
      {"get_current_version", {{"extra", 1}}, json("20260428-0652"), nullptr},
      {"get_backend_url", json::object(), json("http://127.0.0.1:40000"), nullptr},
      {"Get_Current_Version", json::object(), std::nullopt,
       "Command Get_Current_Version not found"},
      {"", json::object(), std::nullopt, "Command  not found"},
      {"download_update",
       {{"downloadUrl", "https://x"}},
       std::nullopt,
       "invalid args `expectedSha256` for command `download_update`: command download_update "
       "missing required key expectedSha256"},
      {"download_update",
       {{"downloadUrl", 5}, {"expectedSha256", "ab"}},
       std::nullopt,
       "invalid args `downloadUrl` for command `download_update`: invalid type: integer `5`, "
       "expected a string"},
      {"download_update",
       {{"downloadUrl", nullptr}, {"expectedSha256", "ab"}},
       std::nullopt,
       "invalid args `downloadUrl` for command `download_update`: invalid type: null, expected "
       "a string"},
      {"apply_update", json::object(), std::nullopt,
       "invalid args `updatePath` for command `apply_update`: command apply_update missing "
       "required key updatePath"},
      {"apply_update",
       {{"updatePath", {1, 2}}},
       std::nullopt,
       "invalid args `updatePath` for command `apply_update`: invalid type: sequence, expected a "
       "string"},
  };
  for (const auto& c : cases) {
    const auto result = handle_command(c.name, c.args, app);
    if (c.result) {
      ASSERT_TRUE(result) << c.name << ": " << result.error();
      EXPECT_EQ(result.value(), *c.result) << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
  }
}

TEST(CommandArgs, DescribesEveryJsonType) {
  // Strips the "invalid args … for command …: " prefix at the first ": ", leaving only the reason,
  // or returns "ok" on success.
  const auto reason = [](json value) {
    const auto r = text_arg({{"k", value}}, "c", "k");
    return r ? std::string("ok") : r.error().substr(r.error().find(": ") + 2);
  };
  EXPECT_EQ(reason(true), "invalid type: boolean `true`, expected a string");
  EXPECT_EQ(reason(1.5), "invalid type: floating point `1.5`, expected a string");
  // JSON objects are reported as "map", just as arrays are reported as "sequence" above.
  EXPECT_EQ(reason(json::object()), "invalid type: map, expected a string");
  EXPECT_EQ(reason("text"), "ok");
}

TEST(SerialQueue, RunsJobsSubmittedDuringAJobAfterIt) {
  SerialQueue queue;
  std::vector<std::string> order;
  // submit runs the job right away on an idle queue and returns only after the queue has drained,
  // so order is complete as soon as this call returns.
  queue.submit([&] {
    order.push_back("first starts");
    // A call that arrives while the first command still runs (it keeps the loop going).
    queue.submit([&] { order.push_back("second"); });
    queue.submit([&] { order.push_back("third"); });
    order.push_back("first ends");
  });
  EXPECT_THAT(order, ElementsAre("first starts", "first ends", "second", "third"));
  // The queue is idle again once every queued job has run.
  EXPECT_FALSE(queue.busy());
}

}  // namespace
}  // namespace zv::bridge
