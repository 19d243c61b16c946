#pragma once

#include <string>
#include <string_view>

namespace zv {

bool is_valid_utf8(std::string_view bytes);

// Replaces every maximal invalid subsequence with U+FFFD, as lossy UTF-8 decoders do.
std::string utf8_lossy(std::string_view bytes);

// Decodes %XX escapes byte-wise (a malformed escape stays as it is), then repairs the UTF-8.
std::string percent_decode_lossy(std::string_view text);

}  // namespace zv
