/*
 * Tests interpreter, backend directory and data directory lookup from a MapEnvironment against a
 * scratch tree. Each test switches the working directory into a per-pid temporary root, so
 * relative candidates resolve inside it. TearDown restores the old working directory and then
 * deletes the tree.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "backend/locations.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

class LocationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zv-locations-" + std::to_string(::getpid()));
    // Clears leftovers from an earlier run that had the same pid.
    fs::remove_all(root_);
    fs::create_directories(root_);
    // Kept so TearDown can leave the root before removing it.
    previous_cwd_ = fs::current_path();
    fs::current_path(root_);
  }
  void TearDown() override {
    fs::current_path(previous_cwd_);
    fs::remove_all(root_);
  }
  // Creates an empty file together with its parent directories and returns its absolute path.
  std::string touch(const std::string& relative) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "";
    return path.string();
  }
  std::string path(const std::string& relative) const { return (root_ / relative).string(); }

  fs::path root_;
  fs::path previous_cwd_;
};

TEST_F(LocationsTest, InterpreterLookupFollowsTheCandidateOrder) {
  const std::string xdg_python = touch("xdg/zelvar-venv/bin/python");
  const std::string home_python = touch("home/.venvs/zelvar/bin/python");
  const std::string fallback = touch("fallback/bin/python");
  touch("zelvar-venv/bin/python");  // relative to the working directory
  const std::string bad_utf8 = "\xff\xfe";

  struct Case {
    const char* name;
    MapEnvironment env;
    std::string fallback;
    std::optional<std::string> expected;  // nullopt: the no-venv message
  };
  // Candidate order: ZV_PYTHON is taken as it is, even when missing or empty. Then come
  // XDG_DATA_HOME/zelvar-venv/bin/python, then HOME/.venvs/zelvar/bin/python, then the fallback,
  // and only those later candidates must exist. A non-UTF-8 value counts as unset. An empty
  // XDG_DATA_HOME yields the relative candidate, which is found here through the working
  // directory.
  const Case cases[] = {
      {"ZV_PYTHON wins, even when missing",
       {{"ZV_PYTHON", "/nonexistent/python"}, {"XDG_DATA_HOME", path("xdg")}},
       fallback,
       "/nonexistent/python"},
      {"empty ZV_PYTHON is taken as it is", {{"ZV_PYTHON", ""}}, fallback, std::string()},
      {"XDG_DATA_HOME first",
       {{"XDG_DATA_HOME", path("xdg")}, {"HOME", path("home")}},
       fallback,
       xdg_python},
      {"trailing slash is not doubled",
       {{"XDG_DATA_HOME", path("xdg") + "/"}},
       fallback,
       xdg_python},
      {"then HOME",
       {{"XDG_DATA_HOME", path("nothing")}, {"HOME", path("home")}},
       fallback,
       home_python},
      {"empty XDG_DATA_HOME is relative",
       {{"XDG_DATA_HOME", ""}, {"HOME", path("home")}},
       fallback,
       "zelvar-venv/bin/python"},
      {"non-UTF-8 counts as unset",
       {{"ZV_PYTHON", bad_utf8}, {"HOME", path("home")}},
       fallback,
       home_python},
      {"then the fallback", {{"HOME", path("nothing")}}, fallback, fallback},
      {"nothing found", {}, path("no/fallback"), std::nullopt},
  };
  for (const auto& c : cases) {
    // Only the fallback field matters for interpreter lookup.
    const auto found = find_interpreter(c.env, {c.fallback, "/backend"});
    if (!c.expected) {
      ASSERT_FALSE(found) << c.name;
      EXPECT_EQ(found.error(), kNoVenvMessage);
    } else {
      ASSERT_TRUE(found) << c.name << ": " << found.error();
      EXPECT_EQ(*found, *c.expected) << c.name;
    }
  }
}

TEST_F(LocationsTest, SymbolicLinksAreFollowed) {
  const std::string target = touch("real/python");
  fs::create_directories(root_ / "home/.venvs/zelvar/bin");
  fs::create_symlink(target, root_ / "home/.venvs/zelvar/bin/python");
  fs::create_directories(root_ / "xdg/zelvar-venv/bin");
  // The dangling link under XDG_DATA_HOME is skipped because its target is missing. The HOME link
  // is accepted and returned as the link path, not its target.
  fs::create_symlink(root_ / "gone", root_ / "xdg/zelvar-venv/bin/python");  // dangling

  MapEnvironment env{{"XDG_DATA_HOME", path("xdg")}, {"HOME", path("home")}};
  const auto found = find_interpreter(env, {path("no/fallback"), "/backend"});
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, path("home/.venvs/zelvar/bin/python"));
}

TEST_F(LocationsTest, BackendDirectoryComesFromTheEnvironmentOrTheFallback) {
  // ZV_BACKEND_DIR is returned as it is, even when relative or empty. A value that is not valid
  // UTF-8, or no value at all, falls back to the second defaults field.
  EXPECT_EQ(find_backend_dir(MapEnvironment{{"ZV_BACKEND_DIR", "rel/backend"}}, {"", "/fb"}),
            "rel/backend");
  EXPECT_EQ(find_backend_dir(MapEnvironment{{"ZV_BACKEND_DIR", ""}}, {"", "/fb"}), "");
  EXPECT_EQ(find_backend_dir(MapEnvironment{{"ZV_BACKEND_DIR", "\xc3"}}, {"", "/fb"}), "/fb");
  EXPECT_EQ(find_backend_dir(MapEnvironment{}, {"", "/fb"}), "/fb");
}

TEST_F(LocationsTest, DataDirectoryIsChosenAndCreated) {
  // The chosen path is returned and created with all its parents.
  EXPECT_EQ(prepare_data_dir(MapEnvironment{{"ZV_DATA_DIR", "data/a/b"}}), "data/a/b");
  EXPECT_TRUE(fs::is_directory(root_ / "data/a/b"));

  // XDG_DATA_HOME never moves the data directory.
  EXPECT_EQ(prepare_data_dir(MapEnvironment{{"HOME", path("h")}, {"XDG_DATA_HOME", path("x")}}),
            path("h") + "/.local/share/zelvar");
  EXPECT_TRUE(fs::is_directory(root_ / "h/.local/share/zelvar"));

  // Without HOME the path is relative to ".", here the scratch root.
  EXPECT_EQ(prepare_data_dir(MapEnvironment{}), "./.local/share/zelvar");
  EXPECT_TRUE(fs::is_directory(root_ / ".local/share/zelvar"));

  // A file in the way is not an error: the path is used all the same.
  touch("blocked");
  EXPECT_EQ(prepare_data_dir(MapEnvironment{{"ZV_DATA_DIR", path("blocked/data")}}),
            path("blocked/data"));
}

TEST(JoinPath, AddsExactlyOneSlash) {
  // An existing trailing slash is not doubled, and an empty base yields the bare name with no
  // leading slash.
  EXPECT_EQ(join_path("/a", "b"), "/a/b");
  EXPECT_EQ(join_path("/a/", "b"), "/a/b");
  EXPECT_EQ(join_path("", "b"), "b");
}

}  // namespace
}  // namespace zv
