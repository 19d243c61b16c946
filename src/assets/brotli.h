#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace zv::assets {

// Decompresses a Brotli stream whose decompressed size is known; nullopt when it is corrupt or
// its size differs.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed,
                                             std::size_t size);

std::string brotli_compress(std::span<const unsigned char> data, int quality = 11);

}  // namespace zv::assets
