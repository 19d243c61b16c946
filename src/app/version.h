#pragma once

namespace zv {

// The build version stamp (YYYYMMDD-HHMM) that the update check compares.
inline constexpr const char* kBuildStamp = "20260428-0652";

}  // namespace zv
