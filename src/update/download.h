#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/environment.h"
#include "app/result.h"
#include "update/registry_request.h"

namespace zv::update {

// The announced body length for progress: digits with an optional leading "+"; anything else,
// or more than 64 bits hold, gives 0.
std::uint64_t parse_content_length(std::optional<std::string_view> value);

// $TMPDIR (else /tmp) joined with "zelvar-update".
std::string download_dir(const Environment& env);

// (downloaded, total) after every chunk written.
using ProgressSink = std::function<void(std::uint64_t downloaded, std::uint64_t total)>;

// Streams the build into <download dir>/zelvar-desktop.new through a SHA-256 digest, checks the
// digest and makes the file executable; answers the file's path. The directory is private to
// this user and links are never followed, so nobody else can plant or swap the file.
Result<std::string> download_update(const std::string& url, const std::string& expected_sha256,
                                    const RegistrySettings& settings, const RequestOptions& options,
                                    const Environment& env, const ProgressSink& progress);

}  // namespace zv::update
