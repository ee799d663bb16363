#include "record_reader.h"

#include "byte_classes.h"
#include "digits.h"
#include "line_ends.h"
#include "usual_record.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <climits>
#include <cstring>
#include <utility>

namespace {

using scan::is_digit;
using scan::is_space;

int lower_case(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

bool is_hex_letter(int c) { return lower_case(c) >= 'a' && lower_case(c) <= 'f'; }

int digit_value(int c) { return is_digit(c) ? c - '0' : lower_case(c) - 'a' + 10; }

std::int32_t clamp_to_int32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

record_reader::record_reader(byte_source source, text_position start, record_layout layout)
    : source_(std::move(source)), avx2_(avx2_usable()), sse2_(sse2_usable()), layout_(layout),
      buffer_(std::make_unique_for_overwrite<unsigned char[]>(buffer_size)),
      taken_before_(start.offset), counted_to_(start.offset), line_ends_(start.line_ends),
      line_start_(start.line_start) {}

text_position record_reader::position() {
  // Lines are counted only up to the places already asked for.
  assert(counted_to_ <= consumed());
  count_lines_to(consumed());
  return {consumed(), line_ends_, line_start_};
}

std::size_t record_reader::read_usual_records(record_batch &batch, std::size_t from,
                                              std::size_t most) {
  std::size_t used = 0;
  const std::size_t count = read_usual_run(buffer_.get() + position_, length_ - position_, batch,
                                           from, most, used, avx2_, sse2_, layout_);
  position_ += used;
  if (count != 0) {
    fields_read_ = 4;
  }
  return count;
}

read_status record_reader::read(loan_record &record, pulls may) {
  if (read_usual(record)) {
    return read_status::record;
  }
  const std::size_t start = position_;
  pulls_held_ = may == pulls::held;
  record = loan_record{};
  line_fields_ = 0;
  fields_read_ = read_integer(record.principal) ? 1 : 0;
  record_ = field_;
  within_line_ = layout_ == record_layout::one_per_line;
  if (fields_read_ == 1 && read_integer(record.payment)) {
    fields_read_ = 2;
    if (read_integer(record.years)) {
      fields_read_ = read_real(record.annual_rate) ? 4 : 3;
    }
  }
  if (within_line_ && fields_read_ != 0) {
    check_line_end();
  }
  within_line_ = false;
  if (held_) {
    // The record was read as if the input ended where the bytes in hand
    // do; nothing was pulled, so the buffer still holds all of it.
    held_ = false;
    position_ = start;
    record = loan_record{};
    return read_status::held;
  }
  return error_ != 0 ? read_status::failed : read_status::record;
}

// The usual record at once (usual_record.h), with AVX2 where the
// processor has it; anything else, or any byte out of place, is left to
// the field-by-field paths below, from the record's start.
bool record_reader::read_usual(loan_record &record) {
  if (length_ - position_ < usual_room) {
    return false;
  }
  // The record lies within the first block; the decimal, which starts
  // inside it, is read 16 bytes from its digits.
  static_assert(scan::block_size + 1 + 16 <= usual_room);
  const unsigned char *const start = buffer_.get() + position_;
  std::size_t used = 0;
#ifdef LOANCHECK_AVX2
  if (avx2_) {
    const loan_record read = read_usual_avx2(start, used);
    if (used == 0) {
      return false;
    }
    record = read;
  }
#endif
  if (!avx2_ && !read_usual_portably(start, record, used, sse2_)) {
    return false;
  }
  if (layout_ == record_layout::one_per_line &&
      !alone_on_its_line(start, used, length_ - position_)) {
    return false;
  }
  position_ += used;
  fields_read_ = 4;
  return true;
}

// End of input stays the end, as it does for the C library's streams, so a
// terminal's end-of-file is not read past. Only called with the buffer
// used up, so the bytes taken stay the same when the input ends. With
// pulls held, the bytes in hand end as if the input did, and the read
// that asked is taken back.
int record_reader::refill() {
  if (ended_) {
    return end_of_input;
  }
  if (pulls_held_) {
    held_ = true;
    return end_of_input;
  }
  keep_dropped_bytes();
  taken_before_ += length_;
  position_ = 0;
  length_ = 0;
  const read_result got = source_(buffer_.get(), buffer_size);
  if (got.count == 0) {
    ended_ = true;
    error_ = got.error;
    return end_of_input;
  }
  length_ = std::min(got.count, buffer_size);
  return buffer_[0];
}

read_stop record_reader::stop() {
  read_stop found;
  found.fields = fields_read_;
  found.line_fields = line_fields_;
  if (line_fields_ != 0) {
    place(record_);
    found.line = record_.line;
    found.column = record_.column;
    return found;
  }
  // A field that took no byte and saw the end; any byte taken or seen is
  // text that does not fit. The failed field peeked last, so nothing here
  // waits for input.
  found.input_ended = consumed() == field_.offset && position_ >= length_ && ended_;
  spot &where = found.input_ended ? record_ : field_;
  place(where);
  found.line = where.line;
  found.column = where.column;
  if (!found.input_ended) {
    found.text = text_from(field_.offset);
  }
  return found;
}

// The buffer is about to be overwritten: the record and field starts in it
// get their lines and columns, its line ends are counted, its last bytes
// kept.
void record_reader::keep_dropped_bytes() {
  place(record_);
  place(field_);
  count_lines_to(taken_before_ + length_);
  const std::size_t from_buffer = std::min(length_, tail_size);
  const std::size_t from_tail = std::min(tail_length_, tail_size - from_buffer);
  std::memmove(tail_.data(), tail_.data() + tail_length_ - from_tail, from_tail);
  std::memcpy(tail_.data() + from_tail, buffer_.get() + length_ - from_buffer, from_buffer);
  tail_length_ = from_tail + from_buffer;
}

// Starts are placed in input order, each once: a start below the count
// was placed when its buffer was dropped.
void record_reader::place(spot &at) {
  if (at.offset < counted_to_ || at.offset > taken_before_ + length_) {
    return;
  }
  count_lines_to(at.offset);
  at.line = line_ends_ + 1;
  at.column = at.offset - line_start_ + 1;
}

void record_reader::count_lines_to(std::uint64_t offset) {
  const unsigned char *const from = buffer_.get() + (counted_to_ - taken_before_);
  const auto size = static_cast<std::size_t>(offset - counted_to_);
  const std::uint64_t found = count_line_ends(from, size, avx2_);
  if (found != 0) {
    line_ends_ += found;
    std::size_t last = size - 1;
    while (from[last] != '\n') {
      --last;
    }
    line_start_ = counted_to_ + last + 1;
  }
  counted_to_ = offset;
}

// The field's text from its start up to white space, from the kept tail
// and the buffer, without reading more input.
std::string record_reader::text_from(std::uint64_t offset) const {
  std::string text;
  const std::uint64_t tail_start = taken_before_ - tail_length_;
  for (std::uint64_t at = std::max(offset, tail_start); text.size() < read_stop::text_limit; ++at) {
    const bool in_tail = at < taken_before_;
    if (!in_tail && at >= taken_before_ + length_) {
      break;
    }
    const unsigned char c = in_tail ? tail_[static_cast<std::size_t>(at - tail_start)]
                                    : buffer_[static_cast<std::size_t>(at - taken_before_)];
    if (is_space(c)) {
      break;
    }
    text.push_back(static_cast<char>(c));
  }
  return text;
}

void record_reader::skip_space() {
  if (within_line_) {
    skip_blanks();
    return;
  }
  do {
    const unsigned char *const data = buffer_.get();
    std::size_t at = position_;
    while (at < length_ && is_space(data[at])) {
      ++at;
    }
    position_ = at;
  } while (is_space(peek()));
}

// White space short of a line end.
void record_reader::skip_blanks() {
  for (int c = peek(); c != '\n' && is_space(c); c = peek()) {
    advance();
  }
}

// One record per line, after the fields read: the line must end, or the
// input, just where the fields do, all four of them. A field that failed
// with bytes taken, or at text, is unreadable text as ever; otherwise
// the line's fields are counted to its end, the rest by white space.
void record_reader::check_line_end() {
  if (fields_read_ < 4 && consumed() != field_.offset) {
    return;
  }
  skip_blanks();
  const auto ends = [](int c) { return c == '\n' || c == end_of_input; };
  if (fields_read_ < 4) {
    line_fields_ = ends(peek()) ? static_cast<std::uint64_t>(fields_read_) : 0;
    return;
  }
  std::uint64_t found = 4;
  while (!ends(peek())) {
    ++found;
    while (!is_space(peek()) && peek() != end_of_input) {
      advance();
    }
    skip_blanks();
  }
  line_fields_ = found == 4 ? 0 : found;
}

// White space, then an optional sign: true for a minus.
bool record_reader::take_sign() {
  skip_space();
  field_.offset = consumed();
  const int c = peek();
  if (c != '+' && c != '-') {
    return false;
  }
  advance();
  return c == '-';
}

bool record_reader::read_integer(std::int32_t &field) {
  const bool negative = take_sign();
  if (!is_digit(peek())) {
    return false;
  }
  // Most numbers have at most eight digits and lie wholly in the buffer:
  // read them at once.
  if (length_ - position_ > 8) {
    const unsigned char *const at = buffer_.get() + position_;
    const std::uint64_t word = digits::load_eight(at);
    if (const int count = digits::leading(word); count < 8 || !is_digit(at[8])) {
      position_ += static_cast<std::size_t>(count);
      const std::int64_t magnitude = digits::value(word, count);
      field = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
      return true;
    }
  }
  // Leading zeros count for nothing; past 18 significant digits the value
  // is far beyond the 32-bit range and only saturates.
  constexpr int kept_digits = 18;
  constexpr std::int64_t beyond = std::int64_t{INT32_MAX} + 2;
  std::int64_t magnitude = 0;
  int significant = 0;
  do {
    const unsigned char *const data = buffer_.get();
    std::size_t at = position_;
    for (; at < length_ && is_digit(data[at]); ++at) {
      const int digit = data[at] - '0';
      if (significant < kept_digits) {
        magnitude = magnitude * 10 + digit;
        significant += magnitude != 0 ? 1 : 0;
      } else {
        magnitude = beyond;
      }
    }
    position_ = at;
  } while (is_digit(peek()));
  field = clamp_to_int32(negative ? -magnitude : magnitude);
  return true;
}

bool record_reader::read_real(float &field) {
  const bool negative = take_sign();
  if (read_plain_decimal(negative, field)) {
    return true;
  }
  number_text number;
  if (negative) {
    number.set_negative();
  }
  if (const int c = lower_case(peek()); c == 'n' || c == 'i') {
    return read_word(number, field);
  }
  if (!scan_number(number)) {
    return false;
  }
  field = number.value();
  return true;
}

// The common case, decided without copying digits: a short decimal with an
// optional point and no exponent, wholly in the buffer. Anything else is
// left untouched for the general path.
bool record_reader::read_plain_decimal(bool negative, float &field) {
  const unsigned char *const data = buffer_.get();
  std::size_t at = position_;
  if (at + 1 < length_ && data[at] == '0' && lower_case(data[at + 1]) == 'x') {
    return false;
  }
  // Sixteen bytes at once, where the buffer holds them.
  constexpr std::size_t room = 16;
  if (length_ - at >= room) {
    std::uint64_t mantissa = 0;
    int power = 0;
    const unsigned char *const end = digits::short_decimal_text(data + at, mantissa, power, sse2_);
    if (end != nullptr && lower_case(*end) != 'e' &&
        short_decimal(mantissa, power, negative, field)) {
      position_ = static_cast<std::size_t>(end - data);
      return true;
    }
  }
  std::uint64_t mantissa = 0;
  int significant = 0;
  int after_point = 0;
  bool point = false;
  bool digits = false;
  for (; at < length_; ++at) {
    const int c = data[at];
    if (is_digit(c)) {
      digits = true;
      if (mantissa != 0 || c != '0') {
        if (++significant > 15) {
          return false;
        }
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
      }
      after_point += point ? 1 : 0;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (at == length_ || !digits || lower_case(data[at]) == 'e' ||
      !short_decimal(mantissa, -after_point, negative, field)) {
    return false;
  }
  position_ = at;
  return true;
}

// "nan", "inf" or "infinity" in any case. A letter that does not fit is
// taken all the same, as the C library does.
bool record_reader::read_word(number_text &number, float &field) {
  const bool nan = lower_case(peek()) == 'n';
  advance();
  if (nan) {
    if (!match_letters("an")) {
      return false;
    }
    field = number.not_a_number();
    return true;
  }
  if (!match_letters("nf")) {
    return false;
  }
  if (lower_case(peek()) == 'i') {
    advance();
    if (!match_letters("nity")) {
      return false;
    }
  }
  field = number.infinity();
  return true;
}

bool record_reader::match_letters(const char *letters) {
  for (; *letters != '\0'; ++letters) {
    const int c = peek();
    if (c == end_of_input) {
      return false;
    }
    advance();
    if (lower_case(c) != *letters) {
      return false;
    }
  }
  return true;
}

// Digits with one optional point, after an optional "0x", then an exponent.
// Fails on a bare sign, a bare "0x" and a bare point. "0x." is zero: the
// C library takes it all but converts only its "0".
bool record_reader::scan_number(number_text &number) {
  bool took_any = false;
  int c = peek();
  if (c == '0') {
    advance();
    c = peek();
    if (lower_case(c) == 'x') {
      advance();
      number.start_hex();
      c = peek();
    } else {
      number.add_digit(0);
      took_any = true;
    }
  }
  bool got_point = false;
  for (;; c = peek()) {
    if (is_digit(c) || (number.is_hex() && is_hex_letter(c))) {
      number.add_digit(digit_value(c));
    } else if (c == '.' && !got_point) {
      number.add_point();
      got_point = true;
    } else {
      break;
    }
    advance();
    took_any = true;
  }
  const int exponent_letter = number.is_hex() ? int{'p'} : int{'e'};
  if (number.has_digits() && lower_case(c) == exponent_letter) {
    advance();
    scan_exponent(number);
    return true;
  }
  return took_any && (number.has_digits() || number.is_hex());
}

// An exponent without digits is taken but adds nothing.
void record_reader::scan_exponent(number_text &number) {
  int c = peek();
  if (c == '+' || c == '-') {
    if (c == '-') {
      number.set_exponent_negative();
    }
    advance();
    c = peek();
  }
  while (is_digit(c)) {
    number.add_exponent_digit(c - '0');
    advance();
    c = peek();
  }
}
