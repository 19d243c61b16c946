/*
 * Exercises the log filter spec parser and its neighbours. Each parameterised case parses a spec,
 * compares the warnings it collected, then asks enabled() about level and target pairs. The
 * expectations encode the rules. The longest matching target prefix decides. A bare level sets the
 * default for every unnamed target. A later directive overrides an earlier one. An invalid
 * directive is skipped with a warning. Separate tests cover the optional "/regex" message filter,
 * the errors-only default and the colour style parser.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/log_filter.h"
#include "app/logger.h"

namespace zv::log {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A target that no directive in any spec names, so only the bare-level default ever applies to it.
constexpr std::string_view kOther = "webkit";

// One query against a parsed filter: whether a record at this level and target is expected to
// pass.
struct Expectation {
  Level level;
  std::string_view target;
  bool enabled;
};

// The warnings list must match exactly and in order; an empty list means parse must report
// nothing.
struct FilterCase {
  const char* spec;
  std::vector<Expectation> expectations;
  std::vector<std::string> warnings;
};

class LogFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(LogFilterTest, EnablesByLongestTargetPrefix) {
  const auto& c = GetParam();
  std::vector<std::string> warnings;
  // Warnings come back through the out-pointer; other tests pass nullptr, so the pointer may be
  // omitted.
  const auto filter = LogFilter::parse(c.spec, &warnings);
  EXPECT_EQ(warnings, c.warnings);
  for (const auto& e : c.expectations) {
    // The message names the spec, level and target, so a failing row in a multi-row case can be
    // located.
    EXPECT_EQ(filter.enabled(e.level, e.target), e.enabled)
        << "spec '" << c.spec << "', " << level_name(e.level) << " " << e.target;
  }
}

// In the second case the library target gets Info and every other target Warn. Info therefore
// passes for kTarget and, through the prefix match, for kUpdateTarget, but not for kOther. The
// a=b=c and info/a/b rows show that an unusable spec leaves the errors-only default: Error passes,
// Warn does not. The DEBUG row shows that level names are matched without regard to case.
INSTANTIATE_TEST_SUITE_P(
    Specs, LogFilterTest,
    ::testing::Values(
        FilterCase{"info",
                   {{Level::Info, kTarget, true},
                    {Level::Debug, kTarget, false},
                    {Level::Info, kOther, true}},
                   {}},
        FilterCase{"zelvar_desktop_lib=info,warn",
                   {{Level::Info, kTarget, true},
                    {Level::Info, kUpdateTarget, true},
                    {Level::Info, kOther, false},
                    {Level::Warn, kOther, true},
                    {Level::Debug, kTarget, false}},
                   {}},
        FilterCase{"zelvar_desktop_lib::update=debug,error",
                   {{Level::Debug, kUpdateTarget, true},
                    {Level::Info, kTarget, false},
                    {Level::Error, kTarget, true}},
                   {}},
        FilterCase{"DEBUG", {{Level::Debug, kOther, true}, {Level::Trace, kOther, false}}, {}},
        FilterCase{"off", {{Level::Error, kTarget, false}}, {}},
        FilterCase{"zelvar_desktop_lib",  // a bare target enables all its levels
                   {{Level::Trace, kTarget, true}, {Level::Error, kOther, false}},
                   {}},
        FilterCase{"warn,info", {{Level::Info, kOther, true}}, {}},  // the later one wins
        // blanks around directives are dropped; naming only a target leaves the others off
        FilterCase{" zelvar_desktop_lib=info , ,",
                   {{Level::Info, kTarget, true}, {Level::Error, kOther, false}},
                   {}},
        // a bad level is skipped with a warning; the rest still applies
        FilterCase{"zelvar_desktop_lib=loud,info",
                   {{Level::Info, kTarget, true}},
                   {"invalid logging spec 'loud'"}},
        FilterCase{"a=b=c",
                   {{Level::Error, kTarget, true}, {Level::Warn, kTarget, false}},
                   {"invalid logging spec 'a=b=c'"}},
        // two "/" reject the whole value, leaving errors only
        FilterCase{"info/a/b",
                   {{Level::Error, kTarget, true}, {Level::Warn, kTarget, false}},
                   {"invalid logging spec 'info/a/b' (too many '/'s)"}},
        // the default and an empty value: errors only
        FilterCase{"", {{Level::Error, kTarget, true}, {Level::Warn, kOther, false}}, {}}));

// The part after '/' is searched for anywhere in the message, not matched against the whole text.
// 'Backend' is found in the middle of the second message. The level part before the slash still
// applies.
TEST(LogFilter, RegexKeepsOnlyMatchingMessages) {
  const auto filter = LogFilter::parse("info/Backend", nullptr);
  EXPECT_TRUE(filter.matches("Backend bereit"));
  EXPECT_TRUE(filter.matches("Starte Backend: python (port 1)"));
  EXPECT_FALSE(filter.matches("Lade Update: x"));
  EXPECT_TRUE(filter.enabled(Level::Info, kTarget));
}

// An unclosed group makes the regex invalid. The warning is a fixed prefix followed by the regex
// engine's own text, so only the prefix is checked. The filter then accepts every message and
// keeps its level part.
TEST(LogFilter, BadRegexIsReportedAndIgnored) {
  std::vector<std::string> warnings;
  const auto filter = LogFilter::parse("info/(unclosed", &warnings);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], StartsWith("invalid regex filter - "));
  EXPECT_TRUE(filter.matches("anything"));
  EXPECT_TRUE(filter.enabled(Level::Info, kTarget));
}

// errors_only() behaves like an empty spec and carries no regex, so matches() accepts any message.
TEST(LogFilter, ErrorsOnlyByDefault) {
  const auto filter = LogFilter::errors_only();
  EXPECT_TRUE(filter.enabled(Level::Error, kTarget));
  EXPECT_FALSE(filter.enabled(Level::Warn, kTarget));
  EXPECT_TRUE(filter.matches("x"));
}

// Matching is exact and case-sensitive. Anything other than the two lowercase words, including the
// empty string and a capitalised "Never", falls back to Auto.
TEST(LogStyle, OnlyAlwaysAndNeverAreRecognised) {
  EXPECT_EQ(parse_style("always"), Style::Always);
  EXPECT_EQ(parse_style("never"), Style::Never);
  EXPECT_EQ(parse_style("sometimes"), Style::Auto);
  EXPECT_EQ(parse_style(""), Style::Auto);
  EXPECT_EQ(parse_style("Never"), Style::Auto);
}

}  // namespace
}  // namespace zv::log
