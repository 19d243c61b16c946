#pragma once

#include <string>

#include "backend/slot.h"

namespace zv {

// The backend's base URL, filled once at start and never cleared.
Slot<std::string>& backend_url_slot();

}  // namespace zv
