// Runs of decimal digits turned into their values a word at a time: the
// field-by-field reader and the portable reading of the usual record
// share these, so the two read every digit alike.
#pragma once

#include "byte_classes.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace digits {

// Eight bytes as one little-endian word: the first in the low byte.
inline std::uint64_t load_eight(const unsigned char *bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// How many of the word's bytes, from the first, are decimal digits.
inline int leading(std::uint64_t word) {
  const std::uint64_t others = ~scan::digit_tops(word) & scan::tops;
  return others == 0 ? 8 : std::countr_zero(others) / 8;
}

// The value of eight digit values, one per byte, the first in the low
// byte: pairs, fours and eights of digits combine in three multiply-adds.
inline std::uint64_t eight_value(std::uint64_t x) {
  x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FF;
  x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFF;
  return (x * 10000 + (x >> 32)) & 0x00000000FFFFFFFF;
}

// The value of the first `count` (1 to 8) digit bytes of the word.
inline std::int64_t value(std::uint64_t word, int count) {
  // Shifted so the digits fill the high bytes and zeros lead.
  return static_cast<std::int64_t>(
      eight_value((word ^ scan::each_of_eight('0')) << (8 * (8 - count))));
}

// The `count` (1 to 15) digits at `at` (16 bytes readable) as a number,
// the point at `point_at` among them left out; 16 for none.
std::uint64_t decimal_mantissa(const unsigned char *at, int count, int point_at);

// The longest decimal short_decimal_text reads: one byte of its 16 is
// left for the byte after the number.
constexpr int short_text_bytes = 15;

// A decimal of digits with at most one point, 1 to short_text_bytes bytes
// long with at least one digit, from `at` (16 bytes readable): where it
// ends, and its digits as a mantissa (below 10^15 < 2^53) and a power of
// ten; nullptr for anything longer or without digits. The byte at the end
// is the caller's to judge. The bytes are classed with SSE2 where `sse2`.
const unsigned char *short_decimal_text(const unsigned char *at, std::uint64_t &mantissa,
                                        int &power, bool sse2);

} // namespace digits
