// Installing a verified build in place of the executable, with a stand-in executable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "update/install.h"

namespace zv::update {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Reads a whole file into a string; a file that cannot be opened yields an empty string.
std::string read(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets a fresh temporary directory holding an old executable and a new build beside it.
// Because steps() injects the executable path, apply_update works on these files rather than on
// the running program.
class InstallTest : public ::testing::Test {
 protected:
  InstallTest() {
    char pattern[] = "/tmp/zv-install-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    std::ofstream(exe()) << "old build";
    std::ofstream(update()) << "new build";
  }
  ~InstallTest() override {
    fs::remove_all(dir_);
    // The cross-device case copies a file into /dev/shm, outside the temporary directory, so that
    // file is removed separately.
    fs::remove("/dev/shm/zv-install-update");
  }
  fs::path exe() const { return dir_ / "zelvar-desktop"; }
  fs::path update() const { return dir_ / "zelvar-desktop.new"; }
  fs::path backup() const { return dir_ / "zelvar-desktop.old"; }

  // stop_backend and restart only record their calls. Tests can then check the order of the calls
  // on success, and that neither call happens when installing fails.
  InstallSteps steps() {
    InstallSteps s;
    s.executable = [this] { return Result<std::string>::ok(exe().string()); };
    s.stop_backend = [this] { calls_.push_back("stop"); };
    s.restart = [this](const std::string& path) { calls_.push_back("restart " + path); };
    return s;
  }

  fs::path dir_;
  std::vector<std::string> calls_;
};

TEST_F(InstallTest, ExchangesTheExecutableStopsTheBackendAndRestarts) {
  // A leftover backup must not block the install. After success the backup name is gone as well,
  // so no old build remains.
  std::ofstream(backup()) << "left from an earlier attempt";
  const auto applied = apply_update(update().string(), steps());
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(read(exe()), "new build");
  EXPECT_FALSE(fs::exists(update()));
  EXPECT_FALSE(fs::exists(backup()));
  EXPECT_THAT(calls_, ElementsAre("stop", "restart " + exe().string()));
}

// The cases run in sequence against the same directory. The checks at the end hold only because
// every failure left the executable and the backup name as they were.
TEST_F(InstallTest, FailuresLeaveTheExecutableInPlace) {
  // No update file.
  auto missing = apply_update((dir_ / "nothing").string(), steps());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Update-Datei nicht gefunden");

  // The executable cannot be told.
  auto s = steps();
  s.executable = [] {
    return Result<std::string>::error("current_exe: No such file (os error 2)");
  };
  auto unknown = apply_update(update().string(), s);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "current_exe: No such file (os error 2)");

  // The executable cannot be moved aside: a directory with content holds the backup's name.
  fs::create_directories(backup() / "busy");
  auto blocked = apply_update(update().string(), steps());
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "Backup: Is a directory (os error 21)");
  fs::remove_all(backup());

  // The update lies on another file system: the second rename fails and the first is undone.
  fs::copy_file(update(), "/dev/shm/zv-install-update");
  auto across = apply_update("/dev/shm/zv-install-update", steps());
  ASSERT_FALSE(across);
  EXPECT_EQ(across.error(), "Rename: Invalid cross-device link (os error 18)");
  EXPECT_TRUE(fs::exists("/dev/shm/zv-install-update"));

  EXPECT_EQ(read(exe()), "old build");
  EXPECT_FALSE(fs::exists(backup()));
  EXPECT_TRUE(calls_.empty());
}

}  // namespace
}  // namespace zv::update
