#include "month_blocks.h"

#include "vector_level.h"

#include <array>
#include <bit>
#include <cassert>
#include <cmath>

#ifdef LOANCHECK_AVX2
#include <immintrin.h>
#endif

namespace loan::month_blocks {

#ifdef LOANCHECK_AVX2
namespace {

// What a pass found: the first month whose new change differs from its
// guess, and the first doubtful one; `block` for none.
struct found {
  std::size_t mismatch;
  std::size_t doubt;
};

// Each group's eight changes in, its balances out: the balances after its
// months from the guessed changes and the balance before it (`carry`,
// broadcast), its months' new changes over the guesses, and the bits of
// its months that differ and that are doubtful.
struct group_pass {
  __m256d rate;
  __m256i payment;
  // Eight payments, and 0 to 7 of them.
  __m256i payment8;
  __m256i steps;
  __m256d magnitude_bits;
  __m256d margin;

  AVX2 uint32_t doubtful(__m256d grown) const {
    const __m256d nearest = _mm256_round_pd(grown, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d nearness = _mm256_and_pd(_mm256_sub_pd(grown, nearest), magnitude_bits);
    return static_cast<uint32_t>(_mm256_movemask_pd(_mm256_cmp_pd(nearness, margin, _CMP_LE_OQ)));
  }

  // Eight months' changes from the balances before them: g = x + m' x,
  // two roundings and no fused multiply-add, cut to whole units, less x;
  // g itself in `grown_low` and `grown_high` for the margin.
  AVX2 __m256i changes(__m256i before, __m256d &grown_low, __m256d &grown_high) const {
    const __m256d low = _mm256_cvtepi32_pd(_mm256_castsi256_si128(before));
    const __m256d high = _mm256_cvtepi32_pd(_mm256_extracti128_si256(before, 1));
    grown_low = _mm256_add_pd(low, _mm256_mul_pd(rate, low));
    grown_high = _mm256_add_pd(high, _mm256_mul_pd(rate, high));
    const __m256i whole =
        _mm256_set_m128i(_mm256_cvttpd_epi32(grown_high), _mm256_cvttpd_epi32(grown_low));
    return _mm256_sub_epi32(whole, before);
  }

  // The new changes into `change`, and the bits of the months that differ
  // from the guesses and (where `checked`) that are doubtful.
  template <bool checked>
  AVX2 void run(int32_t *change, int32_t *after, __m256i &carry, uint32_t &differ,
                uint32_t &doubt) const {
    const __m256i guess = _mm256_load_si256(reinterpret_cast<const __m256i *>(change));
    if constexpr (!checked) {
      // The first guess, no change at all: x_k = x_0 - k p, the carry
      // holding x_(8g) - (0 .. 7) p.
      const __m256i before = carry;
      carry = _mm256_sub_epi32(carry, payment8);
      __m256d grown_low;
      __m256d grown_high;
      _mm256_store_si256(reinterpret_cast<__m256i *>(change),
                         changes(before, grown_low, grown_high));
      differ = 0xFFU;
      doubt = 0;
      return;
    }
    // Inclusive prefix sums of e_j - p: two shifts within each half, then
    // the low half's total onto the high half.
    __m256i sums = _mm256_sub_epi32(guess, payment);
    sums = _mm256_add_epi32(sums, _mm256_slli_si256(sums, 4));
    sums = _mm256_add_epi32(sums, _mm256_slli_si256(sums, 8));
    const __m256i low_total = _mm256_shuffle_epi32(sums, 0xFF);
    sums = _mm256_add_epi32(sums, _mm256_permute2x128_si256(low_total, low_total, 0x08));
    // x_(k+1) for the group's eight months, wrapped as the month wraps.
    const __m256i next = _mm256_add_epi32(sums, carry);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(after), next);
    // x_k = x_(k+1) - (e_k - p): the balance before each month.
    const __m256i before = _mm256_sub_epi32(next, _mm256_sub_epi32(guess, payment));
    carry = _mm256_permutevar8x32_epi32(next, _mm256_set1_epi32(7));
    __m256d grown_low;
    __m256d grown_high;
    const __m256i fresh = changes(before, grown_low, grown_high);
    _mm256_store_si256(reinterpret_cast<__m256i *>(change), fresh);
    const __m256i same = _mm256_cmpeq_epi32(fresh, guess);
    differ = ~static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(same))) & 0xFFU;
    doubt = doubtful(grown_low) | (doubtful(grown_high) << 4);
  }
};

// One pass over the groups from `from`: the first guess unchecked (it
// proves nothing but the first change), the others checked.
template <bool checked>
AVX2 found pass(const group_pass &p, int32_t *change, int32_t balance, int32_t *after,
                std::size_t months, std::size_t from) {
  found f{months, months};
  __m256i carry = _mm256_set1_epi32(from == 0 ? balance : after[from - 1]);
  if constexpr (!checked) {
    carry = _mm256_sub_epi32(carry, p.steps);
  }
  for (std::size_t g = from; g < months; g += group) {
    uint32_t differ = 0;
    uint32_t doubt = 0;
    p.run<checked>(change + g, after + g, carry, differ, doubt);
    if ((differ | doubt) != 0) {
      if (differ != 0 && f.mismatch == months) {
        f.mismatch = g + static_cast<std::size_t>(std::countr_zero(differ));
      }
      if (doubt != 0 && f.doubt == months) {
        f.doubt = g + static_cast<std::size_t>(std::countr_zero(doubt));
      }
    }
  }
  return f;
}

AVX2 std::size_t step_avx2(double estimate, int32_t payment, int32_t balance,
                           std::span<int32_t> after) {
  const std::size_t months = after.size();
  const __m256i each = _mm256_set1_epi32(payment);
  const group_pass p{_mm256_set1_pd(estimate),
                     each,
                     _mm256_slli_epi32(each, 3),
                     _mm256_mullo_epi32(each, _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)),
                     _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX)),
                     _mm256_set1_pd(double_month::margin)};
  // The first guess: no change at all, x_k = x_0 - k p. Its pass writes
  // every change the later ones read.
  alignas(32) std::array<int32_t, most_months> change;
  pass<false>(p, change.data(), balance, after.data(), months, 0);
  std::size_t from = 0;
  std::size_t proved = 0;
  for (int passes = 0; passes < most_passes; ++passes) {
    const found f = pass<true>(p, change.data(), balance, after.data(), months, from);
    // Every month before both is proved (see month_blocks.h).
    proved = std::min(f.mismatch, f.doubt);
    if (f.doubt <= f.mismatch) {
      return proved;
    }
    // The balances up to the mismatch stand; its group starts the next.
    from = f.mismatch / group * group;
  }
  return proved;
}

} // namespace
#endif

bool usable([[maybe_unused]] double estimate) {
#ifdef LOANCHECK_AVX2
  const double size = std::abs(estimate);
  return size >= smallest_rate && size <= largest_rate && avx2_usable();
#else
  return false;
#endif
}

std::size_t step([[maybe_unused]] double estimate, [[maybe_unused]] int32_t payment,
                 [[maybe_unused]] int32_t balance, [[maybe_unused]] std::span<int32_t> after) {
  assert(after.size() % group == 0 && after.size() <= most_months);
  assert(std::abs(estimate) <= largest_rate);
#ifdef LOANCHECK_AVX2
  return step_avx2(estimate, payment, balance, after);
#else
  return 0;
#endif
}

} // namespace loan::month_blocks
