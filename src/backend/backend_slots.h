#pragma once

#include <string>

#include "backend/child_process.h"
#include "backend/slot.h"

namespace zv {

// The backend's base URL, filled once at start and never cleared.
Slot<std::string>& backend_url_slot();

// The running backend, from readiness until a close request or a restart.
Slot<ChildProcess>& backend_process_slot();

}  // namespace zv
