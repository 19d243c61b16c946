/*
 * Exercises ChildProcess with real processes: starting with arguments, a working directory and
 * environment overrides; the exact error texts of failed starts; and that kill_and_wait,
 * destruction, and a child that exits by itself leave no process entry behind. Process presence is
 * checked through /proc entries.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "backend/child_process.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Polls up to 500 times at 10 ms intervals, about 5 s, before giving up.
bool wait_for_file(const fs::path& path) {
  for (int i = 0; i < 500 && !fs::exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fs::exists(path);
}

// Whether any process (even a defunct one) with this pid is left.
bool process_exists(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

TEST(ChildProcess, StartsWithArgumentsDirectoryAndEnvironment) {
  // A per-pid directory keeps concurrent runs from sharing files.
  const fs::path dir = fs::path(::testing::TempDir()) / ("zv-child-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path out = dir / "out.txt";
  ::setenv("ZV_DATA_DIR", "inherited-and-replaced", 1);
  // The script writes to a temporary file and then renames it, so wait_for_file never sees a
  // half-written out.txt. With sh -c, "first" becomes $0 and $1 stays empty. The override replaces
  // the inherited ZV_DATA_DIR, while HOME passes through unchanged.
  auto child = ChildProcess::start(
      {"sh",
       {"-c",
        "echo \"$0|$1|$(pwd)|$ZV_DATA_DIR|$PYTHONUNBUFFERED|$HOME\" > out.tmp && "
        "mv out.tmp out.txt; echo noise; echo noise >&2",
        "first"},
       dir.string(),
       {{"ZV_DATA_DIR", "data"}, {"PYTHONUNBUFFERED", "1"}}});
  ::unsetenv("ZV_DATA_DIR");
  ASSERT_TRUE(child) << child.error();
  ASSERT_TRUE(wait_for_file(out));
  // The working directory is compared in canonical form, so a symlinked temp directory still
  // matches what pwd prints.
  EXPECT_EQ(read(out), "first||" + fs::canonical(dir).string() + "|data|1|" +
                           std::string(std::getenv("HOME") ? std::getenv("HOME") : "") + "\n");
  child.value().kill_and_wait();
  fs::remove_all(dir);
}

// Every failure carries the system error text with its number: a missing path, a failed PATH
// lookup, an empty program name and a missing working directory all give error 2.
TEST(ChildProcess, StartFailuresCarryTheSystemText) {
  const auto missing = ChildProcess::start({"/nonexistent/python", {}, "/", {}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  const auto not_in_path = ChildProcess::start({"zv-no-such-program", {}, "/", {}});
  ASSERT_FALSE(not_in_path);
  EXPECT_EQ(not_in_path.error(), "No such file or directory (os error 2)");

  const auto empty = ChildProcess::start({"", {}, "/", {}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "No such file or directory (os error 2)");

  const auto bad_dir = ChildProcess::start({"/bin/true", {}, "/nonexistent/dir", {}});
  ASSERT_FALSE(bad_dir);
  EXPECT_EQ(bad_dir.error(), "No such file or directory (os error 2)");

  const fs::path plain = fs::path(::testing::TempDir()) / "zv-not-executable";
  std::ofstream(plain) << "#!/bin/sh\n";
  // Drops the execute bits so the start fails with error 13 even though the file exists.
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  const auto not_executable = ChildProcess::start({plain.string(), {}, "/", {}});
  ASSERT_FALSE(not_executable);
  EXPECT_EQ(not_executable.error(), "Permission denied (os error 13)");
  fs::remove(plain);
}

TEST(ChildProcess, KillLeavesNoDefunctProcess) {
  auto child = ChildProcess::start({"/bin/sleep", {"60"}, "/", {}});
  ASSERT_TRUE(child);
  const pid_t pid = child.value().pid();
  EXPECT_TRUE(process_exists(pid));
  child.value().kill_and_wait();
  EXPECT_FALSE(process_exists(pid));
  child.value().kill_and_wait();  // a second stop does nothing
}

TEST(ChildProcess, AChildThatEndedByItselfIsReapedQuietly) {
  auto child = ChildProcess::start({"/bin/true", {}, "/", {}});
  ASSERT_TRUE(child);
  const pid_t pid = child.value().pid();
  // Gives /bin/true time to exit, so kill_and_wait meets a child that has already finished.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  child.value().kill_and_wait();
  EXPECT_FALSE(process_exists(pid));
}

TEST(ChildProcess, DestructionStopsTheChild) {
  pid_t pid;
  {
    auto child = ChildProcess::start({"/bin/sleep", {"60"}, "/", {}});
    ASSERT_TRUE(child);
    // The pid is captured inside the scope because the child is destroyed at its end.
    pid = child.value().pid();
  }
  EXPECT_FALSE(process_exists(pid));
}

}  // namespace
}  // namespace zv
