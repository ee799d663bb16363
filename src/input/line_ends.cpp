#include "line_ends.h"

#include "vector_level.h"

#include <algorithm>
#include <cstring>

#ifdef LOANCHECK_AVX2
#include <immintrin.h>
#endif

namespace {

// Sixteen at a time: each lane of the sums counts up to 255 before it is
// emptied into the total.
std::uint64_t count_portably(const unsigned char *bytes, std::size_t size) {
  using lanes = unsigned char __attribute__((vector_size(16)));
  std::uint64_t total = 0;
  std::size_t at = 0;
  while (size - at >= sizeof(lanes)) {
    lanes sums{};
    const std::size_t blocks = std::min<std::size_t>((size - at) / sizeof(lanes), 255);
    for (const std::size_t end = at + blocks * sizeof(lanes); at < end; at += sizeof(lanes)) {
      lanes chunk;
      std::memcpy(&chunk, bytes + at, sizeof chunk);
      // A match is all ones, so taking it away adds one.
      sums -= static_cast<lanes>(chunk == '\n');
    }
    for (std::size_t lane = 0; lane < sizeof(lanes); ++lane) {
      total += sums[lane];
    }
  }
  for (; at < size; ++at) {
    total += bytes[at] == '\n' ? 1 : 0;
  }
  return total;
}

#ifdef LOANCHECK_AVX2
// The same 32 at a time, where avx2_usable(); the last few bytes as above.
AVX2 std::uint64_t count_avx2(const unsigned char *bytes, std::size_t size) {
  const __m256i line_end = _mm256_set1_epi8('\n');
  std::uint64_t total = 0;
  std::size_t at = 0;
  while (size - at >= 32) {
    __m256i sums = _mm256_setzero_si256();
    const std::size_t blocks = std::min<std::size_t>((size - at) / 32, 255);
    for (const std::size_t end = at + blocks * 32; at < end; at += 32) {
      const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes + at));
      sums = _mm256_sub_epi8(sums, _mm256_cmpeq_epi8(chunk, line_end));
    }
    // Each eight lanes summed into a 64-bit one.
    const __m256i wide = _mm256_sad_epu8(sums, _mm256_setzero_si256());
    const __m128i two =
        _mm_add_epi64(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
    total += static_cast<std::uint64_t>(_mm_cvtsi128_si64(two)) +
             static_cast<std::uint64_t>(_mm_extract_epi64(two, 1));
  }
  return total + count_portably(bytes + at, size - at);
}
#endif

} // namespace

std::uint64_t count_line_ends(const unsigned char *bytes, std::size_t size, bool avx2) {
#ifdef LOANCHECK_AVX2
  if (avx2) {
    return count_avx2(bytes, size);
  }
#endif
  (void)avx2;
  return count_portably(bytes, size);
}
