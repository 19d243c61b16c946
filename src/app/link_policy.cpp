#include "app/link_policy.h"

#include <regex>

namespace zv {

bool is_openable_link(std::string_view url) {
  static const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return std::regex_search(url.begin(), url.end(), pattern);
}

}  // namespace zv
