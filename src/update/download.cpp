/*
 * Downloads an update file into a per-user directory under TMPDIR and hashes it with SHA-256 while
 * writing it. The directory is opened once, and the file is created relative to that descriptor;
 * neither step follows a symbolic link. Only when the hash matches the expected hex digest is the
 * file made executable and its path returned; on a mismatch it is deleted. The parsed
 * Content-Length feeds only the progress callback.
 */
#include "update/download.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/logger.h"
#include "app/os_error.h"
#include "app/utf8.h"
#include "backend/locations.h"

namespace zv::update {
namespace {

constexpr std::size_t kChunk = 65536;
constexpr const char* kFileName = "zelvar-desktop.new";

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Hands the descriptor on without closing it; this Fd is left empty.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

struct DigestDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Opens the download directory, creating it (mode 0700) and its parents when missing. A link
// in its place, or a directory of another user, is refused.
Result<int> open_download_dir(const std::string& dir) {
  std::error_code ignored;
  const auto parent = std::filesystem::path(dir).parent_path();
  // Errors here are ignored; a missing parent then shows up as the mkdir failure below.
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
  // An existing entry is accepted here; the open and checks below decide whether it can be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return Result<int>::error(os_error_text(errno));
  }
  // O_NOFOLLOW makes the open fail when the last component is a symbolic link, and O_DIRECTORY
  // makes it fail when the entry is not a directory.
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return Result<int>::error(os_error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Result<int>::error(os_error_text(errno));
  if (info.st_uid != ::geteuid()) return Result<int>::error(os_error_text(EPERM));
  // Any group or other bit is stripped, e.g. mode 0755 becomes 0700.
  if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
    return Result<int>::error(os_error_text(errno));
  }
  return Result<int>::ok(fd.release());
}

Result<bool> write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Result<bool>::error(os_error_text(errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return Result<bool>::ok(true);
}

}  // namespace

// Returns 0 for absent, empty, non-digit or overflowing text, so 0 also means unknown; e.g. "+42"
// gives 42, "4x" gives 0, and "18446744073709551616" gives 0 because the check catches the step
// that would pass UINT64_MAX.
std::uint64_t parse_content_length(std::optional<std::string_view> value) {
  if (!value) return 0;
  std::string_view digits = *value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return 0;
  std::uint64_t total = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (total > (UINT64_MAX - digit) / 10) return 0;
    total = total * 10 + digit;
  }
  return total;
}

std::string download_dir(const Environment& env) {
  return join_path(env_value(env, "TMPDIR").value_or("/tmp"), "zelvar-update");
}

Result<std::string> download_update(const std::string& url, const std::string& expected_sha256,
                                    const RegistrySettings& settings, const RequestOptions& options,
                                    const Environment& env, const ProgressSink& progress) {
  using R = Result<std::string>;
  log::info(log::kUpdateTarget, "Lade Update: " + url);
  auto opened = RegistryRequest::get(url, settings, options);
  if (!opened) return R::error(opened.error());
  RegistryRequest& request = *opened.value();
  if (request.status() != 200) return R::error("Download HTTP " + std::to_string(request.status()));
  const std::uint64_t total = parse_content_length(request.header("content-length"));

  const std::string dir = download_dir(env);
  auto dir_fd = open_download_dir(dir);
  if (!dir_fd) return R::error(dir_fd.error());
  Fd directory(dir_fd.value());
  // Opened relative to the checked directory descriptor rather than by path; O_TRUNC empties any
  // earlier file of that name, and the 0666 mode is reduced by the umask.
  Fd file(::openat(directory.get(), kFileName,
                   O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.get() < 0) return R::error(os_error_text(errno));

  std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest(EVP_MD_CTX_new());
  EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr);
  std::vector<char> chunk(kChunk);
  std::uint64_t downloaded = 0;
  while (true) {
    auto n = request.read(chunk);
    if (!n) return R::error(n.error());
    // A read of zero bytes ends the body.
    if (*n == 0) break;
    EVP_DigestUpdate(digest.get(), chunk.data(), *n);
    if (auto written = write_all(file.get(), chunk.data(), *n); !written) {
      return R::error(written.error());
    }
    downloaded += *n;
    // total is 0 when the length is unknown.
    if (progress) progress(downloaded, total);
  }

  std::array<unsigned char, EVP_MAX_MD_SIZE> raw{};
  unsigned int raw_size = 0;
  EVP_DigestFinal_ex(digest.get(), raw.data(), &raw_size);
  static const char* hex = "0123456789abcdef";
  std::string computed;
  // Each digest byte becomes two lowercase hex digits, e.g. 0x3f gives 3f, which is why the
  // expected value is lowercased before comparing.
  for (unsigned int i = 0; i < raw_size; ++i) {
    computed += hex[raw[i] >> 4];
    computed += hex[raw[i] & 15];
  }
  if (lower(expected_sha256) != computed) {
    // The descriptor is closed before the name is unlinked through the directory descriptor.
    file.reset();
    ::unlinkat(directory.get(), kFileName, 0);
    return R::error("SHA256-Mismatch: erwartet " + expected_sha256 + ", berechnet " + computed);
  }
  struct stat info {};
  // 0755 makes the verified file executable; the mode is changed through the open descriptor, not
  // the path.
  if (::fstat(file.get(), &info) != 0 || ::fchmod(file.get(), 0755) != 0) {
    return R::error(os_error_text(errno));
  }
  // close is checked because a write error can be reported only there.
  if (::close(file.release()) != 0) return R::error(os_error_text(errno));
  return R::ok(utf8_lossy(join_path(dir, kFileName)));
}

}  // namespace zv::update
