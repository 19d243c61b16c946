#include "backend/backend_slots.h"

namespace zv {

Slot<std::string>& backend_url_slot() {
  static Slot<std::string> slot;
  return slot;
}

}  // namespace zv
