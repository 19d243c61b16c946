/*
 * Checks the logger's line layout, level filtering, colouring and regex filtering. Each logger is
 * given a filter, a colour flag, a sink that records every line and a clock fixed at one instant,
 * so the output is deterministic.
 */
#include <gtest/gtest.h>

#include "app/logger.h"

namespace zv::log {
namespace {

std::chrono::system_clock::time_point fixed_time() {
  return std::chrono::system_clock::from_time_t(1777359120);  // 2026-04-28T06:52:00Z
}

// A line is a bracketed prefix holding the UTC timestamp, the level name padded to five characters
// and the target, followed by the message and a newline. The Debug record is dropped by the info
// filter and never reaches the sink, so only two lines arrive.
TEST(Logger, WritesOneUtcStampedLinePerRecord) {
  std::vector<std::string> lines;
  Logger logger(
      LogFilter::parse("info", nullptr), false,
      [&](std::string_view line) { lines.emplace_back(line); }, fixed_time);
  logger.write(Level::Info, kTarget, "Backend bereit");
  logger.write(Level::Error, kUpdateTarget, "Download HTTP 404");
  logger.write(Level::Debug, kTarget, "not shown");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[2026-04-28T06:52:00Z INFO  zelvar_desktop_lib] Backend bereit\n");
  EXPECT_EQ(lines[1],
            "[2026-04-28T06:52:00Z ERROR zelvar_desktop_lib::update] Download HTTP 404\n");
}

// format() builds the line without writing it. With colour on, the Error level name is preceded by
// the ANSI red escape; without it, the line has no escape byte at all.
TEST(Logger, ColoursOnlyWhenAsked) {
  Logger plain(
      LogFilter::errors_only(), false, [](std::string_view) {}, fixed_time);
  Logger coloured(
      LogFilter::errors_only(), true, [](std::string_view) {}, fixed_time);
  EXPECT_EQ(plain.format(Level::Error, kTarget, "x").find('\x1b'), std::string::npos);
  EXPECT_NE(coloured.format(Level::Error, kTarget, "x").find("\x1b[31mERROR"), std::string::npos);
}

// '$' anchors the regex at the message end. Only the message ending in that word passes, although
// both records are Info.
TEST(Logger, RegexFiltersMessages) {
  std::vector<std::string> lines;
  Logger logger(
      LogFilter::parse("info/bereit$", nullptr), false,
      [&](std::string_view line) { lines.emplace_back(line); }, fixed_time);
  logger.write(Level::Info, kTarget, "Starte Backend: python (port 4000)");
  logger.write(Level::Info, kTarget, "Backend bereit");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Backend bereit"), std::string::npos);
}

}  // namespace
}  // namespace zv::log
