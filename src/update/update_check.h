#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "app/result.h"
#include "update/registry_request.h"

namespace zv::update {

// Whether `latest` is newer than `current`: a byte-wise comparison, which for stamps of the
// form YYYYMMDD-HHMM is their order in time.
bool is_newer(std::string_view latest, std::string_view current);

// Asks the registry for the latest build and answers the update information record
// (available, current, latest, notes, download_url, sha256, message).
Result<nlohmann::ordered_json> check_for_update(const RegistrySettings& settings,
                                                const RequestOptions& options);

}  // namespace zv::update
