/*
 * Restarts the program as a new process and hands it a token from the old one. restart_program
 * forks, then execs the given executable with the current arguments and an environment that names
 * the read end of a pipe already holding the token; the old process then ends. take_resume_token,
 * run in the new program, reads that pipe and closes it.
 */
#include "update/restart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/logger.h"
#include "app/os_error.h"

extern char** environ;

namespace zv::update {
namespace {

// Tokens longer than this are neither sent nor accepted.
constexpr std::size_t kMaxToken = 4096;

// /proc/self/cmdline ends each argument with a NUL; a trailing piece without one is dropped.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == '\0') {
      args.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  return args;
}

}  // namespace

void restart_program(const std::string& executable,
                     const std::optional<std::string>& resume_token) {
  std::vector<std::string> args = own_arguments();
  // If the arguments cannot be read, the executable path alone serves as argv[0].
  if (args.empty()) args.push_back(executable);
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // Any inherited resume variable is dropped so that only the fresh pipe's number is passed on.
    if (!std::string_view(*entry).starts_with(std::string(kResumeFdVariable) + "=")) {
      env.emplace_back(*entry);
    }
  }
  int token_pipe[2] = {-1, -1};
  if (resume_token && resume_token->size() <= kMaxToken && ::pipe(token_pipe) == 0) {
    // Small enough to sit in the pipe until the new program reads it.
    [[maybe_unused]] auto written =
        ::write(token_pipe[1], resume_token->data(), resume_token->size());
    ::close(token_pipe[1]);
    // The read end stays open and, since pipe sets no close-on-exec, crosses the exec under this
    // number.
    env.push_back(std::string(kResumeFdVariable) + "=" + std::to_string(token_pipe[0]));
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Output is flushed before fork and again before _exit, which skips stdio flushing.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  // The child replaces itself with the executable; status 127 ends it if execve fails.
  if (pid == 0) {
    ::execve(executable.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  // A failed fork is only logged; the old process still ends.
  if (pid < 0) {
    log::error(log::kUpdateTarget, "Neustart fehlgeschlagen: " + os_error_text(errno));
  }
  std::fflush(nullptr);
  // The windows and the web view's helper processes end with this process; nothing of it
  // must run on while the new build starts.
  ::_exit(0);
}

std::optional<std::string> take_resume_token() {
  const char* value = std::getenv(kResumeFdVariable);
  if (value == nullptr) return std::nullopt;
  char* end = nullptr;
  // The variable is cleared before its value is checked, so it is used at most once and is not
  // seen by later child processes.
  const long fd = std::strtol(value, &end, 10);
  ::unsetenv(kResumeFdVariable);
  // Accepts only a complete decimal number from 3 to 2^20, so the standard streams are never
  // taken.
  if (end == value || *end != '\0' || fd < 3 || fd > 1 << 20) return std::nullopt;
  // Only a pipe counts: a number naming anything else is not ours to read.
  struct stat info {};
  if (::fstat(static_cast<int>(fd), &info) != 0 || !S_ISFIFO(info.st_mode)) return std::nullopt;
  std::string token;
  char buffer[512];
  // Reads to end of file, retrying on EINTR and stopping once more than kMaxToken bytes have
  // arrived.
  while (token.size() <= kMaxToken) {
    const ssize_t n = ::read(static_cast<int>(fd), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    token.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(static_cast<int>(fd));
  // An empty or oversized token counts as none.
  if (token.empty() || token.size() > kMaxToken) return std::nullopt;
  return token;
}

}  // namespace zv::update
