/*
 * Checks how serve_asset resolves request paths against an in-memory fixture table: which file's
 * bytes come back and which media type is reported. A parameterized suite pairs each request with
 * the key of the file expected to answer it and the expected type. Two plain tests cover the only
 * failure case and the sequence of debug lines logged while falling back. Each test builds its own
 * FixtureTable from kFiles, and table() is the view handed to serve_asset.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/asset_server.h"
#include "app/log_filter.h"
#include "app/logger.h"
#include "support/fixture_table.h"

namespace zv {
namespace {

using ::testing::ElementsAre;

// Keys are absolute paths with a leading slash. The extension-less image entry is built with an
// explicit length of 8 so exactly those leading bytes form its signature, and "rest" follows them.
const std::map<std::string, std::string> kFiles = {
    {"/index.html", "<!doctype html><title>Zelvar</title>"},
    {"/about.html", "<p>about</p>"},
    {"/docs/index.html", "<p>docs</p>"},
    {"/a b.js", "export const spaced = 1;"},
    {"/_app/version.json", R"({"version":"1777352004560"})"},
    {"/_app/immutable/assets/app.css", "body{}"},
    {"/_app/immutable/entry/start.js", "export {};"},
    {"/img/logo", std::string("\x89PNG\r\n\x1a\n", 8) + "rest"},
    {"/ü.js", "export const umlaut = 1;"},
};

// served names a kFiles key rather than a body, so many requests can share one expected file.
struct Case {
  const char* request;
  const char* served;  // key of the file whose bytes are answered
  const char* media_type;
};

class AssetServerTest : public ::testing::TestWithParam<Case> {
 protected:
  testing::FixtureTable fixture{kFiles};
};

TEST_P(AssetServerTest, ServesTheExpectedFile) {
  const auto& c = GetParam();
  const auto served = serve_asset(c.request, fixture.table());
  // Stops the case before dereferencing a failed result and prints its error text.
  ASSERT_TRUE(served) << served.error();
  // kFiles.at throws on a mistyped served key, so a bad case fails loudly instead of comparing
  // against nothing.
  EXPECT_EQ(served->body, kFiles.at(c.served));
  EXPECT_EQ(served->media_type, c.media_type);
}

// Traced examples: "/about/" loses one slash and then "/about.html" matches.
// "/_app/version.json//" keeps "/_app/version.json/", which matches nothing, so the start page
// answers. "/%FF%FE.js" decodes with replacement and matches no file, so the body comes from
// index.html while the ".js" extension still gives text/javascript. "/_app%2Fversion.json" shows
// that an encoded slash is decoded before the lookup.
INSTANTIATE_TEST_SUITE_P(
    Resolution, AssetServerTest,
    ::testing::Values(
        Case{"/", "/index.html", "text/html"}, Case{"", "/index.html", "text/html"},
        Case{"/index.html", "/index.html", "text/html"},
        // deep links of the single-page app get the start page
        Case{"/dashboard/transactions", "/index.html", "text/html"},
        Case{"/login", "/index.html", "text/html"},
        // "<path>.html" and "<path>/index.html" before the start page
        Case{"/about", "/about.html", "text/html"}, Case{"/about/", "/about.html", "text/html"},
        Case{"/docs", "/docs/index.html", "text/html"},
        Case{"/_app/version.json", "/_app/version.json", "application/json"},
        Case{"/_app/immutable/assets/app.css", "/_app/immutable/assets/app.css", "text/css"},
        Case{"/_app/immutable/entry/start.js", "/_app/immutable/entry/start.js", "text/javascript"},
        // percent-decoding happens before the lookup
        Case{"/a%20b.js", "/a b.js", "text/javascript"},
        Case{"/_app%2Fversion.json", "/_app/version.json", "application/json"},
        Case{"/%C3%BC.js", "/ü.js", "text/javascript"},
        // invalid UTF-8 escapes are replaced, never fail; the extension still decides the type
        Case{"/%FF%FE.js", "/index.html", "text/javascript"},
        Case{"/%C3", "/index.html", "text/html"},
        // a content signature wins over the extension
        Case{"/img/logo", "/img/logo", "image/png"},
        // an API path before the handover gets the start page as success
        Case{"/api/auth/status", "/index.html", "text/html"},
        // only one trailing slash is removed
        Case{"/_app/version.json//", "/index.html", "text/html"}));

// With no "/index.html" in the table there is nothing to fall back to. The error names the path
// without its leading slash.
TEST(AssetServer, FailsOnlyWithoutAStartPage) {
  testing::FixtureTable fixture(std::map<std::string, std::string>{{"/app.js", "x"}});
  const auto served = serve_asset("/missing", fixture.table());
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error(), "asset not found: missing");
}

// The logger is installed globally and reset to null afterwards, so later tests never write into
// this test's vector once it goes out of scope.
TEST(AssetServer, LogsEachFallbackAtDebugLevel) {
  testing::FixtureTable fixture{kFiles};
  std::vector<std::string> lines;
  log::Logger logger(log::LogFilter::parse("debug", nullptr), false,
                     [&](std::string_view line) { lines.emplace_back(line); });
  log::set_logger(&logger);
  serve_asset("/dashboard", fixture.table());
  log::set_logger(nullptr);

  std::vector<std::string> messages;
  // Cuts each line after its "] " header, leaving only the message text.
  for (const auto& line : lines) messages.push_back(line.substr(line.find("] ") + 2));
  // One line per attempted fallback, in resolution order: "<path>.html", then "<path>/index.html",
  // then the start page.
  EXPECT_THAT(messages,
              ElementsAre("Asset `dashboard` not found; fallback to dashboard.html\n",
                          "Asset `dashboard` not found; fallback to dashboard/index.html\n",
                          "Asset `dashboard` not found; fallback to index.html\n"));
  // The header carries the level and the log target name.
  EXPECT_THAT(lines.front(), ::testing::HasSubstr(" DEBUG zelvar_desktop_lib] "));
}

}  // namespace
}  // namespace zv
