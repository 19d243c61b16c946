/*
 * Table-driven checks of the updater's pure helpers: Content-Length parsing, version comparison,
 * backup path naming, and strict manifest parsing with exact error texts. Each loop streams the
 * input into the failure message, so a failing row can be found.
 */
#include <gtest/gtest.h>

#include "update/download.h"
#include "update/install.h"
#include "update/manifest.h"
#include "update/update_check.h"

namespace zv::update {
namespace {

// Every rejected value yields 0, the same as a real zero length. Accepted are ASCII digits with at
// most one leading '+'; leading zeros are allowed. Blanks, '-', exponents and a doubled '+' are
// rejected. The largest uint64 value is accepted, while one more overflows to 0.
TEST(ContentLength, DigitsWithAnOptionalPlusOnly) {
  const std::pair<std::optional<std::string_view>, std::uint64_t> cases[] = {
      {"100000", 100000},
      {"+42", 42},
      {"0", 0},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", 0},
      {std::nullopt, 0},
      {"", 0},
      {"+", 0},
      {"-5", 0},
      {" 5", 0},
      {"5 ", 0},
      {"1e3", 0},
      {"++1", 0},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(parse_content_length(value), expected) << value.value_or("(absent)");
  }
}

// is_newer compares the candidate with a fixed current version byte by byte, not numerically. '3'
// is newer because '3' sorts after the current first byte '2'. '2026' and '1.9.0' are not newer. A
// longer string that has the current version as its prefix is newer. The empty string never is.
TEST(Versions, ComparedByteByByte) {
  const std::pair<const char*, bool> cases[] = {
      {"20260428-0652", false},
      {"20260428-0653", true},
      {"20260427-2359", false},
      {"20260428-0652a", true},
      {"2026", false},
      {"3", true},
      {"1.9.0", false},
      {"", false},
      {"20260428-0652\x7f", true},
  };
  for (const auto& [latest, newer] : cases) {
    EXPECT_EQ(is_newer(latest, "20260428-0652"), newer) << latest;
  }
}

// Only the extension of the last path component is replaced. A dot in a parent directory does not
// count, and neither does the dot of a leading-dot name. A name without an extension simply gets
// '.old' appended.
TEST(BackupPath, ReplacesTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/zelvar/zelvar-desktop", "/opt/zelvar/zelvar-desktop.old"},
      {"/opt/zelvar/zelvar-desktop.bin", "/opt/zelvar/zelvar-desktop.old"},
      {"/opt/zelvar/app.tar.gz", "/opt/zelvar/app.tar.old"},
      {"/opt/zelvar/.hidden", "/opt/zelvar/.hidden.old"},
      {"/opt/z.d/zelvar", "/opt/z.d/zelvar.old"},
      {"zelvar", "zelvar.old"},
  };
  for (const auto& [exe, backup] : cases) EXPECT_EQ(backup_path_for(exe), backup) << exe;
}

// Error texts are compared in full, including the line and column where parsing stopped; the empty
// input reports column 0. Present fields must be strings, notes may not be null, and duplicate
// keys, trailing commas, trailing characters and unquoted keys are all rejected.
TEST(Manifest, ReadsStrictly) {
  const std::pair<const char*, const char*> failures[] = {
      {R"({"filename":"f","sha256":"s"})", "missing field `version` at line 1 column 29"},
      {R"({"version":"v","sha256":"s"})", "missing field `filename` at line 1 column 28"},
      {R"({"version":"v","filename":"f"})", "missing field `sha256` at line 1 column 30"},
      {R"({"version":"v","filename":"f","sha256":"s","notes":null})",
       "invalid type: null, expected a string at line 1 column 55"},
      {R"({"version":5,"filename":"f","sha256":"s"})",
       "invalid type: integer `5`, expected a string at line 1 column 12"},
      {R"({"version":"v","filename":["f"],"sha256":"s"})",
       "invalid type: sequence, expected a string at line 1 column 31"},
      {R"({"version":"v","released_at":true,"filename":"f","sha256":"s"})",
       "invalid type: boolean `true`, expected a string at line 1 column 33"},
      {R"({"version":"v","version":"w","filename":"f","sha256":"s"})",
       "duplicate field `version` at line 1 column 25"},
      {"{\"version\":\"v\",\n\"filename\":\"f\",\n\"sha256\":\"s\",}",
       "trailing comma at line 3 column 14"},
      {R"({"version":"v")", "EOF while parsing an object at line 1 column 14"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[]", "invalid type: sequence, expected struct UpdateManifest at line 1 column 2"},
      {R"({"version":"v","filename":"f","sha256":"s"} x)",
       "trailing characters at line 1 column 45"},
      {R"({version:"v"})", "key must be a string at line 1 column 2"},
  };
  for (const auto& [json, error] : failures) {
    const auto manifest = parse_manifest(json);
    ASSERT_FALSE(manifest) << json;
    EXPECT_EQ(manifest.error(), error) << json;
  }

  const auto full = parse_manifest(
      R"({"version":"20260501-0900","filename":"zelvar desktop","sha256":"AB","size":5,)"
      R"("notes":"Neu: \u00dcbersicht","extra":{"a":[1,2.5,null]}})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->version, "20260501-0900");
  EXPECT_EQ(full->filename, "zelvar desktop");
  EXPECT_EQ(full->notes, "Neu: Übersicht");
  EXPECT_EQ(full->released_at, "");
}

}  // namespace
}  // namespace zv::update
