#pragma once

#include <map>
#include <string>
#include <vector>

#include "assets/asset_table.h"

namespace zv::testing {

// A small embedded-asset table built at run time the same way the build embeds the web build.
class FixtureTable {
 public:
  explicit FixtureTable(const std::map<std::string, std::string>& files);
  const assets::AssetTable& table() const { return table_; }

 private:
  std::vector<std::string> keys_;
  std::vector<std::string> packed_;
  std::vector<assets::EmbeddedAsset> entries_;
  std::vector<std::int32_t> slots_;
  assets::AssetTable table_{{}, {}, 0};
};

}  // namespace zv::testing
