// Time to answer a request for the largest embedded file, decompression included, next to the
// cost of a plain copy of the same bytes as a baseline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "app/asset_server.h"
#include "assets/asset_table.h"

namespace {

// Picks the entry with the largest uncompressed `size`, not the largest compressed length, so the
// benchmark times the biggest decompression; on a tie max_element keeps the first entry.
const zv::assets::EmbeddedAsset& largest() {
  const auto entries = zv::assets::embedded_assets().entries();
  return *std::max_element(entries.begin(), entries.end(),
                           [](const auto& a, const auto& b) { return a.size < b.size; });
}

// Each iteration runs the whole serve_asset path: the table lookup, brotli decompression into a
// new string, and the media type check.
void ServeLargestAsset(benchmark::State& state) {
  const auto& asset = largest();
  const std::string path(asset.path);
  for (auto _ : state) {
    auto served = zv::serve_asset(path, zv::assets::embedded_assets());
    benchmark::DoNotOptimize(served);
  }
  state.SetLabel(path + " (" + std::to_string(asset.size) + " bytes, " +
                 std::to_string(asset.compressed.size()) + " compressed)");
  // Throughput counts decompressed bytes, e.g. 2,000 iterations of a 500,000-byte asset report
  // 1,000,000,000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * asset.size));
}

void CopyLargestAssetBaseline(benchmark::State& state) {
  const auto& asset = largest();
  std::string copy;
  for (auto _ : state) {
    // Copies only the compressed bytes into a string reused across iterations, so after the first
    // pass assign keeps the capacity and the loop mostly measures the copy.
    copy.assign(reinterpret_cast<const char*>(asset.compressed.data()), asset.compressed.size());
    benchmark::DoNotOptimize(copy);
  }
}

void LookupDeepLink(benchmark::State& state) {
  for (auto _ : state) {
    // Times one table lookup of a route path, without the candidate fallbacks or decompression
    // that serve_asset adds.
    benchmark::DoNotOptimize(zv::assets::embedded_assets().find("/dashboard/transactions"));
  }
}

}  // namespace

BENCHMARK(ServeLargestAsset)->Unit(benchmark::kMicrosecond);
BENCHMARK(CopyLargestAssetBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(LookupDeepLink)->Unit(benchmark::kNanosecond);
BENCHMARK_MAIN();
