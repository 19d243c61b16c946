/*
 * Formats log records and hands each to the Logger the process-wide atomic pointer currently
 * holds. init() builds that Logger once, from ZV_LOG and ZV_LOG_STYLE, with a sink that writes to
 * standard error. Logger::write asks the LogFilter about level, target and message first. It
 * formats outside the lock and holds the mutex only around the sink call, so concurrent lines do
 * not interleave. set_logger can swap or clear the pointer at any time; records arriving while it
 * is null are dropped.
 */
#include "app/logger.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace zv::log {
namespace {

std::atomic<Logger*> g_logger{nullptr};

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Error:
      return "\x1b[31m";
    case Level::Warn:
      return "\x1b[33m";
    case Level::Info:
      return "\x1b[32m";
    case Level::Debug:
      return "\x1b[34m";
    case Level::Trace:
      return "\x1b[36m";
  }
  // Only reached for a value outside the enumerators; such a level gets no colour code.
  return "";
}

std::string utc_timestamp(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buffer[32];
  // The 20-character form plus its terminator fits the 32-byte buffer.
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

}  // namespace

Style parse_style(std::string_view value) {
  if (value == "always") return Style::Always;
  if (value == "never") return Style::Never;
  return Style::Auto;
}

Logger::Logger(LogFilter filter, bool colour, Sink sink, Clock clock)
    : filter_(std::move(filter)),
      colour_(colour),
      sink_(std::move(sink)),
      clock_(std::move(clock)) {}

bool Logger::enabled(Level level, std::string_view target) const {
  return filter_.enabled(level, target);
}

std::string Logger::format(Level level, std::string_view target, std::string_view message) const {
  std::string name(level_name(level));
  // Pads or cuts the level name to five columns so messages line up: a four-letter name gets one
  // trailing space.
  name.resize(5, ' ');
  std::string line;
  if (colour_) {
    line = "\x1b[2m[\x1b[0m" + utc_timestamp(clock_()) + " " + std::string(level_colour(level)) +
           name + "\x1b[0m " + std::string(target) + "\x1b[2m]\x1b[0m ";
  } else {
    line = "[" + utc_timestamp(clock_()) + " " + name + " " + std::string(target) + "] ";
  }
  line += message;
  line += '\n';
  return line;
}

void Logger::write(Level level, std::string_view target, std::string_view message) {
  if (!filter_.enabled(level, target) || !filter_.matches(message)) return;
  const std::string line = format(level, target, message);
  std::lock_guard lock(mutex_);
  sink_(line);
}

void init(const Environment& env) {
  // Later calls, even with a different environment, change nothing.
  static std::once_flag once;
  std::call_once(once, [&] {
    std::vector<std::string> warnings;
    const auto spec = env.get("ZV_LOG");
    LogFilter filter = spec ? LogFilter::parse(*spec, &warnings) : LogFilter::errors_only();
    for (const auto& warning : warnings) {
      // Printed directly because no logger exists yet at this point.
      std::fprintf(stderr, "warning: %s, ignoring it\n", warning.c_str());
    }
    const Style style = parse_style(env.get("ZV_LOG_STYLE").value_or(""));
    // An unset or unknown ZV_LOG_STYLE counts as Auto, which colours only when standard error is a
    // terminal.
    const bool colour = style == Style::Always || (style == Style::Auto && isatty(STDERR_FILENO));
    // A function-local static, so the pointer stored below stays valid until the program exits.
    static Logger logger(std::move(filter), colour, [](std::string_view line) {
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
    });
    g_logger.store(&logger);
  });
}

void set_logger(Logger* logger) { g_logger.store(logger); }

void write(Level level, std::string_view target, std::string_view message) {
  if (Logger* logger = g_logger.load()) logger->write(level, target, message);
}

}  // namespace zv::log
