/*
 * Maps a request path onto the embedded table by trying up to four candidate names, then
 * decompresses the first asset found and picks its media type from the path and the decoded body.
 */
#include "app/asset_server.h"

#include <array>

#include "app/logger.h"
#include "app/media_type.h"
#include "app/utf8.h"
#include "assets/brotli.h"

namespace zv {

Result<ServedAsset> serve_asset(std::string_view request_path, const assets::AssetTable& table) {
  // Only one trailing slash is dropped, e.g. "/a/" becomes "/a" and "/" becomes "", which then
  // turns into index.html.
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = percent_decode_lossy(request_path);
  // The leading character, expected to be '/', is removed here and put back before each lookup.
  path = path.empty() ? "index.html" : path.substr(1);

  const std::array<std::string, 4> candidates = {path, path + ".html", path + "/index.html",
                                                 "index.html"};
  const assets::EmbeddedAsset* found = nullptr;
  for (std::size_t i = 0; i < candidates.size() && !found; ++i) {
    if (i > 0) {
      log::debug(log::kTarget, "Asset `" + path + "` not found; fallback to " + candidates[i]);
    }
    found = table.find("/" + candidates[i]);
  }
  if (!found) return Result<ServedAsset>::error("asset not found: " + path);

  auto body = assets::brotli_decompress(found->compressed, found->size);
  if (!body) return Result<ServedAsset>::error("asset not found: " + path);
  // The type is judged from the requested path, not from the fallback name that matched. For
  // example, "/dashboard" served from index.html is typed by "dashboard" and the body.
  const std::string type(media_type_for(path, *body));
  return Result<ServedAsset>::ok({std::move(*body), type});
}

}  // namespace zv
