#pragma once

// The tables the build generates from the front-end output; read them through app/assets/embedded.h.

#include <span>

#include "app/assets/embedded.h"

namespace quorvelline::assets::embedded {

// Sorted by path, byte-wise; paths without a leading "/".
std::span<const Asset> plain_set();
// The same files and order, keys with a leading "/", bytes Brotli-compressed.
std::span<const Asset> brotli_set();

}  // namespace quorvelline::assets::embedded
