#pragma once

#include <string>
#include <string_view>

#include "app/result.h"
#include "assets/asset_table.h"

namespace zv {

struct ServedAsset {
  std::string body;  // decompressed bytes
  std::string media_type;
};

// Answers a request path of the internal scheme from the embedded table: the path itself, then
// "<path>.html", "<path>/index.html" and finally the start page, so the single-page app's own
// routes all get the start page.
Result<ServedAsset> serve_asset(std::string_view request_path, const assets::AssetTable& table);

}  // namespace zv
