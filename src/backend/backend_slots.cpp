/*
 * Function-local statics give each slot one process-wide instance, created on first use.
 */
#include "backend/backend_slots.h"

namespace zv {

Slot<std::string>& backend_url_slot() {
  static Slot<std::string> slot;
  return slot;
}

Slot<ChildProcess>& backend_process_slot() {
  static Slot<ChildProcess> slot;
  return slot;
}

}  // namespace zv
