#pragma once

#include <string_view>

namespace zv {

// The media type of a served file: a signature in its first bytes wins; otherwise the extension
// of the requested path (.html, .js, .css, .json); anything else is served as "text/html".
std::string_view media_type_for(std::string_view request_path, std::string_view content);

}  // namespace zv
