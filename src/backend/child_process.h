#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "app/result.h"

namespace zv {

struct LaunchSpec {
  std::string program;  // without a "/" it is looked up in PATH
  std::vector<std::string> args;
  std::string working_dir;
  std::map<std::string, std::string> env_overrides;  // added to the program's own environment
};

// A started child process. It never outlives its owner: unless it was stopped already, the
// destructor kills and reaps it.
class ChildProcess {
 public:
  // stdin is inherited; stdout and stderr go to /dev/null. The child is also killed when the
  // program dies without a chance to stop it. Errors read "<description> (os error <n>)".
  static Result<ChildProcess> start(const LaunchSpec& spec);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // SIGKILL (unless its exit was collected already), then wait for its end. Failures are
  // ignored; afterwards nothing of the child is left, not even a defunct entry.
  void kill_and_wait();

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
};

}  // namespace zv
