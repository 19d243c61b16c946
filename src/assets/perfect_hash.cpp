#include "assets/perfect_hash.h"

#include <bit>
#include <stdexcept>

#include "assets/asset_hash.h"

namespace zv::assets {

PerfectHash build_perfect_hash(const std::vector<std::string>& keys) {
  // Four slots per key keeps the seed search short; the table grows if a size has no seed.
  std::size_t size = std::bit_ceil(std::max<std::size_t>(16, keys.size() * 4));
  for (;; size *= 2) {
    if (size > (std::size_t{1} << 24)) throw std::runtime_error("no perfect hash found");
    PerfectHash result;
    result.slots.assign(size, -1);
    for (std::uint64_t seed = 1; seed <= 200000; ++seed) {
      std::fill(result.slots.begin(), result.slots.end(), -1);
      bool collision = false;
      for (std::size_t i = 0; i < keys.size() && !collision; ++i) {
        auto& slot = result.slots[asset_hash(keys[i], seed) & (size - 1)];
        collision = slot >= 0;
        slot = static_cast<std::int32_t>(i);
      }
      if (!collision) {
        result.seed = seed;
        return result;
      }
    }
  }
}

}  // namespace zv::assets
