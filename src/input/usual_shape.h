// The usual record's shape, checked once for every reading of it: the
// portable one, and the AVX2 one for a line and for any other layout. Each
// finds the field edges and the classes of the record's bytes its own way
// (byte_classes.h) and converts the digits its own way; whether the
// record is of the usual form is this one predicate over those bits.
//
// The shape: each integer a sign and 1 to usual_integer_digits digits,
// which fill one word; the rate a sign and 1 to usual_rate_bytes bytes of
// digits with at most one point, which leave room in one 16-byte look for
// the byte after them.
#pragma once

#include "byte_classes.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

constexpr int usual_integer_digits = 8;
constexpr int usual_rate_bytes = 15;

// Where the digits of a usual record lie, from the record's first byte:
// each field's first byte past its sign and the field's length from
// there; the rate's point from its first digit (no_point for none) and
// the rate's count of digits.
struct usual_layout {
  static constexpr int no_point = 16;
  std::array<int, 4> body;
  std::array<int, 4> length;
  int point;
  int rate_digits;
};

constexpr std::uint64_t bits_below(int place) { return (std::uint64_t{1} << place) - 1; }

// Whether the four fields with these edges (scan::edges_below: each
// field's first byte, then the white space byte after it) make up a usual
// record, given the classes of its bytes; and where its digits lie. A
// reading that takes no signs passes no sign bits: a sign is then a
// stray byte.
[[gnu::always_inline]] inline bool usual_shape(const std::array<int, 8> &edge,
                                               const scan::record_bits &bits, usual_layout &out) {
  const auto bit = [](int place) { return std::uint64_t{1} << place; };
  const std::uint64_t signs =
      bits.signs & (bit(edge[0]) | bit(edge[2]) | bit(edge[4]) | bit(edge[6]));
  // Field by field rather than in a loop, which the compiler would
  // vectorise over the edges just stored, reading them back before the
  // stores complete.
  const auto body = [&](std::size_t k) {
    return edge[2 * k] + static_cast<int>((signs >> edge[2 * k]) & 1);
  };
  out.body = {body(0), body(1), body(2), body(3)};
  out.length = {edge[1] - out.body[0], edge[3] - out.body[1], edge[5] - out.body[2],
                edge[7] - out.body[3]};
  // The fields' bytes that are neither digits nor a leading sign: none,
  // or one point among the rate's.
  const std::uint64_t stray = ~bits.space & ~bits.digits & ~signs & bits_below(edge[7]);
  const bool has_point = stray != 0;
  // Each integer 1 to usual_integer_digits bytes long: one or of the
  // lengths less one, as the limit is a power of two.
  static_assert(std::has_single_bit(unsigned{usual_integer_digits}));
  const auto integer_lengths = static_cast<unsigned>(out.length[0] - 1) |
                               static_cast<unsigned>(out.length[1] - 1) |
                               static_cast<unsigned>(out.length[2] - 1);
  if (integer_lengths >= static_cast<unsigned>(usual_integer_digits) ||
      out.length[3] > usual_rate_bytes || (stray & ~bits.points) != 0 ||
      (stray & (stray - 1)) != 0 || (stray & bits_below(out.body[3])) != 0 ||
      out.length[3] == (has_point ? 1 : 0)) {
    return false;
  }
  out.point = has_point ? std::countr_zero(stray) - out.body[3] : usual_layout::no_point;
  out.rate_digits = out.length[3] - (has_point ? 1 : 0);
  return true;
}
