#include "field_number.h"

#include "byte_classes.h"
#include "digits.h"
#include "vector_level.h"

#include <algorithm>
#include <cstring>

namespace {

std::span<const unsigned char> without_space(std::span<const unsigned char> text) {
  while (!text.empty() && scan::is_space(text.front())) {
    text = text.subspan(1);
  }
  while (!text.empty() && scan::is_space(text.back())) {
    text = text.first(text.size() - 1);
  }
  return text;
}

// A sign, then 1 to 8 digits and nothing else: read as read_integer's
// first step reads them.
bool short_integer(std::span<const unsigned char> token, std::int32_t &field) {
  const bool negative = token.front() == '-';
  const std::size_t sign = negative || token.front() == '+' ? 1 : 0;
  const std::size_t count = token.size() - sign;
  if (count == 0 || count > 8) {
    return false;
  }
  const std::uint64_t word = digits::load_eight(token.data() + sign);
  if (static_cast<std::size_t>(digits::leading(word)) < count) {
    return false;
  }
  const std::int64_t magnitude = digits::value(word, static_cast<int>(count));
  field = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

// A sign, then a short decimal and nothing else: read as
// read_plain_decimal's first step reads it, and left to be rounded.
bool short_rate(std::span<const unsigned char> token, pending_rate &rate, bool sse2) {
  const bool negative = token.front() == '-';
  const std::size_t sign = negative || token.front() == '+' ? 1 : 0;
  std::uint64_t mantissa = 0;
  int power = 0;
  const unsigned char *const end =
      digits::short_decimal_text(token.data() + sign, mantissa, power, sse2);
  if (end != token.data() + token.size()) {
    return false;
  }
  rate = {{mantissa, -power, negative}, true};
  return true;
}

} // namespace

std::span<const unsigned char> trimmed_field(std::span<const unsigned char> text) {
  text = without_space(text);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = without_space(text.subspan(1, text.size() - 2));
  }
  return text;
}

field_number::field_number() : sse2_(sse2_usable()) {}

bool field_number::read(std::span<const unsigned char> text, int index, loan_record &record,
                        pending_rate &rate) {
  // Most fields have nothing around their number to trim.
  const bool bare = !text.empty() && !scan::is_space(text.front()) && text.front() != '"' &&
                    !scan::is_space(text.back()) && text.back() != '"';
  const std::span<const unsigned char> token = bare ? text : trimmed_field(text);
  if (token.empty()) {
    return false;
  }
  // Both short readings look at most 16 bytes from the token's start,
  // which the caller's slack covers.
  if (index < 3) {
    std::int32_t &field =
        index == 0 ? record.principal : (index == 1 ? record.payment : record.years);
    if (short_integer(token, field)) {
      return true;
    }
  } else {
    if (short_rate(token, rate, sse2_)) {
      return true;
    }
    // The reader rounds the rate itself. An integer's column read after
    // the rate's keeps the rate pending.
    rate.pending = false;
  }
  return read_by_reader(token, index, record);
}

// The reader reads the token as one field of a record of zeros and must
// end exactly at the record's end: the zeros are one number each, so the
// token was one number too, and wholly read.
bool field_number::read_by_reader(std::span<const unsigned char> token, int index,
                                  loan_record &record) {
  pending_.clear();
  for (int k = 0; k < 4; ++k) {
    if (k != 0) {
      pending_ += ' ';
    }
    if (k == index) {
      pending_.append(reinterpret_cast<const char *>(token.data()), token.size());
    } else {
      pending_ += '0';
    }
  }
  // The reader stops at this line end, in hand, and skips it next time
  // before it pulls the next text.
  pending_ += '\n';
  if (!reader_) {
    reader_ = std::make_unique<record_reader>([this](unsigned char *buffer, std::size_t size) {
      // Never empty: the reader takes an empty pull for the input's end.
      const std::size_t count = std::min(size, pending_.size());
      std::memcpy(buffer, pending_.data(), count);
      pending_.erase(0, count);
      given_ += count;
      return read_result{count, 0};
    });
  }
  loan_record read;
  if (reader_->read(read) != read_status::record || reader_->fields_read() != 4 ||
      reader_->consumed() + 1 != given_ || !pending_.empty()) {
    return false;
  }
  switch (index) {
  case 0:
    record.principal = read.principal;
    break;
  case 1:
    record.payment = read.payment;
    break;
  case 2:
    record.years = read.years;
    break;
  default:
    record.annual_rate = read.annual_rate;
  }
  return true;
}
