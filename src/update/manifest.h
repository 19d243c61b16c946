#pragma once

#include <string>
#include <string_view>

#include "app/result.h"

namespace zv::update {

// The description of the latest published build, as the registry serves it.
struct UpdateManifest {
  std::string version;
  std::string filename;
  std::string sha256;
  std::string notes;        // absent: empty
  std::string released_at;  // absent: empty
};

// Reads the manifest strictly: required members in the order version, filename, sha256; present
// members must be strings (null too is refused); a member may appear once; others are ignored.
// Errors read like "missing field `sha256` at line 1 column 40".
Result<UpdateManifest> parse_manifest(std::string_view json);

}  // namespace zv::update
