/*
 * Starts and owns a child process. start resolves the program on PATH and builds argv and the
 * merged environment, all before fork. In the child it resets signals, silences output and changes
 * directory before execve. A close-on-exec pipe carries the child's errno back if setup or exec
 * fails. ChildProcess holds the pid; moving transfers it, and destruction or move assignment kills
 * and reaps the child it holds.
 */
#include "backend/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/os_error.h"

extern char** environ;

namespace zv {
namespace {

// PATH lookup happens before fork: only async-signal-safe calls may run in the child.
std::string resolve_program(const std::string& program) {
  if (program.empty() || program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  // Empty PATH entries mean the current directory, so "/opt/bin:" searches /opt/bin and then ".".
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const auto end = dirs.find(':', start);
    std::string dir =
        dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + program;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return program;  // execve reports ENOENT
}

std::vector<std::string> child_environment(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto name = text.substr(0, text.find('='));
    // Overridden names are dropped here and appended below, so each name appears once.
    if (!overrides.contains(std::string(name))) env.emplace_back(text);
  }
  for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
  return env;
}

// The pointers point into strings, which must stay alive and unchanged until execve.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

[[noreturn]] void fail_child(int report_fd) {
  // errno is saved before write can change it; _exit skips the exit handlers and stdio buffers
  // inherited from the parent.
  const int error = errno;
  [[maybe_unused]] auto written = ::write(report_fd, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

Result<ChildProcess> ChildProcess::start(const LaunchSpec& spec) {
  std::string program = resolve_program(spec.program);
  // argv[0] is the name as given, while execve receives the resolved path.
  std::vector<std::string> argv_strings{spec.program};
  argv_strings.insert(argv_strings.end(), spec.args.begin(), spec.args.end());
  auto env_strings = child_environment(spec.env_overrides);
  auto argv = pointers(argv_strings);
  auto envp = pointers(env_strings);

  // The child reports a failed chdir or exec through this pipe; a successful exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Result<ChildProcess>::error(os_error_text(errno));
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return Result<ChildProcess>::error(os_error_text(error));
  }
  if (pid == 0) {
    ::close(report[0]);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the program died before prctl took effect
    // Clears the signal mask inherited from the parent so the backend receives signals normally.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd < 0) fail_child(report[1]);
    ::dup2(null_fd, STDOUT_FILENO);
    ::dup2(null_fd, STDERR_FILENO);
    // If open returned 1 or 2, that descriptor is also a dup2 target and must stay open.
    if (null_fd > STDERR_FILENO) ::close(null_fd);
    if (::chdir(spec.working_dir.c_str()) != 0) fail_child(report[1]);
    ::execve(program.c_str(), argv.data(), envp.data());
    fail_child(report[1]);
  }
  ::close(report[1]);
  // With the parent's write end closed, read sees end-of-file once a successful exec closes the
  // child's copy.
  int child_error = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &child_error, sizeof child_error);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  ChildProcess child(pid);
  // A full errno value means setup or exec failed, and kill_and_wait reaps the exited child; any
  // other read result counts as started.
  if (n == static_cast<ssize_t>(sizeof child_error)) {
    child.kill_and_wait();
    return Result<ChildProcess>::error(os_error_text(child_error));
  }
  return Result<ChildProcess>::ok(std::move(child));
}

// The source keeps -1, so its destructor does nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    kill_and_wait();
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

ChildProcess::~ChildProcess() { kill_and_wait(); }

void ChildProcess::kill_and_wait() {
  if (pid_ <= 0) return;
  // A child whose exit was collected already must not be signalled: its pid may be reused.
  int status = 0;
  // WNOHANG returns 0 only while the child still runs; an exited child is reaped here without
  // being signalled.
  if (::waitpid(pid_, &status, WNOHANG) == 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

}  // namespace zv
