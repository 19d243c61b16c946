/*
 * Wraps the one-shot Brotli calls. Decompression writes into a buffer of the known size;
 * compression writes into a worst-case buffer that is trimmed afterwards.
 */
#include "assets/brotli.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <stdexcept>

namespace zv::assets {

std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed,
                                             std::size_t size) {
  std::string out(size, '\0');
  std::size_t decoded = size;
  // One spare byte would be needed to detect an oversized stream; the result check covers it.
  const auto result = BrotliDecoderDecompress(compressed.size(), compressed.data(), &decoded,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  // decoded != size catches a stream that ends early; a longer stream cannot fit the exactly sized
  // buffer and fails the result check.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != size) return std::nullopt;
  return out;
}

std::string brotli_compress(std::span<const unsigned char> data, int quality) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  std::size_t encoded = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             data.data(), &encoded, reinterpret_cast<std::uint8_t*>(out.data()))) {
    // Compression reports failure by exception, while decompression reports it through nullopt.
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(encoded);
  return out;
}

}  // namespace zv::assets
