// Line feeds counted among many bytes at once: the reader counts a whole
// buffer's as it drops it, to say on which line a read stopped.
#pragma once

#include <cstddef>
#include <cstdint>

// With AVX2 where `avx2` (the reader's level, vector_level.h).
std::uint64_t count_line_ends(const unsigned char *bytes, std::size_t size, bool avx2);
