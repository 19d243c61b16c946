#pragma once

#include <cstdint>
#include <string>

#include "app/result.h"

namespace zv {

// Lets the system pick a free loopback port: bind 127.0.0.1:0, read the port, close again.
Result<std::uint16_t> reserve_loopback_port();

std::string base_url_for_port(std::uint16_t port);

}  // namespace zv
