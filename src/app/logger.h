#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "app/environment.h"
#include "app/log_filter.h"

namespace zv::log {

inline constexpr std::string_view kTarget = "zelvar_desktop_lib";
inline constexpr std::string_view kUpdateTarget = "zelvar_desktop_lib::update";

enum class Style { Auto, Always, Never };
Style parse_style(std::string_view value);

// Writes one line per record: "[<UTC time> <LEVEL> <target>] <message>".
class Logger {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using Sink = std::function<void(std::string_view line)>;

  Logger(LogFilter filter, bool colour, Sink sink, Clock clock = std::chrono::system_clock::now);

  bool enabled(Level level, std::string_view target) const;
  void write(Level level, std::string_view target, std::string_view message);
  std::string format(Level level, std::string_view target, std::string_view message) const;

 private:
  LogFilter filter_;
  bool colour_;
  Sink sink_;
  Clock clock_;
  std::mutex mutex_;
};

// The process-wide logger writing to standard error, configured from ZV_LOG and ZV_LOG_STYLE.
// Only the first call configures it; warnings about the filter go to standard error.
void init(const Environment& env);

// Replaces the process-wide logger (tests); nullptr silences logging.
void set_logger(Logger* logger);

void write(Level level, std::string_view target, std::string_view message);
inline void error(std::string_view target, std::string_view message) {
  write(Level::Error, target, message);
}
inline void warn(std::string_view target, std::string_view message) {
  write(Level::Warn, target, message);
}
inline void info(std::string_view target, std::string_view message) {
  write(Level::Info, target, message);
}
inline void debug(std::string_view target, std::string_view message) {
  write(Level::Debug, target, message);
}

}  // namespace zv::log
