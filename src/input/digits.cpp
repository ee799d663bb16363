#include "digits.h"

namespace digits {
namespace {

// Sixteen bytes as one little-endian number: the first in the low byte.
__extension__ using bytes16 = unsigned __int128;

bytes16 load_sixteen(const unsigned char *bytes) {
  bytes16 word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

constexpr bytes16 each_byte(unsigned char c) {
  const std::uint64_t eight = scan::each_of_eight(c);
  return (bytes16{eight} << 64) | eight;
}

} // namespace

// The bytes before the point stay, those after it move down one; a
// digit's value is its low four bits, taken without borrows.
std::uint64_t decimal_mantissa(const unsigned char *at, int count, int point_at) {
  const bool has_point = point_at < 16;
  const bytes16 before = has_point ? (bytes16{1} << (8 * point_at)) - 1 : ~bytes16{0};
  const bytes16 values = load_sixteen(at) ^ each_byte('0');
  bytes16 joined = (values & before) | ((values >> 8) & ~before);
  // The digits in the high bytes, zeros leading: the first eight in the
  // low word, the last eight in the high one.
  joined <<= 8 * (16 - count);
  return eight_value(static_cast<std::uint64_t>(joined)) * 100000000 +
         eight_value(static_cast<std::uint64_t>(joined >> 64));
}

// The sixteen bytes are classified at once, the point taken out by masks
// and the digits converted eight at a time, without a branch on how many
// there are.
const unsigned char *short_decimal_text(const unsigned char *at, std::uint64_t &mantissa,
                                        int &power, bool sse2) {
  const scan::decimal_bits bits = scan::decimal_bits_of(at, sse2);
  // The first point belongs to the number; the first byte neither a digit
  // nor that point ends it (bit 16 of the complement always counts).
  const unsigned point = bits.points & (0U - bits.points);
  const int length = std::countr_zero(~(bits.digits | point));
  if (length > short_text_bytes) {
    return nullptr;
  }
  const int point_at = std::countr_zero(point | 0x10000U);
  const bool has_point = point_at < length;
  const int count = length - (has_point ? 1 : 0);
  if (count == 0) {
    return nullptr;
  }
  mantissa = decimal_mantissa(at, count, has_point ? point_at : 16);
  power = has_point ? point_at + 1 - length : 0;
  return at + length;
}

} // namespace digits
