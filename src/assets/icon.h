#pragma once

#include <span>

namespace zv::assets {

// The 512x512 RGBA application icon as PNG bytes.
extern const std::span<const unsigned char> kIconPng;

}  // namespace zv::assets
