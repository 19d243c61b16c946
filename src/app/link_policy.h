#pragma once

#include <string_view>

namespace zv {

// Whether the desktop's default handler may be asked to open this URL (web, mail and phone
// links only).
bool is_openable_link(std::string_view url);

}  // namespace zv
