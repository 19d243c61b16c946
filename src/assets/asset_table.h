#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zv::assets {

// One file of the web build, stored Brotli-compressed.
struct EmbeddedAsset {
  std::string_view path;  // absolute path in the build, e.g. "/index.html"
  std::span<const unsigned char> compressed;
  std::size_t size;  // decompressed size
};

// A perfect-hash table fixed at build time: one hash, one slot, one key comparison.
class AssetTable {
 public:
  constexpr AssetTable(std::span<const EmbeddedAsset> entries, std::span<const std::int32_t> slots,
                       std::uint64_t seed)
      : entries_(entries), slots_(slots), seed_(seed) {}

  const EmbeddedAsset* find(std::string_view path) const;
  std::span<const EmbeddedAsset> entries() const { return entries_; }

 private:
  std::span<const EmbeddedAsset> entries_;
  std::span<const std::int32_t> slots_;  // power-of-two length; -1 marks an empty slot
  std::uint64_t seed_;
};

// The web interface compiled into this program.
const AssetTable& embedded_assets();

}  // namespace zv::assets
