/*
 * Builds an asset lookup table in memory from name-to-content pairs. Each content is compressed,
 * an entry is made pointing at that compressed data, and a perfect hash over the keys supplies the
 * seed and slot array the table looks names up with. Keys follow the sorted order of the std::map.
 */
#include "support/fixture_table.h"

#include "assets/brotli.h"
#include "assets/perfect_hash.h"

namespace zv::testing {

FixtureTable::FixtureTable(const std::map<std::string, std::string>& files) {
  for (const auto& [key, content] : files) {
    keys_.push_back(key);
    packed_.push_back(assets::brotli_compress(
        {reinterpret_cast<const unsigned char*>(content.data()), content.size()}));
  }
  // Entries are made in a second pass, after packed_ has stopped growing, because push_back can
  // reallocate packed_ and invalidate the data pointers the entries hold. The third field is the
  // uncompressed size, looked up again in files.
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    const auto& packed = packed_[i];
    entries_.push_back({keys_[i],
                        {reinterpret_cast<const unsigned char*>(packed.data()), packed.size()},
                        files.at(keys_[i]).size()});
  }
  auto hash = assets::build_perfect_hash(keys_);
  slots_ = std::move(hash.slots);
  table_ = assets::AssetTable(entries_, slots_, hash.seed);
}

}  // namespace zv::testing
