// The usual record read with integer code, on any machine: the same digit
// code as the field-by-field paths, so both read a record to the same end
// and the same values.
#include "usual_record.h"

#include "byte_classes.h"
#include "digits.h"

#include <array>
#include <cstdint>

namespace {

// The rate's digits are read by the field-by-field paths' short decimal.
static_assert(usual_rate_bytes == digits::short_text_bytes);

// An optional sign and 1 to usual_integer_digits digits, making up all
// `size` bytes at `at` (at least one, with eight readable past the sign).
bool usual_integer(const unsigned char *at, std::size_t size, std::int32_t &field) {
  static_assert(usual_integer_digits == 8, "the digits are read as one word");
  const bool negative = *at == '-';
  const std::size_t sign = negative || *at == '+' ? 1 : 0;
  const std::size_t count = size - sign;
  const std::uint64_t word = digits::load_eight(at + sign);
  if (count - 1 >= usual_integer_digits ||
      static_cast<std::size_t>(digits::leading(word)) < count) {
    return false;
  }
  const std::int64_t magnitude = digits::value(word, static_cast<int>(count));
  field = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

} // namespace

bool read_usual_portably(const unsigned char *start, loan_record &record, std::size_t &used,
                         bool sse2) {
  std::array<int, 8> edge{};
  if (!scan::field_edges(start, edge, sse2)) {
    return false;
  }
  const auto field = [&](std::size_t k) { return start + edge[2 * k]; };
  const auto length = [&](std::size_t k) {
    return static_cast<std::size_t>(edge[2 * k + 1] - edge[2 * k]);
  };
  std::array<std::int32_t, 3> integers{};
  for (std::size_t k = 0; k < 3; ++k) {
    if (!usual_integer(field(k), length(k), integers[k])) {
      return false;
    }
  }
  const unsigned char *at = field(3);
  const bool negative = *at == '-';
  at += *at == '-' || *at == '+' ? 1 : 0;
  std::uint64_t mantissa = 0;
  int power = 0;
  const unsigned char *const end = digits::short_decimal_text(at, mantissa, power, sse2);
  float rate = 0.0F;
  if (end != start + edge[7] || !short_decimal(mantissa, power, negative, rate)) {
    return false;
  }
  record = {integers[0], integers[1], integers[2], rate};
  used = static_cast<std::size_t>(edge[7]);
  return true;
}
