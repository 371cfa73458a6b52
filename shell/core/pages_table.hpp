// The page-file table: served path (beginning with "/") → Brotli-compressed bytes.
// Its one definition is generated at build time from web/ by vexlo-pack.
#pragma once

#include <cstddef>
#include <span>

namespace vexlo::pages {

struct Entry {
    const char* path;
    const unsigned char* data;
    std::size_t size;
};

// All entries, sorted by path.
std::span<const Entry> table();

}  // namespace vexlo::pages
