/*
 * Checks the asset table compiled into the program. Every entry must be found by its own path and
 * decompress with Brotli to its recorded size. The build's immutable directories must hold the
 * expected file counts. serve_asset over this real table must answer the version file, the env
 * script, the start page and a deep link.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/asset_server.h"
#include "assets/asset_table.h"
#include "assets/brotli.h"

namespace zv {
namespace {

TEST(EmbeddedAssets, EveryEntryIsFoundAndDecompressesToItsSize) {
  const auto& table = assets::embedded_assets();
  ASSERT_FALSE(table.entries().empty());
  for (const auto& entry : table.entries()) {
    // Comparing pointers shows that find returns the stored entry itself.
    EXPECT_EQ(table.find(entry.path), &entry) << entry.path;
    // The recorded size is passed in as the expected length and is checked again on the result.
    const auto body = assets::brotli_decompress(entry.compressed, entry.size);
    ASSERT_TRUE(body) << entry.path;
    EXPECT_EQ(body->size(), entry.size);
  }
  EXPECT_EQ(table.find("/no/such/file"), nullptr);
  EXPECT_EQ(table.find(""), nullptr);
}

TEST(EmbeddedAssets, HoldTheWebBuildInItsShape) {
  std::map<std::string, int> kinds;
  for (const auto& entry : assets::embedded_assets().entries()) {
    const std::string path(entry.path);
    for (const char* prefix : {"/_app/immutable/assets/", "/_app/immutable/entry/",
                               "/_app/immutable/nodes/", "/_app/immutable/chunks/"}) {
      // A path counts toward every prefix it starts with.
      if (path.starts_with(prefix)) ++kinds[prefix];
    }
  }
  EXPECT_EQ(kinds["/_app/immutable/assets/"], 1);  // one stylesheet
  EXPECT_EQ(kinds["/_app/immutable/entry/"], 2);
  EXPECT_EQ(kinds["/_app/immutable/nodes/"], 16);  // root and main layout, error page, 13 pages
  // Chunk counts vary with the build, so only their presence is required.
  EXPECT_GE(kinds["/_app/immutable/chunks/"], 1);
}

TEST(EmbeddedAssets, ServeTheStartPageAndBuildFiles) {
  const auto& table = assets::embedded_assets();
  const auto version = serve_asset("/_app/version.json", table);
  ASSERT_TRUE(version);
  EXPECT_EQ(version->body, R"({"version":"1777352004560"})");
  EXPECT_EQ(version->media_type, "application/json");

  const auto env = serve_asset("/_app/env.js", table);
  ASSERT_TRUE(env);
  EXPECT_EQ(env->body, "export const env={}");
  EXPECT_EQ(env->media_type, "text/javascript");

  const auto start = serve_asset("/", table);
  ASSERT_TRUE(start);
  EXPECT_NE(start->body.find("<title>Zelvar</title>"), std::string::npos);
  EXPECT_NE(start->body.find("lang=\"de\""), std::string::npos);
  EXPECT_EQ(start->media_type, "text/html");

  const auto deep = serve_asset("/dashboard/transactions", table);
  ASSERT_TRUE(deep);
  // A deep link is served the exact bytes of the start page.
  EXPECT_EQ(deep->body, start->body);
}

}  // namespace
}  // namespace zv
