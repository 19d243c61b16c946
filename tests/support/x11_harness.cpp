/*
 * Test harness that runs the program under a private Xvfb, finds its windows, captures and judges
 * their pixels, and inspects processes through /proc. XvfbServer forks Xvfb and learns its display
 * number over a pipe. IsolatedEnv supplies the environment that ProgramUnderTest hands to execve,
 * and ProgramUnderTest forks the program into its own process group, reaps it once and caches its
 * status. Window lookups walk the tree from the root by title and optional _NET_WM_PID, and
 * WindowGrabber captures a window, through MIT-SHM when available, into an Image that
 * colour_stats, is_drawn, wait_for_image and write_png consume. Xlib errors are swallowed by a
 * handler installed when an XvfbServer is built, so failed queries simply return nothing.
 */
#include "x11_harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unordered_map>

namespace fs = std::filesystem;

namespace zvtest {
namespace {

// A missing or unreadable file yields an empty string rather than an error, which is how parent_of
// notices a process that has gone.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Truncates any existing file, and throws if the open or the write fails.
void write_file(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Must be called right after the failing call, before anything else can overwrite errno.
[[noreturn]] void fail_errno(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Windows vanish between listing and querying them, and XGetImage refuses unmapped windows.
// Both are normal here, so X errors are swallowed (the failing call returns nothing) instead of
// Xlib's default of exiting the process.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// XSetErrorHandler is process-wide, so setting it once covers every display connection in the
// process.
void install_x_error_handler() {
  static std::once_flag once;
  std::call_once(once, [] { XSetErrorHandler(ignore_x_error); });
}

// Both exec paths build argv/envp before fork(), so the child only calls async-signal-safe
// functions.
struct ExecArgs {
  // Holds the argument strings first and the "KEY=value" entries after them, so argv and envp are
  // contiguous index ranges into it.
  std::vector<std::string> storage;
  std::vector<char*> argv, envp;

  ExecArgs(const std::vector<std::string>& args, const Env* env) {
    storage.reserve(args.size() + (env ? env->size() : 0));
    for (const auto& a : args) storage.push_back(a);
    if (env)
      for (const auto& [k, v] : *env) storage.push_back(k + "=" + v);
    // Pointers are taken only after storage is complete, so they stay valid while this object
    // lives; both arrays end with the null pointer exec requires.
    for (size_t i = 0; i < args.size(); ++i) argv.push_back(storage[i].data());
    argv.push_back(nullptr);
    for (size_t i = args.size(); i < storage.size(); ++i) envp.push_back(storage[i].data());
    envp.push_back(nullptr);
  }
};

// In a child after fork(): a test runner killed hard (timeout, Ctrl-C) must not leave servers
// and apps behind.
void die_with_parent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(1);  // the parent was gone before prctl took effect
}

// A stopped or continued status yields nullopt, which reap stores as "no status yet".
std::optional<ExitStatus> decode(int raw) {
  ExitStatus s;
  if (WIFEXITED(raw)) {
    s.exited = true;
    s.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    s.signal = WTERMSIG(raw);
  } else {
    return std::nullopt;
  }
  return s;
}

// Waits for `pid` without blocking forever; nullopt at the deadline.
std::optional<int> wait_pid(pid_t pid, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int raw = 0;
    // With WNOHANG, waitpid returns 0 while the child runs, so the loop polls every 5 ms until
    // that changes or the deadline passes.
    const pid_t r = waitpid(pid, &raw, WNOHANG);
    if (r == pid) return raw;
    // EINTR is retried; any other error, such as the child having been reaped already, ends the
    // wait with nullopt.
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(5));
  }
}

// With only_if_exists False the atom is created if needed, so these lookups never give None.
Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

std::optional<std::string> utf8_property(Display* d, Window w, Atom property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Reads at most 1024 32-bit units of title; AnyPropertyType accepts both UTF8_STRING and plain
  // STRING values.
  if (XGetWindowProperty(d, w, property, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                         &after, &data) != Success ||
      !data) {
    return std::nullopt;
  }
  std::optional<std::string> result;
  // Only 8-bit data counts as text; other formats give nullopt even though the property exists.
  if (format == 8) result.emplace(reinterpret_cast<char*>(data), count);
  XFree(data);
  return result;
}

std::optional<pid_t> window_pid(Display* d, Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Reads exactly one CARDINAL; Xlib hands format-32 data to the client as an array of long, hence
  // the long read below.
  if (XGetWindowProperty(d, w, atom(d, "_NET_WM_PID"), 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) != Success ||
      !data) {
    return std::nullopt;
  }
  std::optional<pid_t> pid;
  if (format == 32 && count == 1) pid = static_cast<pid_t>(*reinterpret_cast<long*>(data));
  XFree(data);
  return pid;
}

// Depth 0 is the root itself, which is never matched by title.
void collect_titled(Display* d, Window w, std::string_view title, pid_t pid,
                    std::vector<Window>& out, int depth) {
  XWindowAttributes attrs;
  if (depth > 0 && XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable &&
      window_title(d, w) == title) {
    const auto owner = window_pid(d, w);
    // A window without _NET_WM_PID still matches when a pid is given, so clients that never set it
    // are found.
    if (pid <= 0 || !owner || *owner == pid) out.push_back(w);
    return;  // a titled window's children are its own widgets, not further top-levels
  }
  // Without a window manager top-levels are children of the root; a reparenting one adds a
  // frame level. Deeper levels are only searched for that reason.
  if (depth >= 3) return;
  Window root_ret = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  // A window that vanished makes XQueryTree fail and its subtree is skipped; the children array is
  // freed after the recursion.
  if (!XQueryTree(d, w, &root_ret, &parent, &children, &n)) return;
  for (unsigned int i = 0; i < n; ++i) collect_titled(d, children[i], title, pid, out, depth + 1);
  if (children) XFree(children);
}

// Counts trailing zero bits; e.g. 0x00ff00 gives 8, and a zero mask gives 0.
int mask_shift(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// Scales a channel of any width to 8 bits.
std::uint32_t channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  const int shift = mask_shift(mask);
  const unsigned long max = mask >> shift;
  const unsigned long v = (pixel & mask) >> shift;
  // Rounds to the nearest 8-bit value: a 5-bit mask 0xf800 has shift 11 and max 31, so v 31 maps
  // to 255 and v 16 to (4080 + 15) / 31 = 132. Eight-bit channels pass through unchanged.
  return static_cast<std::uint32_t>(max == 255 ? v : (v * 255 + max / 2) / max);
}

void convert(const XImage* xi, Image& img) {
  img.width = xi->width;
  img.height = xi->height;
  img.pixels.resize(static_cast<size_t>(img.width) * img.height);
  const bool direct = xi->bits_per_pixel == 32 && xi->byte_order == LSBFirst &&
                      xi->red_mask == 0xff0000 && xi->green_mask == 0x00ff00 &&
                      xi->blue_mask == 0x0000ff;
  for (int y = 0; y < img.height; ++y) {
    Rgb* row = &img.pixels[static_cast<size_t>(y) * img.width];
    if (direct) {
      // The common case (24-bit TrueColor in 32-bit pixels) without a call per pixel.
      const auto* src = reinterpret_cast<const std::uint32_t*>(xi->data + static_cast<size_t>(y) *
                                                                              xi->bytes_per_line);
      // The top byte holds no colour and is masked off, so every Rgb stays within 0xRRGGBB.
      for (int x = 0; x < img.width; ++x) row[x] = src[x] & 0xffffff;
    } else {
      for (int x = 0; x < img.width; ++x) {
        const unsigned long p = XGetPixel(const_cast<XImage*>(xi), x, y);
        row[x] = channel(p, xi->red_mask) << 16 | channel(p, xi->green_mask) << 8 |
                 channel(p, xi->blue_mask);
      }
    }
  }
}

// Big-endian, as PNG requires for lengths, sizes and CRCs.
void put_be32(std::string& out, std::uint32_t v) {
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 8), static_cast<char>(v)};
  out.append(b, 4);
}

// Chunk layout: data length, four-byte type, data, then a CRC-32 over type and data but not over
// the length; an empty IEND is just a zero length, its type and that type's CRC.
void put_chunk(std::string& out, const char type[4], const std::string& data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type, 4);
  body += data;
  out += body;
  put_be32(out, static_cast<std::uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// Only all-digit entries of /proc are processes; the end check rejects names such as "self", and
// "." fails it too.
std::vector<pid_t> all_pids() {
  std::vector<pid_t> pids;
  DIR* dir = opendir("/proc");
  if (!dir) return pids;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    const long v = std::strtol(e->d_name, &end, 10);
    if (end && *end == '\0' && v > 0) pids.push_back(static_cast<pid_t>(v));
  }
  closedir(dir);
  return pids;
}

// The ppid field of /proc/<pid>/stat; the command name before it may contain spaces and
// parentheses, so parsing starts after the last ')'.
std::optional<pid_t> parent_of(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // Example: "12 (a) b) S 34 ..." is read from after the last ')', giving state S and ppid 34; a
  // vanished process gives an empty text and nullopt.
  std::istringstream in(stat.substr(close + 1));
  std::string state;
  long ppid = 0;
  if (!(in >> state >> ppid)) return std::nullopt;
  return static_cast<pid_t>(ppid);
}

}  // namespace

// --- TempDir / IsolatedEnv ---------------------------------------------------------------------

TempDir::TempDir(std::string_view prefix) {
  // mkdtemp replaces the six Xs in place and creates the directory with mode 0700;
  // fs::temp_directory_path honours TMPDIR.
  std::string templ = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (!mkdtemp(templ.data())) fail_errno("mkdtemp");
  path_ = templ;
}

TempDir::~TempDir() {
  // The error_code form keeps the destructor from throwing when removal fails.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

IsolatedEnv::IsolatedEnv() {
  // create_directories accepts directories that already exist and throws on any other failure.
  for (const auto& dir : {home(), runtime_dir(), data_dir(), backend_dir()})
    fs::create_directories(dir);
  // Libraries refuse (or warn about) a runtime dir that others can read.
  fs::permissions(runtime_dir(), fs::perms::owner_all, fs::perm_options::replace);
}

Env IsolatedEnv::env(const std::string& display) const {
  // Only these variables reach the program: ProgramUnderTest passes this map as the whole
  // environment to execve, so nothing of the test runner's environment is inherited.
  Env env{
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},    {"HOME", home().string()},
      {"XDG_RUNTIME_DIR", runtime_dir().string()}, {"ZV_DATA_DIR", data_dir().string()},
      {"ZV_BACKEND_DIR", backend_dir().string()},
  };
  // An empty display name leaves DISPLAY unset.
  if (!display.empty()) env["DISPLAY"] = display;
  return env;
}

fs::path IsolatedEnv::write_fake_python(const fs::path& fake_backend_py,
                                        const fs::path& record_file) const {
  const fs::path wrapper = root() / "fake-python";
  // exec replaces the shell, so the fake backend runs with the wrapper's pid; the "$@" added below
  // forwards whatever arguments the program gives the interpreter.
  std::string script =
      "#!/bin/sh\nexec /usr/bin/python3 '" + fs::absolute(fake_backend_py).string() + "'";
  if (!record_file.empty()) script += " --record '" + fs::absolute(record_file).string() + "'";
  script += " \"$@\"\n";
  write_file(wrapper, script);
  // owner_all makes the wrapper executable, by its owner only.
  fs::permissions(wrapper, fs::perms::owner_all, fs::perm_options::replace);
  return wrapper;
}

// --- XvfbServer --------------------------------------------------------------------------------

XvfbServer::XvfbServer(const fs::path& log_file, std::string_view screen) {
  // Installed before the first XOpenDisplay, so failed queries on any later connection return
  // nothing instead of ending the test process.
  install_x_error_handler();
  int fds[2];
  // O_CLOEXEC on both ends keeps this pipe out of every exec'd process; only the copy at kChildFd
  // reaches Xvfb.
  if (pipe2(fds, O_CLOEXEC) != 0) fail_errno("pipe2");
  // The write end must survive exec; it is dup'ed to a fixed number without O_CLOEXEC.
  constexpr int kChildFd = 3;
  // -displayfd makes Xvfb pick a free display number and write it, followed by a newline, to that
  // descriptor; -nolisten tcp limits it to local connections.
  ExecArgs args({"Xvfb", "-displayfd", std::to_string(kChildFd), "-screen", "0",
                 std::string(screen), "-nolisten", "tcp"},
                nullptr);
  const std::string log = log_file.string();

  // Recorded before fork so the child can compare it with getppid in die_with_parent.
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) fail_errno("fork");
  if (pid_ == 0) {
    die_with_parent(parent);
    // If the log cannot be opened, the child keeps the inherited stdout and stderr.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    dup2(fds[1], kChildFd);  // dup2 clears close-on-exec on the copy
    execvp("Xvfb", args.argv.data());
    // 127 is reached only when execvp failed.
    _exit(127);
  }
  // Closing the parent's copy of the write end lets read see EOF once Xvfb exits.
  close(fds[1]);

  // Xvfb writes the display number once it accepts connections.
  std::string number;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    // 100 ms polls keep the 20-second deadline checked even while nothing arrives.
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[32];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;  // EOF: the server died
    number.append(buf, static_cast<size_t>(n));
    if (number.find('\n') != std::string::npos) break;
  }
  close(fds[0]);
  // A dead server, silence until the deadline and a number without its newline all count as
  // failure, and the child is killed and reaped.
  if (number.empty() || number.find('\n') == std::string::npos) {
    kill(pid_, SIGKILL);
    wait_pid(pid_, std::chrono::seconds(5));
    throw std::runtime_error("Xvfb did not start; see " + log);
  }
  // e.g. "1\n" becomes ":1".
  name_ = ":" + number.substr(0, number.find('\n'));
  display_ = XOpenDisplay(name_.c_str());
  if (!display_) {
    kill(pid_, SIGKILL);
    wait_pid(pid_, std::chrono::seconds(5));
    throw std::runtime_error("cannot connect to Xvfb on " + name_);
  }
}

XvfbServer::~XvfbServer() {
  if (display_) XCloseDisplay(display_);
  if (pid_ > 0) {
    // SIGTERM first, escalating to SIGKILL after 5 s; both paths reap the child so no zombie
    // remains.
    kill(pid_, SIGTERM);
    if (!wait_pid(pid_, std::chrono::seconds(5))) {
      kill(pid_, SIGKILL);
      wait_pid(pid_, std::chrono::seconds(5));
    }
  }
}

// --- ProgramUnderTest --------------------------------------------------------------------------

std::string ExitStatus::describe() const {
  if (exited) return "exit status " + std::to_string(code);
  // e.g. "killed by signal 9" followed by the C library's name for that signal.
  return std::string("killed by signal ") + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

ProgramUnderTest::ProgramUnderTest(fs::path program, fs::path output_dir, std::string name)
    : program_(std::move(program)),
      stdout_path_(output_dir / (name + ".stdout")),
      stderr_path_(output_dir / (name + ".stderr")) {
  // Both output paths are fixed at construction; start truncates them when it opens them.
  fs::create_directories(output_dir);
}

ProgramUnderTest::~ProgramUnderTest() {
  if (pid_ > 0) kill_all();
}

void ProgramUnderTest::start(const Env& env, const std::vector<std::string>& args) {
  if (pid_ > 0) throw std::logic_error("program already started");
  // argv[0] is the full program path and execve below uses it as given, so there is no PATH
  // lookup.
  std::vector<std::string> argv{program_.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  ExecArgs exec_args(argv, &env);
  const std::string out = stdout_path_.string(), err = stderr_path_.string();

  const pid_t parent = getpid();
  start_time_ = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) fail_errno("fork");
  if (pid == 0) {
    // Makes the child leader of a new group whose id equals its pid, which kill_all addresses as
    // -pid.
    setpgid(0, 0);
    die_with_parent(parent);
    const int in = open("/dev/null", O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 126 separates a redirection failure from 127, a failed exec, in the reported exit status.
    if (in < 0 || o < 0 || e < 0) _exit(126);
    // stdin comes from /dev/null, so the program can never block reading the test runner's
    // terminal.
    dup2(in, STDIN_FILENO);
    dup2(o, STDOUT_FILENO);
    dup2(e, STDERR_FILENO);
    execve(exec_args.argv[0], exec_args.argv.data(), exec_args.envp.data());
    _exit(127);
  }
  // Also set from the parent, so the group exists before either side goes on.
  setpgid(pid, pid);
  pid_ = pid;
  status_.reset();
}

// The status is stored once, and running and wait_exit then answer from it without calling waitpid
// again, since a reaped pid can no longer be waited for.
void ProgramUnderTest::reap(int raw_status) { status_ = decode(raw_status); }

bool ProgramUnderTest::running() {
  // Not started, or already reaped.
  if (pid_ <= 0 || status_) return false;
  int raw = 0;
  if (waitpid(pid_, &raw, WNOHANG) == pid_) {
    reap(raw);
    return false;
  }
  return true;
}

std::optional<ExitStatus> ProgramUnderTest::wait_exit(milliseconds timeout) {
  // Not started yields nullopt; a cached status is returned at once.
  if (status_ || pid_ <= 0) return status_;
  if (const auto raw = wait_pid(pid_, timeout)) reap(*raw);
  return status_;
}

void ProgramUnderTest::kill_all() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGKILL);  // the group outlives its leader, so this also reaches leftovers
  // Waits at most 5 s; if the leader is not reaped by then, the status stays empty.
  if (!status_) wait_exit(std::chrono::seconds(5));
}

// Reads the whole file and also works while the program is still running and writing.
std::string ProgramUnderTest::read_stdout() const { return read_file(stdout_path_); }
std::string ProgramUnderTest::read_stderr() const { return read_file(stderr_path_); }

// --- windows -----------------------------------------------------------------------------------

std::string window_title(Display* d, Window w) {
  // The _NET_WM_NAME title is preferred, WM_NAME is the fallback, and a window with neither gets
  // "".
  if (auto name = utf8_property(d, w, atom(d, "_NET_WM_NAME"))) return *name;
  if (auto name = utf8_property(d, w, XA_WM_NAME)) return *name;
  return {};
}

std::vector<Window> find_windows_by_title(Display* d, std::string_view title, pid_t pid) {
  std::vector<Window> out;
  collect_titled(d, DefaultRootWindow(d), title, pid, out, 0);
  return out;
}

std::optional<Window> find_window_by_title(Display* d, std::string_view title, pid_t pid) {
  const auto all = find_windows_by_title(d, title, pid);
  if (all.empty()) return std::nullopt;
  // The first window met in the depth-first walk from the root, so the order in which XQueryTree
  // lists children decides between duplicates.
  return all.front();
}

std::optional<Window> wait_for_window(Display* d, std::string_view title, milliseconds timeout,
                                      ProgramUnderTest* program) {
  const auto deadline = Clock::now() + timeout;
  // pid 0 turns off the pid filter in collect_titled.
  const pid_t pid = program ? program->pid() : 0;
  for (;;) {
    // The search runs before the deadline check, so even a zero timeout looks once.
    if (auto w = find_window_by_title(d, title, pid)) return w;
    if (Clock::now() >= deadline) return std::nullopt;
    // running() also reaps an exited program, so its status is ready for the caller afterwards.
    if (program && !program->running()) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

std::optional<Geometry> window_geometry(Display* d, Window w) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(d, w, &attrs)) return std::nullopt;
  // Position on the root, which differs from attrs.x/y once a frame reparents the window.
  int x = 0, y = 0;
  Window child = 0;
  // Translating the window's (0,0) gives its top-left corner on the root.
  XTranslateCoordinates(d, w, attrs.root, 0, 0, &x, &y, &child);
  return Geometry{x, y, attrs.width, attrs.height, attrs.map_state == IsViewable};
}

std::optional<SizeHints> normal_hints(Display* d, Window w) {
  XSizeHints hints{};
  long supplied = 0;
  // A window without WM_NORMAL_HINTS gives nullopt rather than all-zero hints.
  if (!XGetWMNormalHints(d, w, &hints, &supplied)) return std::nullopt;
  SizeHints out;
  if (hints.flags & PMinSize) {
    out.has_min_size = true;
    out.min_width = hints.min_width;
    out.min_height = hints.min_height;
  }
  if (hints.flags & PMaxSize) {
    out.has_max_size = true;
    out.max_width = hints.max_width;
    out.max_height = hints.max_height;
  }
  return out;
}

void send_close_request(Display* d, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = atom(d, "WM_PROTOCOLS");
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(atom(d, "WM_DELETE_WINDOW"));
  ev.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window, as a window
  // manager's close message does.
  XSendEvent(d, w, False, NoEventMask, &ev);
  // Flushed at once, since nothing else in this function would send the queued request.
  XFlush(d);
}

// --- pixels ------------------------------------------------------------------------------------

struct ShmBuffer {
  Display* display = nullptr;
  XShmSegmentInfo info{};
  XImage* image = nullptr;
  int width = 0, height = 0;

  ~ShmBuffer() {
    if (info.shmaddr) {
      XShmDetach(display, &info);
      XSync(display, False);  // the server lets go before the segment goes
      shmdt(info.shmaddr);
    }
    if (image) {
      image->data = nullptr;  // shared memory, not malloc'ed
      XDestroyImage(image);
    }
  }
};

namespace {

std::unique_ptr<ShmBuffer> make_shm_buffer(Display* d, const XWindowAttributes& attrs) {
  auto shm = std::make_unique<ShmBuffer>();
  shm->display = d;
  shm->width = attrs.width;
  shm->height = attrs.height;
  // With null data Xlib only lays out the image; its bytes_per_line and height then size the
  // segment below.
  shm->image = XShmCreateImage(d, attrs.visual, static_cast<unsigned>(attrs.depth), ZPixmap,
                               nullptr, &shm->info, static_cast<unsigned>(attrs.width),
                               static_cast<unsigned>(attrs.height));
  if (!shm->image) return nullptr;
  const int id =
      shmget(IPC_PRIVATE, static_cast<size_t>(shm->image->bytes_per_line) * shm->image->height,
             IPC_CREAT | 0600);
  if (id < 0) return nullptr;
  void* addr = shmat(id, nullptr, 0);
  // Marked for removal at once: it lives until both sides have detached, even if we crash.
  shmctl(id, IPC_RMID, nullptr);
  // A failed shmat leaves info.shmaddr null, so the ShmBuffer destructor skips the detach and only
  // destroys the image.
  if (addr == reinterpret_cast<void*>(-1)) return nullptr;
  shm->info.shmid = id;
  shm->info.shmaddr = shm->image->data = static_cast<char*>(addr);
  shm->info.readOnly = False;
  const bool attached = XShmAttach(d, &shm->info);
  // Makes the server process the attach before the segment is used; an error goes to the ignoring
  // handler.
  XSync(d, False);
  if (!attached) {
    shmdt(addr);
    // Cleared so the destructor does not ask the server to detach a segment it never attached.
    shm->info.shmaddr = nullptr;
    return nullptr;
  }
  return shm;
}

}  // namespace

WindowGrabber::WindowGrabber(Display* d, Window w)
    : display_(d), window_(w), use_shm_(XShmQueryExtension(d)) {}

WindowGrabber::~WindowGrabber() = default;

bool WindowGrabber::grab(Image& out) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(display_, window_, &attrs) || attrs.map_state != IsViewable)
    return false;
  // A buffer is made on first use and remade whenever the window's size changes; e.g. a window
  // resized from 800x600 to 1024x768 gets a new segment on the next grab.
  if (use_shm_ && (!shm_ || shm_->width != attrs.width || shm_->height != attrs.height)) {
    shm_.reset();
    shm_ = make_shm_buffer(display_, attrs);
    // If a buffer cannot be made, this grabber uses XGetImage from then on.
    use_shm_ = shm_ != nullptr;
  }
  if (use_shm_) {
    if (XShmGetImage(display_, window_, shm_->image, 0, 0, AllPlanes)) {
      convert(shm_->image, out);
      return true;
    }
    shm_.reset();  // e.g. resized under us; a new buffer next time
    return false;
  }
  // This path allocates a new image on every call and frees it after conversion.
  XImage* xi = XGetImage(display_, window_, 0, 0, static_cast<unsigned>(attrs.width),
                         static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
  if (!xi) return false;
  convert(xi, out);
  XDestroyImage(xi);
  return true;
}

std::optional<Image> WindowGrabber::grab() {
  Image img;
  if (!grab(img)) return std::nullopt;
  return img;
}

// The temporary grabber is thrown away, so each screenshot sets up shared memory anew;
// wait_for_image keeps one grabber instead.
std::optional<Image> screenshot(Display* d, Window w) { return WindowGrabber(d, w).grab(); }

bool write_png(const Image& image, const fs::path& file) {
  // Filter type 0 (none) per row, then one zlib stream: the simplest valid PNG.
  std::string raw;
  // Each row is one filter byte plus three bytes per pixel; e.g. a 2x1 image becomes 7 bytes.
  raw.reserve(static_cast<size_t>(image.height) * (1 + image.width * 3));
  for (int y = 0; y < image.height; ++y) {
    raw.push_back('\0');
    for (int x = 0; x < image.width; ++x) {
      const Rgb p = image.at(x, y);
      raw.push_back(static_cast<char>(p >> 16));
      raw.push_back(static_cast<char>(p >> 8));
      raw.push_back(static_cast<char>(p));
    }
  }
  // compressBound is the worst-case output size, so compress2 cannot run out of room; packed_size
  // is then updated to the actual length.
  uLongf packed_size = compressBound(raw.size());
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 6) != Z_OK) {
    return false;
  }
  packed.resize(packed_size);

  // The fixed eight-byte PNG signature comes before the chunks.
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  // IHDR is 13 bytes: width, height and the five one-byte fields below.
  put_be32(ihdr, static_cast<std::uint32_t>(image.width));
  put_be32(ihdr, static_cast<std::uint32_t>(image.height));
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bit, RGB, deflate, no filter, no interlace
  put_chunk(png, "IHDR", ihdr);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", "");
  // create_directories throws if it fails, unlike compression or write errors, which return false.
  if (!file.parent_path().empty()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(png.data(), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(out);
}

ColourStats colour_stats(const Image& image) {
  ColourStats stats;
  // An empty image returns all zeros, which also keeps max_element's result from being
  // dereferenced on an empty map.
  if (image.pixels.empty()) return stats;
  std::unordered_map<Rgb, size_t> counts;
  for (const Rgb p : image.pixels) {
    auto it = counts.find(p);
    if (it != counts.end()) {
      ++it->second;
    } else if (counts.size() < ColourStats::kDistinctCap) {
      counts.emplace(p, 1);
    }
  }
  stats.distinct = counts.size();
  const auto top = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
    return a.second < b.second;
  });
  stats.dominant = top->first;
  stats.dominant_fraction = static_cast<double>(top->second) / image.pixels.size();
  return stats;
}

bool is_drawn(const Image& image) {
  const ColourStats s = colour_stats(image);
  // Example: a 100x100 window of one colour with 50 text pixels in a second colour has 2 colours
  // and a dominant fraction of 0.995, so it is not drawn yet; with 200 text pixels the fraction is
  // 0.98 and it is.
  if (s.distinct >= 16) return true;
  return s.distinct >= 2 && s.dominant_fraction <= 0.99;
}

Capture wait_for_image(Display* d, Window w, milliseconds timeout,
                       const std::function<bool(const Image&)>& accept) {
  const auto deadline = Clock::now() + timeout;
  Capture capture;
  // One grabber serves the whole wait, so the shared-memory buffer is reused across polls.
  WindowGrabber grabber(d, w);
  for (;;) {
    if (auto img = grabber.grab()) {
      // The latest successful grab replaces the previous one; if no grab ever succeeds, the
      // returned capture has no image.
      capture.image = std::move(img);
      if (accept(*capture.image)) {
        capture.accepted = true;
        return capture;
      }
    }
    if (Clock::now() >= deadline) return capture;
    // Captures are 50 ms apart, and the deadline is checked after each attempt.
    std::this_thread::sleep_for(milliseconds(50));
  }
}

// --- /proc -------------------------------------------------------------------------------------

long rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // "VmRSS:" is 6 characters; strtol skips the padding and stops at the " kB" unit.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;  // gone, or a zombie
}

std::vector<pid_t> descendants(pid_t pid) {
  std::unordered_map<pid_t, std::vector<pid_t>> children;
  // Builds a parent-to-children map from one snapshot of /proc; processes that vanish while being
  // read are skipped.
  for (const pid_t p : all_pids()) {
    if (const auto parent = parent_of(p)) children[*parent].push_back(p);
  }
  std::vector<pid_t> out;
  // Stack walk over every level below pid, excluding pid itself, in no particular tree order.
  std::vector<pid_t> todo{pid};
  while (!todo.empty()) {
    const pid_t p = todo.back();
    todo.pop_back();
    for (const pid_t c : children[p]) {
      out.push_back(c);
      todo.push_back(c);
    }
  }
  return out;
}

long tree_rss_kib(pid_t pid) {
  // Each process is read at a slightly different moment, so the sum can miss processes that start
  // or end during the walk.
  long total = rss_kib(pid);
  for (const pid_t p : descendants(pid)) total += rss_kib(p);
  return total;
}

// --- page text ---------------------------------------------------------------------------------

std::string read_page_text(const std::string& display_name, XWindow window) {
  // The display name is single-quoted for the shell.
  const std::string env = "DISPLAY='" + display_name + "' ";
  // --sync waits until the window really has focus before the keys are sent, and --clearmodifiers
  // releases held modifiers so ctrl+a is not altered.
  const std::string copy = env + "xdotool windowfocus --sync " + std::to_string(window) +
                           " key --clearmodifiers ctrl+a ctrl+c >/dev/null 2>&1";
  // A non-zero result means xdotool failed or is absent, and the clipboard is then not read at
  // all.
  if (std::system(copy.c_str()) != 0) return {};
  // Gives the program time to put the selection on the clipboard before it is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // timeout 5 bounds xclip, so a clipboard owner that never answers cannot hang the test.
  const std::string paste = env + "timeout 5 xclip -o -selection clipboard 2>/dev/null";
  FILE* pipe = ::popen(paste.c_str(), "r");
  if (!pipe) return {};
  std::string text;
  char buffer[4096];
  // Reads everything xclip prints until EOF.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  ::pclose(pipe);
  return text;
}

}  // namespace zvtest
