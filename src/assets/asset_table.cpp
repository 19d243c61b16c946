/*
 * Finds an embedded asset with one masked hash into the slot table and one path comparison, which
 * rejects unknown keys that land on occupied slots.
 */
#include "assets/asset_table.h"

#include "assets/asset_hash.h"

namespace zv::assets {

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  if (slots_.empty()) return nullptr;
  const std::int32_t index = slots_[asset_hash(path, seed_) & (slots_.size() - 1)];
  if (index < 0) return nullptr;
  const EmbeddedAsset& entry = entries_[static_cast<std::size_t>(index)];
  return entry.path == path ? &entry : nullptr;
}

}  // namespace zv::assets
