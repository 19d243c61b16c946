#pragma once

#include <string>

namespace zv {

// "<description> (os error <number>)", the form in which system errors reach the user.
std::string os_error_text(int error_number);

}  // namespace zv
