#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace zv {

// Keeps the program responsive while it waits: handles pending window events, then returns.
using EventPump = std::function<void()>;

// One GET within `limit` (connect and answer together); the status, or nullopt when no answer
// came. The body is discarded. While waiting, `pump` runs every few milliseconds.
std::optional<long> http_get_status(const std::string& url, std::chrono::milliseconds limit,
                                    const EventPump& pump);

// Waits for `duration` while `pump` keeps running.
void pump_for(std::chrono::milliseconds duration, const EventPump& pump);

}  // namespace zv
