#include "app/port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "app/os_error.h"

namespace zv {
namespace {

// Owns one descriptor and closes it on destruction; the negative value from a failed socket() call
// is never closed.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<std::uint16_t> reserve_loopback_port() {
  using R = Result<std::uint16_t>;
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd() < 0) return R::error(os_error_text(errno));
  const int yes = 1;
  if (::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0) {
    return R::error(os_error_text(errno));
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.fd(), 128) != 0) {
    return R::error(os_error_text(errno));
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    return R::error("Port des Sockets nicht lesbar: " + os_error_text(errno));
  }
  // The port comes back in network byte order and is converted before returning.
  return R::ok(ntohs(bound.sin_port));
}

std::string base_url_for_port(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace zv
