// The usual record read with integer code, on any machine: the same digit
// code as the field-by-field paths, so both read a record to the same end
// and the same values.
#include "usual_record.h"

#include "byte_classes.h"
#include "digits.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// The rate's digits are read by the field-by-field paths' short decimal.
static_assert(usual_rate_bytes == digits::short_text_bytes);
static_assert(usual_integer_digits == 8, "the digits are read as one word");

// The edges and classes of the record's first 32 bytes, which hold most
// records, or else of the block.
template <std::size_t size>
bool classes_within(const unsigned char *start, std::array<int, 8> &edge, scan::record_bits &bits,
                    bool sse2) {
  constexpr int last = static_cast<int>(size) - 1;
  bits = scan::record_bits_of<size>(start, sse2);
  scan::edges_below(bits.space, last, edge);
  return edge[7] < last;
}

} // namespace

bool read_usual_portably(const unsigned char *start, loan_record &record, std::size_t &used,
                         bool sse2) {
  std::array<int, 8> edge{};
  scan::record_bits bits{};
  usual_layout at{};
  if ((!classes_within<32>(start, edge, bits, sse2) &&
       !classes_within<scan::block_size>(start, edge, bits, sse2)) ||
      !usual_shape(edge, bits, at)) {
    return false;
  }
  std::array<std::int32_t, 3> integers{};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::int64_t magnitude =
        digits::value(digits::load_eight(start + at.body[k]), at.length[k]);
    integers[k] = static_cast<std::int32_t>(start[edge[2 * k]] == '-' ? -magnitude : magnitude);
  }
  const std::uint64_t mantissa =
      digits::decimal_mantissa(start + at.body[3], at.rate_digits, at.point);
  const int power = at.point == usual_layout::no_point ? 0 : at.point + 1 - at.length[3];
  float rate = 0.0F;
  if (!short_decimal(mantissa, power, start[edge[6]] == '-', rate)) {
    return false;
  }
  record = {integers[0], integers[1], integers[2], rate};
  used = static_cast<std::size_t>(edge[7]);
  return true;
}

bool alone_on_its_line(const unsigned char *start, std::size_t used, std::size_t size) {
  std::size_t first = 0;
  while (scan::is_space(start[first])) {
    ++first;
  }
  if (std::memchr(start + first, '\n', used - first) != nullptr) {
    return false;
  }
  for (std::size_t at = used; at < size && scan::is_space(start[at]); ++at) {
    if (start[at] == '\n') {
      return true;
    }
  }
  return false;
}
