// The digits of one real number kept in bounded space, and the binary32
// value they stand for, rounded exactly as std::strtof rounds the full text.
#pragma once

#include <cstddef>
#include <cstdint>

// The binary32 nearest mantissa * 10^power when a short computation proves
// it; false when the exact path must decide.
bool short_decimal(std::uint64_t mantissa, std::int64_t power, bool negative, float &result);

// A rate read as a short decimal and left to be rounded later
// (record_batch.h): mantissa * 10^-fraction, negated when `negative`.
struct unrounded_rate {
  std::uint64_t mantissa = 0;
  int fraction = 0;
  bool negative = false;
};

// Its binary32 value, rounded as std::strtof rounds the decimal: by
// short_decimal where that decides, else by the exact digit path.
float rounded_rate(const unrounded_rate &rate);

class number_text {
public:
  // Why these bounds keep the rounding exact, ties included:
  //
  // Decimal. Rounding to nearest only depends on where the value lies among
  // the halfway points: the midpoints between neighbouring binary32 values
  // (and between 0 and the least subnormal, and the overflow threshold
  // 2^128 - 2^103). Each is m * 2^e with m < 2^25 and e >= -150, so as a
  // decimal it has at most 113 significant digits (m * 5^150 < 10^113;
  // for e >= 0 it is an integer below 2^129, 39 digits). Cut the value x
  // after its first N >= 113 significant digits, giving t <= x < t + u with
  // u the unit of the last kept digit. A halfway point h with t < h < t + u
  // would have the same leading digit position as t and so a digit below
  // u: impossible. When a dropped digit is non-zero, t + u/10 (the kept
  // digits plus a final '1') lies strictly inside (t, t + u) like x, so on
  // the same side of every halfway point, and rounds like x. When all
  // dropped digits are zero, x == t exactly and a tie stays a tie.
  //
  // Hexadecimal. Each hex digit is four exact bits; a halfway point has at
  // most 25 significant bits, which span at most 7 hex digits from the
  // first non-zero one. The same argument needs only 7 kept digits; we
  // keep more.
  static constexpr std::size_t max_decimal_digits = 800;
  static constexpr std::size_t max_hex_digits = 32;
  static_assert(max_decimal_digits >= 113 && max_hex_digits >= 7);

  void set_negative() { negative_ = true; }
  void start_hex() { hex_ = true; }
  bool is_hex() const { return hex_; }
  void add_digit(int digit);
  void add_point() { after_point_ = true; }
  bool has_digits() const { return has_digits_; }
  void set_exponent_negative() { exponent_negative_ = true; }
  void add_exponent_digit(int digit);

  float value() const;
  float infinity() const;
  float not_a_number() const;

private:
  bool short_value(float &result) const;
  std::int64_t total_exponent() const;

  char digits_[max_decimal_digits];
  std::size_t count_ = 0;
  bool sticky_ = false;
  bool negative_ = false;
  bool hex_ = false;
  bool after_point_ = false;
  bool has_digits_ = false;
  // The value is 0.digits_ * base^scale_ * (10 or 2)^exponent_.
  std::int64_t scale_ = 0;
  std::int64_t exponent_ = 0;
  bool exponent_negative_ = false;
  bool exponent_has_digits_ = false;
};
