/*
 * Checks that reserve_loopback_port returns a nonzero port that nothing still holds, and the
 * format of the base URL built from a port.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/port.h"

namespace zv {
namespace {

TEST(Port, ReservesAFreeLoopbackPortAndReleasesIt) {
  const auto port = reserve_loopback_port();
  ASSERT_TRUE(port) << port.error();
  EXPECT_GT(*port, 0);

  // The socket is closed again, so the backend can bind the port.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // SO_REUSEADDR keeps a port that the closed socket left in TIME_WAIT from failing the bind. A
  // socket still bound to the port would still make the bind fail.
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(*port);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

TEST(Port, BaseUrlHasNoTrailingSlash) {
  EXPECT_EQ(base_url_for_port(49152), "http://127.0.0.1:49152");
}

}  // namespace
}  // namespace zv
