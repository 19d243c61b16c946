/*
 * Picks a served file's media type. It checks the signature table in order against the content's
 * leading bytes and takes the first match. Failing that, it falls back to an exact suffix test on
 * the request path.
 */
#include "app/media_type.h"

#include <array>

namespace zv {
namespace {

// A magic byte string expected at a byte offset into the content, and the type it implies.
struct Signature {
  std::size_t offset;
  std::string_view magic;
  std::string_view type;
};

// Binary formats a web build can carry; text formats have no reliable signature.
constexpr std::array kSignatures = {
    Signature{0, "\x89PNG\r\n\x1a\n", "image/png"},
    Signature{0, "\xFF\xD8\xFF", "image/jpeg"},
    Signature{0, "GIF87a", "image/gif"},
    Signature{0, "GIF89a", "image/gif"},
    Signature{8, "WEBP", "image/webp"},
    Signature{0, std::string_view("\x00\x00\x01\x00", 4), "image/vnd.microsoft.icon"},
    Signature{0, "BM", "image/bmp"},
    Signature{0, "wOFF", "font/woff"},
    Signature{0, "wOF2", "font/woff2"},
    Signature{0, std::string_view("\x00\x01\x00\x00\x00", 5), "font/ttf"},
    Signature{0, "OTTO", "font/otf"},
    Signature{0, "%PDF", "application/pdf"},
    Signature{0,
              std::string_view("\x00"
                               "asm",
                               4),
              "application/wasm"},
    Signature{0, "PK\x03\x04", "application/zip"},
    Signature{0, "\x1f\x8b", "application/gzip"},
};

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string_view media_type_for(std::string_view request_path, std::string_view content) {
  for (const auto& signature : kSignatures) {
    // The size check keeps substr in range; content shorter than a signature simply does not match
    // it.
    if (content.size() >= signature.offset + signature.magic.size() &&
        content.substr(signature.offset, signature.magic.size()) == signature.magic) {
      // RIFF containers other than WebP share the offset-8 tag space.
      if (signature.type == "image/webp" && content.substr(0, 4) != "RIFF") continue;
      return signature.type;
    }
  }
  // Reached only without a signature match, so "/page.html" whose bytes start like a PNG is served
  // as image/png. Suffixes are case-sensitive: "/app.JS" falls through to the text/html default.
  if (ends_with(request_path, ".html")) return "text/html";
  if (ends_with(request_path, ".js")) return "text/javascript";
  if (ends_with(request_path, ".css")) return "text/css";
  if (ends_with(request_path, ".json")) return "application/json";
  return "text/html";
}

}  // namespace zv
