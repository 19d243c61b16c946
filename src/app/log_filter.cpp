/*
 * Turns a spec such as "info,net=debug/pattern" into per-target level directives plus an optional
 * message regex, and answers whether a record passes. Directives stay sorted by target length,
 * shortest first, with the target-less default at length 0. enabled scans from the end, so the
 * longest matching target prefix decides. A record passes when static_cast<int>(level) is at most
 * that directive's value. parse returns the errors-only filter when the spec has more than one
 * '/', and adds an error default when no directive survives.
 */
#include "app/log_filter.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace zv::log {
namespace {

// A name's index is the value parse_level_filter returns, e.g. "warn" gives 2.
constexpr std::array<std::string_view, 6> kLevelNames = {"off",  "error", "warn",
                                                         "info", "debug", "trace"};

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Empty parts are kept: "a,,b" gives {"a", "", "b"} and "" gives {""}, so the result is never
// empty and sections[0] always exists.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto pos = s.find(sep, start);
    parts.push_back(s.substr(start, pos == std::string_view::npos ? pos : pos - start));
    if (pos == std::string_view::npos) return parts;
    start = pos + 1;
  }
}

// A missing target counts as length 0, so the default sorts ahead of every named target.
std::size_t target_length(const std::optional<std::string>& target) {
  return target ? target->size() : 0;
}

}  // namespace

std::optional<int> parse_level_filter(std::string_view name) {
  for (std::size_t i = 0; i < kLevelNames.size(); ++i) {
    const auto& candidate = kLevelNames[i];
    if (name.size() == candidate.size() &&
        std::equal(name.begin(), name.end(), candidate.begin(), [](char a, char b) {
          // Only the input is lowercased, because the names are already lowercase: "WARN" gives 2.
          // Surrounding spaces make the match fail.
          return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
      return static_cast<int>(i);
    }
  }
  return std::nullopt;
}

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "";
}

LogFilter LogFilter::errors_only() {
  LogFilter filter;
  filter.add({std::nullopt, static_cast<int>(Level::Error)});
  return filter;
}

// An equal target, including two missing ones, only updates the level. Otherwise upper_bound
// inserts the new directive after the others of the same length.
void LogFilter::add(Directive directive) {
  // A later directive for the same target replaces the earlier one.
  const auto same = std::find_if(directives_.begin(), directives_.end(),
                                 [&](const Directive& d) { return d.target == directive.target; });
  if (same != directives_.end()) {
    same->level = directive.level;
    return;
  }
  const auto pos = std::upper_bound(
      directives_.begin(), directives_.end(), target_length(directive.target),
      [](std::size_t length, const Directive& d) { return length < target_length(d.target); });
  directives_.insert(pos, std::move(directive));
}

LogFilter LogFilter::parse(std::string_view spec, std::vector<std::string>* warnings) {
  const auto warn = [&](std::string text) {
    if (warnings) warnings->push_back(std::move(text));
  };
  LogFilter filter;
  const auto sections = split(spec, '/');
  // For example "a/b/c" splits into 3 sections, and the whole spec is rejected.
  if (sections.size() > 2) {
    warn("invalid logging spec '" + std::string(spec) + "' (too many '/'s)");
    return errors_only();
  }
  for (auto raw : split(sections[0], ',')) {
    const auto directive = trim(raw);
    if (directive.empty()) continue;
    const auto parts = split(directive, '=');
    if (parts.size() == 1) {
      // A bare level applies to every target; any other bare word names a target, all levels.
      if (const auto level = parse_level_filter(parts[0])) {
        filter.add({std::nullopt, *level});
      } else {
        // A bare word such as "net" enables every level for that target.
        filter.add({std::string(parts[0]), static_cast<int>(Level::Trace)});
      }
    } else if (parts.size() == 2) {
      const auto level_text = trim(parts[1]);
      if (level_text.empty()) {
        // "net=" with an empty level also means every level.
        filter.add({std::string(parts[0]), static_cast<int>(Level::Trace)});
      } else if (const auto level = parse_level_filter(level_text)) {
        filter.add({std::string(parts[0]), *level});
      } else {
        // A directive with an unknown level is dropped after the warning.
        warn("invalid logging spec '" + std::string(level_text) + "'");
      }
    } else {
      // Two or more '=' signs, as in "a=b=c", make the directive invalid.
      warn("invalid logging spec '" + std::string(directive) + "'");
    }
  }
  if (sections.size() == 2) {
    try {
      // The regex is built from everything after the '/'. If it does not compile, regex_ stays
      // empty and matches lets every message through.
      filter.regex_.emplace(std::string(sections[1]));
    } catch (const std::regex_error& e) {
      warn("invalid regex filter - " + std::string(e.what()));
    }
  }
  if (filter.directives_.empty()) filter.add({std::nullopt, static_cast<int>(Level::Error)});
  return filter;
}

bool LogFilter::enabled(Level level, std::string_view target) const {
  // With directives default=error and "net"=debug, a record from "net::http" is judged by "net"
  // and one from "ui" by the default. A prefix match also lets "net" cover "network".
  for (auto it = directives_.rbegin(); it != directives_.rend(); ++it) {
    if (!it->target || target.starts_with(*it->target)) {
      return static_cast<int>(level) <= it->level;
    }
  }
  // Reached only when no directive matches, i.e. no default and no matching target.
  return false;
}

bool LogFilter::matches(std::string_view message) const {
  // The pattern may match anywhere in the message, not only the whole of it.
  return !regex_ || std::regex_search(message.begin(), message.end(), *regex_);
}

}  // namespace zv::log
