#include <gtest/gtest.h>

#include "app/link_policy.h"

namespace zv {
namespace {

TEST(LinkPolicy, OpensOnlyWebMailAndPhoneLinks) {
  struct Case {
    const char* url;
    bool openable;
  };
  const Case cases[] = {
      {"https://www.example.org/hilfe", true},
      {"http://example.org", true},
      {"mailto:support@example.org", true},
      {"tel:0301234567", true},
      {"https://", false},   // nothing after the scheme
      {"https://x", false},  // the pattern wants at least one more character
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org", false},
      {"HTTPS://example.org", false},  // schemes are matched as written
      {" https://example.org", false},
      {"mailto:", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_openable_link(c.url), c.openable) << c.url;
}

}  // namespace
}  // namespace zv
