/*
 * Fetches the registry's manifest for the latest build and turns it into the update record the
 * program reads. check_for_update needs a base URL and requests <base>/latest/update.json. It
 * reads the body in 64 KiB pieces, parses it with parse_manifest, and compares the manifest's
 * version with kBuildStamp through is_newer.
 */
#include "update/update_check.h"

#include <array>

#include "app/version.h"
#include "update/manifest.h"

namespace zv::update {

bool is_newer(std::string_view latest, std::string_view current) {
  // Equal stamps are not newer, and for stamps of equal length the first differing byte decides.
  return current.compare(latest) < 0;
}

Result<nlohmann::ordered_json> check_for_update(const RegistrySettings& settings,
                                                const RequestOptions& options) {
  using R = Result<nlohmann::ordered_json>;
  if (settings.base_url.empty()) {
    return R::error("Update-Server: keine Adresse eingerichtet (ZV_UPDATE_URL)");
  }
  auto request = RegistryRequest::get(settings.base_url + "/latest/update.json", settings, options);
  if (!request) return R::error(request.error());
  // Any status other than 200, including other 2xx codes and redirects, is reported as an error
  // carrying the number.
  if (request.value()->status() != 200) {
    return R::error("Update-Server: HTTP " + std::to_string(request.value()->status()));
  }
  std::string body;
  std::array<char, 65536> buffer;
  while (true) {
    auto n = request.value()->read(buffer);
    if (!n) return R::error("HTTP-Fehler: " + n.error());
    // A read of 0 bytes ends the body; an error at any point discards what was read so far.
    if (*n == 0) break;
    body.append(buffer.data(), *n);
  }
  const auto manifest = parse_manifest(body);
  if (!manifest) return R::error("Manifest-Parse: Failed to read JSON: " + manifest.error());

  nlohmann::ordered_json record;
  record["available"] = is_newer(manifest->version, kBuildStamp);
  record["current"] = kBuildStamp;
  record["latest"] = manifest->version;
  record["notes"] = manifest->notes;
  // The download URL is built from the base URL, so the manifest only names the file.
  record["download_url"] = settings.base_url + "/latest/" + manifest->filename;
  record["sha256"] = manifest->sha256;
  record["message"] = nullptr;
  return R::ok(std::move(record));
}

}  // namespace zv::update
