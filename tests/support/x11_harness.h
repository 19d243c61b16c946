// Drives the real program on a private X server: start it, find its window, look at the pixels,
// close it the way a window manager would, and check how it ended.
//
// Everything here is synchronous and bounded by explicit timeouts, so a hanging program fails a
// test instead of hanging it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Xlib's Window is an XID (unsigned long); spelled out so users need not include Xlib.h, whose
// macros (None, Status, Bool, ...) collide with common names.
using XWindow = unsigned long;
struct _XDisplay;
using XDisplay = _XDisplay;

namespace zvtest {

using Env = std::map<std::string, std::string>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A directory under /tmp that is removed with everything in it when this goes out of scope.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "zvtest");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The directories and minimal environment one program run gets, so runs neither see the
// developer's settings nor each other's data.
class IsolatedEnv {
 public:
  IsolatedEnv();
  // PATH, HOME, XDG_RUNTIME_DIR (0700), ZV_DATA_DIR, ZV_BACKEND_DIR and, if given, DISPLAY.
  Env env(const std::string& display) const;
  const std::filesystem::path& root() const { return root_.path(); }
  std::filesystem::path home() const { return root() / "home"; }
  std::filesystem::path runtime_dir() const { return root() / "runtime"; }
  std::filesystem::path data_dir() const { return root() / "data"; }
  std::filesystem::path backend_dir() const { return root() / "backend"; }
  // Writes an executable stand-in for the interpreter that runs the fake backend script instead
  // of the real service; returns its path, meant for ZV_PYTHON. With a record file, the fake
  // backend appends one line per request it serves to it.
  std::filesystem::path write_fake_python(const std::filesystem::path& fake_backend_py,
                                          const std::filesystem::path& record_file = {}) const;

 private:
  TempDir root_{"zvtest-env"};
};

// A private Xvfb, so tests neither need nor disturb the developer's display. Each instance lets
// the server pick a free display number, so parallel tests do not collide.
class XvfbServer {
 public:
  explicit XvfbServer(const std::filesystem::path& log_file = "/dev/null",
                      std::string_view screen = "1920x1080x24");
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  const std::string& display_name() const { return name_; }  // ":N"
  // The harness's own connection to the server.
  XDisplay* display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  XDisplay* display_ = nullptr;
};

struct ExitStatus {
  bool exited = false;  // ended by exit(); otherwise killed by `signal`
  int code = 0;
  int signal = 0;
  bool success() const { return exited && code == 0; }
  std::string describe() const;
};

// One run of a program with a chosen environment. Its stdout and stderr go to files in
// `output_dir` named after `name`. It runs in its own process group; whatever of that group is
// still alive when this object is destroyed is killed.
class ProgramUnderTest {
 public:
  ProgramUnderTest(std::filesystem::path program, std::filesystem::path output_dir,
                   std::string name = "program");
  ~ProgramUnderTest();
  ProgramUnderTest(const ProgramUnderTest&) = delete;
  ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;

  // Throws std::runtime_error if the process cannot be created.
  void start(const Env& env, const std::vector<std::string>& args = {});
  pid_t pid() const { return pid_; }
  // Taken right before fork().
  Clock::time_point start_time() const { return start_time_; }
  // Still running (not yet reaped)?
  bool running();
  // The exit status once the process has ended, or nullopt if it is still running at the
  // deadline.
  std::optional<ExitStatus> wait_exit(milliseconds timeout);
  std::optional<ExitStatus> exit_status() const { return status_; }
  // SIGKILL to the whole process group, then reap the main process.
  void kill_all();

  const std::filesystem::path& stdout_path() const { return stdout_path_; }
  const std::filesystem::path& stderr_path() const { return stderr_path_; }
  std::string read_stdout() const;
  std::string read_stderr() const;

 private:
  void reap(int raw_status);

  std::filesystem::path program_;
  std::filesystem::path stdout_path_;
  std::filesystem::path stderr_path_;
  pid_t pid_ = -1;
  Clock::time_point start_time_{};
  std::optional<ExitStatus> status_;
};

// --- windows -----------------------------------------------------------------------------------

// Mapped (viewable) windows whose _NET_WM_NAME or WM_NAME equals `title`. With `pid` > 0, only
// those whose _NET_WM_PID is that pid, or that carry no _NET_WM_PID at all.
std::vector<XWindow> find_windows_by_title(XDisplay* display, std::string_view title,
                                           pid_t pid = 0);
std::optional<XWindow> find_window_by_title(XDisplay* display, std::string_view title,
                                            pid_t pid = 0);
// Polls find_window_by_title until the window shows up. Gives up early if `program` is given
// and has exited.
std::optional<XWindow> wait_for_window(XDisplay* display, std::string_view title,
                                       milliseconds timeout, ProgramUnderTest* program = nullptr);

std::string window_title(XDisplay* display, XWindow window);

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool viewable = false;
};
std::optional<Geometry> window_geometry(XDisplay* display, XWindow window);

// The parts of WM_NORMAL_HINTS the tests look at; a size is 0x0 when its flag is not set.
struct SizeHints {
  bool has_min_size = false;
  int min_width = 0, min_height = 0;
  bool has_max_size = false;
  int max_width = 0, max_height = 0;
};
std::optional<SizeHints> normal_hints(XDisplay* display, XWindow window);

// Sends what a window manager sends when the user clicks the close button: a WM_PROTOCOLS
// client message carrying WM_DELETE_WINDOW.
void send_close_request(XDisplay* display, XWindow window);

// The text the window's page shows, as a person would get it: focus the window, select all,
// copy, and read the clipboard (xdotool and xclip). Empty when nothing could be copied.
std::string read_page_text(const std::string& display_name, XWindow window);

// --- pixels ------------------------------------------------------------------------------------

// 0xRRGGBB
using Rgb = std::uint32_t;

struct Image {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;  // row-major
  Rgb at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Captures a window's content as shown on the screen. Keeps a shared-memory buffer (MIT-SHM)
// between captures, which makes a 1400x900 capture take well under a millisecond instead of
// tens of them over the socket; falls back to plain XGetImage where MIT-SHM is unavailable.
class WindowGrabber {
 public:
  WindowGrabber(XDisplay* display, XWindow window);
  ~WindowGrabber();
  WindowGrabber(const WindowGrabber&) = delete;
  WindowGrabber& operator=(const WindowGrabber&) = delete;
  // False (nullopt) if the window is not viewable or gone. The first form reuses `out`'s storage.
  bool grab(Image& out);
  std::optional<Image> grab();

 private:
  XDisplay* display_;
  XWindow window_;
  bool use_shm_ = false;
  std::unique_ptr<struct ShmBuffer> shm_;
};

// One capture of the window's current content; nullopt if it is not viewable (or gone).
std::optional<Image> screenshot(XDisplay* display, XWindow window);
bool write_png(const Image& image, const std::filesystem::path& file);

struct ColourStats {
  size_t distinct = 0;  // counting stops at kDistinctCap
  Rgb dominant = 0;
  double dominant_fraction = 0;
  static constexpr size_t kDistinctCap = 4096;
};
ColourStats colour_stats(const Image& image);
// Something was painted: many colours (text, anti-aliasing, images), or a few colours with a
// visible share of pixels apart from the background. A freshly mapped window before its first
// paint is a single colour.
bool is_drawn(const Image& image);

// Polls screenshots until `accept` says yes. Returns the accepted image, or the last one taken
// (with `accepted` false) at the deadline.
struct Capture {
  std::optional<Image> image;
  bool accepted = false;
};
Capture wait_for_image(XDisplay* display, XWindow window, milliseconds timeout,
                       const std::function<bool(const Image&)>& accept = is_drawn);

// --- /proc -------------------------------------------------------------------------------------

// Resident memory in KiB: of one process, and of a process plus all its descendants.
long rss_kib(pid_t pid);
long tree_rss_kib(pid_t pid);
std::vector<pid_t> descendants(pid_t pid);

}  // namespace zvtest
