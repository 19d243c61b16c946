#pragma once

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace zv::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "off" is 0, then error (1) up to trace (5); names are matched case-insensitively.
std::optional<int> parse_level_filter(std::string_view name);
std::string_view level_name(Level level);

// A filter in the common "target=level,level/regex" notation: the directive with the longest
// target prefix decides; the optional regex must match somewhere in the message.
class LogFilter {
 public:
  // Unparsable directives are skipped; each yields one text in `warnings`. No usable directive
  // leaves the default: errors only.
  static LogFilter parse(std::string_view spec, std::vector<std::string>* warnings);
  static LogFilter errors_only();

  bool enabled(Level level, std::string_view target) const;
  bool matches(std::string_view message) const;

 private:
  struct Directive {
    std::optional<std::string> target;
    int level;
  };
  void add(Directive directive);

  std::vector<Directive> directives_;  // ordered by target length, shortest first
  std::optional<std::regex> regex_;
};

}  // namespace zv::log
