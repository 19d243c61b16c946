#include <gtest/gtest.h>

#include "app/utf8.h"

namespace zv {
namespace {

TEST(PercentDecode, DecodesBytesAndRepairsUtf8) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"/a%20b", "/a b"},
      {"/a%2Fb", "/a/b"},
      {"/%c3%bc", "/\xC3\xBC"},
      {"/%", "/%"},  // incomplete escapes stay as they are
      {"/%2", "/%2"},
      {"/%zz", "/%zz"},
      {"/%FF", "/\xEF\xBF\xBD"},
      {"/%C3", "/\xEF\xBF\xBD"},
      {"/%C3%28", "/\xEF\xBF\xBD("},  // broken sequence: only the lead is replaced
      {"/%E2%82", "/\xEF\xBF\xBD"},   // one replacement for a truncated sequence
      {"/%ED%A0%80", "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogates are invalid
      {"/%F0%9F%92%B6", "/\xF0\x9F\x92\xB6"},
      {"/plain", "/plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode_lossy(c.in), c.out) << c.in;
}

TEST(Utf8, Validates) {
  EXPECT_TRUE(is_valid_utf8("Überweisung"));
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_FALSE(is_valid_utf8("\xC3"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));  // overlong
  EXPECT_FALSE(is_valid_utf8("\xF5\x80\x80\x80"));
}

}  // namespace
}  // namespace zv
