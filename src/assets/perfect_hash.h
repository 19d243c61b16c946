#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zv::assets {

struct PerfectHash {
  std::uint64_t seed = 0;
  std::vector<std::int32_t> slots;  // slot -> key index, -1 when empty
};

// Finds a seed under which every key lands in its own slot of a power-of-two table.
// Keys must be distinct.
PerfectHash build_perfect_hash(const std::vector<std::string>& keys);

}  // namespace zv::assets
